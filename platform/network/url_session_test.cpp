/*
 * Drives URLSession against local HTTP test servers and checks both ends: the response, error or
 * delegate events the client got, and the requests the server recorded. A test registers canned
 * answers by path or installs a handler, builds a session, runs a transfer through fetch, a
 * completion handler, a RecordingDelegate or an async call, and then asserts. Fixtures have to be
 * in place before the transfer starts, and observers and limits before resume(). Completions
 * arrive on other threads, so a test waits on a promise, a future or the delegate before it reads
 * the outcome. Tests that cancel or move virtual time first wait until the server has seen the
 * request, so that the transfer is really under way.
 */
#include "platform/network/url_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/testing/url_session_test_support.h"

namespace {

using foundation::Data;
using foundation::URL;
using foundation::URLError;
using network::HTTPURLResponse;
using network::URLRequest;
using network::URLSession;
using network::URLSessionConfiguration;
using network::testing::fetch;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using network::testing::RecordingDelegate;
using Fault = HTTPTestResponse::Fault;
using namespace std::chrono_literals;

// A port on which nothing listens: bound once by us, then closed.
std::uint16_t closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port. The number is known only
    // after getsockname has written it back into the same struct.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // In and out parameter of getsockname: it has to hold the buffer's size on entry, or the
    // address would be cut short.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order. Without the swap, port 8080 (0x1F90) would read as
    // 36895 (0x901F) on a little-endian machine.
    return ntohs(addr.sin_port);
}

// Unwraps the parse result without a check, so it is meant for well-formed hex literals written in
// the tests, not for input that may fail to parse.
Data fromHex(std::string_view hex) { return *Data::fromHex(hex); }

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// yields an empty string rather than an error, so callers compare against non-empty content to
// notice a missing file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// googletest builds a new fixture object for every test, so request and connection counts start
// from zero and files of one test are not seen by the next. Sessions are locals of the test bodies
// and therefore go away before the server and the directory do.
class URLSessionTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory tmp;
    // Built from tmp.path(), so it must stay declared after tmp. Members are destroyed in reverse
    // order, which ends this scope while the directory object still exists.
    foundation::ScopedFileRoot root{tmp.path()};
    HTTPTestServer server;
};

TEST_F(URLSessionTest, GetSendsHeadersAndDeliversStatusHeadersAndBody) {
    auto fixture = HTTPTestResponse::text("hello body", 200, "text/plain; charset=UTF-8");
    fixture.headers.set("X-Answer", "42");
    server.setResponse("/hello", fixture);

    URLSessionConfiguration config;
    // Three sources meet here: X-Session is set on the session alone, X-Both on the session and
    // the request, User-Agent on the request alone. The server must see the first as it is and the
    // request's value for the other two.
    config.httpAdditionalHeaders.set("X-Session", "s");
    config.httpAdditionalHeaders.set("X-Both", "from-session");
    URLSession session(config);
    URLRequest request(server.url("/hello?x=1&y=two"));
    // The value comes first and the field name second. The name is in lower case on purpose: it
    // has to override the session's "X-Both", which works only if names are matched without regard
    // to case.
    request.setValue("from-request", "x-both");
    request.setValue("orvane-test", "User-Agent");

    auto r = fetch(session, request);
    ASSERT_FALSE(r.error) << r.error->what();
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->statusCode(), 200);
    EXPECT_EQ(r.body(), "hello body");
    EXPECT_EQ(r.response->value("x-answer"), "42");
    EXPECT_EQ(r.response->value("CONTENT-LENGTH"), "10");
    EXPECT_EQ(r.response->expectedContentLength(), 10);
    EXPECT_EQ(r.response->mimeType(), "text/plain");
    // The fixture announces "charset=UTF-8"; the encoding name is reported in lower case and the
    // parameter is stripped from mimeType().
    EXPECT_EQ(r.response->textEncodingName(), "utf-8");
    EXPECT_EQ(r.response->url()->absoluteString(), server.url("/hello?x=1&y=two").absoluteString());

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/hello");
    EXPECT_EQ(seen[0].query, "x=1&y=two");
    EXPECT_EQ(seen[0].header("X-Session"), "s");
    EXPECT_EQ(seen[0].header("X-Both"), "from-request");
    EXPECT_EQ(seen[0].header("User-Agent"), "orvane-test");
    EXPECT_FALSE(seen[0].header("Expect"));
}

TEST_F(URLSessionTest, DefaultUserAgentAndEmptyHeaderValue) {
    URLSession session;
    // No fixture is registered for /ua, so the server answers 404. That does not matter here,
    // since the test is about the headers that were sent, and the server records the request all
    // the same.
    auto r1 = fetch(session, URLRequest(server.url("/ua")));
    EXPECT_EQ(r1.response->statusCode(), 404);
    URLRequest empty(server.url("/ua"));
    empty.setValue("", "User-Agent");
    fetch(session, empty);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("User-Agent"), session.configuration().defaultUserAgent);
    // An empty value is sent as an empty field, not dropped.
    EXPECT_EQ(seen[1].header("User-Agent"), "");
}

