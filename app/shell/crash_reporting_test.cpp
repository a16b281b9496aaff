#include "app/shell/crash_reporting.h"

#include <gtest/gtest.h>

#include "app/services/foundation/crash_reporter.h"

namespace orvane {
namespace {

using Jobs = std::vector<std::map<std::string, std::string>>;

CrashEvent eventWith(std::string type, std::string value) {
    return CrashEvent{{{std::move(type), std::move(value)}}, {}, {}};
}

TEST(CrashEventFilter, DropsOrdinaryNetworkFailuresOnly) {
    struct Case {
        const char* type;
        const char* value;
        bool sent;
    };
    const Case cases[] = {
        {"NSURLErrorDomain", "Error Domain=NSURLErrorDomain Code=-1009 offline", false},
        {"NSURLErrorDomain", "Error Domain=NSURLErrorDomain Code=-999 cancelled", false},
        {"NSURLErrorDomain", "Error Domain=NSURLErrorDomain Code=-1011 bad server response", true},
        {"HTTPClientError", "unexpected status code: 503", false},
        {"HTTPClientError", "unexpected status code: 401", true},
        {"HTTPClientError", "unexpected status code: 6001", true},   // read as 1
        {"HTTPClientError", "unexpected status code: 4041", false},  // read as 41, but says "status code: 404"
        {"HTTPClientError", "unexpected status code: 50", true},     // too short to read
        {"SomethingElse", "Code=-1009", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterCrashEvent(eventWith(c.type, c.value), {}).has_value(), c.sent) << c.value;

    CrashEvent later = eventWith("Crash", "boom");
    later.exceptions.push_back({"NSURLErrorDomain", "Code=-1001"});
    EXPECT_FALSE(filterCrashEvent(later, {})) << "any exception of the event can drop it";
}

TEST(CrashEventFilter, HangReportsCarryTheRunningJobsWithSafeNames) {
    Jobs jobs;
    for (int i = 0; i < 12; ++i) {
        jobs.push_back({{"name", "Job " + std::to_string(i)},
                        {"category", "EPG"},
                        {"duration_seconds", std::to_string(i == 11 ? 90 : i)}});
    }
    jobs[3]["name"] = "Xtream Load VOD http://alice:s3cret@portal/get.php?password=s3cret";
    jobs[5].erase("duration_seconds");

    CrashEvent hang = eventWith("App Hang", "main thread blocked");
    hang.context["device"]["model"] = foundation::JSONValue(std::string("x"));
    hang.tags["kept"] = "yes";
    auto out = filterCrashEvent(hang, jobs);
    ASSERT_TRUE(out);
    const auto& bg = out->context.at("background_processes");
    EXPECT_EQ(bg.at("active_process_count"), foundation::JSONValue(12));
    EXPECT_EQ(bg.at("process_3_name"), foundation::JSONValue(std::string("Xtream Load VOD")));
    EXPECT_EQ(bg.at("process_5_duration"), foundation::JSONValue(std::string("unknown")));
    EXPECT_TRUE(bg.count("process_9_name"));
    EXPECT_FALSE(bg.count("process_10_name"));
    EXPECT_TRUE(out->context.count("device")) << "other context stays";
    EXPECT_EQ(out->tags.at("kept"), "yes");
    EXPECT_EQ(out->tags.at("bg_process_count"), "12");
    EXPECT_EQ(out->tags.at("bg_heaviest_process"), "Job 11") << "chosen among all twelve";
    for (const auto& [key, value] : bg)
        if (const std::string* s = value.stringValue()) EXPECT_EQ(s->find("s3cret"), std::string::npos) << key;

    auto empty = filterCrashEvent(eventWith("App Hang", "x"), {});
    EXPECT_EQ(empty->tags.at("bg_process_count"), "0");
    EXPECT_FALSE(empty->tags.count("bg_heaviest_process"));

    CrashEvent notFirst = eventWith("Crash", "x");
    notFirst.exceptions.push_back({"App Hang", "y"});
    EXPECT_EQ(*filterCrashEvent(notFirst, jobs), notFirst) << "only the first exception makes a hang";
}

TEST(CrashEventFilter, TiesForTheHeaviestJobGoToTheEarlierOne) {
    Jobs jobs = {{{"name", "a"}, {"duration_seconds", "5"}},
                 {{"name", "b"}, {"duration_seconds", "5.0"}},
                 {{"name", "c"}, {"duration_seconds", "soon"}}};
    auto out = filterCrashEvent(eventWith("App Hang", ""), jobs);
    EXPECT_EQ(out->tags.at("bg_heaviest_process"), "a");
    EXPECT_EQ(out->tags.at("bg_heaviest_category"), "unknown");
}

TEST(CrashReportingStart, StartsWithTheFixedOptionsAndTurnsMemoryWarningsIntoBreadcrumbs) {
    ScopedRecordingCrashReporter reporter;
    foundation::NotificationCenter center;
    RecordingCrashReportingClient client;
    auto observer = startCrashReporting(client, center);
    ASSERT_TRUE(client.startedOptions());
    EXPECT_DOUBLE_EQ(client.startedOptions()->tracesSampleRate, 0.1);
    EXPECT_FALSE(client.startedOptions()->debug);
    EXPECT_FALSE(client.startedOptions()->enableNetworkTracking);
    EXPECT_FALSE(client.startedOptions()->beforeSend(eventWith("NSURLErrorDomain", "Code=-1005")));

    center.post(kMemoryWarningNotification);
    auto crumbs = reporter->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].message, "Memory warning");
    EXPECT_EQ(crumbs[0].level, BreadcrumbLevel::warning);
}

}  // namespace
}  // namespace orvane
