/*
 * These tests run the service against a local HTTP server and check three things: the request
 * target it sends, the optional answer it returns and the log line it writes. The fixture spawns
 * each fetch on the main executor and pumps that executor until the task is done, so the tests
 * read as straight-line code. The last two tests need no server: they feed media server markers
 * straight into the conversions and check which one of each kind is kept.
 */
#include "app/services/nowplaying/intro_db_service.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_clock.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

HTTPTestResponse jsonResponse(std::string body) {
    return HTTPTestResponse::text(std::move(body), 200, "application/json");
}

struct IntroDBFixture : ::testing::Test {
    dispatch::TestClock clock;
    HTTPTestServer server;
    // Must stay declared after `server`, since members are initialised in declaration order and
    // this one reads the server's address.
    IntroDBService service{server.baseURL()};

    // Pumps the main executor on the test's own thread, because blocking in `wait` first would
    // leave nobody to run the task. The check is an EXPECT since ASSERT cannot be used in a
    // function that returns a value.
    std::optional<IntroDBResponse> run(dispatch::Task<std::optional<IntroDBResponse>> task) {
        auto h = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return h.isDone(); }));
        return h.wait();
    }
    // The subsystem and category must match those of the service's logger, otherwise the list
    // comes back empty.
    std::vector<std::string> lines(const oslog::CaptureScope& capture) {
        std::vector<std::string> out;
        for (const auto& l : capture.lines("com.Orvane.orvane", "IntroDBService")) out.push_back(l.text);
        return out;
    }
};

TEST_F(IntroDBFixture, RequestsCarryTheQueryItemsInOrder) {
    server.setResponse("/segments", jsonResponse(R"({"imdb_id":"tt0903747"})"));
    run(service.fetchSegments("tt0903747", 2, 5));
    // The overload without season and episode must leave both items out of the query, not send
    // them empty.
    run(service.fetchSegments("tt0111161"));
    auto requests = server.requests();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/segments?imdb_id=tt0903747&season=2&episode=5");
    EXPECT_EQ(requests[1].target, "/segments?imdb_id=tt0111161");
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(IntroDBFixture, AnswersAndTheirLogLines) {
    const std::string address = server.baseURL() + "/segments?imdb_id=tt1";
    struct Case {
        const char* name;
        HTTPTestResponse response;
        bool answered;
        std::string line;
    };
    std::vector<Case> cases;
    // The log line cuts seconds down instead of rounding: 30.9 shows as 30s, where rounding would
    // give 31s. The body also shows that a season without an episode and an unknown field are both
    // accepted.
    cases.push_back(
        {"intro only",
         jsonResponse(
             R"({"imdb_id":"tt1","season":1,"intro":{"start_sec":30.9,"end_sec":95.2,"confidence":0.8,"submission_count":4},"extra":1})"),
         true, "IntroDBService: found intro(30s–95s) for " + address});
    // The line names intro, recap and outro in that fixed order although the body lists the outro
    // first, and 59.99 becomes 59s.
    cases.push_back({"all three", jsonResponse(R"({"imdb_id":"tt1","outro":{"start_sec":2500,"end_sec":2600},
        "recap":{"start_sec":0,"end_sec":59.99},"intro":{"start_sec":60,"end_sec":90}})"),
                     true, "IntroDBService: found intro(60s–90s), recap(0s–59s), outro(2500s–2600s) for " + address});
    // A title without segments still counts as an answer; it differs from a failure, which gives
    // nothing.
    cases.push_back({"identifier only", jsonResponse(R"({"imdb_id":"tt1"})"), true,
                     "IntroDBService: no segments found for " + address});
    auto notFound = HTTPTestResponse::text("nothing here");
    notFound.status = 404;
    cases.push_back({"404", notFound, false, "IntroDBService: HTTP 404 for " + address});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse("/segments", c.response);
        // A fresh capture for each case, so that the comparison below also proves that one request
        // writes exactly one line.
        oslog::CaptureScope capture;
        auto answer = run(service.fetchSegments("tt1"));
        EXPECT_EQ(answer.has_value(), c.answered);
        EXPECT_EQ(lines(capture), std::vector<std::string>{c.line});
    }

    // The decoded value keeps its fraction, 30.9 and not 30, so the cutting seen above affects
    // just the log text. The optional confidence and submission count stay empty when the body
    // omits them.
    server.setResponse("/segments", jsonResponse(R"({"imdb_id":"tt1","intro":{"start_sec":30.9,"end_sec":95.2}})"));
    auto answer = run(service.fetchSegments("tt1"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->intro, (IntroDBSegment{30.9, 95.2, std::nullopt, std::nullopt}));
    EXPECT_EQ(answer->recap, std::nullopt);
    EXPECT_EQ(answer->outro, std::nullopt);
}