TEST_F(URLSessionTest, MethodsAndBodies) {
    server.setHandler([](const network::testing::HTTPTestRequest& req) {
        return HTTPTestResponse::text(req.method + ":" + req.body);
    });
    // One row per method. An absent body means httpBody is left unset, and an absent
    // expectedLength means the Content-Length field must be missing from the request, which is
    // different from "0".
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::string expectedReply;  // what the handler echoed
        std::optional<std::string> expectedLength;
    };
    // Without a body, POST still announces a length of 0 while DELETE and HEAD send no length. The
    // HEAD row expects an empty reply although the handler returns "HEAD:", because an answer to
    // HEAD carries no body.
    const Case cases[] = {
        {"POST", std::string("a=1&b=2"), "POST:a=1&b=2", "7"},
        {"PUT", std::string("{\"k\":true}"), "PUT:{\"k\":true}", "10"},
        {"PATCH", std::string("x"), "PATCH:x", "1"},
        {"DELETE", std::nullopt, "DELETE:", std::nullopt},
        {"POST", std::nullopt, "POST:", "0"},
        {"HEAD", std::nullopt, "", std::nullopt},
    };
    URLSession session;
    for (const auto& c : cases) {
        // The server's log spans the whole loop; clearing it lets each row demand exactly one
        // request and look at index 0.
        server.clearRequests();
        URLRequest request(server.url("/echo"));
        request.httpMethod = c.method;
        if (c.body) request.httpBody = Data(*c.body);
        auto r = fetch(session, request);
        ASSERT_FALSE(r.error) << c.method << ": " << r.error->what();
        EXPECT_EQ(r.response->statusCode(), 200) << c.method;
        EXPECT_EQ(r.body(), c.expectedReply) << c.method;
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].body, c.body.value_or(""));
        EXPECT_EQ(seen[0].header("Content-Length"), c.expectedLength) << c.method;
    }
}

// A status of 404 or 503 is a completed exchange: error stays empty and the body is delivered.
// Code that uses the session therefore has to look at statusCode() itself, as an absent error does
// not mean the server agreed.
TEST_F(URLSessionTest, ClientAndServerErrorsAreResponsesNotErrors) {
    server.setResponse("/missing", HTTPTestResponse::text("{\"detail\":\"nope\"}", 404, "application/json"));
    server.setResponse("/down", HTTPTestResponse::text("busy", 503));
    URLSession session;
    for (auto [path, status, body] :
         {std::tuple{"/missing", 404, "{\"detail\":\"nope\"}"}, std::tuple{"/down", 503, "busy"}}) {
        auto r = fetch(session, URLRequest(server.url(path)));
        EXPECT_FALSE(r.error) << path;
        ASSERT_TRUE(r.response);
        EXPECT_EQ(r.response->statusCode(), status);
        EXPECT_EQ(r.body(), body);
    }
}

TEST_F(URLSessionTest, KeepAliveReusesTheConnection) {
    server.setResponse("/a", HTTPTestResponse::text("a"));
    URLSession session;
    // The fetches run one after another, each finished before the next begins, so the first
    // connection is idle again when it is needed. Overlapping requests could rightly open more
    // than one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(session, URLRequest(server.url("/a"))).body(), "a");
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLSessionTest, ConnectionsPerHostAreCapped) {
    auto slow = HTTPTestResponse::text("slow");
    // Keeps a connection busy for 100 ms per request, so the six tasks really compete. With two
    // connections they go through in about three rounds; without a cap the session would be free
    // to open more.
    slow.delayBeforeHead = 100ms;
    server.setResponse("/slow", slow);
    URLSessionConfiguration config;
    config.httpMaximumConnectionsPerHost = 2;
    URLSession session(config);
    std::vector<std::future<std::string>> results;
    for (int i = 0; i < 6; ++i) {
        // std::promise can be moved but not copied, so it is held by a shared_ptr: the handler
        // stays copyable, and the promise lives on after this loop iteration until the handler has
        // run.
        auto promise = std::make_shared<std::promise<std::string>>();
        results.push_back(promise->get_future());
        session
            .dataTask(
                URLRequest(server.url("/slow")),
                [promise](auto data, auto, auto error) { promise->set_value(error ? "error" : data->toString()); })
            ->resume();
    }
    for (auto& r : results) EXPECT_EQ(r.get(), "slow");
    EXPECT_EQ(server.requestCount(), 6u);
    // An upper bound rather than an equality: the cap promises no more than two connections, not
    // that both get used.
    EXPECT_LE(server.connectionCount(), 2u);
}

TEST_F(URLSessionTest, RangeRequestsAgainstTheTestServer) {
    auto fixture = HTTPTestResponse::text("0123456789");
    fixture.supportsRanges = true;
    server.setResponse("/r", fixture);
    // An absent range sends no Range field, and an absent contentRange demands that the answer has
    // no Content-Range.
    struct Case {
        std::optional<std::string> range;
        int status;
        std::string body;
        std::optional<std::string> contentRange;
    };
    const Case cases[] = {
        {std::nullopt, 200, "0123456789", std::nullopt}, {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},        {"bytes=-2", 206, "89", "bytes 8-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},   {"bytes=10-", 416, "", "bytes */10"},
    };
    URLSession session;
    for (const auto& c : cases) {
        URLRequest request(server.url("/r"));
        if (c.range) request.setValue(*c.range, "Range");
        auto r = fetch(session, request);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.response->statusCode(), c.status) << c.range.value_or("-");
        EXPECT_EQ(r.body(), c.body) << c.range.value_or("-");
        EXPECT_EQ(r.response->value("Content-Range"), c.contentRange) << c.range.value_or("-");
    }
}

// --- Redirects

