/*
 * Exercises the controller from both sides: a fake engine attaches and publishes into it, while
 * the test plays the overlay by calling seekTimeshift, togglePiP and the hooks. Time comes from a
 * virtual clock whose wall and monotonic readings can be moved apart, so window ages are exact and
 * clock changes can be staged. The cases cover the stored display modes, clamping, notification
 * counts, the reset on detach, stale tokens and teardown on the main thread.
 */
#include "app/views/livetv/live_tv_player_controller.h"

#include <gtest/gtest.h>

#include "app/services/playback/playback_test_support.h"
#include "app/services/playback/player_display_modes.h"
#include "app/views/livetv/fake_live_engine.h"
#include "platform/dispatch/test_clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Controller = LGPLLiveTVPlayerController;

class LiveTVPlayerControllerTest : public testing::ProfileFixture {
protected:
    // Built from the test clock's wall time, the same time updateTimeshift subtracts from, so a
    // start of secondsAgo(100) is given an age of 100 s.
    foundation::Date secondsAgo(double s) const {
        return foundation::Date::fromTimeIntervalSinceReferenceDate(clock.wallSecondsSinceReferenceDate() - s);
    }
    // Counts change notifications from this call on. The subscription is kept in sub_, so a second
    // call replaces the first, while counted_ carries on from its old value.
    void count(const std::shared_ptr<Controller>& c) {
        sub_ = c->objectWillChange.sink([this](auto) { ++counted_; });
    }

    dispatch::TestClock clock;
    int counted_ = 0;
    combine::AnyCancellable sub_;
};

TEST_F(LiveTVPlayerControllerTest, StartsFromTheStoredLiveModesOnlyOnExactRawValues) {
    struct Case {
        std::optional<std::string> zoom, aspect;
        Controller::VideoZoomMode wantZoom;
        Controller::VideoAspectRatioMode wantAspect;
    };
    // The third row differs from the second in letter case alone and must fall back to the
    // defaults; the fourth holds names that are in neither table.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Controller::VideoZoomMode::normal, Controller::VideoAspectRatioMode::auto_},
        {"stretch", "fourThree", Controller::VideoZoomMode::stretch, Controller::VideoAspectRatioMode::fourThree},
        {"Stretch", "FourThree", Controller::VideoZoomMode::normal, Controller::VideoAspectRatioMode::auto_},
        {"fill", "nineteenHalfNine", Controller::VideoZoomMode::normal, Controller::VideoAspectRatioMode::auto_},
    };
    for (const auto& c : cases) {
        // Without the reset, modes stored by one row would leak into the next, and a row with no
        // stored value would no longer test absence.
        foundation::UserDefaults::resetForTesting();
        if (c.zoom) setPlayerDisplayZoomMode(*c.zoom, PlayerDisplayKind::live);
        if (c.aspect) setPlayerDisplayAspectMode(*c.aspect, PlayerDisplayKind::live);
        auto controller = Controller::make();
        EXPECT_EQ(controller->zoomMode.get(), c.wantZoom) << c.zoom.value_or("-");
        EXPECT_EQ(controller->aspectRatioMode.get(), c.wantAspect) << c.aspect.value_or("-");
        // For "fill" the controller shows normal, yet the stored string must still read "fill".
        EXPECT_EQ(playerDisplayZoomMode(PlayerDisplayKind::live), c.zoom) << "construction never writes";
    }
    auto fresh = Controller::make();
    EXPECT_EQ(fresh->timeshiftRetention.get(), 1800);
    EXPECT_EQ(fresh->timeshiftElapsedSeconds(), 0);
    EXPECT_TRUE(fresh->engineAudioTracks.get().empty());
    EXPECT_FALSE(fresh->engineRetry.get() || fresh->engineFailure.get() || fresh->timeshiftStartedAt.get());
    EXPECT_FALSE(fresh->timeshiftSeekHandler || fresh->enginePiPToggle || fresh->engineSelectAudioTrack);
}

TEST_F(LiveTVPlayerControllerTest, SeekClampsIntoTheWindow) {
    struct Case {
        double age, retention, request, want;
    };
    // Ages of 100 s give a range of 1 to 97, since nothing has outlived the 1800 s retention. At
    // 2000 s the oldest 200 s are gone, so the range is 201 to 1997. At 2 s the three-second
    // margin exceeds the window and both ends collapse to 0. NAN goes to the upper end, while the
    // infinities clamp to the end on their own side.
    const Case cases[] = {
        {100, 1800, -20, 1},       {100, 1800, 500, 97},      {100, 1800, 50, 50}, {2000, 1800, 0, 201},
        {2000, 1800, 5000, 1997},  {2, 1800, 1, 0},           {2, 1800, -5, 0},    {100, 1800, NAN, 97},
        {100, 1800, INFINITY, 97}, {100, 1800, -INFINITY, 1},
    };
    // A new controller and engine for each row keep the seek record down to the one request under
    // test.
    for (const auto& c : cases) {
        auto controller = Controller::make();
        auto engine = testing::FakeLiveEngine::make();
        engine->attach(controller);
        engine->publishTimeshift(secondsAgo(c.age), c.retention);
        controller->seekTimeshift(c.request);
        EXPECT_EQ(controller->timeshiftPosition.get(), c.want) << c.age << " " << c.request;
        ASSERT_EQ(engine->seeks.size(), 1u);
        EXPECT_EQ(engine->seeks[0], c.want);
    }
}

