/*
 * Tests the server clock from its pure helpers up to real requests against a local HTTP server.
 * The key, zone and decoding tests call static functions and need no setup. The others use a
 * fixture that gives each test a temporary file root, its own defaults suite and a log capture, so
 * that stored tables can be written, reloaded and counted. Lookups are run to their end with
 * syncWait, so the checks after them see the finished state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/services/playlist/xtream_server_clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::DefaultsValue;

// Resets the defaults before and after each test, so a table stored by one test is not found by
// the next.
class XtreamServerClockTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::UserDefaults::resetForTesting(); }
    void TearDown() override {
        // The hook set by a test captures a local of its body by reference, and that local is gone
        // by now. It has to be removed before the reset, so that nothing can call it any more.
        foundation::UserDefaults::setWriteFaultHook(nullptr);
        foundation::UserDefaults::resetForTesting();
    }

    // Opened on first use, which comes after the reset in SetUp. Later calls return the same
    // suite, so a second clock in one test reads what the first one stored.
    foundation::UserDefaults& defaults() {
        if (!suite_) suite_ = foundation::UserDefaults::suite("orvane.tests.serverclock");
        return *suite_;
    }

    foundation::TemporaryDirectory dir;
    // Must stay below dir: members are built in order and this one needs the path, and they are
    // destroyed in reverse, so the root is released before the directory.
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture;

private:
    std::shared_ptr<foundation::UserDefaults> suite_;
};

// The last rows have no usable host: "portal.example" without slashes is read as a path, the file
// address has an empty host, and the space keeps the last one from parsing.
TEST(XtreamServerClockKey, HostAndPortInLowerCase) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"http://Portal.Example:8080/live/u/p/1.ts", "portal.example:8080"},
        {"http://portal.example/", "portal.example:80"},
        {"http://portal.example:80", "portal.example:80"},
        {"https://portal.example/player_api.php?username=u", "portal.example:443"},
        {"HTTPS://portal.example", "portal.example:443"},
        {"https://portal.example:8443", "portal.example:8443"},
        {"//portal.example/x", "portal.example:80"},
        {"http://user:pw@portal.example:81/", "portal.example:81"},
        {"portal.example", std::nullopt},
        {"file:///tmp/x", std::nullopt},
        {"", std::nullopt},
        {"http://bad host/", std::nullopt},
    };
    for (const auto& [url, key] : cases) EXPECT_EQ(XtreamServerClock::serverKey(url), key) << url;
}

TEST(XtreamServerClockZone, ResolvesNamedZonesThenTheClockOffset) {
    // time_now is the server's wall clock; timestamp_now 1714593600 is 2024-05-01T20:00:00Z.
    struct Case {
        std::optional<std::string> timezone;
        std::optional<std::string> timeNow;
        std::optional<std::int64_t> timestamp;
        std::optional<std::string> expected;  // zone identifier
    };
    const std::optional<std::int64_t> ts = 1714593600;
    // In the first row the clock fields alone would give GMT, so it shows that a known name wins
    // over them. A blank or unknown name falls back to the clock: 22:00:00 against 20:00:00 UTC is
    // 7200 s, or GMT+0200. The row with "T" between date and time does not fit the expected format
    // and gives nothing.
    const std::vector<Case> cases = {
        {"Europe/Berlin", "2024-05-01 20:00:00", ts, "Europe/Berlin"},
        {" Europe/Berlin ", std::nullopt, std::nullopt, "Europe/Berlin"},
        {"   ", "2024-05-01 22:00:00", ts, "GMT+0200"},
        {"Mars/Olympus", "2024-05-01 22:00:00", ts, "GMT+0200"},
        {std::nullopt, "2024-05-01 22:07:00", ts, "GMT+0200"},  // 7620 s
        {std::nullopt, "2024-05-01 22:07:30", ts, "GMT+0215"},  // 7650 s, half rounds away from zero
        {std::nullopt, "2024-05-01 17:52:30", ts, "GMT-0215"},  // -7650 s
        {std::nullopt, "2024-05-01 20:00:00", ts, "GMT"},
        {std::nullopt, "2024-05-02 10:00:00", ts, "GMT+1400"},    // 14 h exactly
        {std::nullopt, "2024-05-02 11:00:00", ts, std::nullopt},  // 15 h
        {std::nullopt, "2024-05-01T22:00:00", ts, std::nullopt},
        {std::nullopt, "2024-05-01 22:00:00", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, ts, std::nullopt},
    };
    for (const auto& c : cases) {
        auto zone = XtreamServerClock::resolveTimeZone(c.timezone, c.timeNow, c.timestamp);
        EXPECT_EQ(zone ? std::optional<std::string>(zone->identifier()) : std::nullopt, c.expected)
            << c.timezone.value_or("-") << " / " << c.timeNow.value_or("-");
    }
    // The table compares identifiers only; this checks the number of seconds behind one of them, 9
    // quarters of 900 s.
    auto offset = XtreamServerClock::resolveTimeZone(std::nullopt, "2024-05-01 22:07:30", ts);
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->fixedOffset(), 8100);
}

TEST(XtreamServerClockReply, DecodesLeniently) {
    using Info = XtreamServerClock::Response::Info;
    auto info = [](std::string_view body) { return XtreamServerClock::Response::decode(body).server_info; };
    EXPECT_EQ(
        info(
            R"({"server_info":{"timezone":"Europe/Berlin","time_now":"2024-05-01 22:00:00","timestamp_now":1714593600}})"),
        (Info{"Europe/Berlin", "2024-05-01 22:00:00", 1714593600}));
    // A timestamp written as text is accepted, while a time zone that is a number is dropped
    // without failing the reply.
    EXPECT_EQ(info(R"({"server_info":{"timestamp_now":"1714593600","timezone":5}})"),
              (Info{std::nullopt, std::nullopt, 1714593600}));
    // The fraction is not taken as an integer and null is not a string, yet server_info itself was
    // there, so the result is an empty Info and not nullopt.
    EXPECT_EQ(info(R"({"server_info":{"timestamp_now":1714593600.5,"time_now":null}})"), (Info{}));
    EXPECT_EQ(info(R"({"server_info":{"timestamp_now":"+12"}})"), (Info{std::nullopt, std::nullopt, 12}));
    // A null server_info and a missing one both come back as nullopt, without an exception.
    EXPECT_EQ(info(R"({"server_info":null,"user_info":{}})"), std::nullopt);
    EXPECT_EQ(info(R"({"user_info":{"auth":0}})"), std::nullopt);
    // Here the structure itself is wrong: server_info is text, the top level is an array, or the
    // body is not JSON at all.
    EXPECT_THROW(info(R"({"server_info":"x"})"), foundation::DecodingError);
    EXPECT_THROW(info(R"([1,2])"), foundation::DecodingError);
    EXPECT_THROW(info("<html>nope</html>"), foundation::DecodingError);
}

TEST_F(XtreamServerClockTest, RecordsPersistsOnlyChangesAndReloads) {
    std::atomic<int> writes{0};
    // Serves only as a counter for writes to this suite; returning nullopt asks for no fault.
    foundation::UserDefaults::setWriteFaultHook([&](std::string_view domain) -> std::optional<std::size_t> {
        if (domain == "orvane.tests.serverclock") ++writes;
        return std::nullopt;
    });
    {
        XtreamServerClock clock(defaults());
        clock.record("Europe/Berlin", std::nullopt, std::nullopt, "http://a.example:8080/player_api.php");
        // The same server in other letter case, without the path, and with the same zone: the key
        // and the zone are unchanged, so the count stays at 1.
        clock.record("Europe/Berlin", std::nullopt, std::nullopt, "http://A.EXAMPLE:8080");
        EXPECT_EQ(writes.load(), 1);
        // 23:00:00 against 20:00:00 UTC is 10800 s, so GMT+0300 replaces Europe/Berlin and causes
        // the second write.
        clock.record(std::nullopt, "2024-05-01 23:00:00", 1714593600, "http://a.example:8080");
        EXPECT_EQ(writes.load(), 2);
        clock.record(std::nullopt, std::nullopt, std::nullopt, "http://a.example:8080");  // resolves nothing
        // This address has no host and so no key; record returns before it resolves the zone.
        clock.record("Asia/Tokyo", std::nullopt, std::nullopt, "not a server");
        EXPECT_EQ(writes.load(), 2);
        clock.record("Asia/Tokyo", std::nullopt, std::nullopt, "https://b.example");
        EXPECT_EQ(clock.timeZone("http://a.example:8080/live/u/p/1.ts")->identifier(), "GMT+0300");
    }
    // Read from the suite after the first clock is gone, so this sees what was stored and not what
    // was in memory. The second key got port 443 from its scheme.
    auto stored = defaults().dictionary(XtreamServerClock::defaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (DefaultsValue::Dictionary{{"a.example:8080", DefaultsValue("GMT+0300")},
                                                  {"b.example:443", DefaultsValue("Asia/Tokyo")}}));

    // A new clock loads the table; fixed offsets come back as the same offset.
    XtreamServerClock reloaded(defaults());
    EXPECT_EQ(reloaded.timeZone("http://a.example:8080")->fixedOffset(), 10800);
    EXPECT_EQ(reloaded.timeZone("https://b.example/x")->identifier(), "Asia/Tokyo");
    // A zone loaded from the defaults is enough to make a lookup needless, even though this clock
    // has asked no server.
    EXPECT_FALSE(reloaded.needsLookup("http://a.example:8080"));
    EXPECT_TRUE(reloaded.needsLookup("http://c.example"));
    // Without a key there is nobody to ask, so the answer is false although no zone is known.
    EXPECT_FALSE(reloaded.needsLookup("no host"));
}

TEST_F(XtreamServerClockTest, StoredTablesOfTheWrongShapeLoadNothing) {
    // One number among the values makes the clock ignore the whole table, so even the good entry
    // for a.example is not loaded.
    defaults().set(XtreamServerClock::defaultsKey,
                   DefaultsValue(DefaultsValue::Dictionary{{"a.example:80", DefaultsValue("Europe/Paris")},
                                                           {"b.example:80", DefaultsValue(5)}}));
    // The table is read only in the constructor, so each stored shape needs a clock made after it
    // was set.
    EXPECT_EQ(XtreamServerClock(defaults()).timeZone("http://a.example"), std::nullopt);

    // Here both values are text, so the table is accepted and only the entry with the unknown zone
    // is left out.
    defaults().set(XtreamServerClock::defaultsKey,
                   DefaultsValue(DefaultsValue::Dictionary{{"a.example:80", DefaultsValue("Europe/Paris")},
                                                           {"b.example:80", DefaultsValue("Not/AZone")}}));
    XtreamServerClock clock(defaults());
    EXPECT_EQ(clock.timeZone("http://a.example")->identifier(), "Europe/Paris");
    EXPECT_EQ(clock.timeZone("http://b.example"), std::nullopt);

    defaults().set(XtreamServerClock::defaultsKey, DefaultsValue("a string"));
    EXPECT_EQ(XtreamServerClock(defaults()).timeZone("http://a.example"), std::nullopt);
}

TEST_F(XtreamServerClockTest, LookupAsksTheServerOncePerRun) {
    network::testing::HTTPTestServer server;
    server.setResponse(
        "/player_api.php",
        network::testing::HTTPTestResponse::text(
            R"({"user_info":{"auth":1},"server_info":{"timezone":"America/New_York"}})", 200, "application/json"));
    XtreamServerClock clock(defaults());
    // The trailing slash checks that the request path does not become "//player_api.php".
    const std::string base = server.baseURL() + "/";
    ASSERT_TRUE(clock.needsLookup(base));
    // Credentials as they stand in the live address; in the query each is one encoded value.
    dispatch::syncWait(clock.lookUpIfNeeded(base, "al%40ice", "p+w&x"));
    EXPECT_EQ(clock.timeZone(base)->identifier(), "America/New_York");
    // The zone is known by now, so this second call must return without a request; the count below
    // stays at 1.
    dispatch::syncWait(clock.lookUpIfNeeded(base, "al%40ice", "p+w&x"));
    // Has to be an ASSERT, as front() below needs at least one request.
    ASSERT_EQ(server.requestCount(), 1u);
    auto request = server.requests().front();
    EXPECT_EQ(request.path, "/player_api.php");
    // "%40" was decoded to "@", which may stand in a query as it is. "+" and "&" are escaped; a
    // bare "&" would end the password early.
    EXPECT_EQ(request.query, "username=al@ice&password=p%2Bw%26x");
}

TEST_F(XtreamServerClockTest, FailedLookupIsLoggedAndNotRetried) {
    network::testing::HTTPTestServer server;
    // The HTML body makes the decoding throw, which the lookup turns into the logged failure.
    server.setResponse("/player_api.php",
                       network::testing::HTTPTestResponse::text("<html>404</html>", 404, "text/html"));
    XtreamServerClock clock(defaults());
    const std::string base = server.baseURL();
    dispatch::syncWait(clock.lookUpIfNeeded(base, "u", "p"));
    EXPECT_TRUE(capture.contains("⚠️ Xtream server time zone lookup failed; catchup uses the device time zone"));
    // No zone was learnt, but the key stays claimed, so neither needsLookup nor the second call
    // below leads to another request.
    EXPECT_FALSE(clock.needsLookup(base));
    EXPECT_EQ(clock.timeZone(base), std::nullopt);
    dispatch::syncWait(clock.lookUpIfNeeded(base, "u", "p"));
    EXPECT_EQ(server.requestCount(), 1u);

    // A reply without server_info fails the same way; the status is not looked at.
    network::testing::HTTPTestServer other;
    // The second server listens on another port and so has its own key; the first failure does not
    // block its lookup. Its base path must be kept in the request.
    other.setResponse("/portal/player_api.php", network::testing::HTTPTestResponse::text(R"({"user_info":{}})", 500));
    // Without this, the message logged by the first server would satisfy the last check.
    capture.clear();
    dispatch::syncWait(clock.lookUpIfNeeded(other.baseURL() + "/portal/", "u", "p"));
    EXPECT_EQ(other.requestCount(), 1u);
    EXPECT_TRUE(capture.contains("⚠️ Xtream server time zone lookup failed; catchup uses the device time zone"));
}

}  // namespace
}  // namespace orvane
