// Tuning channels, their programmes from the guide store, stream descriptions, the recent
// channels after sustained playback, guide patches and the guide-refresh flag.

#include <gtest/gtest.h>

#include "app/services/livetv/live_tv_test_support.h"
#include "platform/dispatch/continuation.h"

namespace orvane {
namespace {

using testing::dataOf;
using testing::makeChannel;
using testing::t0;

// A task that waits until the test resumes it.
dispatch::Task<void> parkIn(std::vector<dispatch::Continuation<void>>* parked) {
    // The continuation is handed out through the pointer, so the vector has to outlive the task,
    // and each entry must be resumed for the task to finish.
    co_await dispatch::withCheckedContinuation<void>(
        [parked](dispatch::Continuation<void> k) { parked->push_back(std::move(k)); });
}

// Gives each test a guide store with programmes for two News channels, a third channel in Films
// without a guide id, and a model with all three applied. News is therefore the second category,
// which the tests reach as categories[1].
class SelectionTest : public ::testing::Test, protected testing::LiveTVHarness {
protected:
    void SetUp() override {
        // The store is opened before rows go in, and both are done before the guide service starts
        // on it.
        run(guideDatabase->openDatabase());
        run(guideDatabase->insertChannels({testing::channel("a.epg"), testing::channel("b.epg")}));
        // A has a current and a following programme, B only a current one. Both current ones run
        // from 600 s before t0 to 600 s after it.
        run(guideDatabase->insertPrograms({testing::program("a.epg", t0 - 600, t0 + 600, "A now"),
                                           testing::program("a.epg", t0 + 600, t0 + 1200, "A next"),
                                           testing::program("b.epg", t0 - 600, t0 + 600, "B now")},
                                          std::nullopt));
        run(epg.initialize(*foundation::URL::fromString("http://guide.example/epg.xml")));
        // Films first: the first apply's initial guide load reads that category, which has no guide ids.
        plain = makeChannel("Plain", "Films");
        a = makeChannel("A", "News", "a.epg");
        b = makeChannel("B", "News", "b.epg");
        model = makeModel();
        model->applyLoadedChannels({plain, a, b}, dataOf({plain, a, b}));
        settle();
    }
    // Reads the channel from the model's own list; the members a, b and plain are the fixture's
    // copies and do not receive programmes.
    std::optional<Channel> stored(const foundation::UUID& id) const { return model->channelWithId(id); }
    Channel a, b, plain;
    std::shared_ptr<LiveTVViewModel> model;
};

TEST_F(SelectionTest, OnlyTheLastSelectionReceivesItsProgrammes) {
    run(model->selectChannel(a));
    // Leaves A selected for half a second, then B takes over. A must still be without a programme
    // at the end, so its pending fetch may not deliver after the switch.
    clock.advance(std::chrono::milliseconds(500));
    settle();
    run(model->selectChannel(b));
    ASSERT_TRUE(settleUntil([&] { return stored(b.id)->currentProgram.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(stored(b.id)->currentProgram->title, "B now");
    EXPECT_FALSE(stored(a.id)->currentProgram);
    // The selection is a separate copy of the channel, so it is checked as well as the stored row.
    ASSERT_TRUE(model->selectedChannel.get()->currentProgram);
    EXPECT_EQ(model->selectedChannel.get()->currentProgram->title, "B now");
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Selecting channel B"));
    // No guide id: no fetch.
    run(model->selectChannel(plain));
    EXPECT_FALSE(model->selectedChannelEPGTask);
    EXPECT_EQ(model->currentStreamChannelId.get(), plain.id);
}

TEST_F(SelectionTest, SustainedPlaybackAddsTheChannelToTheRecentsOnce) {
    run(model->selectChannel(a));
    model->startSustainedPlaybackTracking();
    settle(std::chrono::milliseconds(10000));
    model->startSustainedPlaybackTracking();  // restarted: 15 s from now
    settle(std::chrono::milliseconds(10000));
    // 20 s have passed since the first start but only 10 s since the restart, so nothing may be
    // recorded yet.
    EXPECT_TRUE(recent->recentChannels().empty());
    // Brings the time since the restart to 15.5 s, just past the 15 s threshold.
    settle(std::chrono::milliseconds(5500));
    ASSERT_EQ(recent->recentChannels().size(), 1u);
    EXPECT_EQ(recent->recentChannels()[0].id, a.id);
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Sustained playback achieved (15s), adding to recents: A"));
    // Emptying the list makes a second entry for the same channel visible. Playback is then
    // tracked for 16 s, long enough to add it if it were not already counted.
    recent->clearRecentChannels();
    model->startSustainedPlaybackTracking();  // already counted
    settle(std::chrono::milliseconds(16000));
    EXPECT_TRUE(recent->recentChannels().empty());
    // Clearing the selection cancels a pending timer.
    run(model->selectChannel(b));
    model->startSustainedPlaybackTracking();
    // Assigning the property directly, without a method call, must be enough to stop the timer.
    model->selectedChannel = std::nullopt;
    settle(std::chrono::milliseconds(16000));
    EXPECT_TRUE(recent->recentChannels().empty());
}

TEST_F(SelectionTest, StreamDescriptionsAreKeptOnlyForTheSelectedChannel) {
    StreamInfo info;
    info.streamType = StreamType::hls;
    info.resolution = VideoSize{1920, 1080};
    // Posts a description for a given channel and lets the model handle it, so the checks can
    // follow directly.
    auto post = [&](const foundation::UUID& id) {
        center.post(streamInfoUpdatedNotification, nullptr, {{"streamInfo", info}, {"channelId", id}});
        settle();
    };
    model->setup(nullptr);
    run(model->selectChannel(a));
    // B is not selected, so its description has to be ignored.
    post(b.id);
    EXPECT_FALSE(model->currentStreamInfo.get());
    post(a.id);
    EXPECT_EQ(model->currentStreamInfo.get(), info);
    // The right channel with a payload of the wrong type must leave the earlier description in
    // place.
    center.post(streamInfoUpdatedNotification, nullptr, {{"streamInfo", std::string("junk")}, {"channelId", a.id}});
    settle();
    EXPECT_EQ(model->currentStreamInfo.get(), info);
    model->selectedChannel = std::nullopt;
    EXPECT_FALSE(model->currentStreamInfo.get());
    EXPECT_FALSE(model->currentStreamChannelId.get());
}

TEST_F(SelectionTest, StagedPatchesCoalesceAndSkipChannelsThatLeft) {
    // Selects News, so the shown list holds A and B and can be checked along with the stored
    // channels.
    model->selectedCategory = model->categories.get()[1];
    model->selectedChannel = a;
    EPGProgram first, second;
    first.title = "first";
    second.title = "second";
    // An empty patch is refused and reported as false.
    EXPECT_FALSE(model->stageEPGPatch({}, ProgramRefreshTrigger::manual));
    model->stageEPGPatch({{a.id, {first, std::nullopt}}}, ProgramRefreshTrigger::manual);
    // Only 50 ms pass between the two patches, so the second arrives while the first is still
    // waiting and is merged into it.
    clock.advance(std::chrono::milliseconds(50));
    settle();
    // An id that belongs to no channel in the model, standing for one that left the list after its
    // patch was fetched.
    foundation::UUID gone;
    model->stageEPGPatch({{a.id, {second, std::nullopt}}, {gone, {first, std::nullopt}}}, ProgramRefreshTrigger::timer);
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(stored(a.id)->currentProgram->title, "second");
    // Both patches give one application with one changed channel. The later value for A wins,
    // while the label stays that of the first trigger, Manual, although the second patch came from
    // the timer.
    EXPECT_EQ(generalCount("[EPG] ✅ Applied 1 EPG updates to channels array [Manual]"), 1u);
    bool warned = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] ⚠️ 1 channels not found in channelIndexMap - EPG updates skipped") !=
            std::string::npos)
            warned = true;
    EXPECT_TRUE(warned);
    // The shown list and the selection carry the new programmes, in the same order.
    auto shown = model->selectedCategoryChannels.get();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].currentProgram->title, "second");
    EXPECT_EQ(model->selectedChannel.get()->currentProgram->title, "second");
    // The same pairs again change nothing.
    EXPECT_FALSE(model->applyEPGPatch({{a.id, {second, std::nullopt}}}, ProgramRefreshTrigger::timer));
    // Applying pairs that are already in place returns false and logs that nothing changed.
    EXPECT_TRUE(generalLogged("[EPG] 📊 No channel updates needed for Timer"));
}

TEST_F(SelectionTest, CategoryGuideLoadsPatchTheFirstChannels) {
    // Called directly, without selecting the category, so the programmes seen below come from this
    // load.
    run(model->loadEPGForCategory("News"));
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(stored(a.id)->currentProgram->title, "A now");
    EXPECT_EQ(stored(a.id)->nextProgram->title, "A next");
    EXPECT_TRUE(model->categoriesWithEPG.count("News"));
    EXPECT_TRUE(generalLogged("[EPG] Initial EPG batch loaded for category: News"));
    // Within the cooldown a second load is skipped.
    model->categoriesWithEPG.clear();
    run(model->loadEPGForCategory("News"));
    bool skipped = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] ⏱️ Skipping EPG load for News due to cooldown") != std::string::npos) skipped = true;
    EXPECT_TRUE(skipped);
}

