/*
 * Exercises a PiPController from both ends: the tests feed engine events in below the player and
 * press the window's buttons above it, then compare the engine's command transcript, the window
 * events and the controller's own state. The shared fixture owns the clock, the engine and the
 * player, while a test makes its controller itself, because platform support has to be decided
 * beforehand. Queued work and timers run when the test calls settle() or advance(), so a check
 * placed before such a call sees the state before that work has run. Value-parameterised suites
 * cover the reasons for a stop and the targets of a skip.
 */
#include "binding/pip/pip_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "binding/fake_native_player.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using S = PlayerState;
using namespace std::chrono_literals;

// A controller over a player on the scriptable engine, with the platform's picture in picture
// declared supported and every window event written down.
class PiPControllerTest : public ::testing::Test {
public:
    PiPControllerTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_shared<Player>(instance)) {
        // The support flag is static and outlives the fixture, so the destructor puts it back to
        // false for whatever test runs next.
        av::AVPictureInPictureController::setSupportedForTesting(true);
    }
    ~PiPControllerTest() override { av::AVPictureInPictureController::setSupportedForTesting(false); }

    void makeController() {
        // Passing an activation function keeps the shared audio session out of the test and lets
        // it count how often the controller activates.
        controller = PiPController::make(player, [this] { ++activations; });
        collect();
    }
    void collect() {
        // The subscription is taken here, outside the coroutine, so it exists before the coroutine
        // first gets to run.
        auto stream = std::make_shared<dispatch::AsyncStream<PiPEvent>>(controller->events());
        dispatch::spawn(dispatch::mainExecutor(), [this, stream]() -> dispatch::Task<void> {
            while (auto e = co_await stream->next()) seen.push_back(toString(*e));
            // Reached when next() yields nothing, which is how the stream reports the controller's
            // teardown.
            streamEnded = true;
        });
    }
    // Picks the engine's newest player, so once a further native player has been made this refers
    // to that one. Needs at least one to exist.
    FakeNativePlayer& native() { return *engine->player(engine->playerCount() - 1); }
    void settle() { clock.runUntilIdle(); }
    void advance(std::chrono::milliseconds d) { clock.advance(d); }

    // Loaded and playing, pausable and seekable, `lengthMs` long (0: a live stream), at `timeMs`.
    void startPlaying(std::int64_t lengthMs = 20000, std::int64_t timeMs = 10000) {
        player->play(Media("http://127.0.0.1:1/live.ts"));
        settle();
        native().emitState(S::opening);
        native().emitState(S::playing);
        native().emit(PlayerEvent::number(K::pausableChanged, 1));
        native().emit(PlayerEvent::number(K::seekableChanged, 1));
        // A live stream gets no length event at all, which leaves the length unknown instead of
        // reporting zero.
        if (lengthMs > 0) native().emit(PlayerEvent::duration(K::lengthChanged, std::chrono::milliseconds(lengthMs)));
        // The engine's stored time and the time event carry the same value, so a reader of either
        // one sees the same position.
        native().setTimeMs(timeMs);
        native().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(timeMs)));
        settle();
        // Drops the commands and events of the start-up, so that later counts and comparisons
        // cover just what the test itself causes.
        engine->clearTranscript();
        seen.clear();
    }
    // Counts this player's transcript lines that start with the command. The closing "@" makes the
    // match exact: "seek 2000@" does not match a line holding "seek 20000@", and the leading
    // number leaves out other players' commands.
    std::size_t count(const std::string& command) {
        auto t = engine->transcript();
        return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [&](const std::string& l) {
            return l.rfind(std::to_string(native().number()) + ":" + command + "@", 0) == 0;
        }));
    }

    // Declared first, so it is constructed before the engine, player and controller and destroyed
    // after them.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::shared_ptr<Player> player;
    std::shared_ptr<PiPController> controller;
    std::vector<std::string> seen;
    bool streamEnded = false;
    int activations = 0;
};

TEST_F(PiPControllerTest, WithoutSupportNothingStartsAndWithoutMediaTheWindowStaysShut) {
    // Must come before makeController(): the controller made without support has no platform
    // controller, and start() then does nothing, not even reporting a failure.
    av::AVPictureInPictureController::setSupportedForTesting(false);
    makeController();
    EXPECT_FALSE(controller->pipController());
    EXPECT_FALSE(controller->isPossible.get());
    startPlaying();
    controller->start();
    settle();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(controller->isActive.get());

    av::AVPictureInPictureController::setSupportedForTesting(true);
    auto fresh = std::make_shared<Player>(instance);
    auto withSupport = PiPController::make(fresh);
    EXPECT_TRUE(withSupport->isPossible.get());
    // isPossible is true here although the player has no medium, so the refusal to open comes from
    // start() and not from that flag.
    withSupport->start();  // nothing loaded
    settle();
    EXPECT_EQ(withSupport->pipController()->state(), av::AVPictureInPictureController::State::inactive);
}

