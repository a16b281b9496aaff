/*
 * Sends client requests to a scripted fake portal and compares what comes back: the decoded value
 * or the IPTVError, the number of requests, the retry waits, the log lines and the crash reports.
 * A test scripts answers per action and then uses call() or failure(), which make a client if none
 * is given and run its coroutine to the end on the test clock. The portal, waits, log capture and
 * reporter keep collecting across calls, so a test with several rounds needs reset() between them
 * and must look at a round's records before the next one.
 */
#include <gtest/gtest.h>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/xtream_fake_portal.h"
#include "app/services/xtream/xtream_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using testing::FakePortal;
using testing::HTTPTestResponse;
using testing::jsonResponse;
using testing::rateLimited;
using testing::runToEnd;
using testing::statusResponse;

using Categories = std::vector<XtreamCategory>;
constexpr const char* kCategories = R"([{"category_id":"1","category_name":"News","parent_id":0}])";

// Members exist before the constructor body runs and until the destructor body is done, so the
// user defaults are reset both times with the temporary file root in place.
class XtreamAPIRequestTest : public ::testing::Test {
protected:
    XtreamAPIRequestTest() : root(directory.path()) { foundation::UserDefaults::resetForTesting(); }
    ~XtreamAPIRequestTest() override { foundation::UserDefaults::resetForTesting(); }

    // An empty server stands for the fake portal, so makeClient({}, 0.3) talks to the portal
    // through a session with a shorter time limit.
    std::shared_ptr<XtreamCodesClient> makeClient(std::string server = {}, double sessionTimeout = 30.0) {
        if (server.empty()) server = portal.serverURL();
        return std::make_shared<XtreamCodesClient>(XtreamCredentials(server, "alice", "s3cr3tpw"),
                                                   testing::newSession(sessionTimeout), fakes.environment());
    }

    template <class T>
    T call(std::shared_ptr<XtreamCodesClient> client, std::string action,
           std::vector<foundation::URLQueryItem> params = {}) {
        // A lambda coroutine reads its captures from the closure and not from its own frame, so
        // the closure has to last until the coroutine ends. Blocking in runToEnd keeps that true.
        return runToEnd(
            clock,
            [client, action, params]() -> dispatch::Task<T> { co_return co_await client->request<T>(action, params); },
            &waits);
    }
    template <class T>
    T call(std::string action, std::vector<foundation::URLQueryItem> params = {}) {
        return call<T>(makeClient(), std::move(action), std::move(params));
    }

    // Returns the error by value for the caller to examine. Only an IPTVError is caught; another
    // exception type leaves the helper and fails the test in GoogleTest.
    template <class T>
    IPTVError failure(std::string action, std::shared_ptr<XtreamCodesClient> client = nullptr) {
        try {
            call<T>(client ? client : makeClient(), std::move(action));
        } catch (const IPTVError& error) {
            return error;
        }
        // Reached when the call returned normally. ADD_FAILURE marks the test failed but does not
        // leave it, so the caller still needs an error to go on with.
        ADD_FAILURE() << "the request did not fail with an IPTVError";
        return IPTVError::unknown(std::make_exception_ptr(std::runtime_error("none")));
    }

    bool logged(std::string_view needle) const {
        for (const auto& text : capture.texts())
            if (text.find(needle) != std::string::npos) return true;
        return false;
    }

    // Empties what the last round recorded but leaves the scripted answers, the clock and the user
    // defaults as they are. An action keeps its script until script() is called for it again.
    void reset() {
        portal.clearRequests();
        waits.clear();
        capture.clear();
        reporter->clear();
    }

    // Must stay above root, which is built from its path; destruction runs in reverse, so root is
    // released while the directory object still exists.
    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root;
    dispatch::TestClock clock;  // one clock for every executor: the client actor's jobs run on this thread
    oslog::CaptureScope capture;
    ScopedRecordingCrashReporter reporter;
    testing::Fakes fakes;
    FakePortal portal;
    // Delays in seconds, in order, filled in by runToEnd: {1.0, 2.0} is one second before the
    // second attempt and two before the third.
    std::vector<double> waits;
};