TEST_F(SelectionTest, TheGuideRefreshFlagClearsWhenGuideStartUpHangs) {
    std::vector<dispatch::Continuation<void>> parked;
    // Replaces guide start-up with a task that stays suspended, so waits on it can end only by
    // their time limit.
    model->epgInitializationTask = dispatch::spawn(dispatch::mainExecutor(), parkIn(&parked));
    model->selectedCategory = model->categories.get()[1];
    auto refresh = dispatch::spawn(dispatch::mainExecutor(), model->handleEPGDataUpdated());
    // Two bounded waits in a row: the category reload's, then the notification refresh's. Only the
    // guide store answers from another thread, at once.
    ASSERT_TRUE(settleUntil([&] { return refresh.isDone(); }, std::chrono::seconds(60), std::chrono::milliseconds(3)));
    // The refresh must release the flag after its wait times out, otherwise later refreshes would
    // all be skipped.
    EXPECT_FALSE(model->isRefreshingEPG);
    // The guide store itself is open, so programmes still arrive although start-up never finished.
    EXPECT_EQ(stored(a.id)->currentProgram->title, "A now");
    // Resumes the parked task so that it ends before the vector it points to goes out of scope.
    for (auto& k : parked) k.resume();
    settle();
}

TEST_F(SelectionTest, TheTimerRefreshesExpiredSlotsEveryFiveMinutesUnlessLoading) {
    model->selectedCategory = model->categories.get()[1];
    // Simulates a load in progress, then lets 301 s pass so that one five-minute tick falls inside
    // it.
    model->isLoadingChannels = true;
    settle(std::chrono::milliseconds(301000));
    EXPECT_TRUE(generalLogged("[EPG] Skipping timed program refresh as data is loading."));
    EXPECT_FALSE(stored(a.id)->currentProgram);
    model->isLoadingChannels = false;
    // With the flag down, the next tick does the work. The two steps add up to 601 s, past the 600
    // s that A's first programme lasts after t0, so the wait asks only for some programme, not for
    // a title.
    clock.advance(std::chrono::seconds(300));
    ASSERT_TRUE(settleUntil([&] { return stored(a.id)->currentProgram.has_value(); }, std::chrono::seconds(3),
                            std::chrono::milliseconds(3)));
    // Both News rows have no programme yet, which counts as expired, hence 2.
    EXPECT_TRUE(generalLogged("[EPG] 📊 Refreshing 2 expired program slots"));
    EXPECT_TRUE(generalLogged("EPG updates to channels array [Timer]")) << (dumpLog(), "");
    EXPECT_FALSE(model->isRefreshingEPG);
}

