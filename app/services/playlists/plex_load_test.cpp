// A Plex playlist whose stored address stopped answering: the hub asks the account for the
// server's connections, finds one that answers and saves it, changing nothing else.

#include <gtest/gtest.h>

#include <regex>

#include "app/services/foundation/iptv_error.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/services/playlists/multi_playlist_manager_test_support.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/url_session.h"

namespace orvane {
namespace {

using network::testing::HTTPTestRequest;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// The few Plex requests the hub makes, over HTTP to a fake server.
class HTTPPlex final : public PlexConnecting {
public:
    // Takes the account server's address, which only the server lookup uses; the identity requests
    // go to the address passed with each call.
    explicit HTTPPlex(std::string accountURL) : accountURL_(std::move(accountURL)) {}

    // Same request as the identity check, so it fails with the same errors.
    dispatch::Task<void> verifyConnection(std::string serverURL, std::string token) override {
        co_await fetchIdentity(std::move(serverURL), std::move(token));
    }
    // Returns normally only for status 200 with a machine identifier in the body. When the server
    // cannot be reached, the session's own error passes through unchanged, which lets the hub tell
    // a dead address from a refused token.
    dispatch::Task<void> fetchIdentity(std::string serverURL, std::string token) override {
        network::URLRequest request(*foundation::URL::fromString(serverURL + "/identity"));
        request.setValue(token, "X-Plex-Token");
        auto [data, response] = co_await session_.data(request);
        // Tested before the general status check, which would otherwise report a refused token as
        // an API error.
        if (response.statusCode() == 401) throw IPTVError::plexAuthenticationFailed("Unauthorized");
        if (response.statusCode() != 200 || data.toString().find("machineIdentifier") == std::string::npos)
            throw IPTVError::plexAPIError("Unexpected identity answer");
    }
    // Turns the account's XML answer into servers with their connections, in the order in which
    // the document lists them.
    dispatch::Task<std::vector<PlexAccountServer>> fetchServers(std::string accountToken) override {
        network::URLRequest request(*foundation::URL::fromString(
            accountURL_ + "/api/v2/resources?includeHttps=1&includeRelay=1&includeIPv6=1"));
        request.setValue(accountToken, "X-Plex-Token");
        request.setValue("application/xml", "Accept");
        auto [data, response] = co_await session_.data(request);
        // Any other status is reported as an authentication failure, which is enough for this fake
        // account.
        if (response.statusCode() != 200) throw IPTVError::plexAuthenticationFailed("Invalid account token");
        // <resource name=".." provides="server" accessToken=".."><connection uri=".." local="1" relay="0"/>
        std::vector<PlexAccountServer> servers;
        const std::string xml = data.toString();
        // The body is matched lazily and ends at the first closing tag; a greedy match would merge
        // several servers into one. The name has to be the first attribute, with accessToken
        // somewhere after it.
        static const std::regex device(
            R"re(<resource name="([^"]*)"[^>]*accessToken="([^"]*)"[^>]*>([\s\S]*?)</resource>)re");
        // Expects uri, local and relay next to each other and in this order, as the account answer
        // in the test writes them.
        static const std::regex connection(R"re(<connection [^>]*uri="([^"]*)" local="(\d)" relay="(\d)"/>)re");
        // The default-constructed iterator marks the end of any search, so the inner loop can use
        // it too.
        for (std::sregex_iterator it(xml.begin(), xml.end(), device), end; it != end; ++it) {
            PlexAccountServer server{(*it)[1].str(), (*it)[2].str(), {}};
            // Kept in a named string because the inner iterator refers to its characters while it
            // runs.
            const std::string body = (*it)[3].str();
            for (std::sregex_iterator c(body.begin(), body.end(), connection); c != end; ++c)
                server.prioritizedConnections.push_back({(*c)[1].str(), (*c)[2] == "1", (*c)[3] == "1"});
            servers.push_back(std::move(server));
        }
        co_return servers;
    }
    // The spaces and line break are deliberate: the fake account accepts only the bare token, so
    // the hub has to trim it.
    std::string accountToken() override { return " account-token \n"; }

private:
    std::string accountURL_;
    network::URLSession session_;
};

class PlexLoadTest : public ::testing::Test, protected testing::ManagerHarness {};

// Starts from a stored address that is dead and a token that is out of date. Loading has to find
// the living connection through the account, save address and token, and leave the user's other
// settings as they were.
TEST_F(PlexLoadTest, AnUnreachableAddressIsRepairedFromTheAccountKeepingEverythingElse) {
    std::string deadURL;
    {
        // Leaving the block stops this server, so its address is well formed but refuses
        // connections.
        HTTPTestServer gone;  // a port nobody listens on any more
        deadURL = gone.baseURL();
    }
    HTTPTestServer media;
    media.setHandler([](const HTTPTestRequest& request) -> std::optional<HTTPTestResponse> {
        if (request.path != "/identity") return std::nullopt;
        // The playlist starts with "old-token", so the load can succeed only with the access token
        // from the account's answer.
        if (request.header("X-Plex-Token") != "server-token") return HTTPTestResponse::text("", 401);
        return HTTPTestResponse::text(R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="0" apiVersion="1.1.1" claimed="1" machineIdentifier="8f1c2d" version="1.40.2.8395-c67dce28e"></MediaContainer>)",
                                      200, "application/xml");
    });
    HTTPTestServer account;
    // Refers to the dead address and the media server, both declared earlier and so still alive
    // while this server runs. The dead address comes first and is marked local, which makes the
    // hub go past a connection that does not answer.
    account.setHandler([&](const HTTPTestRequest& request) -> std::optional<HTTPTestResponse> {
        if (request.header("X-Plex-Token") != "account-token") return HTTPTestResponse::text("", 401);
        return HTTPTestResponse::text(R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="1">
  <resource name="Living Room" product="Plex Media Server" provides="server" owned="1" accessToken="server-token">
    <connection protocol="http" address="127.0.0.1" port="1" uri=")" +
                                          deadURL + R"(" local="1" relay="0"/>
    <connection protocol="http" address="127.0.0.1" port="2" uri=")" +
                                          media.baseURL() + R"(" local="0" relay="0"/>
  </resource>
</MediaContainer>)",
                                      200, "application/xml");
    });

