/*
 * Compares the catch-up addresses, and many of the log lines written on the way, with literal
 * text. The fixture freezes the clock at kNowUnix and sets the device zone to UTC, so the numbers
 * and dates in the expected strings are fixed. Small helpers build channels, programmes and
 * catch-up settings, and tables of cases run through one builder method each, or a pair that must
 * agree. Masking depends on neither clock nor zone and is tested without the fixture.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/xtream_server_clock.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/time_zone.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::Date;

// "Now" in every test: 2024-05-01T20:00:00Z, Unix 1714593600 (python3 datetime).
constexpr double kNowUnix = 1714593600;
Date unix(double seconds) { return Date::fromTimeIntervalSince1970(seconds); }

// By default the channel supports catch-up for 3 days and has no stream id. Tests of the Xtream
// forms must pass an id, because those forms refuse a channel without one.
Channel channel(std::string url, std::optional<CatchupInfo> catchup = std::nullopt, std::int64_t days = 3,
                std::optional<std::int64_t> streamId = std::nullopt) {
    // Designated initialisers have to follow the order in which Channel declares its members; the
    // fields that vary between tests are set afterwards.
    Channel c{.id = foundation::UUID(foundation::UUID::Bytes{}),
              .number = 1,
              .name = "Ch",
              .logo = {},
              .category = "News",
              .streamUrl = std::move(url),
              .epgId = std::nullopt,
              .metadata = {},
              .supportsCatchup = true,
              .catchupDays = 0,
              .streamId = std::nullopt,
              .timeshift = std::nullopt,
              .catchup = std::nullopt,
              .tvgRec = std::nullopt,
              .epgParams = std::nullopt,
              .httpHeaders = std::nullopt,
              .isAdult = false,
              .currentProgram = std::nullopt,
              .nextProgram = std::nullopt};
    c.catchupDays = days;
    c.catchup = std::move(catchup);
    c.streamId = streamId;
    return c;
}

EPGProgram program(double startUnix, double endUnix, std::optional<std::string> catchupId = std::nullopt) {
    EPGProgram p;
    // The title turns up in log lines, and the UTC query test looks for it by this name.
    p.title = "Show";
    p.startTime = unix(startUnix);
    p.endTime = unix(endUnix);
    p.catchupId = std::move(catchupId);
    return p;
}

// 18:00-19:00 UTC on the day of "now".
EPGProgram pastHour(std::optional<std::string> catchupId = std::nullopt) {
    // In Unix seconds this is 1714586400 to 1714590000. The first number recurs in the expected
    // addresses wherever no correction applies.
    return program(kNowUnix - 7200, kNowUnix - 3600, std::move(catchupId));
}

// Takes the correction last and leaves the third member of CatchupInfo empty, so the argument
// order here differs from the member order.
CatchupInfo info(std::optional<std::string> type, std::optional<std::string> source = std::nullopt,
                 std::optional<std::string> correction = std::nullopt) {
    return CatchupInfo{std::move(type), std::move(source), std::nullopt, std::move(correction)};
}

// Shared surroundings for tests that depend on time, zone or log output. The members are built
// before SetUp runs, so the virtual clock is already in place when its time is set.
class CatchupURLBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::UserDefaults::resetForTesting();
        // The virtual clock counts from the reference date and not from 1970, so the distance
        // between the two is taken off.
        clock.setWallSecondsSinceReferenceDate(kNowUnix - Date::timeIntervalBetween1970AndReferenceDate);
        // Formatted dates, and Xtream starts for a server without a known zone, use the device's
        // zone. Without this override "18-00" would depend on the machine that runs the test.
        foundation::TimeZone::setCurrentOverride(foundation::TimeZone::utc());
    }
    // The override is set through a static function and would otherwise outlast this fixture and
    // reach later tests.
    void TearDown() override {
        foundation::TimeZone::setCurrentOverride(std::nullopt);
        foundation::UserDefaults::resetForTesting();
    }

    // Declared before the root that uses its path. Members are destroyed in reverse order, so the
    // root is released while the directory object still exists.
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    dispatch::ScopedVirtualClock clock;
    // Collects the log lines that the tests search with contains and texts.
    oslog::CaptureScope capture;
};

// Pins both edges of the finished-programme window, then shows that the timeshift.php form follows
// a wider rule.
TEST_F(CatchupURLBuilderTest, Windows) {
    struct Case {
        const char* name;
        double start, end;
        std::int64_t days;
        bool finished;  // finished-programme window
    };
    // With 7 days the window opens 604800 seconds before now. A start exactly there is accepted
    // and one second earlier is refused. At the other edge, an end equal to now is refused because
    // the comparison is strict. The last row would pass on its times and fails on the day count
    // alone.
    const std::vector<Case> cases = {
        {"ended a second ago", kNowUnix - 3600, kNowUnix - 1, 7, true},
        {"started exactly 7 days ago", kNowUnix - 7 * 86400, kNowUnix - 7 * 86400 + 60, 7, true},
        {"started 7 days and a second ago", kNowUnix - 7 * 86400 - 1, kNowUnix - 7 * 86400 + 60, 7, false},
        {"still running", kNowUnix - 600, kNowUnix + 600, 7, false},
        {"ends now", kNowUnix - 600, kNowUnix, 7, false},
        {"no days", kNowUnix - 7200, kNowUnix - 3600, 0, false},
    };
    for (const auto& c : cases) {
        auto ch = channel("http://h.example/s.m3u8", std::nullopt, c.days);
        auto p = program(c.start, c.end);
        EXPECT_EQ(CatchupURLBuilder::isInCatchupWindow(p, ch), c.finished) << c.name;
        // catchupChannel must give the same answer as the window check, so the two are compared
        // against one expected value.
        EXPECT_EQ(CatchupURLBuilder::catchupChannel(ch, p).has_value(), c.finished) << c.name;
    }
    // The timeshift.php form also takes a running programme.
    auto xtream = channel("http://x.example/live/u/p/101.ts", std::nullopt, 7, 101);
    // The programme began 600 seconds ago and ends 600 seconds from now. It overlaps the seven-day
    // window, which is enough for this form.
    EXPECT_TRUE(CatchupURLBuilder::xtreamTimeshiftURL(xtream, program(kNowUnix - 600, kNowUnix + 600)));
}

TEST_F(CatchupURLBuilderTest, CorrectionIsReadInHours) {
    // Hours times 3600: "1.5" gives 5400, and the blanks around " -1 " are trimmed. Text that is
    // no number, an infinite value, empty text and a missing field all mean no correction.
    const std::vector<std::pair<std::optional<std::string>, double>> cases = {
        {"+2", 7200}, {"1.5", 5400}, {" -1 ", -3600}, {"abc", 0}, {"inf", 0}, {"", 0}, {std::nullopt, 0},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(CatchupURLBuilder::correctionSeconds(channel("http://h", info("default", std::nullopt, text))),
                  seconds)
            << text.value_or("(none)");
    // Here the channel has no catch-up settings at all, a different path from settings without a
    // correction.
    EXPECT_EQ(CatchupURLBuilder::correctionSeconds(channel("http://h")), 0);
}

// Covers the choice of template before any placeholder is filled in, which is why the expected
// texts still contain braces.
TEST_F(CatchupURLBuilderTest, TemplateChoice) {
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> source;
        const char* live;
        std::optional<std::string> expected;
    };
    // " Default " and "APPEND" show that a type is trimmed and lowercased, and the source "  "
    // shows that blanks count as empty. The same kind of full address replaces the live one under
    // "default" but is joined to it under "append". The last two rows fail on the address: one has
    // no path segment before "mpegts", the other ends in neither "mpegts" nor ".m3u8".
    const std::vector<Case> cases = {
        {std::nullopt, "?utc={utc}", "http://h.example/a.m3u8", "http://h.example/a.m3u8?utc={utc}"},
        {"default", "?a=1", "http://h.example/a.m3u8?tok=1", "http://h.example/a.m3u8?tok=1&a=1"},
        {" Default ", "http://arch.example/{utc}", "http://h.example/a.m3u8", "http://arch.example/{utc}"},
        {"", "  ", "http://h.example/a.m3u8", std::nullopt},
        {"append", "http://arch.example/x", "http://h.example/a", "http://h.example/ahttp://arch.example/x"},
        {"APPEND", "&x=1", "http://h.example/a?b=2", "http://h.example/a?b=2&x=1"},
        {"append", std::nullopt, "http://h.example/a", std::nullopt},
        {"shift", "?x", "http://h.example/a", std::nullopt},
        {"xc", "?x", "http://h.example/a", std::nullopt},
        {"vod", std::nullopt, "http://h.example/a", "{catchup-id}"},
        {"vod", "?v={utc}", "http://h.example/a", "http://h.example/a?v={utc}"},
        {"flussonic", std::nullopt, "http://f.example/ch1/mpegts", "http://f.example/ch1/timeshift_abs-${start}.ts"},
        {"fs", std::nullopt, "http://f.example/ch1/index.m3u8?token=abc",
         "http://f.example/ch1/timeshift_rel-{offset:1}.m3u8?token=abc"},
        {"flussonic-hls", std::nullopt, "http://f.example/a/b/video.m3u8",
         "http://f.example/a/b/video-timeshift_rel-{offset:1}.m3u8"},
        {"flussonic-ts", std::nullopt, "http://f.example/mpegts", std::nullopt},
        {"flussonic", std::nullopt, "http://f.example/ch1/stream.ts", std::nullopt},
    };
    for (const auto& c : cases) {
        auto ch = channel(c.live, info(c.type, c.source));
        EXPECT_EQ(CatchupURLBuilder::catchupTemplate(ch), c.expected) << c.type.value_or("(none)") << " " << c.live;
    }
    // A channel without catch-up settings has neither type nor source, so it takes the default
    // branch and yields nothing.
    EXPECT_EQ(CatchupURLBuilder::catchupTemplate(channel("http://h.example/a")), std::nullopt);
}

// Calls expandTemplate directly, so no window, correction or web-address check takes part.
TEST_F(CatchupURLBuilderTest, TemplateExpansion) {
    // Start is 1714586400 and end 1714591800, which makes the duration 5400 and the offset from
    // now 7200. The rows below are derived from these numbers.
    const Date start = unix(kNowUnix - 7200);       // 18:00 UTC
    const Date end = unix(kNowUnix - 7200 + 5400);  // 90 minutes
    // Passed in explicitly; expandTemplate does not read the clock itself.
    const Date now = unix(kNowUnix);
    struct Case {
        const char* templ;
        const char* id;
        const char* expected;
    };
    // 5400 divided by 60 gives 90, while the divisors 0, "ab" and -5 are ignored. "{y}" and
    // "{Start}" stay because names are case-sensitive, "{Y:x}" because a date letter takes no
    // format, and the lone "$" because no brace follows it. The last "{catchup-id}" row has an
    // empty id, so the token remains.
    const std::vector<Case> cases = {
        {"${start}/{start}", "", "1714586400/1714586400"},
        {"{utc}|{utcend}|{lutc}|{now}|{timestamp}", "", "1714586400|1714591800|1714593600|1714593600|1714593600"},
        {"{start:Y-m-d}", "", "2024-05-01"},
        {"{utc:Y-m-d:H-M}/{end:H.M.S}", "", "2024-05-01:18-00/19.30.00"},
        {"{start:}", "", "1714586400"},
        {"{duration:60}|{duration}|{duration:0}|{duration:ab}|{duration:-5}", "", "90|5400|5400|5400|5400"},
        {"{offset:1}|{offset:60}", "", "7200|120"},
        {"{Y}{m}{d}{H}{M}{S}", "", "20240501180000"},
        {"{Y:x}{foo}{y}{Start}$", "", "{Y:x}{foo}{y}{Start}$"},
        {"{catchup-id}/{catchup-id}", "abc", "abc/abc"},
        {"{catchup-id}", "", "{catchup-id}"},
        {"plain/text", "", "plain/text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatchupURLBuilder::expandTemplate(c.templ, start, end, c.id, now), c.expected) << c.templ;
    // Before the programme's start the offset is 0, never negative.
    EXPECT_EQ(CatchupURLBuilder::expandTemplate("{offset:1}", now + 60, now + 120, "", now), "0");
}

// Follows the whole template route: correction, window, id check and the masked log line.
TEST_F(CatchupURLBuilderTest, TemplateURLAppliesTheCorrectionAndLogs) {
    struct Case {
        std::optional<std::string> correction;
        const char* expected;
    };
    // "+2" takes 7200 seconds off 1714586400 and gives 1714579200; "1.5" takes off 5400 and gives
    // 1714581000. "1h" is not a number, so the start is not moved.
    const std::vector<Case> cases = {
        {std::nullopt, "http://h.example/a.m3u8?utc=1714586400"},
        {"+2", "http://h.example/a.m3u8?utc=1714579200"},
        {"1.5", "http://h.example/a.m3u8?utc=1714581000"},
        {"1h", "http://h.example/a.m3u8?utc=1714586400"},
    };
    for (const auto& c : cases) {
        auto ch = channel("http://h.example/a.m3u8", info("append", "?utc={utc}", c.correction));
        EXPECT_EQ(CatchupURLBuilder::templateURL(ch, pastHour()), c.expected) << c.correction.value_or("(none)");
    }
    EXPECT_TRUE(capture.contains("Built template catchup URL (append): http://h.example/a.m3u8?utc=1714586400"));
    // The address has the Xtream shape but the channel has no stream id, which the template route
    // does not ask for. The returned address keeps the credentials, while the log line shows them
    // masked.
    auto xtream = channel("http://x.example/al/pw/5.m3u8", info(std::nullopt, "?utc={utc}"));
    EXPECT_EQ(CatchupURLBuilder::templateURL(xtream, pastHour()), "http://x.example/al/pw/5.m3u8?utc=1714586400");
    EXPECT_TRUE(
        capture.contains("Built template catchup URL (default): http://x.example/••••/••••/5.m3u8?utc=1714586400"));

    // Outside the window: no URL.
    auto ch = channel("http://h.example/a.m3u8", info(std::nullopt, "?utc={utc}"));
    // The programme is still running, so a valid template alone is not enough.
    EXPECT_EQ(CatchupURLBuilder::templateURL(ch, program(kNowUnix - 600, kNowUnix + 600)), std::nullopt);
    // A template that needs the guide's catch-up id and gets none.
    auto withId = channel("http://h.example/a.m3u8", info("default", "http://arch.example/{catchup-id}.ts"));
    EXPECT_EQ(CatchupURLBuilder::templateURL(withId, pastHour()), std::nullopt);
    // The blanks around the guide's id are trimmed before it goes into the address.
    EXPECT_EQ(CatchupURLBuilder::templateURL(withId, pastHour(" r42 ")), "http://arch.example/r42.ts");
}

TEST_F(CatchupURLBuilderTest, VodCatchupIdMustBeAWebAddress) {
    // Type "vod" without a source makes the template "{catchup-id}" alone, the one case in which
    // the result must pass the web-address check.
    auto vod = channel("http://h.example/a.m3u8", info("vod"));
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"http://vod.example/rec/1.ts", "http://vod.example/rec/1.ts"},
        {"HTTPS://vod.example/rec/2.m3u8", "HTTPS://vod.example/rec/2.m3u8"},
        {"file:///etc/passwd", std::nullopt},
        {"rtmp://vod.example/rec", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"recording-17", std::nullopt},
        {"http:///nohost", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatchupURLBuilder::templateURL(vod, pastHour(c.id)), c.expected) << c.id.value_or("(none)");
}

TEST_F(CatchupURLBuilderTest, XtreamFormsEncodeTheCredentials) {
    // The live address carries user "al@ice" and password "p&ss/w" percent-encoded in its path.
    auto ch = channel("http://x.example:8080/live/al%40ice/p%26ss%2Fw/101.ts", std::nullopt, 3, 101);
    // An assertion that stops the test, since each address below depends on the channel being
    // eligible.
    ASSERT_TRUE(CatchupURLBuilder::isXtreamCatchupChannel(ch));
    // The credentials are decoded from the path and encoded again for the query: "&" must become
    // "%26", while "/" and "@" may stay.
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(ch, pastHour()),
              "http://x.example:8080/streaming/timeshift.php?username=al@ice&password=p%26ss/w&stream=101"
              "&start=2024-05-01:18-00&duration=60");
    // In the path form the roles are swapped: "/" must be encoded to stay inside its segment, and
    // "&" has no special meaning there.
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftPathURL(ch, pastHour()),
              "http://x.example:8080/timeshift/al@ice/p&ss%2Fw/60/2024-05-01:18-00/101.ts");
    EXPECT_TRUE(
        capture.contains("Building catchup URL: server=http://x.example:8080, streamId=101, "
                         "start=2024-05-01:18-00, duration=60min"));
    // The returned address holds the real credentials; the logged one must not.
    EXPECT_TRUE(
        capture.contains("Built catchup URL: http://x.example:8080/streaming/timeshift.php?username=••••"
                         "&password=••••&stream=101&start=2024-05-01:18-00&duration=60"));
    EXPECT_TRUE(capture.contains(
        "Built alternative catchup URL: http://x.example:8080/timeshift/••••/••••/60/2024-05-01:18-00/101.ts"));

    // A "+" in a credential would read as a space on the portal.
    auto plus = channel("http://x.example/u+1/p+2/7.m3u8", std::nullopt, 3, 7);
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(plus, pastHour()),
              "http://x.example/streaming/timeshift.php?username=u%2B1&password=p%2B2&stream=7"
              "&start=2024-05-01:18-00&duration=60");
    // In a path "+" stands for itself and stays. The live address ends in ".m3u8", so the
    // extension follows it.
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftPathURL(plus, pastHour()),
              "http://x.example/timeshift/u+1/p+2/60/2024-05-01:18-00/7.m3u8");
}

TEST_F(CatchupURLBuilderTest, XtreamDurationCorrectionAndStreamId) {
    struct Case {
        double length;
        const char* minutes;
    };
    // Minutes are rounded down with a floor of 1: 30 seconds come to 0 and are raised to 1, 119
    // give 1, 120 give 2 and 5400 give 90.
    for (const auto& c : std::vector<Case>{{30, "1"}, {119, "1"}, {120, "2"}, {5400, "90"}}) {
        auto ch = channel("http://x.example/live/u/p/5.ts", std::nullopt, 3, 5);
        auto p = program(kNowUnix - 7200, kNowUnix - 7200 + c.length);
        // The duration is the last query item, so comparing the end of the address is exact: "1"
        // cannot be mistaken for "10".
        EXPECT_TRUE(CatchupURLBuilder::xtreamTimeshiftURL(ch, p)->ends_with(std::string("&duration=") + c.minutes));
        // In the path form the minutes follow the password, which is "p" here; the closing slash
        // makes the number exact.
        EXPECT_TRUE(CatchupURLBuilder::xtreamTimeshiftPathURL(ch, p)->find(std::string("/p/") + c.minutes + "/") !=
                    std::string::npos);
    }
    // The correction moves the start; the stream id is the channel's, not the address's.
    auto ch = channel("http://x.example/live/u/p/5.ts", info(std::nullopt, std::nullopt, "+1.5"), 3, 77);
    // 18:00 less one and a half hours is 16:30, and the length stays at 60 minutes. Stream 77
    // appears although the address says 5.
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(ch, pastHour()),
              "http://x.example/streaming/timeshift.php?username=u&password=p&stream=77&start=2024-05-01:16-30"
              "&duration=60");
}

TEST_F(CatchupURLBuilderTest, XtreamStartUsesTheServerZone) {
    // The portal's wall clock reads 22:00 when it is 20:00 UTC: a fixed zone two hours east.
    XtreamServerClock::shared().record(std::nullopt, "2024-05-01 22:00:00", 1714593600, "http://zoned.example:8080");
    auto ch = channel("http://zoned.example:8080/u/p/9.m3u8", std::nullopt, 3, 9);
    // The programme starts at 18:00 UTC, which the portal's clock shows as 20:00.
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftPathURL(ch, pastHour()),
              "http://zoned.example:8080/timeshift/u/p/60/2024-05-01:20-00/9.m3u8");
    // A template expansion renders the same instant in the device's zone.
    EXPECT_EQ(
        CatchupURLBuilder::expandTemplate("{start:H-M}", unix(kNowUnix - 7200), unix(kNowUnix), "", unix(kNowUnix)),
        "18-00");
}

TEST_F(CatchupURLBuilderTest, XtreamRefusals) {
    // Not Xtream-shaped for catch-up: a catch-up type of its own and no "/live/" segment.
    auto typed = channel("http://x.example/u/p/5.ts", info("flussonic"), 3, 5);
    // Address and stream id would both do; the type "flussonic" is what rules the channel out.
    EXPECT_FALSE(CatchupURLBuilder::isXtreamCatchupChannel(typed));
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(typed, pastHour()), std::nullopt);
    EXPECT_TRUE(
        capture.contains("⚠️ Catchup not supported: hasCatchupSupport=true, streamId=5, effectiveCatchupDays=3"));
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftPathURL(typed, pastHour()), std::nullopt);
    // The type is trimmed and lowercased before it is compared with "xc".
    EXPECT_TRUE(CatchupURLBuilder::isXtreamCatchupChannel(channel("http://x.example/u/p/5.ts", info(" XC "), 3, 5)));
    // A "/live/" in the address outweighs a type that belongs to another scheme.
    EXPECT_TRUE(CatchupURLBuilder::isXtreamCatchupChannel(channel("http://x.example/live/u/p/5.ts", info("fs"), 3, 5)));

    // Neither support, stream id nor days are present, so the log line has to show all three
    // values, with "nil" for the id.
    auto noDays = channel("http://x.example/live/u/p/5.ts", std::nullopt, 0);
    noDays.supportsCatchup = false;
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(noDays, pastHour()), std::nullopt);
    EXPECT_TRUE(capture.contains(
        "⚠️ Catchup not supported: hasCatchupSupport=false, streamId=nil, effectiveCatchupDays=0"));

    // The window is one day and the programme ended two days ago, before the window opened. The
    // channel itself is eligible, so this reaches the second check.
    auto ch = channel("http://x.example/live/u/p/5.ts", std::nullopt, 1, 5);
    EXPECT_EQ(CatchupURLBuilder::xtreamTimeshiftURL(ch, program(kNowUnix - 3 * 86400, kNowUnix - 2 * 86400)),
              std::nullopt);
    bool logged = false;
    // Only the beginning of the message is compared; the times that follow it are left out.
    for (const auto& text : capture.texts())
        logged |= text.starts_with("⚠️ Program outside catchup window: program ended ");
    EXPECT_TRUE(logged);
    // A live address the pattern does not take is not eligible.
    EXPECT_FALSE(CatchupURLBuilder::isXtreamCatchupChannel(channel("http://x.example/a/b/c/5.ts", std::nullopt, 3, 5)));
}

TEST_F(CatchupURLBuilderTest, UTCQueryURL) {
    // A correction of "-1" is subtracted and so moves the start forward, from 1714586400 to
    // 1714590000. The "lutc" value stays at the present time. The missing source does not matter
    // because this route does not use the template.
    auto ch = channel("http://h.example/s.m3u8", info("append", std::nullopt, "-1"));
    EXPECT_EQ(CatchupURLBuilder::utcQueryURL(ch, pastHour()), "http://h.example/s.m3u8?utc=1714590000&lutc=1714593600");
    auto xtream = channel("http://x.example/al/pw/5.ts");
    ASSERT_TRUE(CatchupURLBuilder::utcQueryURL(xtream, pastHour()));
    EXPECT_TRUE(capture.contains(
        "Built UTC query catchup URL: http://x.example/••••/••••/5.ts?utc=1714586400&lutc=1714593600"));
    auto withQuery = channel("http://h.example/s.m3u8?token=1");
    // The live address already has a query, so the added one begins with "&".
    EXPECT_EQ(CatchupURLBuilder::utcQueryURL(withQuery, pastHour()),
              "http://h.example/s.m3u8?token=1&utc=1714586400&lutc=1714593600");
    // Without a channel there is no correction to apply.
    EXPECT_EQ(CatchupURLBuilder::utcQuery(pastHour(), nullptr), "?utc=1714586400&lutc=1714593600");

    // The refusal is written at debug level, so that level is switched on for this check and off
    // again afterwards.
    oslog::setDebugEnabled("com.Orvane.iptv", true);
    EXPECT_EQ(CatchupURLBuilder::utcQueryURL(ch, program(kNowUnix - 60, kNowUnix + 60)), std::nullopt);
    EXPECT_TRUE(capture.contains("🔍 Program not available for catchup: Show"));
    oslog::setDebugEnabled("com.Orvane.iptv", false);

    auto catchup = CatchupURLBuilder::catchupChannel(ch, pastHour());
    ASSERT_TRUE(catchup);
    EXPECT_EQ(catchup->epgParams, "?utc=1714590000&lutc=1714593600");
    // Copies the original and changes epgParams alone; equality then shows that catchupChannel
    // left the other compared fields as they were.
    Channel expected = ch;
    expected.epgParams = catchup->epgParams;
    EXPECT_EQ(*catchup, expected);
}

TEST(CatchupURLMasking, UserAndPasswordAreMaskedInPathAndQuery) {
    // The rows cover credentials in the query in either order, in front of a fragment, in the live
    // path with and without "live", and in the timeshift path. The others must come back
    // unchanged: "usernames" and "user" only resemble the masked names, "token" is not one of
    // them, and the last text is no address at all.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"http://h.example/streaming/timeshift.php?username=al&password=pw&stream=1",
         "http://h.example/streaming/timeshift.php?username=••••&password=••••&stream=1"},
        {"http://h.example/player_api.php?password=pw&username=al#frag",
         "http://h.example/player_api.php?password=••••&username=••••#frag"},
        {"http://h.example/live/al/pw/1.ts?utc=5", "http://h.example/live/••••/••••/1.ts?utc=5"},
        // without the "live" segment the user name is masked as well as the password
        {"http://h.example:8080/al/pw/1.m3u8?utc=5&lutc=6", "http://h.example:8080/••••/••••/1.m3u8?utc=5&lutc=6"},
        {"http://h.example/timeshift/al/pw/60/2024-05-01:18-00/1.ts",
         "http://h.example/timeshift/••••/••••/60/2024-05-01:18-00/1.ts"},
        {"http://h.example/hls/stream.m3u8?token=abc", "http://h.example/hls/stream.m3u8?token=abc"},
        {"http://h.example/a?usernames=x&user=y", "http://h.example/a?usernames=x&user=y"},
        {"not a url", "not a url"},
    };
    for (const auto& [url, masked] : cases) EXPECT_EQ(CatchupURLBuilder::maskedURL(url), masked) << url;
}

}  // namespace
}  // namespace orvane