TEST_F(SelectionTest, GuideSessionsAndScreenRequestsRefreshWithTheirOwnThrottle) {
    // No category is selected yet, so the session takes News from the title, and its refresh then
    // has rows to work on.
    model->beginGuideSession(std::string("News"));
    EXPECT_EQ(model->selectedCategory.get()->title, "News");
    ASSERT_TRUE(settleUntil([&] { return stored(a.id)->currentProgram.has_value(); }, std::chrono::seconds(3),
                            std::chrono::milliseconds(3)));
    // Ending the session keeps the time of its refresh, which is what suppresses the next one.
    model->endGuideSession();
    model->beginGuideSession(std::nullopt);  // within 2 s of the last session's refresh
    bool suppressed = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] ⏱️ Guide session refresh suppressed - recently refreshed") != std::string::npos)
            suppressed = true;
    EXPECT_TRUE(suppressed);
    // The first request for this trigger goes through; the second comes at the same clock time,
    // 0.0 s later, and falls under the 20 s throttle. The overlay trigger used by the session does
    // not count against it.
    model->requestProgramRefresh(ProgramRefreshTrigger::channelBrowser, 20);
    model->requestProgramRefresh(ProgramRefreshTrigger::channelBrowser, 20);
    bool skipped = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] ⏱️ Skipping Channel Browser refresh – last run was 0.0s ago (throttle=20.0s).") !=
            std::string::npos)
            skipped = true;
    EXPECT_TRUE(skipped);
    model->startOverlayEPGRefreshTimer();
    EXPECT_TRUE(generalLogged("[EPG] ⏱️ Starting overlay EPG refresh timer (interval: 90.0s)"));
    model->stopOverlayEPGRefreshTimer();
    // Stopping without a running timer is allowed and still logs, which gives the count of 2.
    model->stopOverlayEPGRefreshTimer();
    EXPECT_EQ(generalCount("[EPG] ⏹️ Overlay EPG refresh timer stopped"), 2u);
    // Outlasts the 600 ms pause before the overlay's first refresh, so that task is finished
    // before the fixture is torn down.
    settle(std::chrono::milliseconds(1000));
}

