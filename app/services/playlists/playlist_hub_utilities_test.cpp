/*
 * Pins down the results of the hub's free helpers with fixed inputs and no manager, so the tests
 * share no state and can run in any order. Channels are built from bare ids, errors are wrapped in
 * exception pointers as the helpers expect, and configurations are made in place. The error test
 * feeds the same two timeouts to both classifiers, because one decides what is shown and the other
 * whether another address is tried.
 */
#include "app/services/playlists/playlist_hub_utilities.h"

#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/error.h"

namespace orvane {
namespace {

// Needs a well-formed UUID string, because the optional parse result is dereferenced directly.
Channel withId(const char* id) {
    Channel c;
    c.id = *foundation::UUID::fromString(id);
    return c;
}

TEST(PlaylistHubUtilitiesTest, ChannelSignatureIgnoresOrder) {
    // Expected values from python3 (FNV-1a 64 over the sorted ids, each followed by "/").
    EXPECT_EQ(channelSignature({}), "0-cbf29ce484222325");
    // This id sorts after the next one (39 against 0A), so {a, b} has to be reordered before
    // hashing.
    auto a = withId("39C0D4F8-0E26-B58D-C1F5-7397138B2D33");
    auto b = withId("0A1B2C3D-0000-4000-8000-000000000002");
    EXPECT_EQ(channelSignature({a, b}), "2-281f406a430f04e3");
    EXPECT_EQ(channelSignature({b, a}), "2-281f406a430f04e3");
}

TEST(PlaylistHubUtilitiesTest, ErrorClassification) {
    namespace F = foundation;
    auto urlTimeout = std::make_exception_ptr(F::makeURLError(F::URLError::timedOut));
    auto appTimeout = std::make_exception_ptr(IPTVError::networkTimeout());
    EXPECT_EQ(loadingErrorType(urlTimeout), LoadingError::ErrorType::network);
    // The two timeouts part ways here, network against unknown, yet both count as connection
    // failures below.
    EXPECT_EQ(loadingErrorType(appTimeout), LoadingError::ErrorType::unknown);
    EXPECT_EQ(loadingErrorType(std::make_exception_ptr(IPTVError::invalidURL("x"))),
              LoadingError::ErrorType::validation);
    EXPECT_EQ(loadingErrorType(std::make_exception_ptr(IPTVError::missingCredentials())),
              LoadingError::ErrorType::authentication);
    EXPECT_EQ(loadingErrorType(std::make_exception_ptr(std::runtime_error("x"))), LoadingError::ErrorType::unknown);

    EXPECT_TRUE(isConnectionFailure(urlTimeout));
    EXPECT_TRUE(isConnectionFailure(appTimeout));
    // Decided by the message text, ignoring case; the same error with another message is no
    // connection failure.
    EXPECT_TRUE(isConnectionFailure(std::make_exception_ptr(IPTVError::plexAPIError("Request TIMED OUT"))));
    EXPECT_FALSE(isConnectionFailure(std::make_exception_ptr(IPTVError::plexAPIError("Unauthorized"))));
    EXPECT_FALSE(
        isConnectionFailure(std::make_exception_ptr(IPTVError::xtreamAuthenticationFailed(401, std::nullopt))));
}

TEST(PlaylistHubUtilitiesTest, SameServerAddressComparesHostAndPort) {
    EXPECT_TRUE(isSameServerAddress("192.168.1.20:32400", "HTTPS://192.168.1.20:32400/"));
    EXPECT_FALSE(isSameServerAddress("plex.local:32400", "plex.local:443"));
    // The scheme is not compared and neither side has a port, so these match; an explicit :80
    // differs from no port.
    EXPECT_TRUE(isSameServerAddress("http://plex.local", "https://PLEX.local"));
    EXPECT_FALSE(isSameServerAddress("http://a.local:80", "http://a.local"));
}

TEST(PlaylistHubUtilitiesTest, DefaultVODPromptIsForServersNotLists) {
    using Config = MultiPlaylistConfiguration;
    using D = PlaylistConnectionDetails;
    EXPECT_FALSE(
        shouldPromptForDefaultVOD(Config(std::nullopt, "L", MultiPlaylistSourceType::m3u, D::m3u("http://a"))));
    EXPECT_TRUE(shouldPromptForDefaultVOD(
        Config(std::nullopt, "P", MultiPlaylistSourceType::plex, D::plex("http://p", "t", {}))));
    const std::string manifest = "https://addon.example/manifest.json";
    Config live(Config::stableStremioLiveTVID(manifest), "A", MultiPlaylistSourceType::stremio, D::stremio(manifest));
    EXPECT_FALSE(shouldPromptForDefaultVOD(live));
    // Same source type as the live TV list above, so the type alone does not decide.
    EXPECT_TRUE(shouldPromptForDefaultVOD(
        Config(std::nullopt, "All", MultiPlaylistSourceType::stremio, D::stremio("orvane://stremio-addons"))));
}

}  // namespace
}  // namespace orvane
