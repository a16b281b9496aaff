/*
 * These tests run the job tracker against a recording crash reporter and a virtual clock, so
 * breadcrumbs and elapsed times can be compared exactly. A test waits for a start, keeps the token
 * it returns, and hands that token back to end the job. Results are read from two places: the
 * snapshot of running jobs and the recorded breadcrumbs. The last test needs no tracker and checks
 * how categories map to and from text.
 */
#include "app/services/foundation/background_process_tracker.h"

#include <gtest/gtest.h>

#include "app/services/foundation/crash_reporter.h"
#include "platform/dispatch/clock.h"

namespace orvane {
namespace {

using Category = BackgroundProcessTracker::Category;
using foundation::JSONValue;

class BackgroundProcessTrackerTest : public ::testing::Test {
protected:
    // Declared before the tracker because members are built in declaration order and the tracker
    // takes this pointer in its constructor.
    std::shared_ptr<RecordingCrashReporter> reporter = std::make_shared<RecordingCrashReporter>();
    BackgroundProcessTracker tracker{reporter};
    dispatch::ScopedVirtualClock clock;
};

TEST_F(BackgroundProcessTrackerTest, StartAndEndLeaveBreadcrumbs) {
    // 2024-01-01T00:00:00Z on the virtual clock
    auto token = dispatch::syncWait(tracker.startProcess("Load Playlist", Category::playlist, {{"playlist", "Home"}}));
    auto cache = tracker.syncCache().snapshot();
    ASSERT_EQ(cache.size(), 1u);
    // Metadata gets a "meta_" prefix here, while the breadcrumb below carries the same value under
    // the plain key "playlist".
    EXPECT_EQ(cache[0], (std::map<std::string, std::string>{{"name", "Load Playlist"},
                                                            {"category", "Playlist"},
                                                            {"duration_seconds", "0.00"},
                                                            {"start_time", "2024-01-01T00:00:00Z"},
                                                            {"meta_playlist", "Home"}}));

    // 3,456,000 microseconds are 3.456 seconds, which two decimals turn into the "3.46" expected
    // below.
    clock.advance(std::chrono::microseconds(3456000));
    dispatch::syncWait(tracker.endProcess(token));
    dispatch::syncWait(tracker.endProcess(token));  // a second end changes nothing

    auto crumbs = reporter->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0], (Breadcrumb{BreadcrumbLevel::info,
                                     "background_process",
                                     "Started: Load Playlist",
                                     {{"process_category", JSONValue("Playlist")},
                                      {"process_id", JSONValue(token.id.uuidString())},
                                      {"playlist", JSONValue("Home")}}}));
    EXPECT_EQ(crumbs[1],
              (Breadcrumb{BreadcrumbLevel::info,
                          "background_process",
                          "Completed: Load Playlist",
                          {{"process_category", JSONValue("Playlist")}, {"duration_seconds", JSONValue("3.46")}}}));
    EXPECT_TRUE(tracker.syncCache().snapshot().empty());
}

TEST_F(BackgroundProcessTrackerTest, MetadataMayReplaceTheIdentifierInTheBreadcrumbOnly) {
    auto token = dispatch::syncWait(tracker.startProcess("Cloud Push", Category::cloudSync, {{"process_id", "mine"}}));
    // The caller's "process_id" wins over the tracker's own in the breadcrumb, yet ending still
    // works by the token's identifier.
    EXPECT_EQ(reporter->breadcrumbs()[0].data.at("process_id"), JSONValue("mine"));
    EXPECT_NE(token.id.uuidString(), "mine");
    dispatch::syncWait(tracker.endProcess(token));
    EXPECT_EQ(reporter->breadcrumbs().size(), 2u);
}

TEST_F(BackgroundProcessTrackerTest, UnknownTokenIsIgnored) {
    // This token was not handed out by startProcess, so neither a breadcrumb nor a cache change
    // may follow.
    dispatch::syncWait(tracker.endProcess(ProcessTrackingToken{foundation::UUID()}));
    EXPECT_TRUE(reporter->breadcrumbs().empty());
    EXPECT_TRUE(tracker.syncCache().snapshot().empty());
}

TEST_F(BackgroundProcessTrackerTest, ConcurrentJobsFromManyTasks) {
    std::vector<dispatch::TaskHandle<ProcessTrackingToken>> starts;
    for (int i = 0; i < 16; ++i)
        starts.push_back(dispatch::detached([this, i]() -> dispatch::Task<ProcessTrackingToken> {
            // `i` is captured by value, so each task names its own job although the loop variable
            // moves on.
            co_return co_await tracker.startProcess("Job " + std::to_string(i), Category::vod);
        }));
    std::vector<ProcessTrackingToken> tokens;
    // Waiting on each handle before taking the snapshot makes the count of 16 certain, whatever
    // order the tasks ran in.
    for (auto& h : starts) tokens.push_back(h.wait());
    EXPECT_EQ(tracker.syncCache().snapshot().size(), 16u);
    for (auto& t : tokens) dispatch::syncWait(tracker.endProcess(t));
    EXPECT_TRUE(tracker.syncCache().snapshot().empty());
    // 16 starts and 16 ends leave one breadcrumb each, 32 together.
    EXPECT_EQ(reporter->breadcrumbs().size(), 32u);
}

TEST(BackgroundProcessCategoryTest, RawValues) {
    EXPECT_EQ(toRaw(Category::apiClient), "APIClient");
    EXPECT_EQ(toRaw(Category::imageCache), "ImageCache");
    EXPECT_EQ(fromRaw<Category>("EPG"), Category::epg);
    // Matching is case-sensitive, and unknown text gives no value instead of an error.
    EXPECT_EQ(fromRaw<Category>("epg"), std::nullopt);
    EXPECT_EQ(allCases<Category>().size(), 7u);
}

}  // namespace
}  // namespace orvane