// Pins which answers are retried, for how long and with which final error. A 429 waits as long as
// asked, 5 seconds without a usable value, and at most 120.
TEST_F(XtreamAPIRequestTest, StatusTable) {
    struct Case {
        const char* name;
        // Served in order, and a lone answer is served again for later requests: the 400 row
        // scripts one answer and expects three requests.
        std::vector<HTTPTestResponse> answers;
        std::optional<IPTVError::Case> errorCase;  // none: the call returns the categories
        // Compared only in rows that expect xtreamAPIError.
        std::optional<std::string> message;
        // Compared with statusCode() in authentication rows and with code() in API error and rate
        // limit rows. For a rate limit it is the wait the server asked for: 7 after "Retry-After:
        // 7", nothing after a date.
        std::optional<std::int64_t> code;
        std::size_t requests;
        std::vector<double> waits;
    };
    using C = IPTVError::Case;
    // The backoff goes by the number of the attempt, not by how many server errors came before. In
    // the row 429, 503, 503 the first wait is the 5 second default; the first 503 is then attempt
    // two, so it waits 2.0 and not 1.0.
    const std::vector<Case> cases = {
        {"200", {jsonResponse(kCategories)}, std::nullopt, {}, {}, 1, {}},
        {"400 retried", {statusResponse(400)}, C::xtreamAPIError, "HTTP 400", 400, 3, {1.0, 2.0}},
        {"418 retried", {statusResponse(418)}, C::xtreamAPIError, "HTTP 418", 418, 3, {1.0, 2.0}},
        {"404 final", {statusResponse(404)}, C::xtreamAPIError, "Endpoint not found: get_live_categories", 404, 1, {}},
        {"451 final", {statusResponse(451)}, C::xtreamAPIError, "HTTP 451 - Being Rate limited", 451, 1, {}},
        {"401 final", {statusResponse(401)}, C::xtreamAuthenticationFailed, std::nullopt, 401, 1, {}},
        {"403 final", {statusResponse(403)}, C::xtreamAuthenticationFailed, std::nullopt, 403, 1, {}},
        {"500 retried", {statusResponse(500)}, C::xtreamServerUnavailable, {}, {}, 3, {1.0, 2.0}},
        {"503 503 200",
         {statusResponse(503), statusResponse(503), jsonResponse(kCategories)},
         std::nullopt,
         {},
         {},
         3,
         {1.0, 2.0}},
        {"429 Retry-After 3 then 200", {rateLimited("3"), jsonResponse(kCategories)}, std::nullopt, {}, {}, 2, {3.0}},
        {"429 without value, 503, 503",
         {rateLimited(std::nullopt), statusResponse(503), statusResponse(503)},
         C::xtreamServerUnavailable,
         {},
         {},
         3,
         {5.0, 2.0}},
        {"429 with a date three times",
         {rateLimited("Wed, 21 Oct 2015 07:28:00 GMT")},
         C::xtreamRateLimited,
         {},
         std::nullopt,
         3,
         {5.0, 5.0}},
        {"429 Retry-After 7 three times", {rateLimited("7")}, C::xtreamRateLimited, {}, 7, 3, {7.0, 7.0}},
        {"429 Retry-After 120", {rateLimited("120"), jsonResponse(kCategories)}, std::nullopt, {}, {}, 2, {120.0}},
        {"429 Retry-After 3600 is capped",
         {rateLimited("3600"), jsonResponse(kCategories)},
         std::nullopt,
         {},
         {},
         2,
         {120.0}},
        {"429 huge Retry-After is capped",
         {rateLimited("99999999999999999"), jsonResponse(kCategories)},
         std::nullopt,
         {},
         {},
         2,
         {120.0}},
        {"429 negative Retry-After waits the default",
         {rateLimited("-5"), jsonResponse(kCategories)},
         std::nullopt,
         {},
         {},
         2,
         {5.0}},
        {"200 with an object is not asked again",
         {jsonResponse(R"({"error":"x"})")},
         C::xtreamInvalidResponse,
         {},
         {},
         1,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        portal.script("get_live_categories", c.answers);
        if (!c.errorCase) {
            EXPECT_EQ(call<Categories>("get_live_categories"), (Categories{{"1", "News", 0}}));
        } else {
            IPTVError error = failure<Categories>("get_live_categories");
            EXPECT_EQ(error.errorCase(), *c.errorCase);
            if (c.message && *c.errorCase == C::xtreamAPIError) {
                EXPECT_EQ(error.message(), *c.message);
            }
            if (*c.errorCase == C::xtreamAuthenticationFailed) {
                EXPECT_EQ(error.statusCode(), c.code);
                EXPECT_EQ(error.authenticationMessage(), std::nullopt);
            } else if (*c.errorCase != C::xtreamServerUnavailable && *c.errorCase != C::xtreamInvalidResponse) {
                EXPECT_EQ(error.code(), c.code);
            }
        }
        EXPECT_EQ(portal.count("get_live_categories"), c.requests);
        EXPECT_EQ(waits, c.waits);
    }
}

// The log keeps the asked value apart from the wait: 3600 shows up as asked, while the wait line
// says 120.0. A value that is no number, such as "soon", is logged as 0s and waits the default
// 5.0.
TEST_F(XtreamAPIRequestTest, RateLimitLogLinesShowTheAskedValueAndTheCap) {
    portal.script("get_live_categories", {rateLimited("3600"), jsonResponse(kCategories)});
    call<Categories>("get_live_categories");
    EXPECT_TRUE(logged("Rate limited (429) for endpoint: get_live_categories. Retry-After: 3600s"));
    EXPECT_TRUE(logged("Rate limited: Retry-After of 3600 seconds is capped at 120 seconds"));
    EXPECT_TRUE(logged("Rate limited, waiting 120.0 seconds before retry..."));

    reset();
    portal.script("get_live_categories", {rateLimited("soon"), jsonResponse(kCategories)});
    call<Categories>("get_live_categories");
    EXPECT_TRUE(logged("Retry-After: 0s"));
    EXPECT_TRUE(logged("Rate limited, waiting 5.0 seconds before retry..."));
    EXPECT_FALSE(logged("is capped"));
}

TEST_F(XtreamAPIRequestTest, AttemptLinesAndRetryLines) {
    portal.script("get_live_categories", {statusResponse(502), statusResponse(502), jsonResponse(kCategories)});
    call<Categories>("get_live_categories");
    for (const char* line : {"API request attempt 1/3 for endpoint: get_live_categories",
                             "API request attempt 3/3 for endpoint: get_live_categories", "HTTP Response Status: 502",
                             "Retrying API request in 1.0 seconds...", "Retrying API request in 2.0 seconds...",
                             "✅ Successfully decoded response for endpoint: get_live_categories"})
        EXPECT_TRUE(capture.contains(line)) << line;
    EXPECT_TRUE(logged("📡 Xtream API Response Preview: [{\"category_id\":\"1\""));
}

// A 401 on a list request drops the account that an earlier sign-in stored in the client.
TEST_F(XtreamAPIRequestTest, UnauthorizedClearsTheCachedAccount) {
    // The empty action is the sign-in request, which sends no action item.
    portal.script(
        "",
        {jsonResponse(
            R"({"user_info":{"username":"alice","password":"pw","auth":1,"status":"Active","exp_date":1767225600,"max_connections":1},"server_info":{"url":"127.0.0.2","server_protocol":"http"}})")});
    portal.script("get_live_streams", {statusResponse(401)});
    auto client = makeClient();
    runToEnd(clock, [client]() -> dispatch::Task<XtreamAuthInfo> { co_return co_await client->authenticate(); });
    auto cached = [&] {
        return dispatch::syncWait(
            dispatch::spawn(dispatch::globalExecutor(), [client]() { return client->cachedAuthInfo(); }));
    };
    // Without this the last check would also pass if the sign-in had stored nothing.
    ASSERT_TRUE(cached());
    // The request must go through the client that signed in; left out, failure() would make
    // another one.
    EXPECT_EQ(failure<std::vector<XtreamChannelResponse>>("get_live_streams", client).statusCode(), 401);
    EXPECT_FALSE(cached());
}

// The result type decides what a 204 means. For a list it is an empty result. For an object it
// counts as a failed attempt, is retried after 1.0 and 2.0 seconds, and ends as an unavailable
// server.
TEST_F(XtreamAPIRequestTest, NoContentIsAnEmptyListButNotAnInfo) {
    portal.script("get_live_streams", {statusResponse(204)});
    EXPECT_TRUE(call<std::vector<XtreamChannelResponse>>("get_live_streams").empty());
    EXPECT_TRUE(capture.contains("📝 Received HTTP 204 No Content for endpoint: get_live_streams"));
    EXPECT_TRUE(capture.contains("📝 Returning empty array for list endpoint with 204 status"));

    reset();
    portal.script("get_vod_info", {statusResponse(204)});
    EXPECT_EQ(failure<XtreamVODInfo>("get_vod_info").errorCase(), IPTVError::Case::xtreamServerUnavailable);
    EXPECT_EQ(portal.count("get_vod_info"), 3u);
    EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(logged("❌ HTTP 204 received for non-list endpoint - expected data"));
}

// For a type that is not a list, "[]" is taken as "{}", so XtreamSeriesInfo comes out equal to a
// default-built one and not as an error.
TEST_F(XtreamAPIRequestTest, EmptyArrayMeansNoData) {
    portal.script("get_series_info", {jsonResponse("[]")});
    EXPECT_EQ(call<XtreamSeriesInfo>("get_series_info", {{"series_id", "5"}}), XtreamSeriesInfo{});
    EXPECT_TRUE(logged("get_series_info returned an empty array - treating as no data"));

    // A result that cannot come from "{}" fails at once with "no data".
    reset();
    // The script from above is still in force, so the same "[]" meets another result type. The 204
    // in the error is set by the client; the portal did send a body.
    IPTVError error = failure<XtreamCategory>("get_series_info");
    EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamAPIError);
    EXPECT_EQ(error.message(), "Server returned no data for get_series_info");
    EXPECT_EQ(error.code(), 204);
    EXPECT_EQ(portal.count("get_series_info"), 1u);

    // A list type reads "[]" directly.
    reset();
    portal.script("get_series", {jsonResponse(" [ ] ")});
    EXPECT_TRUE(call<std::vector<XtreamSeriesItem>>("get_series").empty());
    EXPECT_FALSE(logged("treating as no data"));
}