// The engine is attached but has reported no timeshift, so the request must stop at the
// isTimeshiftActive check, before either the position or the hook is touched.
TEST_F(LiveTVPlayerControllerTest, SeekWhileInactiveChangesNothing) {
    auto controller = Controller::make();
    auto engine = testing::FakeLiveEngine::make();
    engine->attach(controller);
    controller->seekTimeshift(30);
    EXPECT_EQ(controller->timeshiftPosition.get(), 0);
    EXPECT_TRUE(engine->seeks.empty());
}

TEST_F(LiveTVPlayerControllerTest, TheLiveEdgeFollowsMonotonicTimeNotTheWallClock) {
    auto controller = Controller::make();
    controller->updateTimeshift(true, secondsAgo(100), 1800);
    // The start was 100 s old when reported, and ten more seconds on the clock make 110.
    clock.advance(10s);
    EXPECT_DOUBLE_EQ(controller->timeshiftElapsedSeconds(), 110);
    // The device's clock is set back an hour, then forward a day: the window stays as it is.
    clock.setWallSecondsSinceReferenceDate(clock.wallSecondsSinceReferenceDate() - 3600);
    EXPECT_DOUBLE_EQ(controller->timeshiftElapsedSeconds(), 110);
    clock.setWallSecondsSinceReferenceDate(clock.wallSecondsSinceReferenceDate() + 86400);
    EXPECT_DOUBLE_EQ(controller->timeshiftElapsedSeconds(), 110);
    // An oversized request lands on the upper bound, 110 - 3 = 107, which shows that seeking uses
    // the same monotonic measure as the elapsed time.
    controller->seekTimeshift(1e9);
    EXPECT_DOUBLE_EQ(controller->timeshiftPosition.get(), 107);
}

TEST_F(LiveTVPlayerControllerTest, RepeatedTimeshiftReportsNotifyNobodyAndInactiveKeepsTheRetention) {
    auto controller = Controller::make();
    count(controller);
    const auto start = secondsAgo(60);
    controller->updateTimeshift(true, start, 7200);
    const int afterFirst = counted_;
    // One notification each for the active flag, the start and the retention, which moves from
    // 1800 to 7200. The position is not written by an active report.
    EXPECT_EQ(afterFirst, 3);
    controller->updateTimeshift(true, start, 7200);
    EXPECT_EQ(counted_, afterFirst);
    controller->seekTimeshift(20);
    // The seek to 20 beforehand gives this report a position to reset; its retention of 0 must be
    // ignored.
    controller->updateTimeshift(false, std::nullopt, 0);
    EXPECT_FALSE(controller->isTimeshiftActive.get());
    EXPECT_FALSE(controller->timeshiftStartedAt.get());
    EXPECT_EQ(controller->timeshiftPosition.get(), 0);
    EXPECT_EQ(controller->timeshiftRetention.get(), 7200);
    EXPECT_EQ(controller->timeshiftElapsedSeconds(), 0);
}

