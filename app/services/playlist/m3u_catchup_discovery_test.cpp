/*
 * Runs the parser's catchup discovery against a local HTTP server that plays the portal, then
 * checks both the returned channel list and the log lines. Channels from liveChannel pass through
 * discover, which drives the coroutine to its end and hands back the list. A usable answer is
 * merged in by the stream id found in the channel address; an undecodable answer, an error status
 * or a dropped connection gives the list back as it went in. One log capture serves a whole test,
 * so lines of an earlier call stay visible until it is cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/m3u_parser.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// The name is the same for every channel built here, so ids differ through the address alone. With
// supportsCatchup the channel starts at 1 day, a value the portal data below does not use, so a
// kept value can be told from a merged one.
Channel liveChannel(std::string url, bool supportsCatchup = false) {
    // The id has to be computed before streamUrl moves the address away; braced initializers run
    // in the order written.
    return Channel{.id = M3UParser::stableChannelID("C", url, std::nullopt),
                   .number = 1,
                   .name = "C",
                   .logo = {},
                   .category = "News",
                   .streamUrl = std::move(url),
                   .epgId = std::nullopt,
                   .metadata = {},
                   .supportsCatchup = supportsCatchup,
                   .catchupDays = supportsCatchup ? 1 : 0,
                   .streamId = std::nullopt,
                   .timeshift = std::nullopt,
                   .catchup = std::nullopt,
                   .tvgRec = std::nullopt,
                   .epgParams = std::nullopt,
                   .httpHeaders = std::nullopt,
                   .isAdult = false,
                   .currentProgram = std::nullopt,
                   .nextProgram = std::nullopt};
}

class M3UCatchupDiscoveryTest : public ::testing::Test {
protected:
    // Blocks until the task has finished. That wait is also what keeps the by-reference captures
    // valid, since channels lives on this stack frame.
    std::vector<Channel> discover(std::vector<Channel> channels) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<std::vector<Channel>> {
            co_return co_await parser->discoverXtreamCatchup(std::move(channels));
        });
        return dispatch::syncWait(handle);
    }
    std::string live(const HTTPTestServer& server, std::string_view rest) {
        return server.baseURL() + std::string(rest);
    }
    // Matches the start of a line, for messages whose tail varies, such as a preview or a size.
    bool logged(std::string_view prefix) {
        for (const auto& text : capture.texts())
            if (text.starts_with(prefix)) return true;
        return false;
    }

    // Declared first so that it is already capturing when the logger and parser are built, and is
    // destroyed after them. The parser is built from the logger, so those two must keep their
    // order as well.
    oslog::CaptureScope capture;
    IPTVLogger logger{false};
    std::shared_ptr<M3UParser> parser = std::make_shared<M3UParser>(logger);
};

TEST_F(M3UCatchupDiscoveryTest, MergesThePortalArchiveByStreamId) {
    HTTPTestServer server;
    // Nine elements mix numbers and strings for the same fields. Two have no usable id (one
    // missing, one "x") and 106 comes twice, which leaves six distinct ids: 101, 102, 104, 105,
    // 106 and 107.
    server.setResponse("/player_api.php", HTTPTestResponse::text(R"([
        {"stream_id":101,"tv_archive":1},
        {"stream_id":"102","tv_archive":"1","tv_archive_duration":"3"},
        {"stream_id":104,"tv_archive":1,"tv_archive_duration":0},
        {"stream_id":105,"tv_archive":2,"tv_archive_duration":5},
        {"name":"no id","tv_archive":1},
        {"stream_id":106,"tv_archive":1,"tv_archive_duration":2},
        {"stream_id":106,"tv_archive":0,"tv_archive_duration":"9"},
        {"stream_id":"x","tv_archive":1},
        {"stream_id":107,"tv_archive":1.0,"tv_archive_duration":null}
    ])",
                                                                 200, "application/json"));

    // Not a portal address, so it must come back untouched, including the catchup flag it already
    // carries.
    Channel plain = liveChannel("http://cdn.example/a.m3u8", true);
    Channel a = liveChannel(live(server, "/live/u%40x/pw/101.ts"));
    // The form without "/live" and with another extension is recognised too.
    Channel b = liveChannel(live(server, "/u%40x/pw/102.m3u8"));
    // Id 103 is not in the answer, so this channel must not even gain a streamId.
    Channel missing = liveChannel(live(server, "/live/u%40x/pw/103.ts"));
    Channel adult = liveChannel(live(server, "/live/u%40x/pw/104.ts"));
    adult.isAdult = true;
    // Starts with catchup on; the portal's tv_archive of 2 does not count as 1 and must switch it
    // off.
    Channel off = liveChannel(live(server, "/live/u%40x/pw/105.ts"), true);
    // "tv_archive": 1.0 reads as 1, as the portal client reads it.
    Channel whole = liveChannel(live(server, "/live/u%40x/pw/107.ts"));
    auto result = discover({plain, a, b, missing, adult, off, whole});

    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[0], plain);
    EXPECT_EQ(result[3], missing);
    // Compares the whole channel, so a change to a field other than these three fails as well;
    // that is how the adult flag is shown to survive the merge.
    auto expectCatchup = [](const Channel& before, const Channel& after, bool supports, std::int64_t days,
                            std::int64_t id) {
        Channel expected = before;
        expected.supportsCatchup = supports;
        expected.catchupDays = days;
        expected.streamId = id;
        EXPECT_EQ(after, expected) << before.streamUrl;
    };
    // No duration was sent for 101, so the default of 7 days applies. The same happens below for
    // the 0 of 104 and the null of 107.
    expectCatchup(a, result[1], true, 7, 101);
    expectCatchup(b, result[2], true, 3, 102);
    expectCatchup(adult, result[4], true, 7, 104);
    // The duration is taken over even though catchup is off.
    expectCatchup(off, result[5], false, 5, 105);
    expectCatchup(whole, result[6], true, 7, 107);

    // Six channels share one portal and login, yet the catalogue is fetched once.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/player_api.php");
    // The user name is written u%40x in the playlist and must not arrive with its percent sign
    // encoded again.
    EXPECT_EQ(server.requests()[0].query, "username=u@x&password=pw&action=get_live_streams");

    EXPECT_TRUE(capture.contains("Checking for Xtream Codes catchup support in M3U channels"));
    EXPECT_TRUE(capture.contains("Found Xtream Codes provider: " + server.baseURL()));
    // Credentials are masked in the logged address, unlike in the request itself.
    EXPECT_TRUE(capture.contains("📡 Fetching Xtream catchup info from: " + server.baseURL() +
                                 "/player_api.php?username=***&password=***&action=get_live_streams"));
    EXPECT_TRUE(capture.contains("📊 HTTP Status: 200, Content-Type: application/json"));
    EXPECT_TRUE(logged("📥 API Response preview (first 500 chars): ["));
    EXPECT_TRUE(logged("📏 Total response size: "));
    EXPECT_TRUE(capture.contains("✅ Successfully decoded 9 streams from Xtream API"));
    // The five are 101, 102, 104, the first 106 and 107; elements without a usable id are not
    // counted.
    EXPECT_TRUE(capture.contains("📊 Processed 9 streams: 5 with catchup enabled"));
    EXPECT_TRUE(
        capture.contains("📺 Sample catchup streams: Stream 101: 7 days, Stream 102: 3 days, Stream 104: 7 days"));
    EXPECT_TRUE(capture.contains("Retrieved catchup info for 6 streams"));
    // Counts channels, not portal streams: plain, a, b, adult and whole. The first had its flag
    // before discovery began.
    EXPECT_TRUE(capture.contains("Found 5 channels with catchup support"));
}

TEST_F(M3UCatchupDiscoveryTest, PlaylistsWithoutXtreamAddressesMakeNoRequest) {
    HTTPTestServer server;
    // "/sub/u/p/1.ts" has a leading segment other than "live", so it does not pass for a portal
    // address.
    std::vector<Channel> channels = {liveChannel("http://cdn.example/a.m3u8"),
                                     liveChannel(live(server, "/sub/u/p/1.ts"))};
    EXPECT_EQ(discover(channels), channels);
    EXPECT_TRUE(discover({}).empty());
    EXPECT_TRUE(capture.contains("No Xtream Codes URLs found in M3U - skipping catchup discovery"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(M3UCatchupDiscoveryTest, FailuresLeaveTheListUnchanged) {
    struct Case {
        const char* name;
        HTTPTestResponse response;
        std::vector<std::string> lines;  // prefixes of lines that must appear
        // Whether the body preview must be logged: true for text that fails in decoding, false
        // when no readable text was obtained.
        bool preview;
    };
    // One element of the wrong type rejects the entire answer, even though the object before it is
    // fine; "Index 1" counts from zero.
    const std::vector<Case> cases = {
        {"login failure object",
         HTTPTestResponse::text(R"({"user_info":{"auth":0}})", 200, "application/json"),
         {"❌ IPTV Error: ❌ JSON Decoding Error - Type mismatch for type: Array<XtreamStream>",
          "❌ IPTV Error:    Context: Expected to decode Array<Any> but found a dictionary instead.",
          "❌ IPTV Error:    Coding path: ",
          "❌ IPTV Error: Failed to fetch catchup info from Xtream API: Parse error in Xtream API: Type mismatch: "
          "expected Array<XtreamStream>"},
         true},
        {"element of the wrong type",
         HTTPTestResponse::text(R"([{"stream_id":1},"x"])", 200),
         {"❌ IPTV Error: ❌ JSON Decoding Error - Type mismatch for type: XtreamStream",
          "❌ IPTV Error:    Coding path: Index 1"},
         true},
        {"not JSON",
         HTTPTestResponse::text("<html>Maintenance</html>", 200, "text/html"),
         {"❌ IPTV Error: ❌ JSON Decoding Error - Data corrupted",
          "❌ IPTV Error: Failed to fetch catchup info from Xtream API: Parse error in Xtream API: Corrupted JSON data"},
         true},
        {"not UTF-8",
         HTTPTestResponse::text("\xff\xfe[]", 200),
         {"❌ IPTV Error: ❌ JSON Decoding Error - Data corrupted"},
         false},
        {"404",
         HTTPTestResponse::text("nope", 404),
         {"❌ IPTV Error: ❌ Bad HTTP status code: 404",
          "❌ IPTV Error: Failed to fetch catchup info from Xtream API: Network error: "},
         false},
        {"500", HTTPTestResponse::text("oops", 500), {"❌ IPTV Error: ❌ Bad HTTP status code: 500"}, false},
        {"connection dropped",
         HTTPTestResponse::failure(HTTPTestResponse::Fault::noResponse),
         {"❌ IPTV Error: Failed to fetch catchup info from Xtream API: "},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPTestServer server;
        server.setResponse("/player_api.php", c.response);
        // Without this, lines from an earlier case could satisfy the checks of the current one.
        capture.clear();
        std::vector<Channel> channels = {liveChannel(live(server, "/live/u/p/1.ts"), true),
                                         liveChannel("http://cdn.example/x.m3u8")};
        EXPECT_EQ(discover(channels), channels);
        for (const auto& line : c.lines) EXPECT_TRUE(logged(line)) << line;
        EXPECT_EQ(logged("📥 API Response preview"), c.preview);
        bool counted = false;
        // The count stands at the front of this line, so it is matched by its ending; a failed
        // fetch must not report a total.
        for (const auto& text : capture.texts()) counted |= text.ends_with("channels with catchup support");
        EXPECT_FALSE(counted);
    }
}

TEST_F(M3UCatchupDiscoveryTest, AnEmptyCatalogueChangesNothing) {
    HTTPTestServer server;
    server.setResponse("/player_api.php", HTTPTestResponse::text("[]", 200, "application/json"));
    std::vector<Channel> channels = {liveChannel(live(server, "/u/p/1.ts"), true),
                                     liveChannel(live(server, "/u/p/2.ts"))};
    EXPECT_EQ(discover(channels), channels);
    EXPECT_TRUE(capture.contains("Retrieved catchup info for 0 streams"));
    // An empty array is a success, so the totals are logged. The one channel counted is the first,
    // which kept the flag it came with.
    EXPECT_TRUE(capture.contains("Found 1 channels with catchup support"));
}

}  // namespace
}  // namespace orvane