TEST_F(URLSessionTest, RedirectChainIsFollowedToTheFinalURL) {
    // The three hops use the three forms a Location can take: an absolute path, a full URL and a
    // relative reference. "final?q=1" is resolved against /r3, so it becomes /final?q=1, and the
    // fixture is found by its path without the query.
    server.setResponse("/r1", HTTPTestResponse::redirect("/r2", 301));
    server.setResponse("/r2", HTTPTestResponse::redirect(server.url("/r3").absoluteString(), 302));
    server.setResponse("/r3", HTTPTestResponse::redirect("final?q=1", 307));
    server.setResponse("/final", HTTPTestResponse::text("landed"));
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);
    auto r = fetch(session, URLRequest(server.url("/r1")));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.response->statusCode(), 200);
    EXPECT_EQ(r.body(), "landed");
    EXPECT_EQ(r.response->url()->absoluteString(), server.url("/final?q=1").absoluteString());
    // The hook saw each hop, with the resolved target.
    EXPECT_EQ(delegate->milestones(), (std::vector<std::string>{
                                          "redirect 301 " + server.url("/r2").absoluteString(),
                                          "redirect 302 " + server.url("/r3").absoluteString(),
                                          "redirect 307 " + server.url("/final?q=1").absoluteString(),
                                          "metrics",
                                      }));
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(URLSessionTest, RedirectToAnotherOriginDropsCredentials) {
    HTTPTestServer::Options otherHost;
    // Another loopback address makes this a different host, and so a different origin, without
    // needing name lookup.
    otherHost.bindAddress = "127.0.0.2";
    HTTPTestServer other(otherHost);
    other.setResponse("/landing", HTTPTestResponse::text("there"));
    server.setResponse("/away", HTTPTestResponse::redirect(other.url("/landing").absoluteString(), 307));
    server.setResponse("/near", HTTPTestResponse::redirect("/here", 302));
    server.setResponse("/here", HTTPTestResponse::text("here"));

    URLSessionConfiguration config;
    // Set on the session as well as on the request. Dropping the request's own Authorization is
    // not enough: the session's value must not be filled in again when the request for the other
    // origin is built.
    config.httpAdditionalHeaders.set("Authorization", "Bearer from-session");
    URLSession session(config);
    URLRequest request(server.url("/away"));
    request.setValue("Bearer secret-token", "Authorization");
    request.setValue("Basic cHJveHk6cHc=", "Proxy-Authorization");
    request.setValue("sid=abc", "Cookie");
    // The counterpart of the three credential fields: an ordinary header has to survive the change
    // of origin, which shows that headers are dropped by name and not wholesale.
    request.setValue("kept", "X-Other");
    auto r = fetch(session, request);
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.body(), "there");
    ASSERT_EQ(other.requestCount(), 1u);
    auto landed = other.requests()[0];
    for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"})
        EXPECT_FALSE(landed.header(name)) << name << ": " << *landed.header(name);
    EXPECT_EQ(landed.header("X-Other"), "kept");

    // Within one origin they stay.
    request.url = server.url("/near");
    ASSERT_FALSE(fetch(session, request).error);
    // By now the server has also recorded /away and /near, so the request that followed the
    // redirect is the last one.
    auto here = server.requests().back();
    EXPECT_EQ(here.path, "/here");
    EXPECT_EQ(here.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(here.header("Cookie"), "sid=abc");
}

TEST_F(URLSessionTest, RedirectMethodRules) {
    // Answers /to by echoing method and body, and returns nullopt for other paths, which leaves
    // /from to the fixture registered in the loop below.
    server.setHandler([](const network::testing::HTTPTestRequest& req) -> std::optional<HTTPTestResponse> {
        if (req.path == "/to") return HTTPTestResponse::text(req.method + ":" + req.body);
        return std::nullopt;
    });
    struct Case {
        int status;
        std::string method;
        std::string expected;
    };
    // POST turns into GET without a body on 301, 302 and 303. 303 does the same to PUT, while 302
    // leaves PUT alone, and 307 and 308 keep both method and body. So {302, "PUT"} expects
    // "PUT:body" where {303, "PUT"} expects "GET:".
    const Case cases[] = {
        {301, "POST", "GET:"},      {302, "POST", "GET:"},    {303, "POST", "GET:"},    {303, "PUT", "GET:"},
        {307, "POST", "POST:body"}, {308, "PUT", "PUT:body"}, {302, "PUT", "PUT:body"},
    };
    URLSession session;
    for (const auto& c : cases) {
        // Registers the same path again in each round, so that the status comes from the current
        // row.
        server.setResponse("/from", HTTPTestResponse::redirect("/to", c.status));
        URLRequest request(server.url("/from"));
        request.httpMethod = c.method;
        request.httpBody = Data("body");
        request.setValue("text/plain", "Content-Type");
        auto r = fetch(session, request);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.body(), c.expected) << c.status << " " << c.method;
    }
}

TEST_F(URLSessionTest, RedirectHookCanRewriteTheRequest) {
    server.setResponse("/start", HTTPTestResponse::redirect("/elsewhere"));
    server.setResponse("/chosen", HTTPTestResponse::text("rewritten"));
    auto delegate = std::make_shared<RecordingDelegate>();
    // The hook gets the request the session would have followed, already aimed at /elsewhere, and
    // returns a changed copy. /elsewhere has no fixture, so the body "rewritten" can come only
    // from the URL chosen here.
    delegate->redirectRule = [&](const HTTPURLResponse&, URLRequest next) -> std::optional<URLRequest> {
        next.url = server.url("/chosen");
        next.setValue("yes", "X-Rewritten");
        return next;
    };
    URLSession session(URLSessionConfiguration{}, delegate);
    auto r = fetch(session, URLRequest(server.url("/start")));
    EXPECT_EQ(r.body(), "rewritten");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/chosen");
    EXPECT_EQ(seen[1].header("X-Rewritten"), "yes");
}

TEST_F(URLSessionTest, RefusedRedirectDeliversTheRedirectResponse) {
    server.setResponse("/start", HTTPTestResponse::redirect("/next", 302));
    auto delegate = std::make_shared<RecordingDelegate>();
    // Returning nullopt stops the chain. The 302 is then treated as the final answer, so its head,
    // its body and a normal completion reach the delegate, and /next is not requested.
    delegate->redirectRule = [](const HTTPURLResponse&, URLRequest) { return std::nullopt; };
    URLSession session(URLSessionConfiguration{}, delegate);
    auto task = session.dataTask(URLRequest(server.url("/start")));
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_FALSE(delegate->completionError);
    EXPECT_EQ(delegate->body.toString(), "redirecting to /next");
    EXPECT_EQ(task->response()->statusCode(), 302);
    EXPECT_EQ(task->response()->value("Location"), "/next");
    EXPECT_EQ(delegate->milestones(), (std::vector<std::string>{"redirect 302 " + server.url("/next").absoluteString(),
                                                                "response 302", "metrics", "complete"}));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLSessionTest, RedirectLoopFailsWithTooManyRedirects) {
    server.setResponse("/loop", HTTPTestResponse::redirect("/loop"));
    URLSessionConfiguration config;
    // A small cap keeps the loop short. The first five redirect answers are followed; the sixth
    // request's answer is one redirect too many and ends the task with the error.
    config.maximumRedirects = 5;
    URLSession session(config);
    auto r = fetch(session, URLRequest(server.url("/loop")));
    EXPECT_EQ(r.errorCode(), URLError::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount(), 6u);  // the first request and five followed redirects
}