TEST_F(LiveTVPlayerControllerTest, DetachRestoresTheInitialStateAndHooksReachTheEngine) {
    auto controller = Controller::make();
    // Set directly and not by an engine, so that the check after detach can tell display choices
    // from engine state.
    controller->zoomMode = Controller::VideoZoomMode::zoom;
    auto engine = testing::FakeLiveEngine::make();
    engine->attach(controller);
    engine->publishTracks({{"1", "English", true}, {"2", "French", false}}, {{"s1", "English CC", false}});
    engine->publishTimeshift(secondsAgo(300), 3600);
    engine->publishFailure({"Stream unavailable", "Gone", {}, true, 3, 3});
    engine->publishSystemPiP(true);

    // These hooks are called without a check, as an empty std::function would throw; attaching the
    // fake must therefore have installed them.
    controller->engineSelectAudioTrack("2");
    controller->engineSelectSubtitleTrack(std::nullopt);
    controller->togglePiP();
    EXPECT_TRUE(controller->enginePiPIsActive());
    EXPECT_EQ(engine->selectedAudio, std::vector<std::string>{"2"});
    EXPECT_EQ(engine->selectedSubtitles.size(), 1u);
    EXPECT_EQ(engine->pipToggles, 1);
    // With a hook installed, togglePiP returns before its error line, so nothing may be logged
    // yet.
    EXPECT_TRUE(capture.lines("com.Orvane.iptv", "Streaming").empty());

    ASSERT_TRUE(engine->detach());
    EXPECT_FALSE(controller->usesEngineTrackControls.get());
    EXPECT_TRUE(controller->engineAudioTracks.get().empty());
    EXPECT_TRUE(controller->engineSubtitleTracks.get().empty());
    EXPECT_FALSE(controller->engineFailure.get() || controller->engineRetry.get());
    EXPECT_FALSE(controller->isSystemPiPActive.get() || controller->isTimeshiftActive.get());
    EXPECT_FALSE(controller->timeshiftStartedAt.get());
    EXPECT_FALSE(controller->engineSelectAudioTrack || controller->engineSelectSubtitleTrack ||
                 controller->engineRetryTuneIn || controller->engineDismissFailure ||
                 controller->timeshiftSeekHandler || controller->enginePiPToggle || controller->enginePiPIsActive ||
                 controller->enginePiPIsSupported);
    EXPECT_EQ(controller->timeshiftRetention.get(), 3600) << "an inactive report keeps the retention";
    EXPECT_EQ(controller->zoomMode.get(), Controller::VideoZoomMode::zoom) << "display modes survive engines";

    // The same call now finds no hook and takes the logging path. Finding exactly one line also
    // confirms that the earlier toggle logged nothing.
    controller->togglePiP();
    const auto lines = capture.lines("com.Orvane.iptv", "Streaming");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "⚠️ ⚠️ togglePiP: no engine PiP hook installed");
    EXPECT_EQ(lines[0].level, oslog::Level::error);
}

TEST_F(LiveTVPlayerControllerTest, AnOldEnginesLateDetachOrPublishCannotTouchTheNewEngine) {
    auto controller = Controller::make();
    auto oldEngine = testing::FakeLiveEngine::make("old");
    oldEngine->attach(controller);
    auto newEngine = testing::FakeLiveEngine::make("new");
    newEngine->attach(controller);
    newEngine->publishTimeshift(secondsAgo(120), 1800);

    // Attaching the new engine made the old token stale, so both calls must report false and leave
    // the new engine's window and the empty failure as they were.
    EXPECT_FALSE(oldEngine->detach());
    EXPECT_FALSE(oldEngine->publishFailure({"Old", "", {}, false, 1, 1}));
    EXPECT_TRUE(controller->isTimeshiftActive.get());
    EXPECT_FALSE(controller->engineFailure.get());
    ASSERT_TRUE(controller->timeshiftSeekHandler);
    // The window is 120 s old, which allows 1 to 117, so 50 reaches the new engine unchanged.
    controller->seekTimeshift(50);
    EXPECT_TRUE(oldEngine->seeks.empty());
    EXPECT_EQ(newEngine->seeks, std::vector<double>{50});
    // The first attach logs nothing because no engine was current; the second logs the
    // replacement.
    EXPECT_EQ(capture.lines("com.Orvane", "LiveTVPlayerController").size(), 3u) << "attach, and the two drops";

    // A hook whose engine is gone does nothing.
    newEngine.reset();
    // The hooks remain set after the engine is destroyed: calling an empty enginePiPIsActive would
    // throw. Each hook therefore has to notice by itself that its engine has gone.
    controller->seekTimeshift(60);
    controller->togglePiP();
    EXPECT_FALSE(controller->enginePiPIsActive());
}

// The controller keeps retry and failure in separate fields and does not link them, so the retry
// is cleared on the publishing side, here by the fake's publishFailure.
TEST_F(LiveTVPlayerControllerTest, RetryAndFailureAreExclusive) {
    auto controller = Controller::make();
    auto engine = testing::FakeLiveEngine::make();
    engine->attach(controller);
    engine->publishRetry(2, 5, "timeout");
    EXPECT_EQ(controller->engineRetry.get(), (Controller::EngineRetry{2, 5, "timeout"}));
    engine->publishFailure({"Failed", "No signal", {"Try later"}, true, 5, 5});
    EXPECT_FALSE(controller->engineRetry.get());
    ASSERT_TRUE(controller->engineFailure.get());
    controller->engineRetryTuneIn();
    controller->engineDismissFailure();
    EXPECT_EQ(engine->retries, 1);
    EXPECT_EQ(engine->dismissals, 1);
}

TEST_F(LiveTVPlayerControllerTest, TheLastReleaseOffTheMainThreadTearsDownOnIt) {
    auto controller = Controller::make();
    std::weak_ptr<Controller> weak = controller;
    // Moving the pointer into the thread makes that thread the last owner, and the join ensures
    // the release has happened before the queue is read. The one pending entry is the delete
    // queued by make's deleter.
    std::thread([c = std::move(controller)]() mutable { c.reset(); }).join();
    EXPECT_EQ(dispatch::mainExecutor().pendingCount(), 1u);
    clock.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orvane