// A list request can be answered with an account object whose auth is 0. That becomes an
// authentication error without an HTTP status, since the refusal came in the body, and it is not
// retried.
TEST_F(XtreamAPIRequestTest, RejectedConnectionIsAnAuthenticationFailure) {
    portal.script("get_live_streams", {jsonResponse(R"({"user_info":{"auth":0,"status":"Active"}})")});
    IPTVError error = failure<std::vector<XtreamChannelResponse>>("get_live_streams");
    EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamAuthenticationFailed);
    EXPECT_EQ(error.statusCode(), std::nullopt);
    EXPECT_EQ(error.authenticationMessage(),
              "Connection rejected by server (account may be in use elsewhere or has reached its connection limit).");
    EXPECT_EQ(portal.count("get_live_streams"), 1u);
    EXPECT_TRUE(logged("Server rejected get_live_streams with auth:0 (likely max_connections limit reached)"));

    // Only the number 0 counts.
    reset();
    // The string "0" is treated here as an ordinary object where a list was expected. Sign-in is
    // looser: there "0" refuses the account as well.
    portal.script("get_live_streams", {jsonResponse(R"({"user_info":{"auth":"0"}})")});
    EXPECT_EQ(failure<std::vector<XtreamChannelResponse>>("get_live_streams").errorCase(),
              IPTVError::Case::xtreamInvalidResponse);
}