// --- Failures

TEST_F(URLSessionTest, TransportFailuresMapToURLErrors) {
    server.setResponse("/cut", HTTPTestResponse::failure(Fault::closeMidBody, std::string(1000, 'x'), 100));
    server.setResponse("/nothing", HTTPTestResponse::failure(Fault::noResponse));
    server.setResponse("/garbage", HTTPTestResponse::failure(Fault::garbageHead));
    struct Case {
        std::string url;
        int code;
    };
    // The first three rows fail after reaching the test server, the fourth at connect, and the
    // last two because of the URL itself. "http:relative" has to get through URL::fromString,
    // whose result is dereferenced below, and is refused by the session because it names no host.
    const Case cases[] = {
        {server.url("/cut").absoluteString(), URLError::networkConnectionLost},
        {server.url("/nothing").absoluteString(), URLError::networkConnectionLost},
        {server.url("/garbage").absoluteString(), URLError::badServerResponse},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", URLError::cannotConnectToHost},
        {"ftp://127.0.0.1/file", URLError::unsupportedURL},
        {"http:relative", URLError::badURL},
    };
    URLSession session;
    for (const auto& c : cases) {
        auto r = fetch(session, URLRequest(*URL::fromString(c.url)));
        ASSERT_TRUE(r.error) << c.url;
        EXPECT_EQ(r.error->domain(), URLError::errorDomain);
        EXPECT_EQ(r.error->code(), c.code) << c.url << ": " << r.error->what();
        EXPECT_EQ(r.error->failingURLString(), c.url);
        // Holds for /cut too: when a body breaks off, the caller gets the error alone and not a
        // partial body that could be mistaken for a whole one.
        EXPECT_FALSE(r.data);
    }
}

TEST_F(URLSessionTest, RequestTimeoutIsAnIdleTimeout) {
    auto slowHead = HTTPTestResponse::text("late");
    slowHead.delayBeforeHead = 3s;
    server.setResponse("/slow-head", slowHead);
    // Ten pieces 60 ms apart: 0.6 s in all, never 0.4 s without a byte.
    auto trickle = HTTPTestResponse::text(std::string(10, 't'));
    trickle.trickleBytes = 1;
    trickle.trickleInterval = 60ms;
    server.setResponse("/trickle", trickle);

    URLSession session;
    // The head is held back for 3 s against a limit of 0.2 s, so the wait for the first byte
    // counts as idle time.
    URLRequest slow(server.url("/slow-head"));
    slow.timeoutInterval = 0.2;
    auto r1 = fetch(session, slow);
    EXPECT_EQ(r1.errorCode(), URLError::timedOut);

    URLRequest steady(server.url("/trickle"));
    // Lies between the 60 ms gaps and the 0.6 s total. A limit on the whole transfer would fail
    // this request; a limit that starts again with arriving bytes lets it finish.
    steady.timeoutInterval = 0.4;
    auto r2 = fetch(session, steady);
    EXPECT_FALSE(r2.error);
    EXPECT_EQ(r2.body(), std::string(10, 't'));
}

TEST_F(URLSessionTest, SessionTimeoutsApply) {
    // Twenty pieces 50 ms apart take about 1 s. Bytes keep flowing, so it is the 0.3 s limit on
    // the whole task that must end the transfer, not an idle limit.
    auto trickle = HTTPTestResponse::text(std::string(20, 't'));
    trickle.trickleBytes = 1;
    trickle.trickleInterval = 50ms;
    server.setResponse("/trickle", trickle);
    auto slowHead = HTTPTestResponse::text("late");
    slowHead.delayBeforeHead = 3s;
    server.setResponse("/slow-head", slowHead);

    URLSessionConfiguration resource;
    resource.timeoutIntervalForResource = 0.3;
    URLSession total(resource);
    EXPECT_EQ(fetch(total, URLRequest(server.url("/trickle"))).errorCode(), URLError::timedOut);

    URLSessionConfiguration request;
    // The request sets no timeout of its own here, so the session's 0.2 s has to end the 3 s wait
    // for the head.
    request.timeoutIntervalForRequest = 0.2;
    URLSession idle(request);
    EXPECT_EQ(fetch(idle, URLRequest(server.url("/slow-head"))).errorCode(), URLError::timedOut);
}