TEST_F(SelectionTest, ReturningAfterAMinuteAwayResyncsTheRowsOnScreen) {
    model->selectedCategory = model->categories.get()[1];
    model->noteEnteredBackground(true);
    // Going to the background has to drop the timer object itself, because starting it again does
    // nothing while one is stored.
    EXPECT_FALSE(model->programRefreshTimer);
    EXPECT_TRUE(generalLogged("[EPG] ⏸️ Program refresh timer paused (entered background)"));
    clock.advance(std::chrono::seconds(30));
    // Even when the refresh is skipped, the return must start the timer again.
    model->handleReturnToForeground();  // 30 s away, no rows with three guide ids: nothing to do
    EXPECT_TRUE(model->programRefreshTimer);
    bool skipped = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] EPG foreground refresh skipped – away 30s, rows look current") != std::string::npos)
            skipped = true;
    EXPECT_TRUE(skipped);
    model->noteEnteredBackground(false);
    // 61 s is just over the minute that forces a resync, whatever the rows look like.
    clock.advance(std::chrono::seconds(61));
    model->handleReturnToForeground();
    EXPECT_TRUE(generalLogged("[EPG] 🔄 Returned to foreground (away 61s) – resyncing visible EPG"));
    ASSERT_TRUE(settleUntil([&] { return generalLogged("[EPG] 🔁 Resync (away 61s) attempt 1/3"); },
                            std::chrono::seconds(5), std::chrono::milliseconds(3)));
    // Scope 2 is the two News channels; both were updated, so none remain stale and the first of
    // three attempts is enough.
    EXPECT_TRUE(generalLogged("[EPG] 🔁 Resync (away 61s) attempt 1/3 – scope=2 applied=2 stillStale=0/2"));
    EXPECT_EQ(stored(b.id)->currentProgram->title, "B now");
    // Right after, a second return is a duplicate.
    model->noteEnteredBackground(false);
    clock.advance(std::chrono::seconds(1));
    // Moves the start of the absence back 100 s, long enough to qualify for a resync, so the skip
    // can only come from the one that has just run.
    model->didEnterBackgroundAt = dispatch::clock().wallNow() - 100;
    model->handleReturnToForeground();
    bool duplicate = false;
    for (const auto& line : capture.texts())
        if (line.find("[EPG] Foreground resync already kicked off moments ago – skipping duplicate") !=
            std::string::npos)
            duplicate = true;
    EXPECT_TRUE(duplicate);
}