// For movie lists a blank body or a JSON object gives an empty list after one request, while an
// object fails for get_live_categories. Blank has a limit: 64 spaces pass, 65 do not.
TEST_F(XtreamAPIRequestTest, OddMovieBodiesBecomeEmptyLists) {
    const std::vector<std::string> movieBodies = {
        "", "  \r\n\t ", std::string(64, ' '), R"({"message":"No movies"})", R"({"user_info":{"auth":1}})", "{}"};
    for (const auto& body : movieBodies) {
        SCOPED_TRACE(body);
        reset();
        portal.script("get_vod_streams", {jsonResponse(body)});
        EXPECT_TRUE(call<std::vector<XtreamVODItem>>("get_vod_streams").empty());
        EXPECT_EQ(portal.count("get_vod_streams"), 1u);
    }
    // reset() ran before each body, so the capture holds only the last round and this line was
    // logged for "{}".
    EXPECT_TRUE(logged("📝 VOD response is object, not array - returning empty array"));

    reset();
    portal.script("get_vod_streams", {jsonResponse(R"({"message":"No movies"})")});
    call<std::vector<XtreamVODItem>>("get_vod_streams");
    EXPECT_TRUE(logged("📝 VOD response contains message: No movies"));

    reset();
    portal.script("get_vod_streams", {jsonResponse("")});
    call<std::vector<XtreamVODItem>>("get_vod_streams");
    EXPECT_TRUE(logged("📝 VOD response is empty - returning empty array"));

    // 65 spaces are not blank, and not JSON either.
    reset();
    portal.script("get_vod_streams", {jsonResponse(std::string(65, ' '))});
    EXPECT_EQ(failure<std::vector<XtreamVODItem>>("get_vod_streams").errorCase(),
              IPTVError::Case::xtreamInvalidResponse);

    for (const std::string body : {"", "{\"a\":1}"}) {
        SCOPED_TRACE(body);
        reset();
        portal.script("get_vod_categories", {jsonResponse(body)});
        EXPECT_TRUE(call<Categories>("get_vod_categories").empty());
    }

    // The object rescue belongs to the movie categories only.
    reset();
    portal.script("get_series_categories", {jsonResponse("{\"a\":1}")});
    EXPECT_EQ(failure<Categories>("get_series_categories").errorCase(), IPTVError::Case::xtreamInvalidResponse);
}