// A stop requested by the app leaves no pending reason behind, hence "unknown" in both stop
// events. The third toggle opens the window again to show that the activation count stays at 1.
TEST_F(PiPControllerTest, ToggleStartsAndStopsAndAStopAskedForIsReportedUnknown) {
    makeController();
    startPlaying();
    EXPECT_TRUE(controller->isPossible.get());
    controller->toggle();
    settle();
    EXPECT_TRUE(controller->isActive.get());
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(controller->pipPlaybackActive());
    controller->toggle();
    settle();
    EXPECT_FALSE(controller->isActive.get());
    EXPECT_EQ(seen, (std::vector<std::string>{"willStart", "didStart", "willStop(unknown)", "didStop(unknown)"}));
    EXPECT_FALSE(controller->pendingStopReason());
    controller->toggle();
    settle();
    EXPECT_EQ(activations, 1) << "activated once, not at every start";
}

// One way for the window to close, with the text expected in brackets in both stop events.
struct StopCase {
    const char* name;
    std::function<void(PiPControllerTest&)> before;  // with the window up
    std::function<void(av::AVPictureInPictureController&)> close;
    std::string reason;
};

class PiPStopReasonTest : public PiPControllerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PiPStopReasonTest, ReportsWhyTheWindowClosed) {
    makeController();
    startPlaying();
    controller->start();
    settle();
    // Forgets willStart and didStart, leaving the two stop events for the comparison.
    seen.clear();
    GetParam().before(*this);
    GetParam().close(*controller->pipController());
    settle();
    const auto& r = GetParam().reason;
    EXPECT_EQ(seen, (std::vector<std::string>{"willStop(" + r + ")", "didStop(" + r + ")"}));
    EXPECT_FALSE(controller->isActive.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiPStopReasonTest,
    ::testing::Values(StopCase{"closedWhilePlaying", [](PiPControllerTest&) {},
                               [](av::AVPictureInPictureController& c) { c.userClosesWindow(); }, "userClosed"},
                      StopCase{"closedAfterTheEnd",
                               [](PiPControllerTest& t) {
                                   // The gesture is the same as in the first case; what changes
                                   // the reason to mediaEnded is that the player has already
                                   // reached its end, so the event has to be settled before the
                                   // window closes.
                                   t.native().emit(PlayerEvent::of(K::endReached));
                                   t.settle();
                               },
                               [](av::AVPictureInPictureController& c) { c.userClosesWindow(); }, "mediaEnded"},
                      StopCase{"backToTheApp", [](PiPControllerTest&) {},
                               [](av::AVPictureInPictureController& c) { c.userRestoresApp(); }, "restoreRequested"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PiPControllerTest, AFailedStartIsReportedAndTheNextStartForgetsIt) {
    makeController();
    startPlaying();
    bool restoreAsked = false;
    controller->onRestoreUserInterface = [&](std::function<void(bool)> done) {
        restoreAsked = true;
        // Answers that the interface was not restored; the stop below still completes and keeps
        // restoreRequested as its reason.
        done(false);
    };
    // Support goes away after the controller was made, so a platform controller exists and the
    // start reaches it and fails. Turning it off earlier would give the silent case of the first
    // test.
    av::AVPictureInPictureController::setSupportedForTesting(false);
    controller->start();
    settle();
    EXPECT_EQ(seen, std::vector<std::string>{"failedToStart(" +
                                             std::to_string(av::AVKitErrorPictureInPictureStartFailed) + ")"});
    EXPECT_FALSE(controller->isActive.get());
    // The failure stays pending after the event has been sent, and the next start clears it so
    // that it cannot become the reason for a later stop.
    EXPECT_EQ(controller->pendingStopReason(), PiPStopReason::failure);

    av::AVPictureInPictureController::setSupportedForTesting(true);
    seen.clear();
    controller->start();
    settle();
    EXPECT_FALSE(controller->pendingStopReason());
    controller->pipController()->userRestoresApp();
    settle();
    EXPECT_TRUE(restoreAsked);
    EXPECT_EQ(seen, (std::vector<std::string>{"willStart", "didStart", "willStop(restoreRequested)",
                                              "didStop(restoreRequested)"}));
}

TEST_F(PiPControllerTest, TheTimeRangeCoversTheMediumAndTheTimebasesTime) {
    makeController();
    EXPECT_EQ(controller->playbackTimeRange(av::kCMTimeZero), av::kCMTimeRangeInvalid) << "no medium";
    // With no known length the range runs from zero to positive infinity.
    startPlaying(0, 5000);
    EXPECT_EQ(controller->playbackTimeRange(av::CMTimeMake(5, 1)),
              av::CMTimeRangeMake(av::kCMTimeZero, av::kCMTimePositiveInfinity));
    native().emit(PlayerEvent::duration(K::lengthChanged, 60s));
    settle();
    EXPECT_EQ(controller->playbackTimeRange(av::CMTimeMake(30, 1)),
              av::CMTimeRangeMake(av::kCMTimeZero, av::CMTimeMake(60000, 1000)));
    // The timebase may run past the reported length. At 61 s in a 60 s medium the end moves to
    // 61.001 s, one millisecond beyond the current time, so that time still lies inside the range.
    auto widened = controller->playbackTimeRange(av::CMTimeMake(61, 1));
    EXPECT_DOUBLE_EQ(av::CMTimeGetSeconds(widened.start), 0.0);
    EXPECT_DOUBLE_EQ(av::CMTimeGetSeconds(av::CMTimeRangeGetEnd(widened)), 61.001);
}

TEST_F(PiPControllerTest, APauseFromTheWindowWaitsForPlaybackAndPlayCancelsIt) {
    makeController();
    startPlaying();
    native().emitState(S::buffering);
    settle();
    controller->handleSetPlaying(false);
    EXPECT_FALSE(player->isPlaybackRequestedActive()) << "the intent turns at once";
    EXPECT_EQ(controller->deferredPause(), DeferredPauseState::Kind::scheduled);
    // Longer than the 250 ms debounce, so it is the buffering state that holds the pause back
    // here, not the timer.
    advance(300ms);
    EXPECT_EQ(count("pause"), 0u) << "not while buffering";
    native().emitState(S::playing);
    settle();
    // Allows a full debounce after playback has returned, by which time the held pause must have
    // gone out once.
    advance(250ms);
    EXPECT_EQ(count("pause"), 1u);
    EXPECT_EQ(controller->deferredPause(), DeferredPauseState::Kind::issued);

    // Play after an issued pause resumes without asking whether it should.
    native().emitState(S::paused);
    settle();
    controller->handleSetPlaying(true);
    settle();
    EXPECT_EQ(count("resume"), 1u);
    EXPECT_EQ(controller->deferredPause(), DeferredPauseState::Kind::idle);

    native().emitState(S::playing);
    settle();
    // The transcript accumulates, so the pause and resume from above must go before counting
    // afresh.
    engine->clearTranscript();
    controller->handleSetPlaying(false);
    advance(100ms);
    controller->handleSetPlaying(true);
    advance(1s);
    EXPECT_EQ(count("pause"), 0u) << "play pressed in time: no pause";
    EXPECT_TRUE(player->isPlaybackRequestedActive());
}

// The first pause would be due at 250 ms and the second, pressed at 100 ms, at 350 ms. The check
// at 300 ms finds none, the one at 400 ms finds one, and the extra second shows that the replaced
// pause does not turn up late.
TEST_F(PiPControllerTest, OnlyTheLastOfTwoQuickPausesIsIssued) {
    makeController();
    startPlaying();
    controller->handleSetPlaying(false);
    advance(100ms);
    controller->handleSetPlaying(false);
    advance(200ms);  // the first one's time has come and gone
    EXPECT_EQ(count("pause"), 0u);
    advance(100ms);
    EXPECT_EQ(count("pause"), 1u);
    advance(1s);
    EXPECT_EQ(count("pause"), 1u);
}

TEST_F(PiPControllerTest, APendingPauseHidesAPlayerThatStillPlays) {
    makeController();
    startPlaying();
    native().emitState(S::buffering);
    settle();
    controller->handleSetPlaying(false);
    // Compares against a held false; an empty optional would fail here. The check after the pause
    // is the opposite one, that the optional holds nothing.
    ASSERT_EQ(controller->pendingPiPPlaybackState(), false);
    native().emitState(S::playing);
    settle();
    EXPECT_FALSE(controller->pipPlaybackActive()) << "the window keeps showing the pause it asked for";
    advance(250ms);
    // The engine's own report of the pause settles the pending state; the playing report before it
    // did not.
    native().emitState(S::paused);
    settle();
    EXPECT_FALSE(controller->pendingPiPPlaybackState());
    EXPECT_FALSE(controller->pipPlaybackActive());
}

// A skip from atMs by interval in a medium of lengthMs, and the seek it should produce.
struct SkipCase {
    const char* name;
    std::int64_t lengthMs;  // 0: unknown
    std::int64_t atMs;
    av::CMTime interval;
    std::optional<std::int64_t> targetMs;  // none: no seek
};

class PiPSkipTest : public PiPControllerTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(PiPSkipTest, SeeksWithinTheMediumAndAlwaysCompletes) {
    const auto& c = GetParam();
    makeController();
    startPlaying(c.lengthMs, c.atMs);
    bool completed = false;
    controller->pipController()->userSkips(c.interval, [&] { completed = true; });
    settle();
    EXPECT_TRUE(completed);
    if (c.targetMs) {
        EXPECT_EQ(count("seek " + std::to_string(*c.targetMs)), 1u);
        // The timebase already stands at the target although the engine has not reported a new
        // time.
        EXPECT_EQ(controller->controlTimebase()->time(), av::CMTimeMake(*c.targetMs, 1000));
    } else {
        // Looks at the whole transcript, so a command of another kind would fail the case too.
        EXPECT_EQ(engine->transcript(), std::vector<std::string>{});
    }
}

// Targets are clamped to the medium: 10 s + 30 s gives 40 s, cut to 20 s, and 10 s - 15 s gives -5
// s, raised to 0. Without a length there is no upper bound and 40 s stands. An infinite interval
// yields no target, yet its completion must still run.
INSTANTIATE_TEST_SUITE_P(Cases, PiPSkipTest,
                         ::testing::Values(SkipCase{"forwardPastTheEnd", 20000, 10000, av::CMTimeMake(30, 1), 20000},
                                           SkipCase{"backPastTheStart", 20000, 10000, av::CMTimeMake(-15, 1), 0},
                                           SkipCase{"unknownLength", 0, 10000, av::CMTimeMake(30, 1), 40000},
                                           SkipCase{"notANumber", 20000, 10000, av::kCMTimePositiveInfinity,
                                                    std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PiPControllerTest, TheTimebaseIsRetimedOnlyOnRealDriftAndNotRightAfterASkip) {
    makeController();
    startPlaying(60000, 10000);
    auto& tb = *controller->controlTimebase();
    EXPECT_EQ(tb.time(), av::CMTimeMake(10000, 1000));
    EXPECT_EQ(tb.rate(), 1.0);
    // Plays the engine reporting a position, which is what prompts the controller to compare the
    // timebase with the player.
    auto report = [&](std::int64_t ms) {
        native().setTimeMs(ms);
        native().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(ms)));
        settle();
    };
    tb.setTime(av::CMTimeMake(11500, 1000));  // 1.5 s apart: left alone
    report(10000);
    EXPECT_EQ(tb.time(), av::CMTimeMake(11500, 1000));
    tb.setTime(av::CMTimeMake(13000, 1000));  // 3 s apart: retimed to the player
    report(10000);
    EXPECT_EQ(tb.time(), av::CMTimeMake(10000, 1000));

    // From 10 s this lands on 30 s. The stale report of 10 s that follows is 20 s off, far more
    // than the drift corrected above, and is still ignored because the skip is recent. Once 1.1 s
    // have passed the same report retimes the timebase.
    controller->pipController()->userSkips(av::CMTimeMake(20, 1), [] {});  // to 30 s
    settle();
    report(10000);  // the player has not caught up yet, within 1 s of the skip
    EXPECT_EQ(tb.time(), av::CMTimeMake(30000, 1000));
    advance(1100ms);
    report(10000);
    EXPECT_EQ(av::CMTimeGetSeconds(tb.time()), 10.0);
}

TEST_F(PiPControllerTest, ReleasedOffTheMainThreadItTearsDownThereAndEndsEveryStream) {
    makeController();
    startPlaying();
    // Held separately so that it can be inspected after the controller is gone.
    auto registration = controller->callbackRegistration();
    ASSERT_TRUE(registration->current);
    EXPECT_TRUE(native().directVideoCallbacks()) << "the pictures go to the controller's renderer";
    // The content source refers to its delegate weakly; locking it here keeps the proxy alive
    // beyond its controller for the checks at the end.
    auto proxy = std::static_pointer_cast<av::AVPictureInPictureSampleBufferPlaybackDelegate>(
        controller->pipController()->contentSource().playbackDelegate.lock());
    auto platform = controller->pipController();
    // Moving the pointer into the thread empties the fixture's copy, so the reset there gives up
    // the test's ownership off the main thread. The join makes the check that follows run after
    // the release but before settle() lets the main executor work.
    std::thread([c = std::move(controller)]() mutable { c.reset(); }).join();
    EXPECT_FALSE(streamEnded) << "torn down on the main executor, not on the releasing thread";
    settle();
    EXPECT_TRUE(streamEnded);
    EXPECT_FALSE(registration->current);
    EXPECT_FALSE(native().directVideoCallbacks());

    // The proxy without its owner: paused, no range, a skip completes at once.
    bool completed = false;
    EXPECT_TRUE(proxy->isPlaybackPaused(*platform));
    EXPECT_EQ(proxy->timeRangeForPlayback(*platform), av::kCMTimeRangeInvalid);
    // No settle() follows, so the completion has to run inside the call itself.
    proxy->skipByInterval(*platform, av::CMTimeMake(10, 1), [&] { completed = true; });
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace tesmora
