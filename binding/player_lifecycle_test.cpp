/*
 * Checks how player events, native handles and the player itself behave when a native player is
 * swapped, stopped or torn down. The bridge and the handle record are tested alone first, then a
 * Player runs on a fake engine whose native players write each call to a transcript and emit
 * events on demand. Work for the main executor waits until a test runs the clock, so a test acts,
 * settles and then compares transcript, state and streams. Streams are read at the end, after
 * something has closed them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "binding/event_bridge.h"
#include "binding/fake_native_player.h"
#include "binding/native_player_handle_lifetime.h"
#include "binding/player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using S = PlayerState;

// Collects the text of each item until the stream ends, then hands the list back through wait(). A
// test must therefore end the stream first: by invalidating the bridge, finishing the stream,
// shutting the player down or destroying it.
template <class T, class F>
std::vector<std::string> drain(dispatch::AsyncStream<T>& stream, F text) {
    // The task holds the stream by reference, which is sound because wait() keeps this call, and
    // so the caller's stream, in place until the task is done.
    return dispatch::spawn(dispatch::mainExecutor(),
                           [&stream, text]() -> dispatch::Task<std::vector<std::string>> {
                               std::vector<std::string> got;
                               while (auto v = co_await stream.next()) got.push_back(text(*v));
                               co_return got;
                           })
        .wait();
}

std::vector<std::string> drainEvents(dispatch::AsyncStream<PlayerEvent>& s) {
    return drain(s, [](const PlayerEvent& e) { return toString(e); });
}
// Puts the source before the text, so an end from source 7 reads "7:endReached".
std::vector<std::string> drainSourced(dispatch::AsyncStream<SourcedPlayerEvent>& s) {
    return drain(s, [](const SourcedPlayerEvent& e) { return std::to_string(e.source) + ":" + toString(e.event); });
}

// --- the bridge ------------------------------------------------------------------------------

struct EndCase {
    const char* name;
    // Marks the stop as pending before it arrives, as if the library had asked for it.
    bool requestStop;
    // Sends an error ahead of the stop, which then counts as the error's result.
    bool errorFirst;
    // Turns synthesis off for the coordinator; unlike the two flags above, it outlives the stop.
    bool listPlayer;
    // Whether an endReached must follow the stopped event.
    bool expectEnd;
};

class BridgeEndTest : public ::testing::TestWithParam<EndCase> {};

// Feeds one stopped event through the sink after setting up the causes the case names. An end may
// appear only when there is none: the natural case gives "stateChanged(stopped)" and "endReached",
// the error case "encounteredError" and "stateChanged(stopped)".
TEST_P(BridgeEndTest, SynthesizesAnEndOnlyForAStopNobodyCaused) {
    const auto& c = GetParam();
    auto coordinator = std::make_shared<PlaybackEndCoordinator>();
    EventBridge bridge(coordinator);
    // Both streams are opened before the sink is used, since events sent with nobody listening are
    // not delivered later.
    auto events = bridge.context()->events->stream();
    auto sourced = bridge.context()->sourcedEvents->stream();
    auto sink = bridge.sink();
    coordinator->setSuppressSynthesis(c.listPlayer);
    if (c.requestStop) coordinator->markLibraryStopPending();
    if (c.errorFirst) sink(7, PlayerEvent::of(K::encounteredError));
    sink(7, PlayerEvent::stateChange(S::stopped));
    // Ends both streams, without which the drains below would have no end to reach.
    bridge.invalidate();

    std::vector<std::string> want;
    if (c.errorFirst) want.push_back("encounteredError");
    want.push_back("stateChanged(stopped)");
    if (c.expectEnd) want.push_back("endReached");
    EXPECT_EQ(drainEvents(events), want);
    std::vector<std::string> wantSourced;
    // The plain and the sourced stream must carry the same events in the same order, a synthesized
    // end included, and that end takes the source of the stop, 7.
    for (const auto& w : want) wantSourced.push_back("7:" + w);
    EXPECT_EQ(drainSourced(sourced), wantSourced);
    // The stop consumed the per-cycle flags; the list player's flag stays.
    EXPECT_EQ(coordinator->snapshot(), (PlaybackEndCoordinator::EndState{false, false, c.listPlayer}));
}

// Only the natural stop expects an end. The last case combines two causes, to show that the error
// does not undo the list player's suppression.
INSTANTIATE_TEST_SUITE_P(Cases, BridgeEndTest,
                         ::testing::Values(EndCase{"natural", false, false, false, true},
                                           EndCase{"requested", true, false, false, false},
                                           EndCase{"error", false, true, false, false},
                                           EndCase{"listPlayer", false, false, true, false},
                                           EndCase{"listPlayerAndError", false, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sink belongs to the binding it was taken under. After rebind() the first sink is dead and the
// second one feeds the streams that were already open, so a subscriber sees source 1 and then
// source 2 without subscribing again.
TEST(EventBridgeTest, RebindRetiresOldSinksAndKeepsSubscribersAcrossTheSwap) {
    auto coordinator = std::make_shared<PlaybackEndCoordinator>();
    EventBridge bridge(coordinator);
    // Nobody listens: nothing is delivered, but the bookkeeping still learns of the error.
    auto first = bridge.sink();
    first(1, PlayerEvent::of(K::encounteredError));
    EXPECT_TRUE(coordinator->snapshot().sawErrorSinceLastPlay);

    // Opened after the error above, so that error must be missing from the result.
    auto sourced = bridge.context()->sourcedEvents->stream();
    first(1, PlayerEvent::stateChange(S::playing));
    // From here on the first sink's events are dropped, but the sourced stream stays open.
    bridge.rebind();
    auto second = bridge.sink();
    first(1, PlayerEvent::stateChange(S::stopped));  // late event of the replaced player
    second(2, PlayerEvent::stateChange(S::opening));
    bridge.invalidate();
    // Invalidating twice and rebinding afterwards must change nothing: the bridge stays dead, and
    // the second sink with it.
    bridge.invalidate();
    bridge.rebind();
    second(2, PlayerEvent::stateChange(S::playing));  // after invalidation: never delivered
    EXPECT_EQ(drainSourced(sourced), (std::vector<std::string>{"1:stateChanged(playing)", "2:stateChanged(opening)"}));
    // A stream opened after invalidation stays open and gets nothing.
    auto late = bridge.context()->events->stream();
    second(2, PlayerEvent::stateChange(S::paused));
    // Invalidation came before this stream was opened and did not end it, so it is finished by
    // hand to let the drain return.
    bridge.context()->events->finish();
    EXPECT_TRUE(drainEvents(late).empty());
}

// --- handle lifetime -----------------------------------------------------------------------

TEST(NativePlayerHandleLifetimeTest, ReleasesWhenTheLastOwnerEndsAndRunsActionsOnceInOrder) {
    dispatch::TestClock clock;
    std::vector<std::string> ran;
    // Without leases the initial owner's end releases at once, on the calling thread.
    auto alone = NativePlayerHandleLifetime::make(1);
    // True means the record took the action; once it is released the same call returns false, as
    // checked below.
    EXPECT_TRUE(alone->addReleaseAction([&] { ran.push_back("a1"); }));
    EXPECT_TRUE(alone->addReleaseAction([&] { ran.push_back("a2"); }));
    alone->endInitialOwner();
    EXPECT_TRUE(alone->isReleased());
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_FALSE(alone->addReleaseAction([&] { ran.push_back("late"); }));

    // A lease keeps the record owned past the player's end; its second end does nothing.
    ran.clear();
    // The record starts with one owner, the initial one, and the lease adds the second.
    auto shared = NativePlayerHandleLifetime::make(2);
    shared->addReleaseAction([&] { ran.push_back("b"); });
    NativePlayerHandleLease lease(shared);
    EXPECT_EQ(shared->ownerCount(), 2);
    // Takes the count from 2 to 1, so neither the release nor its action may happen yet.
    shared->endInitialOwner();
    EXPECT_FALSE(shared->isReleased());
    EXPECT_TRUE(ran.empty());
    lease.end();
    // If this second end were counted too, a lease could give up an ownership that belongs to
    // somebody else.
    lease.end();
    EXPECT_TRUE(lease.didEnd());
    EXPECT_TRUE(shared->isReleased());
    EXPECT_EQ(ran, std::vector<std::string>{"b"});
    EXPECT_EQ(shared->ownerCount(), 0);
}

// The kept object has two possible places to die: the thread that ends the last ownership, or the
// main executor. The weak pointer tells them apart, because the clock is not run between the other
// thread's end and the first check.
TEST(NativePlayerHandleLifetimeTest, KeptObjectsGoOnTheMainExecutorBeforeWaitersReturn) {
    dispatch::TestClock clock;
    auto record = NativePlayerHandleLifetime::make(3);
    auto view = std::make_shared<int>(5);
    std::weak_ptr<int> watch = view;
    record->retainUntilReleased({view});
    // An empty list must be accepted and must not disturb what is already kept.
    record->retainUntilReleased({});
    // Leaves the record as the only holder, so the weak pointer now shows when the record lets go.
    view.reset();
    std::vector<int> resumed;
    // The waiter owns the record while it is suspended and notes its number only after the
    // release.
    auto waiter = [record, &resumed](int n) -> dispatch::Task<void> {
        co_await record->waitUntilReleased();
        resumed.push_back(n);
    };
    dispatch::spawn(dispatch::mainExecutor(), [waiter] { return waiter(1); });
    dispatch::spawn(dispatch::mainExecutor(), [waiter] { return waiter(2); });
    // Lets both waiters reach their wait; neither may get past it while the initial owner remains.
    clock.runUntilIdle();
    EXPECT_TRUE(resumed.empty());
    EXPECT_FALSE(watch.expired());
    // Ended from another thread: the kept object is let go on the main executor, not there.
    std::thread([record] { record->endInitialOwner(); }).join();
    // The other thread has been joined, so the release has been asked for, yet the object must
    // still live until the main executor gets its turn.
    EXPECT_FALSE(watch.expired());
    clock.runUntilIdle();
    EXPECT_TRUE(watch.expired());
    // Waiters come back in the order in which they began to wait.
    EXPECT_EQ(resumed, (std::vector<int>{1, 2}));

    // On a released record objects go at once and a waiter still takes one main-executor turn.
    auto other = std::make_shared<int>(6);
    std::weak_ptr<int> watchOther = other;
    // Moved in, so no other owner is left and the weak pointer expires within this very call.
    record->retainUntilReleased({std::move(other)});
    EXPECT_TRUE(watchOther.expired());
    dispatch::spawn(dispatch::mainExecutor(), [waiter] { return waiter(3); });
    clock.runUntilIdle();
    EXPECT_EQ(resumed.back(), 3);
}

// --- the player across native-player swaps and teardown ------------------------------------

struct NullSink final : FrameSink {
    // The callbacks stay empty because the tests look only at which sink is set and how long it
    // lives.
    void formatChanged(FrameChroma, int, int) override {}
    void frame(const VideoFrame&) override {}
    void formatCleared() override {}
};

// Runs a Player on a fake engine under a test clock. Native players are created by the engine as
// the player needs them, and the first exists as soon as the player does.
class PlayerLifecycleTest : public ::testing::Test {
protected:
    PlayerLifecycleTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_unique<Player>(instance)) {}

    // Counts from 0, while the transcript counts from 1: native(0) is the player whose lines of()
    // returns for 1.
    FakeNativePlayer& native(std::size_t i) { return *engine->player(i); }
    // Runs the work that is ready without moving time forward; timeouts need clock.advance().
    void settle() { clock.runUntilIdle(); }
    // Brings a native player to a state in which it can be paused and seeked, at 500 ms. The time
    // is set on the fake as well as sent as an event, so reading it and listening for it agree.
    void startPlaying(std::size_t i) {
        native(i).emitState(S::opening);
        native(i).emitState(S::playing);
        native(i).emit(PlayerEvent::number(K::pausableChanged, 1));
        native(i).emit(PlayerEvent::number(K::seekableChanged, 1));
        native(i).setTimeMs(500);
        native(i).emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(500)));
        settle();
    }
    std::vector<std::string> of(int number) {
        std::vector<std::string> out;
        // The colon is part of the prefix, or 1 would also match the lines of player 10.
        std::string prefix = std::to_string(number) + ":";
        for (const auto& line : engine->transcript())
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }

    // Declared first, so the clock exists before the player is built and is destroyed after it,
    // when teardown may still queue work.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::unique_ptr<Player> player;
};

// Sets everything on the first native player, plays and stops it, then expects the second to
// receive the same values before its own "play". Volume 0.5 arrives as 50, and delays stay in
// microseconds.
TEST_F(PlayerLifecycleTest, AReplacementNativePlayerCarriesMediaDrawableAndSettings) {
    auto view = std::make_shared<NullSink>();
    player->assignDrawable(view);
    player->setVolume(0.5f);
    player->setRate(PlaybackRate(1.5));
    player->setAudioDelay(std::chrono::microseconds(-200000));
    player->setSubtitleDelay(std::chrono::microseconds(300000));
    player->setAspectRatio(AspectRatio::ratio(16, 9));
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    startPlaying(0);
    // Kept from before the swap, to check later that the pointer changed and that the first event
    // carries the old source.
    auto firstSource = player->pointer();
    auto stream = player->sourcedEvents();
    player->stop();
    settle();
    // Playback with a drawable followed by a stop is what makes a native player unfit for another
    // start.
    EXPECT_TRUE(player->nativePlayerNeedsReplacementBeforePlayback());
    // Drops the calls of the setup, so what is left comes from the swap alone.
    engine->clearTranscript();

    // A native player that drew and stopped is not restarted: play() swaps in a new one.
    player->play();
    settle();
    // Counts the players created, released ones included. The test cannot go on without the
    // second, since native(1) is used below.
    ASSERT_EQ(engine->playerCount(), 2u);
    EXPECT_NE(player->pointer(), firstSource);
    EXPECT_EQ(player->nativeHandleLifetime()->pointer(), player->pointer());
    const std::string q = "@tesmora.player.native";
    EXPECT_EQ(of(2), (std::vector<std::string>{"setMedia http://127.0.0.1:1/a.ts" + q, "volume 50" + q, "rate 1.5" + q,
                                               "audioDelay -200000" + q, "subtitleDelay 300000" + q, "aspect 16:9" + q,
                                               "play" + q}));
    EXPECT_EQ(native(1).frameSink(), view);
    // The transcript was cleared after player->stop(), so this stop belongs to the retirement of
    // the old player, and it must come before the release.
    EXPECT_EQ(of(1), (std::vector<std::string>{"stop" + q, "release" + q}));
    EXPECT_FALSE(player->nativePlayerHasStartedPlayback() && player->nativePlayerNeedsReplacementBeforePlayback());

    native(1).emitState(S::opening);
    settle();
    // Destroying the player ends the stream opened before the swap.
    player.reset();
    settle();
    auto seen = drainSourced(stream);
    // One stream across the swap: the first player's stop, then the second's events, each tagged.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::to_string(firstSource) + ":stateChanged(stopped)");
    // The second source was not saved, so the text is compared from the colon on.
    EXPECT_EQ(seen[1].substr(seen[1].find(':')), ":stateChanged(opening)");
}

// The refusal is armed before the rate is set. After settling, the player must be back at the
// normal rate instead of keeping one that its native player never took.
TEST_F(PlayerLifecycleTest, RefusedRateIsNotCarriedAndRecordingIsRefused) {
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    native(0).refuseNextRate();
    player->setRate(PlaybackRate(8.0));  // clamped to the upper bound, then refused
    settle();
    EXPECT_EQ(player->rate(), PlaybackRate::normal);
    EXPECT_THROW(player->startRecording("/tmp"), VLCError);
    try {
        player->stopRecording();
    } catch (const VLCError& e) {
        EXPECT_EQ(e, VLCError::operationFailed("Stop recording"));
    }
    EXPECT_THROW(player->takeSnapshot(""), VLCError);
}

// A seek is refused until the native player reports that it can seek. After that the player shows
// the target time at once, without waiting for an event, which is why the times are read before
// any settle().
TEST_F(PlayerLifecycleTest, SeeksOnlyWhenSeekableAndEstimatesAtOnce) {
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    EXPECT_FALSE(player->seek(std::chrono::milliseconds(1000)));
    startPlaying(0);
    // The length is needed for both estimates: it caps a time seek and turns a position into a
    // time.
    native(0).emit(PlayerEvent::duration(K::lengthChanged, std::chrono::milliseconds(10000)));
    settle();
    engine->clearTranscript();
    // 20000 ms lies past the end, so the target becomes 10000, both in currentTime() and in the
    // transcript.
    EXPECT_TRUE(player->seek(std::chrono::milliseconds(20000)));
    EXPECT_EQ(player->currentTime().count(), 10000);
    // 0.25 of 10000 ms gives 2500; the flag shows up as "fast" in the native call.
    EXPECT_TRUE(player->seek(PlaybackPosition(0.25), true));
    EXPECT_EQ(player->currentTime().count(), 2500);
    player->nextFrame();
    // Only a width is given, and the height goes out as 0: "320x0".
    player->takeSnapshot("/tmp/x.png", 320);
    settle();
    const std::string q = "@tesmora.player.native";
    EXPECT_EQ(of(1), (std::vector<std::string>{"seek 10000" + q, "position 0.25 fast" + q, "nextFrame" + q,
                                               "snapshot /tmp/x.png 320x0" + q}));
}

// Follows the drawable and two shutdown calls through a teardown that a lease holds up. The native
// player is stopped and released in the transcript, yet shutdown() returns and the drawable dies
// only once the lease has ended.
TEST_F(PlayerLifecycleTest, ShutdownRetiresOffTheMainExecutorAndEndsStreams) {
    auto view = std::make_shared<NullSink>();
    std::weak_ptr<NullSink> watch = view;
    player->assignDrawable(view);
    view.reset();
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    startPlaying(0);
    // The fake now says paused while the last event said playing. The retirement goes by the
    // native state, hence the "resume" ahead of the stop.
    native(0).setNativeState(S::paused);
    auto events = player->events(std::nullopt);
    auto intent = player->playbackIntentBridge()->stream();
    // A list player's lease keeps the old handle, and so the drawable, past the player's release.
    NativePlayerHandleLease lease(player->nativeHandleLifetime());
    engine->clearTranscript();

    bool done = false;
    dispatch::spawn(dispatch::mainExecutor(), [this, &done]() -> dispatch::Task<void> {
        co_await player->shutdown();
        done = true;
    });
    // A second shutdown during the first must not retire the player twice; the transcript below
    // holds one stop and one release.
    dispatch::spawn(dispatch::mainExecutor(), [this]() -> dispatch::Task<void> { co_await player->shutdown(); });
    settle();
    const std::string q = "@tesmora.player.native";
    EXPECT_EQ(of(1), (std::vector<std::string>{"resume" + q, "stop" + q, "release" + q}));
    EXPECT_FALSE(done);
    EXPECT_FALSE(watch.expired());
    lease.end();
    settle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(player->isShutdown());
    // A shut-down player is back at idle without media, on a fresh native player, which makes the
    // count 2.
    EXPECT_EQ(player->state(), S::idle);
    EXPECT_FALSE(player->currentMedia());
    EXPECT_EQ(engine->playerCount(), 2u);
    // The bridge is invalidated before the old player stops: its stop reaches nobody.
    EXPECT_TRUE(drainEvents(events).empty());
    // The intent stream ends with the shutdown too, after one last "off".
    EXPECT_EQ(drain(intent, [](bool b) { return std::string(b ? "on" : "off"); }), std::vector<std::string>{"off"});
    // The fresh native player is live; its bridge is not, so nothing is applied from it.
    native(1).emitState(S::playing);
    settle();
    EXPECT_EQ(player->state(), S::idle);
}

// Changing the drawable during playback must not free the old one while a native player may draw
// into it. It has to last until the next play() has put a new native player in place and the old
// one is gone.
TEST_F(PlayerLifecycleTest, DrawableReplacedAfterPlaybackStaysAliveUntilTheOldPlayerIsGone) {
    auto a = std::make_shared<NullSink>();
    auto b = std::make_shared<NullSink>();
    std::weak_ptr<NullSink> watchA = a;
    player->assignDrawable(a);
    // The wrong owner's release changes nothing.
    player->releaseDrawable(b.get());
    EXPECT_EQ(player->drawable(), a);
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    startPlaying(0);
    // The player now reports b, but a is still held for the native player that began with it.
    player->assignDrawable(b);
    a.reset();
    EXPECT_FALSE(watchA.expired());  // the running native player may still draw into it
    // Causes the swap; after settling, a has no holder left and the new native player draws into
    // b.
    player->play(Media("http://127.0.0.1:1/b.ts"));
    settle();
    EXPECT_TRUE(watchA.expired());
    EXPECT_EQ(native(1).frameSink(), b);
    // This time the caller does own the current drawable, so it is cleared.
    player->releaseDrawable(b.get());
    EXPECT_EQ(player->drawable(), nullptr);
}

// Counts finished waits in three situations: nothing playing, a stop the native player confirms,
// and a stop it never confirms. The first two must end without moving the clock.
TEST_F(PlayerLifecycleTest, StopAndWaitReturnsOnTheStopOrAfterTenSecondsAndStateUpdatesFollow) {
    auto states = player->stateUpdates();
    int rounds = 0;
    auto wait = [this, &rounds]() -> dispatch::Task<void> {
        co_await player->stopAndWait();
        ++rounds;
    };
    // Nothing plays: one stop, at once.
    dispatch::spawn(dispatch::mainExecutor(), wait);
    settle();
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(of(1), std::vector<std::string>{"stop@tesmora.player.native"});

    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    startPlaying(0);
    dispatch::spawn(dispatch::mainExecutor(), wait);
    settle();
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(player->state(), S::stopped);

    // A native player that never confirms: the wait ends after 10 s, with the native state taken.
    native(0).emitState(S::playing);
    settle();
    // The fake still takes the stop but emits no event for it, which leaves the timeout as the
    // only way out.
    native(0).silentStop = true;
    dispatch::spawn(dispatch::mainExecutor(), wait);
    settle();
    // At 9 s the wait must still be open; one more second reaches the limit of 10 s and ends it.
    clock.advance(std::chrono::seconds(9));
    settle();
    EXPECT_EQ(rounds, 2);
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(player->state(), S::stopped);
    player.reset();
    settle();
    // The stop taken over at the timeout changes state() but adds no entry here, and neither does
    // the first stop, made while idle. The second "playing" is the event sent before the silent
    // stop.
    EXPECT_EQ(drain(states, [](PlayerState s) { return std::string(toString(s)); }),
              (std::vector<std::string>{"opening", "playing", "stopped", "playing"}));
}

}  // namespace
}  // namespace tesmora