TEST_F(XtreamAPIRequestTest, UndecodableBodiesGiveSizedReasonsAndAreFetchedOnce) {
    // One item of the wrong type in a list: a category's name is one of the few strict fields.
    std::string list = R"([{"category_id":1,"category_name":"A"},{"category_id":"2","category_name":5}])";
    portal.script("get_live_categories", {jsonResponse(list)});
    IPTVError error = failure<Categories>("get_live_categories");
    EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamInvalidResponse);
    // The body is 77 bytes, below the 100 byte preview, so it appears whole and still gets the
    // trailing dots. The path says Index 1, the second item, because the number in the first
    // item's category_id is accepted.
    EXPECT_EQ(error.reason(), "Type mismatch (expected String) at: Index 1.category_name (" +
                                  std::to_string(list.size()) + " bytes): " + list + "...");
    EXPECT_EQ(portal.count("get_live_categories"), 1u);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(logged("❌ UI error in XtreamCodesClient: ❌ JSON decoding failed for endpoint get_live_categories: "));
    EXPECT_TRUE(logged("🔍 Full response that failed to decode: " + list));
    // Type mismatches are reported, with the endpoint context.
    ASSERT_EQ(reporter->capturedErrors().size(), 1u);

    // An HTML error page with status 200: the preview is the first 100 bytes, read as Latin-1.
    reset();
    // The markup before the x's is 45 bytes, so the preview holds 55 of the 80 x's and the \xE9 at
    // offset 125 stays outside it. That lone byte makes the body invalid UTF-8, so the full
    // response is not logged as text.
    std::string page = "<html><head><title>Error</title></head><body>" + std::string(80, 'x') + "\xE9</body></html>";
    portal.script("get_live_categories", {statusResponse(200, page)});
    error = failure<Categories>("get_live_categories");
    EXPECT_EQ(error.reason(), "Data corrupted: The given data was not valid JSON. (" + std::to_string(page.size()) +
                                  " bytes): " + page.substr(0, 100) + "...");
    EXPECT_TRUE(logged("🔍 Full response that failed to decode: <non-utf8>"));
    EXPECT_EQ(portal.count("get_live_categories"), 1u);
}

