// The account of an Xtream address never reaches a log line, whichever path writes the address.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/m3u_parser.h"
#include "app/services/playlist/playlist_store.h"
#include "app/services/playlist/playlist_store_test_support.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

// Every form an Xtream portal or its M3U export writes an account in. The password is never
// registered with the log layer here: the masking of the address itself must hide it.
struct AddressForm {
    const char* name;
    std::string url;
    std::string password;
};

const std::vector<AddressForm>& addressForms() {
    static const std::vector<AddressForm> forms = {
        {"live", "http://portal.example:8080/live/alice/pwLive123/1001.ts", "pwLive123"},
        {"live m3u8", "http://portal.example:8080/live/alice/pwHls456/1001.m3u8", "pwHls456"},
        {"bare", "http://portal.example:8080/alice/pwBare789/1001", "pwBare789"},
        {"movie", "http://portal.example/movie/alice/pwMovie12/55.mkv", "pwMovie12"},
        {"series", "http://portal.example/series/alice/pwSeries3/77.mp4", "pwSeries3"},
        {"timeshift", "http://portal.example/timeshift/alice/pwShift45/120/2024-01-01:10-00/1001.ts", "pwShift45"},
        {"index file", "http://portal.example/live/alice/pwIndex67/index.m3u8", "pwIndex67"},
        {"play kind", "http://portal.example/play/alice/pwPlay890/", "pwPlay890"},
        {"user info", "http://alice:pwInfo246@portal.example/stream/1001.ts", "pwInfo246"},
        {"query", "http://portal.example/get.php?username=alice&password=pwQuery13&type=m3u_plus", "pwQuery13"},
        {"query stream", "http://portal.example/streaming/clients_live.php?password=pwClient57&username=alice&stream=9",
         "pwClient57"},
    };
    return forms;
}

class CredentialLoggingTest : public ::testing::Test {
protected:
    M3UParser::ParseResult parse(std::string content, std::string source) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(),
                                      [this, content = std::move(content),
                                       source = std::move(source)]() -> dispatch::Task<M3UParser::ParseResult> {
                                          co_return co_await parser->parse(content, source);
                                      });
        return dispatch::syncWait(handle);
    }

    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    IPTVLogger logger{true};
    std::shared_ptr<M3UParser> parser = std::make_shared<M3UParser>(logger);
};

TEST_F(CredentialLoggingTest, NoLogPathShowsThePasswordOfAnAddress) {
    for (const auto& form : addressForms()) {
        capture.clear();
        // The parser: the playlist's own address, and an address line without an entry.
        parse("#EXTM3U\n" + form.url + "\n#EXTINF:-1,One\nhttp://cdn.example/one.ts\n", form.url);
        // The stream-address helpers callers use before writing an address.
        logger.generalLogger.info("Playing " + redactURLCredentials(form.url));
        logger.info("Opening " + redactURLCredentials(form.url), IPTVLogger::Category::streaming);
        logger.logErrorMessage("Playback failed for " + redactURLCredentials(form.url));
        logger.generalLogger.info("Catch-up from " + CatchupURLBuilder::maskedURL(form.url));

        const auto texts = capture.texts();
        ASSERT_GE(texts.size(), 6u) << form.name;
        bool sawOrphanLine = false;
        for (const auto& text : texts) {
            EXPECT_EQ(text.find(form.password), std::string::npos) << form.name << ": " << text;
            if (text.find("Found stream URL without channel info at line 2") != std::string::npos) sawOrphanLine = true;
        }
        EXPECT_TRUE(sawOrphanLine) << form.name;
    }
}

// The user name is masked as well where the address says which piece it is.
TEST_F(CredentialLoggingTest, TheUserNameOfAPortalAddressIsMasked) {
    EXPECT_EQ(redactURLCredentials("http://p.example/get.php?username=alice&password=pw&type=m3u_plus"),
              "http://p.example/get.php?username=••••&password=••••&type=m3u_plus");
    parse("#EXTM3U\nhttp://p.example/live/alice/pwX/1.ts\n", "http://p.example/get.php?username=alice&password=pwY");
    for (const auto& text : capture.texts()) EXPECT_EQ(text.find("alice"), std::string::npos) << text;
}

// A password the store loads is registered with the log layer: a line that quotes it in free text,
// outside any address, is still masked.
TEST(CredentialRegistrationTest, LoadedPasswordsAreMaskedInEveryLine) {
    testing::IsolatedFiles files;
    security::Keychain records{files.path() / "records"};
    security::Keychain credentials{files.path() / "credentials"};
    auto recordStore = std::make_shared<KeychainPlaylistStoreRecords>(records);
    auto profiles = std::make_shared<StorageProfileIdHolder>();
    ASSERT_TRUE(recordStore->write(foundation::Data(std::string_view(R"([{
        "id": "0A1B2C3D-0000-4000-8000-0000000000AA", "name": "Portal", "type": "xtream_codes",
        "connectionDetails": {"xtreamCodes": {"serverUrl": "http://portal.example.net:8080", "outputFormat": "ts"}},
        "isActive": true, "autoRefresh": false, "isResellerManaged": false, "refreshInterval": 86400,
        "createdAt": 700000000}])")),
                                   PlaylistStore::configurationsKey));
    ASSERT_TRUE(recordStore->write(foundation::Data(std::string_view(R"({
        "playlist_credentials_0A1B2C3D-0000-4000-8000-0000000000AA":
            {"username": "carol", "password": "Loaded-Pw-Zk41"}})")),
                                   PlaylistStore::credentialsBackupKey));

    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    PlaylistStore store(recordStore, credentials, profiles);
    const auto loaded = dispatch::syncWait(store.loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 1u);

    IPTVLogger logger{false};
    logger.generalLogger.info("Portal said: wrong password Loaded-Pw-Zk41 for carol");
    EXPECT_TRUE(capture.contains("Portal said: wrong password <redacted> for carol"));
}

}  // namespace
}  // namespace orvane
