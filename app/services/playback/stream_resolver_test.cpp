#include "app/services/playback/stream_resolver.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dispatch/test_clock.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

int underlyingCode(const StreamResolverError& e) {
    try {
        std::rethrow_exception(e.underlyingError());
    } catch (const foundation::Error& inner) {
        return inner.code();
    } catch (...) {
    }
    return 0;
}

class StreamResolverTest : public ::testing::Test {
protected:
    std::string resolve(const std::string& address) { return dispatch::syncWait(resolver->resolve(address)); }
    StreamResolverError failure(const std::string& address) {
        try {
            resolve(address);
        } catch (const StreamResolverError& e) {
            return e;
        }
        ADD_FAILURE() << address << " resolved";
        return StreamResolverError::invalidResponse();
    }
    std::string url(const std::string& pathAndQuery) { return server.baseURL() + pathAndQuery; }

    dispatch::TestClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{true, true}};
    HTTPTestServer server;
    std::shared_ptr<StreamResolver> resolver = StreamResolver::make();
};

TEST_F(StreamResolverTest, DirectMediaAndPlaylistsPassWithoutARequest) {
    for (const std::string path : {"/a/b.ts", "/c.mp4", "/live/index.m3u8", "/live/INDEX.M3U8?token=1"}) {
        EXPECT_EQ(resolve(url(path)), url(path));
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(resolver->cachedCount(), 0u);
    EXPECT_TRUE(capture.contains("[AVPlayer] Bypassing resolution for direct stream URL: " + url("/c.mp4")));
    // Capitals and a query after the suffix are probed.
    server.setResponse("/d.TS", HTTPTestResponse::text("x"));
    server.setResponse("/e.ts", HTTPTestResponse::text("x"));
    EXPECT_EQ(resolve(url("/d.TS")), url("/d.TS"));
    EXPECT_EQ(resolve(url("/e.ts?x=1")), url("/e.ts?x=1"));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(StreamResolverTest, UnparsableAddresses) {
    EXPECT_EQ(resolve("http://exa mple.test/a.m3u8"), "http://exa mple.test/a.m3u8");
    auto e = failure("http://exa mple.test/live");
    EXPECT_EQ(e.errorCase(), StreamResolverError::Case::invalidURL);
    EXPECT_STREQ(e.what(), "Invalid stream URL: http://exa mple.test/live");
}

TEST_F(StreamResolverTest, OtherSchemesAreReturnedAndCachedWithoutNetwork) {
    EXPECT_EQ(resolve("rtmp://media.test/live/1"), "rtmp://media.test/live/1");
    EXPECT_EQ(resolve("channel-7"), "channel-7");
    EXPECT_EQ(resolver->cachedCount(), 2u);
    EXPECT_EQ(resolve("rtmp://media.test/live/1"), "rtmp://media.test/live/1");
    EXPECT_TRUE(capture.contains("[AVPlayer] Using cached resolution for rtmp://media.test/live/1"));
}

TEST_F(StreamResolverTest, SuccessReturnsTheRequestedAddressAndCachesUnlessItExpires) {
    server.setResponse("/live/1", HTTPTestResponse::text("x"));
    EXPECT_EQ(resolve(url("/live/1?tokenized=1")), url("/live/1?tokenized=1"));
    EXPECT_EQ(resolve(url("/live/1?tokenized=1")), url("/live/1?tokenized=1"));
    EXPECT_EQ(server.requestCount(), 1u);
    auto requests = server.requests();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "VLC/3.0.0 LibVLC/3.0.0");

    EXPECT_EQ(resolve(url("/live/1?Token=abc")), url("/live/1?Token=abc"));
    EXPECT_EQ(resolve(url("/live/1?Token=abc")), url("/live/1?Token=abc"));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_TRUE(StreamResolver::isCacheable("http://h/x"));
    EXPECT_FALSE(StreamResolver::isCacheable("http://h/x?a=1&EXPIRES=2"));
    EXPECT_TRUE(StreamResolver::isCacheable("http://h/x?tokens=1"));
}

TEST_F(StreamResolverTest, RedirectsAreFollowedStepByStep) {
    server.setResponse("/r1", HTTPTestResponse::redirect("r2"));  // relative to the current address
    server.setResponse("/r2", HTTPTestResponse::redirect(url("/r3"), 301));
    server.setResponse("/r3", HTTPTestResponse::redirect("/r4", 307));
    server.setResponse("/r4", HTTPTestResponse::redirect("/ok", 308));
    server.setResponse("/ok", HTTPTestResponse::text("x"));
    EXPECT_EQ(resolve(url("/r1")), url("/ok"));  // four redirects, then success
    EXPECT_EQ(server.requestCount(), 5u);

    server.setResponse("/ok", HTTPTestResponse::redirect("/r5"));
    server.setResponse("/r5", HTTPTestResponse::text("x"));
    auto e = failure(url("/r1?again=1"));
    EXPECT_EQ(e.errorCase(), StreamResolverError::Case::tooManyRedirects);
    EXPECT_STREQ(e.what(), "Too many redirects while resolving stream URL");

    server.setResponse("/rtmp", HTTPTestResponse::redirect("rtmp://media.test/live"));
    EXPECT_EQ(resolve(url("/rtmp")), "rtmp://media.test/live");
}

TEST_F(StreamResolverTest, HTTPFailures) {
    auto notFound = failure(url("/missing"));
    EXPECT_EQ(notFound.errorCase(), StreamResolverError::Case::httpError);
    EXPECT_STREQ(notFound.what(), "Stream server returned HTTP error: 404");
    HTTPTestResponse noLocation;
    noLocation.status = 302;
    server.setResponse("/nowhere", noLocation);
    EXPECT_EQ(failure(url("/nowhere")).statusCode(), 302);
    EXPECT_EQ(resolver->cachedCount(), 0u);

    server.setResponse("/closed", HTTPTestResponse::failure(HTTPTestResponse::Fault::noResponse));
    auto network = failure(url("/closed"));
    EXPECT_EQ(network.errorCase(), StreamResolverError::Case::networkError);
    EXPECT_TRUE(std::string(network.what()).starts_with("Network error while resolving stream: ")) << network.what();
}

TEST_F(StreamResolverTest, AnEndlessLiveBodyResolvesAtTheResponseHead) {
    HTTPTestResponse live;
    live.headers.set("Content-Type", "video/mp2t");
    live.generatedBodyBytes = 64ULL << 30;  // far more than any probe may read
    live.chunked = true;
    server.setResponse("/live/channel", live);
    EXPECT_EQ(resolve(url("/live/channel")), url("/live/channel"));
    EXPECT_LT(server.bodyBytesSent(), 64ULL << 20);
}

TEST_F(StreamResolverTest, AServerThatNeverAnswersTimesOutOnTheRequestTimeout) {
    server.setResponse("/silent", HTTPTestResponse::failure(HTTPTestResponse::Fault::hang));
    auto h = dispatch::spawn(dispatch::mainExecutor(), resolver->resolve(url("/silent")));
    clock.runUntilIdle();
    ASSERT_TRUE(server.waitForRequests(1));
    clock.runUntilIdle();
    clock.advance(std::chrono::seconds(9));
    EXPECT_FALSE(h.isDone());
    clock.advance(std::chrono::seconds(2));
    try {
        dispatch::syncWait(h);
        ADD_FAILURE() << "resolved";
    } catch (const StreamResolverError& e) {
        EXPECT_EQ(e.errorCase(), StreamResolverError::Case::networkError);
        EXPECT_EQ(underlyingCode(e), foundation::URLError::timedOut);
    }
}

TEST_F(StreamResolverTest, LoggedAddressesCarryNoCredentials) {
    server.setResponse("/live/alice/s3cret/1001", HTTPTestResponse::text("x"));
    const auto address = server.baseURL() + "/live/alice/s3cret/1001";
    resolve(address);
    resolve("http://bob:hunter22@media.test:1/x.ts");
    for (const auto& line : capture.texts()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
        EXPECT_EQ(line.find("alice"), std::string::npos) << line;
    }
    EXPECT_TRUE(capture.contains("[AVPlayer] Resolving AVPlayer stream URL: " + server.baseURL() +
                                 "/live/<redacted>/<redacted>/1001"));
    EXPECT_EQ(StreamResolver::redactedForLog("http://h.test/get.php?username=u1&password=p1&type=m3u"),
              "http://h.test/get.php?username=<redacted>&password=<redacted>&type=m3u");
    EXPECT_EQ(StreamResolver::redactedForLog("http://h.test:8080/u1/p1/42.m3u8?x=1"),
              "http://h.test:8080/<redacted>/<redacted>/42.m3u8?x=1");
    EXPECT_EQ(StreamResolver::redactedForLog("http://h.test/news/today"), "http://h.test/news/today");
    EXPECT_EQ(StreamResolver::redactedForLog("https://u:p@h.test/movie/u1/p1/7.mkv#t=1"),
              "https://<redacted>@h.test/movie/<redacted>/<redacted>/7.mkv#t=1");
    EXPECT_EQ(StreamResolver::redactedForLog("rtmp://h.test/app/stream?Token=x"),
              "rtmp://h.test/app/stream?Token=<redacted>");
    EXPECT_EQ(StreamResolver::redactedForLog("no scheme at all"), "no scheme at all");
    // Long addresses are handled in one pass.
    const std::string huge = "http://h.test/" + std::string(1 << 20, 'a') + "?password=" + std::string(1 << 20, 'b');
    EXPECT_EQ(StreamResolver::redactedForLog(huge).size(), huge.size() - (1 << 20) + 10);
}

}  // namespace
}  // namespace orvane