// Timeouts run on the dispatch clock: virtual time moves them, real time does not.
TEST_F(URLSessionTest, TimeoutsRunOnTheVirtualClock) {
    // Installed before the sessions are made and kept for the whole test. The server's delays
    // still run in real time, so bytes can arrive while virtual time stands still.
    dispatch::ScopedVirtualClock clock;
    server.setResponse("/hang", HTTPTestResponse::failure(Fault::hang));
    auto trickle = HTTPTestResponse::text(std::string(40, 't'));
    trickle.trickleBytes = 1;
    trickle.trickleInterval = 5ms;
    server.setResponse("/trickle", trickle);
    auto slow = HTTPTestResponse::text(std::string(100, 's'));
    slow.trickleBytes = 1;
    slow.trickleInterval = 20ms;
    server.setResponse("/slow", slow);

    struct Case {
        const char* name;
        const char* path;
        double requestTimeout;   // the request's
        double sessionIdle;      // timeoutIntervalForRequest
        double sessionResource;  // timeoutIntervalForResource
        std::chrono::seconds advance;
    };
    // In each row the advance passes exactly one of the three limits. 31 s is over the request's
    // 30 but under 60 and 3600; 21 s is over the session's idle 20 but under the request's 60; 46
    // s is over the resource limit of 45 but under both idle limits of 60. The first two rows also
    // show that the smaller idle limit wins, wherever it was set.
    const Case cases[] = {
        {"request idle", "/hang", 30, 60, 3600, 31s},
        {"session idle", "/hang", 60, 20, 3600, 21s},
        {"whole task, bytes flowing", "/slow", 60, 60, 45, 46s},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        URLSessionConfiguration config;
        config.timeoutIntervalForRequest = c.sessionIdle;
        config.timeoutIntervalForResource = c.sessionResource;
        URLSession session(config);
        URLRequest request(server.url(c.path));
        request.timeoutInterval = c.requestTimeout;
        auto done = std::make_shared<std::promise<int>>();
        auto task =
            session.dataTask(request, [done](auto, auto, auto error) { done->set_value(error ? error->code() : 0); });
        task->resume();
        // Time may move only once the transfer has begun. An advance made earlier could pass
        // before the timeouts were being counted, and the task would then hang until the wait
        // below gives up.
        ASSERT_TRUE(server.waitForRequests(1)) << c.name;
        clock.advance(c.advance);
        auto f = done->get_future();
        // This wait is in real time and merely bounds the test. The timeout itself has already
        // fallen due through the advance above.
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << c.name;
        EXPECT_EQ(f.get(), URLError::timedOut) << c.name;
    }

    // Real time passing counts for nothing: 5 ms between bytes against a 1 ms idle timeout.
    URLSession session;
    URLRequest steady(server.url("/trickle"));
    steady.timeoutInterval = 0.001;
    auto r = fetch(session, steady);
    EXPECT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.body(), std::string(40, 't'));
}

TEST_F(URLSessionTest, CancelWhileWaitingAndBeforeStart) {
    server.setResponse("/hang", HTTPTestResponse::failure(Fault::hang));
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);
    auto task = session.dataTask(URLRequest(server.url("/hang")));
    task->setTaskDescription("hanging");
    // A new task does nothing until resume(), so the state can be checked here without a race
    // against the network.
    EXPECT_EQ(task->state(), network::URLSessionTask::State::suspended);
    task->resume();
    EXPECT_EQ(task->state(), network::URLSessionTask::State::running);
    // Makes sure that cancel() hits a transfer waiting for its answer; the case of a task that was
    // not yet started is tested separately below.
    ASSERT_TRUE(server.waitForRequests(1));
    task->cancel();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_EQ(delegate->completionError->code(), URLError::cancelled);
    EXPECT_EQ(task->state(), network::URLSessionTask::State::completed);
    EXPECT_EQ(task->error()->code(), URLError::cancelled);
    EXPECT_EQ(task->taskDescription(), "hanging");

    // A task cancelled before it ran completes too, without a request.
    auto never = std::make_shared<std::promise<int>>();
    auto t2 = session.dataTask(URLRequest(server.url("/hang")),
                               [never](auto, auto, auto error) { never->set_value(error ? error->code() : 0); });
    EXPECT_NE(t2->taskIdentifier(), task->taskIdentifier());
    // There is no resume() before this. The completion handler must run all the same, or code
    // waiting for the task's end would wait for ever.
    t2->cancel();
    auto f = never->get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), URLError::cancelled);
    // Still the one request of the first task, so cancelling the second did not start it on the
    // way.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLSessionTest, DestroyingTheSessionCancelsItsTasks) {
    server.setResponse("/hang", HTTPTestResponse::failure(Fault::hang));
    // Lives outside the inner scope and is shared with the handler, since the result is read after
    // the session has gone.
    auto done = std::make_shared<std::promise<int>>();
    {
        URLSession session;
        auto task = session.dataTask(URLRequest(server.url("/hang")),
                                     [done](auto, auto, auto error) { done->set_value(error ? error->code() : 0); });
        task->resume();
        // The transfer has to be in flight when the scope ends, so that it is the session's
        // destructor that finds it running and cancels it.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    auto f = done->get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), URLError::cancelled);
}

TEST_F(URLSessionTest, BodyLimit) {
    server.setResponse("/big", HTTPTestResponse::text(std::string(5000, 'b')));
    URLSession session;
    auto promise = std::make_shared<std::promise<int>>();
    auto task = session.dataTask(URLRequest(server.url("/big")),
                                 [promise](auto, auto, auto error) { promise->set_value(error ? error->code() : 0); });
    // Set before resume(), and for this task alone. The body has 5000 bytes against 4096, so the
    // task fails and no shortened body is passed off as a success.
    task->setMaximumResponseBodyLength(4096);
    task->resume();
    EXPECT_EQ(promise->get_future().get(), URLError::dataLengthExceedsMaximum);
}

// --- Content coding