// The result type matters here: a list type reads an empty array directly, so only an object type
// such as XtreamSeriesInfo makes the size limit visible.
TEST_F(XtreamAPIRequestTest, LargeBodiesAreNotParsedASecondTime) {
    // Just below the limit "[ ... ]" is still recognised as an empty array; at the limit it is not.
    std::string below = "[" + std::string(999'997, ' ') + "]";  // 999,999 bytes
    std::string at = "[" + std::string(999'998, ' ') + "]";     // 1,000,000 bytes
    portal.script("get_series_info", {jsonResponse(below)});
    EXPECT_EQ(call<XtreamSeriesInfo>("get_series_info"), XtreamSeriesInfo{});

    reset();
    portal.script("get_series_info", {jsonResponse(at)});
    IPTVError error = failure<XtreamSeriesInfo>("get_series_info");
    EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamInvalidResponse);
    ASSERT_TRUE(error.reason());
    EXPECT_NE(error.reason()->find("(1000000 bytes): ["), std::string::npos) << *error.reason();
}

// Both encodings must give the same category as a plain body, and the request has to offer exactly
// these two.
TEST_F(XtreamAPIRequestTest, CompressedBodiesAreInflated) {
    auto gzip = jsonResponse(kCategories);
    gzip.gzipBody = true;
    auto deflate = jsonResponse(kCategories);
    deflate.deflateBody = true;
    for (const auto& response : {gzip, deflate}) {
        reset();
        portal.script("get_live_categories", {response});
        EXPECT_EQ(call<Categories>("get_live_categories"), (Categories{{"1", "News", 0}}));
        auto requests = portal.server().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
    }
}

TEST_F(XtreamAPIRequestTest, LoopbackServersAreRefusedBeforeAnyAttempt) {
    for (const char* server : {"http://127.0.0.1:9", "http://localhost:9", "localhost:9"}) {
        SCOPED_TRACE(server);
        reset();
        IPTVError error = failure<Categories>("get_live_categories", makeClient(server));
        EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamAPIError);
        EXPECT_EQ(error.message(),
                  "Invalid server URL: localhost detected. Please configure proper Xtream server URL.");
        EXPECT_EQ(error.code(), std::nullopt);
        EXPECT_FALSE(logged("API request attempt"));
    }
}

// A request gives up on a refused connection or a timeout after one attempt, while a sign-in tries
// three times. Refusal becomes an API error with a fixed message; a timeout keeps the platform
// error inside a networkError.
TEST_F(XtreamAPIRequestTest, TransportFailuresEndAtOnce) {
    std::uint16_t closedPort = 0;
    {
        // The server gives its port back at the end of the block, which leaves a number that
        // nothing listens on. The port has to be read before that.
        network::testing::HTTPTestServer gone(FakePortal::portalAddress());
        closedPort = gone.port();
    }
    // Refused connection (the guard's test is case-sensitive, so LOCALHOST gets that far too).
    for (std::string server :
         {"http://127.0.0.2:" + std::to_string(closedPort), "http://LOCALHOST:" + std::to_string(closedPort)}) {
        SCOPED_TRACE(server);
        reset();
        IPTVError error = failure<Categories>("get_live_categories", makeClient(server));
        EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamAPIError);
        EXPECT_EQ(error.message(), "Cannot connect to Xtream server. Please check server URL and network connection.");
        EXPECT_EQ(error.code(), std::nullopt);
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(reporter->capturedErrors().size(), 1u);  // logged as unknown, so reported
        EXPECT_TRUE(logged("❌ IPTV Error: Unknown error: "));
    }

    // A portal that never answers times out (the session's own limit is the shorter one here).
    reset();
    portal.script("get_live_categories", {HTTPTestResponse::failure(HTTPTestResponse::Fault::hang)});
    IPTVError error = failure<Categories>("get_live_categories", makeClient({}, 0.3));
    EXPECT_EQ(error.errorCase(), IPTVError::Case::networkError);
    ASSERT_TRUE(error.wrappedPlatformError());
    EXPECT_EQ(error.wrappedPlatformError()->code(), foundation::URLError::timedOut);
    EXPECT_EQ(portal.count("get_live_categories"), 1u);
}