    // Built by hand instead of through make(), so that the HTTP client above can be plugged in.
    // The store, cache, logger and notification center are passed as plain pointers to fixture
    // members, which outlive this local manager.
    auto manager = [&] {
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        c.guideSources = guide;
        c.plex = std::make_shared<HTTPPlex>(account.baseURL());
        c.profileDefaults = &foundation::UserDefaults::standard();
        c.loadConfiguration = [this] { return configuration; };
        c.notificationCenter = &center;
        auto m = MultiPlaylistManager::create(std::move(c));
        // Initialization has to end before a playlist is added.
        run(m->waitForInitialization());
        return m;
    }();

    MultiPlaylistConfiguration plex(std::nullopt, "Living Room", MultiPlaylistSourceType::plex,
                                    PlaylistConnectionDetails::plex(deadURL, "old-token", {"1", "4"}),
                                    std::string("http://guide.example/plex.xml"), true, false);
    // Set before the playlist is added, so that it is part of what the repair must preserve.
    plex.editorPreferences.hiddenCategoryKeys = {"kids"};
    run(manager->addPlaylist(plex));

    PlaylistData data = run(manager->loadPlaylistData(plex.id));
    // The data names the address that answered, not the one first stored.
    EXPECT_EQ(data.source, media.baseURL());
    // Read back from the store, which shows that the repair was saved and not only applied in
    // memory.
    auto stored = run(store.loadConfiguration(plex.id));
    ASSERT_TRUE(stored);
    // Address and token are replaced together, while the ids "1" and "4" stay.
    EXPECT_EQ(stored->connectionDetails, PlaylistConnectionDetails::plex(media.baseURL(), "server-token", {"1", "4"}));
    EXPECT_EQ(stored->name, "Living Room");
    EXPECT_EQ(stored->epgUrl, "http://guide.example/plex.xml");
    EXPECT_FALSE(stored->autoRefresh);
    EXPECT_EQ(stored->createdAt, plex.createdAt);
    EXPECT_EQ(stored->editorPreferences.hiddenCategoryKeys, (std::vector<std::string>{"kids"}));
    EXPECT_TRUE(stored->statistics);
    // Neither token may reach the log, although both were used during the repair.
    EXPECT_FALSE(anyLineContains("account-token"));
    EXPECT_FALSE(anyLineContains("server-token"));

    // A refused token is not a connection failure: no repair is tried.
    account.setHandler([](const HTTPTestRequest&) -> std::optional<HTTPTestResponse> {
        // Fails the test without throwing, so a lookup is reported even if the hub swallows the
        // error that follows.
        ADD_FAILURE() << "the account was asked";
        return std::nullopt;
    });
    // This server is alive but answers the wrong token with 401, which counts as an authentication
    // failure and so gives no reason to try other addresses.
    MultiPlaylistConfiguration refused(std::nullopt, "Refused", MultiPlaylistSourceType::plex,
                                       PlaylistConnectionDetails::plex(media.baseURL() + "/", "wrong", {}));
    run(manager->addPlaylist(refused));
    // The caller gets the hub's own error type rather than the client's.
    EXPECT_THROW(run(manager->loadPlaylistData(refused.id)), MultiPlaylistError);
}

}  // namespace
}  // namespace orvane