TEST_F(URLSessionTest, CompressedBodiesAreDecoded) {
    // Eight lines of 26 characters, 208 bytes in all. The two hex strings below are this exact
    // text in compressed form, so a change here needs new bytes there.
    const std::string plain = [] {
        std::string s;
        for (int i = 0; i < 8; ++i) s += "Orvane gzip fixture line.\n";
        return s;
    }();
    // Bytes made with Python's gzip and zlib modules.
    const Data gz =
        fromHex("1f8b0800000000000203f32f2a4bcc4b5548afca2c5048cbac28292d4a55c8c9cc4bd5e3f21f923200d399b732d0000000");
    const Data zl = fromHex("789cf32f2a4bcc4b5548afca2c5048cbac28292d4a55c8c9cc4bd5e3f21f923200f7ba4b61");
    // The text fixture merely carries the binary bytes here, and the coding is declared by hand.
    // The chunked fixture further down leaves the compression to the server through gzipBody
    // instead.
    auto gzFixture = HTTPTestResponse::text(gz.toString());
    gzFixture.headers.set("Content-Encoding", "gzip");
    server.setResponse("/gz", gzFixture);
    auto zlFixture = HTTPTestResponse::text(zl.toString());
    zlFixture.headers.set("Content-Encoding", "deflate");
    server.setResponse("/zl", zlFixture);
    // Compression and chunking together: the decoder has to work on a stream whose length is not
    // announced and whose chunk borders have nothing to do with the gzip data.
    auto chunkedGzip = HTTPTestResponse::text(plain);
    chunkedGzip.gzipBody = true;
    chunkedGzip.chunked = true;
    server.setResponse("/chunked-gz", chunkedGzip);
    // Plain text labelled as gzip. It has to fail the task; handing over the raw bytes would hide
    // the server's mistake from the caller.
    auto broken = HTTPTestResponse::text("definitely not gzip data");
    broken.headers.set("Content-Encoding", "gzip");
    server.setResponse("/broken", broken);

    URLSession session;
    for (const char* path : {"/gz", "/zl", "/chunked-gz"}) {
        auto r = fetch(session, URLRequest(server.url(path)));
        ASSERT_FALSE(r.error) << path;
        EXPECT_EQ(r.body(), plain) << path;
    }
    EXPECT_EQ(fetch(session, URLRequest(server.url("/broken"))).errorCode(), URLError::cannotDecodeContentData);
    // The first recorded request, sent without an Accept-Encoding by the caller, so the field seen
    // here was added by the session. The check looks for gzip within the value because other
    // codings may be listed beside it.
    auto accept = server.requests()[0].header("Accept-Encoding");
    ASSERT_TRUE(accept);
    EXPECT_NE(accept->find("gzip"), std::string::npos);

    // A caller that asks for an encoding itself gets the bytes as sent.
    URLRequest raw(server.url("/gz"));
    raw.setValue("gzip", "Accept-Encoding");
    auto r = fetch(session, raw);
    // Compared with the compressed bytes: a caller who sets the field takes over the decoding,
    // even though the answer carries the same Content-Encoding as before.
    EXPECT_EQ(r.data, gz);
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "gzip");
}

// --- Delegate flow

TEST_F(URLSessionTest, DelegateSeesResponseBeforeDataAndCanRefuseIt) {
    auto fixture = HTTPTestResponse::text(std::string(300000, 'd'));
    server.setResponse("/data", fixture);
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);
    auto task = session.dataTask(URLRequest(server.url("/data")));
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    auto events = delegate->eventsSnapshot();
    // A lower bound, because the body may reach the delegate in one call or in several. The order
    // is fixed at the ends: the response comes first and the completion last.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "response 200");
    EXPECT_EQ(events.back(), "complete");
    EXPECT_EQ(delegate->body.size(), 300000u);
    EXPECT_EQ(task->countOfBytesReceived(), 300000);
    // The announced length is usable because the body is not encoded; for a compressed one it
    // would be -1.
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), 300000);
    ASSERT_TRUE(delegate->metrics);
    ASSERT_EQ(delegate->metrics->transactionMetrics.size(), 1u);
    EXPECT_EQ(delegate->metrics->transactionMetrics[0].statusCode, 200);
    EXPECT_EQ(delegate->metrics->transactionMetrics[0].networkProtocolName, "http/1.1");

    auto refusing = std::make_shared<RecordingDelegate>();
    refusing->responseAnswer = network::URLSessionResponseDisposition::cancel;
    URLSession session2(URLSessionConfiguration{}, refusing);
    // The returned pointer is dropped at once. The session keeps a running task alive until it has
    // completed, so the delegate still gets its last call.
    session2.dataTask(URLRequest(server.url("/data")))->resume();
    ASSERT_TRUE(refusing->waitForCompletion());
    EXPECT_EQ(refusing->milestones(), (std::vector<std::string>{"response 200", "metrics", "complete -999"}));
    EXPECT_TRUE(refusing->body.empty());
}

TEST_F(URLSessionTest, BodyWaitsForTheResponseAnswer) {
    server.setResponse("/small", HTTPTestResponse::text("tiny"));
    // A delegate that puts the completion aside instead of calling it, which lets the test choose
    // when the response is answered and look at the state in between.
    struct SlowAnswer : RecordingDelegate {
        std::function<void(network::URLSessionResponseDisposition)> pending;
        void didReceiveResponse(network::URLSessionDataTask& t, const HTTPURLResponse& r,
                                std::function<void(network::URLSessionResponseDisposition)> completion) override {
            // With the answer cleared, the base class records the event but does not reply, so the
            // null completion passed to it is not called.
            responseAnswer.reset();
            RecordingDelegate::didReceiveResponse(t, r, nullptr);
            // The test thread waits on `changed` and reads `pending` under this mutex, so the
            // completion is stored with the lock held and the waiter is woken afterwards.
            std::lock_guard lock(mutex);
            pending = std::move(completion);
            changed.notify_all();
        }
    };
    auto delegate = std::make_shared<SlowAnswer>();
    URLSession session(URLSessionConfiguration{}, delegate);
    session.dataTask(URLRequest(server.url("/small")))->resume();
    std::function<void(network::URLSessionResponseDisposition)> answer;
    {
        std::unique_lock lock(delegate->mutex);
        ASSERT_TRUE(delegate->changed.wait_for(lock, 10s, [&] { return delegate->pending != nullptr; }));
        answer = delegate->pending;
        // The whole body is on the wire already, yet nothing was delivered or completed.
        EXPECT_EQ(delegate->events, std::vector<std::string>{"response 200"});
    }
    // Called from a copy, after the lock has been released: the callbacks that follow record into
    // state guarded by the same mutex, and holding it here could block them.
    answer(network::URLSessionResponseDisposition::allow);
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_EQ(delegate->body.toString(), "tiny");
}

// --- Download and upload

