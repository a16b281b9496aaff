/*
 * Signs in through XtreamCodesClient::authenticate() against a scripted portal and looks at the
 * account record, its cache, the retries, the masked log lines and what reaches the crash
 * reporter. Sign-in requests carry no action, so their answers are scripted under the empty one.
 * signIn() runs the coroutine to its end on the test clock and appends its delays to waits;
 * signInFailure() wraps it and hands back the error. The fixture clears no records between rounds,
 * so a test that loops over cases empties the ones it compares.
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
using testing::jsonResponse;
using testing::runToEnd;
using testing::statusResponse;

// exp_date 1767225600 is 2026-01-01 00:00:00 UTC (the virtual wall clock stands at 2024-01-01).
constexpr const char* kValidAccount = R"({
  "user_info":{"username":"alice","password":"s3cr3tpw","message":"","auth":1,"status":"Active",
               "exp_date":"1767225600","is_trial":"0","active_cons":"1","max_connections":"2",
               "allowed_output_formats":["m3u8","ts","rtmp"]},
  "server_info":{"url":"127.0.0.2","port":"80","server_protocol":"http","timezone":"Europe/London","timestamp_now":1700000000,
                 "time_now":"2023-11-14 22:13:20"}})";

// The constructor and destructor bodies both run while the temporary file root is in place, as
// members are built before the one and destroyed after the other.
class XtreamAuthenticationTest : public ::testing::Test {
protected:
    XtreamAuthenticationTest() : root(directory.path()) { foundation::UserDefaults::resetForTesting(); }
    ~XtreamAuthenticationTest() override { foundation::UserDefaults::resetForTesting(); }

    std::shared_ptr<XtreamCodesClient> makeClient(std::string server = {}) {
        if (server.empty()) server = portal.serverURL();
        return std::make_shared<XtreamCodesClient>(XtreamCredentials(server, "alice", "s3cr3tpw"),
                                                   testing::newSession(), fakes.environment());
    }

    // Blocks until the sign-in has ended. An error from authenticate() comes out of here as an
    // exception, which signInFailure() relies on.
    XtreamAuthInfo signIn(const std::shared_ptr<XtreamCodesClient>& client) {
        return runToEnd(
            clock, [client]() -> dispatch::Task<XtreamAuthInfo> { co_return co_await client->authenticate(); }, &waits);
    }

    // The IPTVError a sign-in ends with.
    IPTVError signInFailure(const std::shared_ptr<XtreamCodesClient>& client) {
        try {
            signIn(client);
        } catch (const IPTVError& error) {
            return error;
        }
        ADD_FAILURE() << "the sign-in did not fail with an IPTVError";
        return IPTVError::unknown(std::make_exception_ptr(std::runtime_error("none")));
    }

    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root;
    dispatch::TestClock clock;  // one clock for every executor: the client actor's jobs run on this thread
    oslog::CaptureScope capture;
    ScopedRecordingCrashReporter reporter;
    testing::Fakes fakes;
    FakePortal portal;
    std::vector<double> waits;
};

// Follows one account from the first sign-in to the cached second one. Numbers sent as strings are
// read as numbers ("2" gives maxConnections 2), and the output format rtmp is left out of the list
// without making the sign-in fail.
TEST_F(XtreamAuthenticationTest, ValidAccountIsReadCachedAndHandedToTheServerClock) {
    portal.script("", {jsonResponse(kValidAccount)});
    auto client = makeClient();
    XtreamAuthInfo info = signIn(client);

    EXPECT_EQ(info.status, "Active");
    EXPECT_EQ(info.expirationDate.timeIntervalSince1970(), 1767225600.0);
    EXPECT_EQ(info.activeConnections, 1);
    EXPECT_EQ(info.maxConnections, 2);
    EXPECT_EQ(info.allowedOutputFormats,
              (std::vector<XtreamOutputFormat>{XtreamOutputFormat::m3u8, XtreamOutputFormat::ts}));
    EXPECT_TRUE(capture.contains("Xtream authentication successful, expires: 2026-01-01 00:00:00 +0000"));
    EXPECT_TRUE(capture.contains("Authentication attempt 1/3"));
    // The entry names the server by the URL the client was made with, not by the url and port in
    // server_info.
    EXPECT_EQ(fakes.serverClock->entries(),
              (std::vector<RecordingServerClock::Entry>{
                  {"Europe/London", "2023-11-14 22:13:20", 1700000000, portal.serverURL()}}));

    // The sign-in asks with the two credential items only.
    auto queries = portal.queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], (std::vector<foundation::URLQueryItem>{{"username", "alice"}, {"password", "s3cr3tpw"}}));

    // Unexpired and "Active": served from the cache, no request, no clock update.
    capture.clear();
    // An equal record alone would not prove that the cache was used; the request count staying at
    // 1 and the log line do.
    EXPECT_EQ(signIn(client), info);
    EXPECT_EQ(portal.server().requestCount(), 1u);
    EXPECT_TRUE(capture.contains("Using cached authentication info"));
    EXPECT_EQ(fakes.serverClock->entries().size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// The cache serves only a record that is exactly "Active" and has an expiry still ahead. Lower
// case "active" fails the first condition. 1577836800 is 2020-01-01, four years before the virtual
// clock, and null gives no date to compare. Each case therefore sends two requests, and both
// sign-ins still succeed.
TEST_F(XtreamAuthenticationTest, CacheIsBypassedWhenNotExactlyActiveOrExpired) {
    struct Case {
        const char* status;
        const char* expiry;
    };
    for (const Case& c : {Case{"active", "1767225600"}, Case{"Active", "1577836800"}, Case{"Active", "null"}}) {
        SCOPED_TRACE(std::string(c.status) + " " + c.expiry);
        // The expiry goes in without quotes, so "null" becomes a JSON null and the others JSON
        // numbers, whereas kValidAccount sends its date as a string.
        std::string body =
            std::string(R"({"user_info":{"username":"alice","password":"s3cr3tpw","auth":1,"status":")") + c.status +
            R"(","exp_date":)" + c.expiry +
            R"(,"max_connections":1},"server_info":{"url":"127.0.0.2","server_protocol":"http"}})";
        portal.script("", {jsonResponse(body)});
        portal.clearRequests();
        auto client = makeClient();
        auto first = signIn(client);
        auto second = signIn(client);
        EXPECT_EQ(first, second);
        EXPECT_EQ(portal.server().requestCount(), 2u);
    }
}

TEST_F(XtreamAuthenticationTest, ServerErrorThenSuccessWaitsOneSecond) {
    portal.script("", {statusResponse(503), jsonResponse(kValidAccount)});
    auto info = signIn(makeClient());
    EXPECT_EQ(info.status, "Active");
    EXPECT_EQ(waits, (std::vector<double>{1.0}));
    EXPECT_TRUE(capture.contains("Authentication attempt 2/3"));
    EXPECT_TRUE(capture.contains("Retrying authentication in 1.0 seconds..."));
}

// When all three attempts fail, the error is turned into text inside a new API error, so the HTTP
// status can be read only from the message and code() is empty. Unlike requests, sign-in also
// retries a 404, and its wait stays at 1.0 second and does not grow to 2.0.
TEST_F(XtreamAuthenticationTest, RetriedFailuresEndWithTheExhaustionError) {
    struct Case {
        int status;
        std::string description;
    };
    const Case cases[] = {
        {500, "Authentication failed: Xtream Codes server is unavailable"},
        {404, "Authentication failed: Xtream API error (404): Server endpoint not found"},
        {418, "Authentication failed: Xtream API error (418): HTTP 418"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        portal.script("", {statusResponse(c.status)});
        portal.clearRequests();
        waits.clear();
        capture.clear();
        IPTVError error = signInFailure(makeClient());
        EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamAPIError);
        EXPECT_EQ(error.message(), c.description);
        EXPECT_EQ(error.code(), std::nullopt);
        EXPECT_EQ(portal.server().requestCount(), 3u);
        EXPECT_EQ(waits, (std::vector<double>{1.0, 1.0}));
        std::size_t logged = 0;
        // rfind with position 0 tests for a prefix, and the comparison adds 1 or 0. Three lines
        // for three attempts mean that the exhaustion error adds none of its own.
        for (const auto& text : capture.texts()) logged += text.rfind("❌ IPTV Error: ", 0) == 0;
        EXPECT_EQ(logged, 3u);
    }
}

// These answers are final: one request, no wait, nothing cached. A refusal is recognised before
// the record is checked for completeness, so auth 0 without server_info is an authentication
// failure, while auth 1 without it is an invalid response. Both 0 and "0" refuse, and an empty
// message comes back as no message.
TEST_F(XtreamAuthenticationTest, RefusalsAndMalformedAnswersStopAtOnce) {
    struct Case {
        testing::HTTPTestResponse response;
        IPTVError::Case errorCase;
        // Expected statusCode(): set when the HTTP status was the refusal, empty when the body
        // was.
        std::optional<std::int64_t> status;
        // Always compared in authentication rows, so nullopt there means no message. In invalid
        // response rows nullopt means the reason is not checked, as in the last row.
        std::optional<std::string> text;  // message or reason
    };
    const std::vector<Case> cases = {
        {statusResponse(401), IPTVError::Case::xtreamAuthenticationFailed, 401, std::nullopt},
        {statusResponse(403), IPTVError::Case::xtreamAuthenticationFailed, 403, std::nullopt},
        {statusResponse(204), IPTVError::Case::xtreamAuthenticationFailed, 204,
         "Server returned 204 No Content - authentication data required"},
        {jsonResponse(
             R"({"user_info":{"username":"alice","password":"s3cr3tpw","status":"Active","max_connections":1,"auth":0,"message":""}})"),
         IPTVError::Case::xtreamAuthenticationFailed, std::nullopt, std::nullopt},
        {jsonResponse(
             R"({"user_info":{"username":"alice","password":"s3cr3tpw","status":"Active","max_connections":1,"auth":"0","message":"Account disabled"},"server_info":{"url":"127.0.0.2","server_protocol":"http"}})"),
         IPTVError::Case::xtreamAuthenticationFailed, std::nullopt, "Account disabled"},
        // Refusals that carry only part of the account record are still refusals.
        {jsonResponse(R"({"user_info":{"auth":0}})"), IPTVError::Case::xtreamAuthenticationFailed, std::nullopt,
         std::nullopt},
        {jsonResponse(R"({"user_info":{"auth":"0","message":"Invalid credentials"}})"),
         IPTVError::Case::xtreamAuthenticationFailed, std::nullopt, "Invalid credentials"},
        {jsonResponse(R"({"server_info":{"url":"127.0.0.2","server_protocol":"http"}})"),
         IPTVError::Case::xtreamInvalidResponse, std::nullopt,
         "Server response missing user_info (account may be invalid or suspended)"},
        {jsonResponse(
             R"({"user_info":{"username":"alice","password":"s3cr3tpw","status":"Active","max_connections":1,"auth":1}})"),
         IPTVError::Case::xtreamInvalidResponse, std::nullopt, "Server response missing server_info"},
        {jsonResponse(
             R"({"user_info":{"username":"alice","password":"p","auth":1,"status":7,"max_connections":1},"server_info":{"url":"127.0.0.2","server_protocol":"http"}})"),
         IPTVError::Case::xtreamInvalidResponse, std::nullopt, "Type mismatch (expected String) at: user_info.status"},
        {jsonResponse(R"({"user_info":"x"})"), IPTVError::Case::xtreamInvalidResponse, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.body);
        portal.script("", {c.response});
        portal.clearRequests();
        waits.clear();
        auto client = makeClient();
        IPTVError error = signInFailure(client);
        EXPECT_EQ(error.errorCase(), c.errorCase);
        if (c.errorCase == IPTVError::Case::xtreamAuthenticationFailed) {
            EXPECT_EQ(error.statusCode(), c.status);
            EXPECT_EQ(error.authenticationMessage(), c.text);
        } else if (c.text) {
            EXPECT_EQ(error.reason(), c.text);
        }
        EXPECT_EQ(portal.server().requestCount(), 1u);
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(dispatch::syncWait(
                      dispatch::spawn(dispatch::globalExecutor(), [client]() { return client->cachedAuthInfo(); })),
                  std::nullopt);
    }
}

// A page that comes with status 200 can echo what was sent, so both username and password have to
// be masked in the body before it is logged.
TEST_F(XtreamAuthenticationTest, HTMLPageIsReportedWithTheBodyPasswordMasked) {
    portal.script("", {statusResponse(200, "<html><body>Login for alice / s3cr3tpw failed</body></html>")});
    IPTVError error = signInFailure(makeClient());
    EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamInvalidResponse);
    ASSERT_TRUE(error.reason());
    EXPECT_EQ(error.reason()->rfind("Data corrupted: ", 0), 0u) << *error.reason();
    EXPECT_TRUE(capture.contains("❌ IPTV Error: ❌ Xtream Auth Decoding Error:"));
    EXPECT_TRUE(capture.contains("❌ IPTV Error:   - Data corrupted at: "));
    EXPECT_TRUE(
        capture.contains("❌ IPTV Error:   - Full response: <html><body>Login for •••• / •••• failed</body></html>"));
    for (const auto& text : capture.texts()) EXPECT_EQ(text.find("s3cr3tpw"), std::string::npos) << text;
    // An invalid response is reportable only for a type mismatch.
    EXPECT_TRUE(reporter->capturedErrors().empty());
}

// The status is an array where a string is expected. A type mismatch is reported at the first
// attempt and not retried, so there is one report with attempt 1, under an operation tag and a
// context key that differ from those of other requests.
TEST_F(XtreamAuthenticationTest, ATypeMismatchIsReportedWithTheSignInContext) {
    portal.script(
        "",
        {jsonResponse(
            R"({"user_info":{"username":"alice","password":"p","auth":1,"status":[],"max_connections":1},"server_info":{"url":"127.0.0.2","server_protocol":"http"}})")});
    signInFailure(makeClient());
    auto captured = reporter->capturedErrors();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].tags, (std::map<std::string, std::string>{{"operation", "xtream_auth"}}));
    const auto& scope = captured[0].context.at("xtream_authentication");
    EXPECT_EQ(scope["server_url"], foundation::JSONValue(portal.serverURL()));
    EXPECT_EQ(scope["username"], foundation::JSONValue("••••"));
    EXPECT_EQ(scope["attempt"], foundation::JSONValue(1));
    EXPECT_EQ(scope["max_retries"], foundation::JSONValue(3));
    // Four keys in all: the sign-in context has no endpoint and no url, unlike the one for
    // requests.
    EXPECT_EQ(scope.size(), 4u);
}

// An unreachable server is tried three times, and the final error is the networkError with its
// platform error inside, not the exhaustion message that HTTP failures end with.
TEST_F(XtreamAuthenticationTest, UnreachableServerEndsAsNetworkErrorAfterThreeAttempts) {
    std::string closed;
    {
        network::testing::HTTPTestServer gone(FakePortal::portalAddress());
        closed = gone.baseURL();
    }
    IPTVError error = signInFailure(makeClient(closed));
    EXPECT_EQ(error.errorCase(), IPTVError::Case::networkError);
    ASSERT_TRUE(error.wrappedPlatformError());
    EXPECT_EQ(error.wrappedPlatformError()->code(), foundation::URLError::cannotConnectToHost);
    EXPECT_EQ(waits, (std::vector<double>{1.0, 1.0}));
    // Logged as an unknown error each time, and so reported each time.
    EXPECT_EQ(reporter->capturedErrors().size(), 3u);
    std::size_t unknown = 0;
    for (const auto& text : capture.texts()) unknown += text.rfind("❌ IPTV Error: Unknown error: ", 0) == 0;
    EXPECT_EQ(unknown, 3u);
}

// Cancelling has to break off the wait itself: the call ends with CancellationError, not an
// IPTVError, and no second request goes out.
TEST_F(XtreamAuthenticationTest, CancellationDuringTheWaitEndsTheCall) {
    portal.script("", {statusResponse(500)});
    auto client = makeClient();
    auto handle = dispatch::spawn(dispatch::globalExecutor(), [client]() -> dispatch::Task<XtreamAuthInfo> {
        co_return co_await client->authenticate();
    });
    // Run until the first attempt failed and the 1 s wait began (the reply comes off the network).
    dispatch::mainExecutor().runUntil([&] { return clock.pendingTimerCount() > 0; });
    // Exactly one timer is pending, the retry wait, so the cancel below arrives between two
    // attempts.
    ASSERT_EQ(clock.pendingTimerCount(), 1u);
    handle.cancel();
    EXPECT_THROW(runToEnd(clock, handle), dispatch::CancellationError);
    EXPECT_EQ(portal.server().requestCount(), 1u);
}

}  // namespace
}  // namespace orvane