// Uses 418 because it is retried and reportable, so the logs and three crash reports are all there
// to search.
TEST_F(XtreamAPIRequestTest, LogsAndReportsNeverCarryTheCredentials) {
    portal.script("get_live_categories", {statusResponse(418)});
    failure<Categories>("get_live_categories");
    // Guards the loop below: if no request URL were logged, its checks would pass without having
    // looked at one.
    bool sawURL = false;
    for (const auto& text : capture.texts()) {
        EXPECT_EQ(text.find("alice"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cr3tpw"), std::string::npos) << text;
        if (text.rfind("Request URL: ", 0) == 0) {
            sawURL = true;
            EXPECT_NE(text.find("username=••••"), std::string::npos) << text;
            EXPECT_NE(text.find("&action=get_live_categories"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(sawURL);

    auto captured = reporter->capturedErrors();
    ASSERT_EQ(captured.size(), 3u);  // an API error with code 418 is reportable, once per attempt
    // Index 2 is the third attempt, which is why the context says attempt 3.
    EXPECT_EQ(captured[2].tags, (std::map<std::string, std::string>{{"operation", "xtream_api"}}));
    const auto& scope = captured[2].context.at("xtream_api_request");
    EXPECT_EQ(scope["endpoint"], foundation::JSONValue("get_live_categories"));
    EXPECT_EQ(scope["server_url"], foundation::JSONValue(portal.serverURL()));
    EXPECT_EQ(scope["username"], foundation::JSONValue("••••"));
    EXPECT_EQ(scope["attempt"], foundation::JSONValue(3));
    EXPECT_EQ(scope["max_retries"], foundation::JSONValue(3));
    EXPECT_EQ(scope["url"],
              foundation::JSONValue(portal.serverURL() +
                                    "/player_api.php?username=••••&password=••••&action=get_live_categories"));
    // Pins the number of keys, so a field added to the context fails the test even though no check
    // above names it.
    EXPECT_EQ(scope.size(), 6u);
}

// Six calls from two clients press on one server. If each client had two slots of its own, four
// requests could overlap, so a peak of 2 shows that the limit goes by server.
TEST_F(XtreamAPIRequestTest, AtMostTwoRequestsPerServerAreOnTheNetwork) {
    portal.script("get_live_categories", {jsonResponse(kCategories)});
    // Without the hold, fast answers might not overlap and the peak could stay below 2.
    portal.holdEachRequest(std::chrono::milliseconds(60));
    // Two clients of the same server share its two slots.
    auto first = makeClient();
    auto second = makeClient(portal.serverURL());
    std::vector<dispatch::TaskHandle<Categories>> calls;
    for (int i = 0; i < 6; ++i) {
        auto client = i % 2 ? first : second;
        calls.push_back(dispatch::spawn(dispatch::globalExecutor(), [client]() -> dispatch::Task<Categories> {
            co_return co_await client->request<Categories>(std::string("get_live_categories"));
        }));
    }
    // All six are spawned before the first is waited for; waiting inside the spawning loop would
    // send them one by one.
    for (auto& call : calls) EXPECT_EQ(runToEnd(clock, call).size(), 1u);
    EXPECT_EQ(portal.count("get_live_categories"), 6u);
    EXPECT_EQ(portal.mostAtOnce(), 2);
}

}  // namespace
}  // namespace orvane