TEST_F(URLSessionTest, DownloadTaskWritesAFileWithProgress) {
    std::string content;
    // The letters repeat every 26 bytes, and 50000 is not a multiple of 26, so each piece starts
    // two letters further on than the one before. Pieces that were lost or swapped would therefore
    // show up in the comparison.
    for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    auto fixture = HTTPTestResponse::text(content, 200, "application/octet-stream");
    // Cuts the 200000 bytes into four pieces.
    fixture.trickleBytes = 50000;
    // Progress waiting for the delegate is merged into one call, so the pieces come apart in time.
    fixture.trickleInterval = std::chrono::milliseconds(30);
    server.setResponse("/file.bin", fixture);
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);
    auto task = session.downloadTask(server.url("/file.bin"));
    std::vector<std::int64_t> observed;
    // The observer runs on the session's network thread while the test reads the vector from its
    // own, so both sides take this lock.
    std::mutex observedMutex;
    task->setBytesReceivedObserver([&](std::int64_t received, std::int64_t expected) {
        std::lock_guard lock(observedMutex);
        observed.push_back(received);
        EXPECT_EQ(expected, 200000);
    });
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_FALSE(delegate->completionError);
    // The delegate has to read the file during its callback, since the path is no longer valid
    // afterwards; this compares the copy it kept.
    EXPECT_EQ(delegate->downloadedContent, content);
    ASSERT_TRUE(delegate->downloadedFile);
    EXPECT_EQ(delegate->downloadedFile->parent_path(), foundation::FileLocations::temporaryDirectory());
    EXPECT_FALSE(std::filesystem::exists(*delegate->downloadedFile));  // removed after the callback

    std::vector<std::string> writes;
    for (const auto& e : delegate->eventsSnapshot())
        if (e.rfind("write ", 0) == 0) writes.push_back(e);
    // At least two calls prove that progress was reported along the way and not just at the end.
    // The exact number depends on how many updates were merged, but the last must show the full
    // count.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), "write 200000/200000");
    std::lock_guard lock(observedMutex);
    ASSERT_FALSE(observed.empty());
    // The observer gets running totals, not increments, so the sequence must not fall and must end
    // at the full size.
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
    EXPECT_EQ(observed.back(), 200000);
    EXPECT_EQ(task->countOfBytesReceived(), 200000);
}

TEST_F(URLSessionTest, DownloadOfAnErrorAnswerKeepsTheBodyAndFailuresLeaveNoFile) {
    server.setResponse("/err", HTTPTestResponse::text("{\"message\":\"quota\"}", 429));
    server.setResponse("/cut", HTTPTestResponse::failure(Fault::closeMidBody, std::string(1000, 'x'), 10));
    URLSession session;
    // The file is read inside the handler and its text passed on through the promise, because the
    // path stops being valid once the handler returns. A status of 429 is no failure here: the
    // error body arrives as a file like any other.
    auto promise = std::make_shared<std::promise<std::pair<std::string, int>>>();
    session
        .downloadTask(URLRequest(server.url("/err")),
                      [promise](auto file, auto response, auto error) {
                          EXPECT_FALSE(error);
                          promise->set_value({file ? readFile(*file) : "", response ? response->statusCode() : 0});
                      })
        ->resume();
    auto [body, status] = promise->get_future().get();
    EXPECT_EQ(body, "{\"message\":\"quota\"}");
    EXPECT_EQ(status, 429);

    // A download that breaks off gives the handler no file, so a partial one cannot be taken for
    // the result.
    auto failed = std::make_shared<std::promise<int>>();
    session
        .downloadTask(URLRequest(server.url("/cut")),
                      [failed](auto file, auto, auto error) {
                          EXPECT_FALSE(file);
                          failed->set_value(error ? error->code() : 0);
                      })
        ->resume();
    EXPECT_EQ(failed->get_future().get(), URLError::networkConnectionLost);
    // Neither the handed-over file nor the failed one is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(foundation::FileLocations::temporaryDirectory()));
}

TEST_F(URLSessionTest, UploadFromDataAndFromFile) {
    // Replies with the method and the number of bytes the server received, so the answer alone
    // shows whether the upload was complete.
    server.setHandler([](const network::testing::HTTPTestRequest& req) {
        return HTTPTestResponse::text(req.method + " " + std::to_string(req.body.size()), 201);
    });
    std::string payload(150000, 'u');
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate);

    URLRequest post(server.url("/upload"));
    post.httpMethod = "POST";
    auto t1 = session.uploadTask(post, Data(payload));
    t1->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_EQ(delegate->body.toString(), "POST 150000");
    auto events = delegate->eventsSnapshot();
    // Searches from the end, because merged progress makes the number of "sent" events vary while
    // the last one must report the full 150000.
    auto lastSent = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.rfind("sent ", 0) == 0; });
    ASSERT_NE(lastSent, events.rend());
    EXPECT_EQ(*lastSent, "sent 150000/150000");
    EXPECT_EQ(t1->countOfBytesSent(), 150000);
    EXPECT_EQ(server.requests().back().body, payload);

    auto path = tmp.path() / "payload.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the task reads the file. Four more bytes than the first payload give 150004, which tells the
    // two uploads apart.
    std::ofstream(path, std::ios::binary) << payload << "tail";
    URLRequest put(server.url("/upload"));
    put.httpMethod = "PUT";
    auto promise = std::make_shared<std::promise<network::testing::FetchResult>>();
    session
        .uploadTask(put, path,
                    [promise](auto data, auto response, auto error) {
                        promise->set_value({std::move(data), std::move(response), std::move(error)});
                    })
        ->resume();
    auto r = promise->get_future().get();
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.response->statusCode(), 201);
    EXPECT_EQ(r.body(), "PUT 150004");
    EXPECT_EQ(server.requests().back().body, payload + "tail");

    // A file that cannot be found is reported through the completion handler after resume(), in
    // the same way as a network failure, and not by an exception from uploadTask.
    auto missing = std::make_shared<std::promise<int>>();
    session
        .uploadTask(put, tmp.path() / "absent.bin",
                    [missing](auto, auto, auto error) { missing->set_value(error ? error->code() : 0); })
        ->resume();
    EXPECT_EQ(missing->get_future().get(), URLError::fileDoesNotExist);
}

// --- Async calls