TEST_F(SelectionTest, AGapBetweenWatchdogTicksCountsAsAWake) {
    model->startWakeWatchdog();
    settle(std::chrono::milliseconds(61000));  // two ordinary ticks
    EXPECT_FALSE(generalLogged("Wake detected"));
    model->noteEnteredBackground(true);
    // Moves the last tick back by 125 s to imitate a suspended process; the log has to report the
    // same 125 s.
    model->lastWakeWatchdogTick = dispatch::clock().wallNow() - 125;  // the process slept
    center.post(applicationDidBecomeActiveNotification);
    settle();
    EXPECT_TRUE(generalLogged("[EPG] ⏰ Wake detected via didBecomeActive – process was suspended for 125s"));
    // A detected wake counts as a return to the foreground: the timer runs again, the background
    // time is cleared and the resync time is set.
    EXPECT_TRUE(model->programRefreshTimer);
    EXPECT_FALSE(model->didEnterBackgroundAt);
    EXPECT_TRUE(model->lastForegroundResyncAt);
    settle(std::chrono::milliseconds(1000));
    // Once the test lets go of its pointer, the watchdog, timers and finished tasks must not keep
    // the model alive.
    std::weak_ptr<LiveTVViewModel> weak = model;
    model.reset();
    settleUntil([&] { return weak.expired(); }, std::chrono::seconds(60), std::chrono::milliseconds(3));
    EXPECT_TRUE(weak.expired());
}

TEST_F(SelectionTest, RowsComingOnScreenLoadInOneBatchWithACooldown) {
    model->channelDidBecomeVisible(a);
    model->channelDidBecomeVisible(b);
    model->channelDidBecomeVisible(plain);  // no guide id, no guide session: ignored
    // Checked before time moves on, while the rows are still queued; A and B are in and the
    // channel without a guide id is not.
    EXPECT_EQ(model->pendingVisibleChannelIds.size(), 2u);
    ASSERT_TRUE(settleUntil([&] { return stored(a.id)->currentProgram && stored(b.id)->currentProgram; },
                            std::chrono::seconds(3), std::chrono::milliseconds(3)));
    // Two rows reported separately lead to a single load of 2 channels.
    EXPECT_EQ(generalCount("[EPG] 🔍 Loading EPG for 2 visible channels"), 1u);
    // Ids left here after the load would mark those rows as still being fetched.
    EXPECT_TRUE(model->inFlightVisibleEPGChannelIds.empty());
    // Within 12 s the same row is not queued again.
    Channel stale = *stored(a.id);
    // Without a next programme the row looks incomplete, so the cooldown is the only reason left
    // for not queuing it.
    stale.nextProgram = std::nullopt;
    model->channelDidBecomeVisible(stale);
    EXPECT_TRUE(model->pendingVisibleChannelIds.empty());
    // Opening a session clears its bookkeeping, so the id found below was recorded by the call
    // that follows.
    model->beginGuideSession(std::nullopt);
    model->channelDidBecomeVisible(plain);
    EXPECT_TRUE(model->channelsWithoutEPGIdDuringGuide.count(plain.id));
    settle(std::chrono::milliseconds(500));
}

TEST_F(SelectionTest, ValidationRefreshesWhenTooManyRowsShowNothing) {
    model->selectedCategory = model->categories.get()[1];
    model->validateEPGData();
    // Neither News row has a programme at first, which gives 2 out of 2.
    EXPECT_TRUE(
        generalLogged("[EPG] 🧐 EPG Validation: Found 2/2 channels missing program data. Triggering refresh."));
    ASSERT_TRUE(settleUntil([&] { return stored(a.id)->currentProgram.has_value(); }, std::chrono::seconds(3),
                            std::chrono::milliseconds(3)));
    // Lets the remaining updates reach the rows, since the wait above looked at A only and the
    // second validation judges both.
    settle(std::chrono::milliseconds(200));
    model->validateEPGData();
    EXPECT_TRUE(generalLogged("[EPG] ✅ EPG Validation: Data looks healthy."));
}

}  // namespace
}  // namespace orvane