TEST_F(IntroDBFixture, UndecodableBodiesAndTransportFailuresGiveNothing) {
    // In turn: no identifier, a season of the wrong type, a segment without its end, and text that
    // is not JSON. One bad field makes the whole answer fail; no partial result is returned.
    for (const char* body : {R"({"intro":{"start_sec":1,"end_sec":2}})", R"({"imdb_id":"tt1","season":"one"})",
                             R"({"imdb_id":"tt1","intro":{"start_sec":1}})", "not json"}) {
        SCOPED_TRACE(body);
        server.setResponse("/segments", jsonResponse(body));
        oslog::CaptureScope capture;
        EXPECT_EQ(run(service.fetchSegments("tt1")), std::nullopt);
        auto l = lines(capture);
        ASSERT_EQ(l.size(), 1u);
        // `rfind` with position 0 is a prefix test. The text after the dash describes the error
        // and is left unchecked.
        EXPECT_EQ(l[0].rfind("IntroDBService: fetch failed for " + server.baseURL() + "/segments?imdb_id=tt1 — ", 0),
                  0u);
    }

    // The port is read before the server stops, which gives an address where nothing listens any
    // more.
    auto port = server.port();
    server.stop();
    IntroDBService unreachable("http://127.0.0.1:" + std::to_string(port));
    oslog::CaptureScope capture;
    EXPECT_EQ(run(unreachable.fetchSegments("tt1")), std::nullopt);
    ASSERT_EQ(lines(capture).size(), 1u);
    EXPECT_EQ(lines(capture)[0].rfind("IntroDBService: fetch failed for ", 0), 0u);

    IntroDBService broken("not a base");
    // Passes the empty address directly, as `segmentsURL` gives it for a base that does not parse.
    EXPECT_EQ(run(broken.fetch(std::nullopt)), std::nullopt);
}

TEST(IntroDBResponseTest, PlexMarkersLastOfEachKindWins) {
    // Kinds match whatever their letter case, "credits" fills the outro and "commercial" is
    // ignored. Of the two intros the later one, 50 to 80, replaces 10 to 40.
    auto r = IntroDBResponse::fromPlexMarkers(
        {{"Intro", 10, 40}, {"intro", 50, 80}, {"credits", 2000, 2100}, {"commercial", 1, 2}, {"RECAP", 0, 5}});
    EXPECT_EQ(r.intro, (IntroDBSegment{50, 80, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.outro, (IntroDBSegment{2000, 2100, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.recap, (IntroDBSegment{0, 5, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.imdbId, "");
    EXPECT_EQ(IntroDBResponse::fromPlexMarkers({}), IntroDBResponse());
}

TEST(IntroDBResponseTest, JellyfinSegmentsFirstUsableOfEachKindWins) {
    // Ticks are 100 ns, so 300'000'000 / 10'000'000 = 30 s. The first intro has no length and is
    // passed over, the second is taken, and the third comes too late although it is usable.
    auto r = IntroDBResponse::fromJellyfinSegments({{"Intro", 100'000'000, 100'000'000},
                                                    {"Intro", 300'000'000, 900'000'000},
                                                    {"Intro", 0, 50'000'000},
                                                    {"Outro", 20'000'000'000, 21'000'000'000},
                                                    {"Commercial", 0, 10}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->intro, (IntroDBSegment{30, 90, std::nullopt, std::nullopt}));
    EXPECT_EQ(r->outro, (IntroDBSegment{2000, 2100, std::nullopt, std::nullopt}));
    EXPECT_EQ(r->recap, std::nullopt);
    // A segment is unusable when its end equals its start (5, 5) or lies before it (9, 1).
    EXPECT_EQ(IntroDBResponse::fromJellyfinSegments({{"Intro", 5, 5}, {"Recap", 9, 1}}), std::nullopt);
}

}  // namespace
}  // namespace orvane