TEST_F(URLSessionTest, AsyncDataDownloadAndErrors) {
    server.setResponse("/json", HTTPTestResponse::text("{\"ok\":true}", 200, "application/json"));
    server.setResponse("/cut", HTTPTestResponse::failure(Fault::closeMidBody, std::string(100, 'x'), 10));
    URLSession session;

    // syncWait blocks the test thread until the call has finished. On success it yields the data
    // and response as a pair, so there is no separate error to check; failures come as exceptions.
    auto [data, response] = dispatch::syncWait(session.data(server.url("/json")));
    EXPECT_EQ(data.toString(), "{\"ok\":true}");
    EXPECT_EQ(response.mimeType(), "application/json");

    auto [file, downloadResponse] = dispatch::syncWait(session.download(URLRequest(server.url("/json"))));
    EXPECT_EQ(downloadResponse.statusCode(), 200);
    EXPECT_EQ(readFile(file), "{\"ok\":true}");  // the caller's file now
    // Unlike the file given to a completion handler, the one from the async call stays after the
    // call returns, so removing it is the caller's job.
    std::filesystem::remove(file);

    try {
        // Partial data is not returned: the broken transfer surfaces as a thrown foundation::Error
        // with the same domain and code that a completion handler would have received.
        dispatch::syncWait(session.data(server.url("/cut")));
        FAIL() << "expected a throw";
    } catch (const foundation::Error& e) {
        EXPECT_TRUE(e.is(URLError::errorDomain, URLError::networkConnectionLost));
    }

    // The lambda is a coroutine that captures by reference. That works because syncWait does not
    // return before it has finished, so the session and server outlive it.
    auto [echo, uploadResponse] = dispatch::syncWait([&]() -> dispatch::Task<std::pair<Data, HTTPURLResponse>> {
        URLRequest r(server.url("/json"));
        r.httpMethod = "POST";
        co_return co_await session.upload(r, Data("up"));
    });
    EXPECT_EQ(uploadResponse.statusCode(), 200);
    EXPECT_EQ(server.requests().back().body, "up");
}

TEST_F(URLSessionTest, CancellingTheAwaitingTaskCancelsTheTransfer) {
    server.setResponse("/hang", HTTPTestResponse::failure(Fault::hang));
    URLSession session;
    // Spawned on another executor because the test thread has to go on and cancel it. The
    // coroutine turns the thrown error into its result, so the code can be read from the handle
    // afterwards.
    auto handle = dispatch::spawn(dispatch::globalExecutor(), [&]() -> dispatch::Task<int> {
        try {
            co_await session.data(server.url("/hang"));
            co_return 0;
        } catch (const foundation::Error& e) {
            co_return e.code();
        }
    });
    ASSERT_TRUE(server.waitForRequests(1));
    // Cancels the coroutine, not the transfer. The cancellation has to pass through the co_await
    // to the session's task, since this server path would otherwise hold the wait open.
    handle.cancel();
    EXPECT_EQ(dispatch::syncWait(handle), URLError::cancelled);
    // The cancelled transfer must also be off the session's list by the time its awaiter resumes,
    // or cancelled calls would pile up there.
    EXPECT_TRUE(session.allTasks().empty());
}

TEST_F(URLSessionTest, TaskDelegateOfAnAsyncCall) {
    server.setResponse("/r", HTTPTestResponse::redirect("/t"));
    server.setResponse("/t", HTTPTestResponse::text("target"));
    // Notes the state in which the task is announced. It must still be suspended, because a
    // delegate may want to set observers or limits, and those belong before resume(). The flag is
    // atomic as the callback may run on another thread than the test.
    struct Creating : RecordingDelegate {
        std::atomic<bool> created{false};
        void didCreateTask(network::URLSessionTask& task) override {
            created = task.state() == network::URLSessionTask::State::suspended;
        }
    };
    auto sessionDelegate = std::make_shared<RecordingDelegate>();
    auto taskDelegate = std::make_shared<Creating>();
    URLSession session(URLSessionConfiguration{}, sessionDelegate);
    // The delegate passed here replaces the session's for this call. The two are separate
    // recorders, so an event sent to the wrong one shows up at once.
    auto [data, response] = dispatch::syncWait(session.data(server.url("/r"), taskDelegate));
    EXPECT_EQ(data.toString(), "target");
    EXPECT_TRUE(taskDelegate->created);
    // The redirect went to the task's delegate, not the session's.
    auto events = taskDelegate->eventsSnapshot();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "redirect 302 " + server.url("/t").absoluteString());
    EXPECT_TRUE(sessionDelegate->eventsSnapshot().empty());
}

TEST_F(URLSessionTest, ServerOn127002AndSuspendResume) {
    HTTPTestServer::Options options;
    options.bindAddress = "127.0.0.2";
    HTTPTestServer other(options);
    auto fixture = HTTPTestResponse::text(std::string(40, 's'));
    fixture.trickleBytes = 4;
    fixture.trickleInterval = 10ms;
    other.setResponse("/s", fixture);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Declared before the session, whose configuration holds a plain pointer to it, so the clock
    // is destroyed after the session. Passing it this way affects this session alone, unlike
    // ScopedVirtualClock, which is not tied to a configuration.
    dispatch::VirtualClock clock;
    URLSessionConfiguration configuration;
    configuration.clock = &clock;
    URLSession session(configuration, delegate);
    URLRequest request(other.url("/s"));
    request.timeoutInterval = 0.3;
    auto task = session.dataTask(request);
    task->resume();
    // Forty bytes in pieces of four, 10 ms apart, take about 0.1 s to send, so a suspend right
    // after resume() lands before the body is complete. The task has to pick up again and deliver
    // the 40 bytes without loss.
    task->suspend();
    EXPECT_EQ(task->state(), network::URLSessionTask::State::suspended);
    // Suspended longer than the idle timeout: not a timeout.
    clock.advance(500ms);
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_FALSE(delegate->completionError);
    EXPECT_EQ(delegate->body.toString(), std::string(40, 's'));
    // The port is not the default for http, so the Host field has to carry it along with the
    // address.
    EXPECT_EQ(other.requests().at(0).header("Host"), "127.0.0.2:" + std::to_string(other.port()));
}

}  // namespace
