/*
 * Checks Player against a scripted native engine. A test emits native events or calls the Player,
 * lets settle() run the queued work on the test clock, then compares three things: the Player's
 * own state, the applied events in seen, and the engine's transcript of commands. A transcript
 * line reads "player number:command@queue"; its numbers start at 1 while native() counts from 0.
 * Checks made before settle() show what happens at once, checks after it what arrives later. The
 * VLCError and Media tests at the end of the first part need no player.
 */
#include "binding/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "binding/fake_native_player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using S = PlayerState;

// A player on the scriptable engine, with every event it applied written down.
class PlayerFixture : public ::testing::Test {
protected:
    PlayerFixture()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_unique<Player>(instance)) {
        // The sink captures this and writes to seen, so it must not outlive the fixture; holding
        // the subscription as a member ties the two together.
        subscription = player->events().sink([this](const PlayerEvent& e) { seen.push_back(toString(e)); });
    }

    // Index 0 is there as soon as the Player is built, so a test may script it before the first
    // play(). A replacement takes the next index.
    FakeNativePlayer& native(std::size_t i = 0) { return *engine->player(i); }
    void settle() { clock.runUntilIdle(); }

    // Loads a medium and drives the native player to playing, pausable, with time running.
    void startPlaying() {
        // The first medium runs on the native player that already exists; only a later play(Media)
        // brings a second one.
        player->play(Media("http://127.0.0.1:1/live.ts"));
        settle();
        native().emitState(S::opening);
        native().emitState(S::playing);
        // Pausable and a running time are both needed here: without them pause() would be deferred
        // instead of sent, and the tests that build on this would see no command.
        native().emit(PlayerEvent::number(K::pausableChanged, 1));
        native().setTimeMs(500);
        native().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(500)));
        settle();
        // Drops the commands and events of the start itself, so that a test can compare the whole
        // transcript and the whole of seen with what it caused.
        engine->clearTranscript();
        seen.clear();
    }

    // Matches whole lines, queue name included, so a command run on another queue is not counted.
    // The transcript is fetched once because both iterators must come from the same container.
    std::size_t count(const std::string& line) {
        auto t = engine->transcript();
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), line));
    }

    // Members are built in this order and destroyed in reverse: the clock exists before the Player
    // can queue work and outlives it. The subscription is last and so goes first, while seen still
    // exists.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::unique_ptr<Player> player;
    std::vector<std::string> seen;
    combine::AnyCancellable subscription;
};

TEST_F(PlayerFixture, NewPlayerStartsIdleWithUnitVolumeAndNoIntent) {
    EXPECT_EQ(player->state(), S::idle);
    EXPECT_EQ(player->currentTime().count(), 0);
    EXPECT_FALSE(player->duration());
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    EXPECT_FALSE(player->isPlaybackRequestedActive());
    // With no medium loaded, play() fails at the call by throwing, not later through an event.
    EXPECT_THROW(player->play(), VLCError);
}

TEST_F(PlayerFixture, PauseWhileOpeningIsDeferredUntilPausableAndTimeRuns) {
    player->play(Media("http://127.0.0.1:1/live.ts"));
    settle();
    native().setAudioVolumeReading(100);  // an audio output exists, so time must run first
    native().emitState(S::opening);
    settle();
    // False means that no pause was sent. The wish is still recorded: the deferred command is set
    // and the intent to play is dropped at once.
    EXPECT_FALSE(player->pause());
    EXPECT_EQ(player->deferredPauseCommand(), Player::DeferredPauseCommand::pause);
    EXPECT_FALSE(player->isPlaybackRequestedActive());

    native().emitState(S::playing);
    native().emit(PlayerEvent::number(K::pausableChanged, 1));  // time still 0: not yet
    settle();
    EXPECT_EQ(count("1:pause@tesmora.player.native"), 0u);

    native().setTimeMs(40);
    native().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(40)));
    // The second time event must not send a second pause, which is why the count below is exactly
    // 1.
    native().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(80)));
    settle();
    EXPECT_EQ(count("1:pause@tesmora.player.native"), 1u);
    // Sending the command only opens the transition. It closes when the native player reports
    // paused, so until then state() is not yet paused.
    EXPECT_EQ(player->pauseTransition(), Player::PauseTransition::pausing);
    EXPECT_FALSE(player->deferredPauseCommand());

    native().emitState(S::paused);
    settle();
    EXPECT_FALSE(player->pauseTransition());
    EXPECT_EQ(player->state(), S::paused);
}

TEST_F(PlayerFixture, PauseThenResumeWhileOpeningSendsNothing) {
    player->play(Media("http://127.0.0.1:1/live.ts"));
    settle();
    native().emitState(S::opening);
    settle();
    engine->clearTranscript();
    // The two calls cancel out while the pause is still only deferred: resume() returns true
    // because the intent is restored, though no command is needed.
    player->pause();
    EXPECT_TRUE(player->resume());
    settle();
    EXPECT_FALSE(player->deferredPauseCommand());
    EXPECT_TRUE(player->isPlaybackRequestedActive());
    EXPECT_TRUE(engine->transcript().empty());
}

TEST_F(PlayerFixture, ResumeDuringPauseInFlightIsSentWhenPausedArrives) {
    startPlaying();
    EXPECT_TRUE(player->pause());
    // The pause is already on its way and cannot be withdrawn, so the resume is kept as the
    // deferred command until the native player confirms paused.
    EXPECT_TRUE(player->resume());
    EXPECT_EQ(player->deferredPauseCommand(), Player::DeferredPauseCommand::resume);
    settle();
    native().emitState(S::paused);
    settle();
    // Comparing the full list proves the order, and that neither command was sent twice.
    EXPECT_EQ(engine->transcript(),
              (std::vector<std::string>{"1:pause@tesmora.player.native", "1:resume@tesmora.player.native"}));
    // The transition passes straight from pausing to resuming and ends only with the playing event
    // below.
    EXPECT_EQ(player->pauseTransition(), Player::PauseTransition::resuming);
    native().emitState(S::playing);
    settle();
    EXPECT_FALSE(player->pauseTransition());
    EXPECT_TRUE(player->isPlaybackRequestedActive());
}

TEST_F(PlayerFixture, PauseAndResumeWithNothingToPauseChangeNothing) {
    // An idle player has nothing to act on, so both calls return false.
    EXPECT_FALSE(player->pause());
    EXPECT_FALSE(player->resume());
    startPlaying();
    player->pause();
    settle();
    native().emitState(S::paused);
    settle();
    EXPECT_FALSE(player->pause());  // already paused
    EXPECT_FALSE(player->isPlaybackRequestedActive());
    // The one pause counted is the first, successful one; the repeated call added nothing.
    EXPECT_EQ(count("1:pause@tesmora.player.native"), 1u);
}

TEST_F(PlayerFixture, ResumeAdoptsNativePlayingWithoutSending) {
    startPlaying();
    native().emitState(S::paused);
    settle();
    native().setNativeState(S::playing);  // libvlc moved on; its event is still on the way
    // The state is checked before settle(), so resume() itself must have read the native state and
    // taken it over. The late event is not needed for that, and a command would show up in the
    // transcript.
    EXPECT_TRUE(player->resume());
    EXPECT_EQ(player->state(), S::playing);
    settle();
    EXPECT_TRUE(engine->transcript().empty());
}

// How a playing medium ends, and whether that is reported as the end of playback.
struct EndCase {
    // Becomes the suffix of the test's name, so it must be unique and made of characters that
    // GoogleTest accepts there, such as letters and digits.
    const char* name;
    // Ends playback from either side: through the Player, as a user's stop does, or through the
    // native player.
    std::function<void(Player&, FakeNativePlayer&)> end;
    // Everything applied after startPlaying(), in order; an extra event fails the case as much as
    // a missing one.
    std::vector<std::string> events;
    S finalState;
    bool reachedEnd;
};

class EndOfMediaTest : public PlayerFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfMediaTest, GivesOneEndEventOnlyForANaturalEndAndReplays) {
    startPlaying();
    // Each case starts from a playing, pausable medium. Whatever the ending, the intent to play
    // and any pause transition must be gone afterwards.
    GetParam().end(*player, native());
    settle();
    EXPECT_EQ(seen, GetParam().events);
    EXPECT_EQ(player->state(), GetParam().finalState);
    EXPECT_EQ(player->didReachEnd(), GetParam().reachedEnd);
    EXPECT_FALSE(player->isPlaybackRequestedActive());
    EXPECT_FALSE(player->pauseTransition());

    // Replay on the same native player.
    engine->clearTranscript();
    // play() without an argument reuses the loaded medium. The transcript then holds a single play
    // and no setMedia, and the end flag of the previous run is reset.
    player->play();
    settle();
    EXPECT_EQ(engine->transcript(), std::vector<std::string>{"1:play@tesmora.player.native"});
    EXPECT_FALSE(player->didReachEnd());
    EXPECT_TRUE(player->isPlaybackRequestedActive());
}

INSTANTIATE_TEST_SUITE_P(Cases, EndOfMediaTest,
                         ::testing::Values(EndCase{"natural",
                                                   [](Player&, FakeNativePlayer& n) { n.emitState(S::stopped); },
                                                   {"stateChanged(stopped)", "endReached"},
                                                   S::stopped,
                                                   true},
                                           EndCase{"requestedStop",
                                                   [](Player& p, FakeNativePlayer&) { p.stop(); },
                                                   {"stateChanged(stopped)"},
                                                   S::stopped,
                                                   false},
                                           EndCase{"stopWhilePaused",
                                                   [](Player& p, FakeNativePlayer& n) {
                                                       // Changes only what the native player answers when
                                                       // asked. No paused event is emitted, so none is in
                                                       // the expected list.
                                                       n.setNativeState(S::paused);
                                                       p.stop();
                                                   },
                                                   {"stateChanged(stopped)"},
                                                   S::stopped,
                                                   false},
                                           EndCase{"error",
                                                   [](Player&, FakeNativePlayer& n) {
                                                       // The error comes before stopped, and this order is
                                                       // the point: the same stopped event that means a
                                                       // natural end in the first case must not give
                                                       // endReached after an error.
                                                       n.emit(PlayerEvent::of(K::encounteredError));
                                                       n.emitState(S::stopped);
                                                   },
                                                   {"encounteredError", "stateChanged(stopped)"},
                                                   S::stopped,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerFixture, StopOfAPausedPlayerResumesItFirstOnTheNativeQueue) {
    startPlaying();
    // The Player has received no paused event, so the resume in the transcript can only come from
    // asking the native player for its state.
    native().setNativeState(S::paused);
    player->stop();
    settle();
    EXPECT_EQ(engine->transcript(),
              (std::vector<std::string>{"1:resume@tesmora.player.native", "1:stop@tesmora.player.native"}));
}

TEST_F(PlayerFixture, EventsOfAReplacedNativePlayerAreDropped) {
    startPlaying();
    // A second medium during playback replaces the native player instead of reusing it.
    player->play(Media("http://127.0.0.1:1/other.ts"));
    settle();
    ASSERT_EQ(engine->playerCount(), 2u);
    // The old player was stopped and released off the main executor, and never asked to end.
    EXPECT_EQ(count("1:stop@tesmora.player.native"), 1u);
    // Each count is exactly 1, so the old player is neither released twice nor left behind, and
    // the new one is loaded and started once.
    EXPECT_EQ(count("1:release@tesmora.player.native"), 1u);
    EXPECT_EQ(count("2:setMedia http://127.0.0.1:1/other.ts@tesmora.player.native"), 1u);
    EXPECT_EQ(count("2:play@tesmora.player.native"), 1u);
    auto droppedBefore = player->droppedStaleEvents();
    // Cleared after the switch, so that the list below holds only what the two native players emit
    // from here on.
    seen.clear();

    native(1).emitState(S::opening);
    // Late events of the old one: none may move the new player's state or end it.
    native(0).setNativeState(S::playing);
    native(0).emit(PlayerEvent::stateChange(S::playing));
    // On the current player an unrequested stopped would add "endReached", as in the natural case
    // of EndOfMediaTest. From the old one it must add nothing, so seen keeps its single entry.
    native(0).emit(PlayerEvent::stateChange(S::stopped));
    settle();
    EXPECT_EQ(player->state(), S::opening);
    EXPECT_EQ(seen, std::vector<std::string>{"stateChanged(opening)"});
    EXPECT_GE(player->droppedStaleEvents(), droppedBefore);
    EXPECT_EQ(player->currentMedia()->url(), "http://127.0.0.1:1/other.ts");
}

// The window's sink must survive the fresh native player that a channel change brings.
TEST_F(PlayerFixture, TheFrameSinkGoesToEveryLaterNativePlayer) {
    // The callbacks can be empty because the test compares only which sink each native player
    // holds.
    struct NullSink final : FrameSink {
        void formatChanged(FrameChroma, int, int) override {}
        void frame(const VideoFrame&) override {}
        void formatCleared() override {}
    };
    auto sink = std::make_shared<NullSink>();
    // Set once, before any medium is loaded. The second native player must receive it without
    // another call.
    player->setFrameSink(sink);
    startPlaying();
    EXPECT_EQ(native(0).frameSink(), sink);
    player->play(Media("http://127.0.0.1:1/other.ts"));
    settle();
    ASSERT_EQ(engine->playerCount(), 2u);
    EXPECT_EQ(native(1).frameSink(), sink);
}

TEST_F(PlayerFixture, ReleaseStopsAndReleasesOffTheMainExecutor) {
    startPlaying();
    // Taken while the Player exists and used after it is gone; this relies on the engine keeping
    // its native players.
    auto& n = native();
    player.reset();
    n.emit(PlayerEvent::stateChange(S::stopped));  // in flight at release: finds nobody
    settle();
    // The stop must precede the release, and both must run on the native queue rather than in the
    // thread that destroys the Player.
    EXPECT_EQ(engine->transcript(),
              (std::vector<std::string>{"1:stop@tesmora.player.native", "1:release@tesmora.player.native"}));
}

TEST_F(PlayerFixture, RefusedStartArrivesAsErrorAndClearsIntent) {
    // Must be scripted before play(), since it applies to the next start only.
    native().refuseNextPlay("No associated media descriptor");
    player->play(Media("http://127.0.0.1:1/live.ts"));
    // play() itself does not throw here. The refusal comes back during settle(), so the intent is
    // true for a moment and is cleared by the error.
    EXPECT_TRUE(player->isPlaybackRequestedActive());
    settle();
    EXPECT_EQ(player->state(), S::error);
    EXPECT_FALSE(player->isPlaybackRequestedActive());
    EXPECT_EQ(seen, std::vector<std::string>{"encounteredError"});
}

// Exactly one of line and error is set in each case: the test takes the error path if error has a
// value and otherwise dereferences line unchecked.
struct VolumeCase {
    float volume;
    std::optional<std::string> line;   // what the native player receives
    std::optional<std::string> error;  // or the error text
};

class VolumeTest : public PlayerFixture, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, IsScaledToPercentOrRefused) {
    const auto& c = GetParam();
    if (c.error) {
        try {
            player->setVolume(c.volume);
            FAIL() << "accepted " << c.volume;
        } catch (const VLCError& e) {
            EXPECT_EQ(e.description(), *c.error);
        }
        // A refused value must leave the volume as it was, here the initial 1.0.
        EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    } else {
        player->setVolume(c.volume);
        settle();
        EXPECT_EQ(engine->transcript(), std::vector<std::string>{*c.line});
    }
}

// Values above 1.0 are allowed, so 2.0 gives 200. The last two are finite but too large once
// scaled: 3.0e7 times 100 is 3.0e9, above the Int32 maximum of 2147483647, and the negative one
// falls below the minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeTest,
    ::testing::Values(VolumeCase{1.0f, "1:volume 100@tesmora.player.native", {}},
                      VolumeCase{0.5f, "1:volume 50@tesmora.player.native", {}},
                      VolumeCase{2.0f, "1:volume 200@tesmora.player.native", {}},
                      VolumeCase{0.125f, "1:volume 13@tesmora.player.native", {}},  // 12.5 rounds away from zero
                      VolumeCase{std::numeric_limits<float>::quiet_NaN(), {}, "Invalid input: volume must be finite"},
                      VolumeCase{std::numeric_limits<float>::infinity(), {}, "Invalid input: volume must be finite"},
                      VolumeCase{3.0e7f, {}, "Invalid input: volume must fit in Int32"},
                      VolumeCase{-3.0e7f, {}, "Invalid input: volume must fit in Int32"}));

TEST(VLCErrorTest, DescribesItselfAndComparesByCaseAndPayload) {
    EXPECT_EQ(VLCError::operationFailed("Save metadata").description(), "Save metadata failed");
    EXPECT_EQ(VLCError::parseTimeout().description(), "Media parsing timed out");
    EXPECT_EQ(VLCError::instanceCreationFailed().description(), "Failed to create libVLC instance");
    EXPECT_EQ(VLCError::mediaCreationFailed("x").description(), "Failed to create media from: x");
    EXPECT_EQ(VLCError::parseTimeout(), VLCError::parseTimeout());
    EXPECT_FALSE(VLCError::invalidInput("a") == VLCError::invalidInput("b"));
    // Same payload but another case: the payload alone does not make two errors equal.
    EXPECT_FALSE(VLCError::invalidInput("a") == VLCError::invalidState("a"));
}

TEST(MediaTest, KeepsOptionsWithTheirColonAndRefusesNonURLs) {
    Media m("http://127.0.0.1:8080/live/1.ts");
    m.addOption(":http-user-agent=Orvane/1.0");
    // An option given without the leading colon gets one, while the one above keeps its single
    // colon. The order of adding is kept.
    m.addOption("http-referrer=http://portal.example/");
    EXPECT_EQ(m.options(),
              (std::vector<std::string>{":http-user-agent=Orvane/1.0", ":http-referrer=http://portal.example/"}));
    EXPECT_THROW(m.addOption(""), VLCError);
    for (const char* bad : {"", "no scheme here", "/just/a/path"}) {
        try {
            Media bogus(bad);
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining strings are
            // still tried.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const VLCError& e) {
            EXPECT_EQ(e.kind(), VLCError::Case::mediaCreationFailed) << bad;
        }
    }
}

}  // namespace
}  // namespace tesmora

namespace tesmora {
namespace {

Track track(std::string id, TrackType type, bool selected) {
    Track t;
    t.id = std::move(id);
    t.type = type;
    // Reads t.id and not the parameter id, which has been moved from by now.
    t.name = "Track " + t.id;
    t.isSelected = selected;
    return t;
}

TEST_F(PlayerFixture, TracksFollowTheNativeSelection) {
    startPlaying();
    native().setTracks({track("1", TrackType::video, true), track("2", TrackType::audio, true),
                        track("3", TrackType::audio, false), track("4", TrackType::subtitle, false)});
    native().emit(PlayerEvent::of(K::tracksChanged));
    settle();
    // An ASSERT, because the code below takes the second audio track by index. Tracks 2 and 3 are
    // the audio ones.
    ASSERT_EQ(player->audioTracks().size(), 2u);
    EXPECT_EQ(player->selectedAudioTrack()->id, "2");
    EXPECT_FALSE(player->selectedSubtitleTrack());

    // Picks track 3, and the next line track 4. Both are only requests until the next
    // tracksChanged event makes the Player read the list again.
    player->setSelectedAudioTrack(player->audioTracks()[1]);
    player->setSelectedSubtitleTrack(player->subtitleTracks()[0]);
    settle();
    EXPECT_EQ(player->selectedAudioTrack()->id, "2") << "changes only when the native player reports it";
    native().emit(PlayerEvent::of(K::tracksChanged));
    settle();
    EXPECT_EQ(player->selectedAudioTrack()->id, "3");
    EXPECT_EQ(player->selectedSubtitleTrack()->id, "4");

    // An empty optional switches subtitles off and reaches the native player as "select subtitle
    // none".
    player->setSelectedSubtitleTrack(std::nullopt);
    player->setSelectedAudioTrack(track("99", TrackType::audio, false));  // gone: nothing changes
    native().emit(PlayerEvent::of(K::tracksChanged));
    settle();
    EXPECT_FALSE(player->selectedSubtitleTrack());
    EXPECT_EQ(player->selectedAudioTrack()->id, "3");
    EXPECT_EQ(count("1:select subtitle none@tesmora.player.native"), 1u);
}

TEST_F(PlayerFixture, JumpEstimatesTheTimeAtOnceAndIsRefusedWhenNothingPlays) {
    // An idle player refuses the jump and sends nothing.
    EXPECT_FALSE(player->jump(std::chrono::seconds(10)));
    EXPECT_TRUE(engine->transcript().empty());

    startPlaying();  // time 500 ms
    // The length gives the estimate its upper limit of 60000 ms.
    native().emit(PlayerEvent::duration(K::lengthChanged, std::chrono::seconds(60)));
    settle();
    struct Step {
        std::chrono::milliseconds offset;
        std::chrono::milliseconds expected;
    };
    // The offset is added to the current time and kept between 0 and the length: 500 + 10000 gives
    // 10500, then -30000 stops at 0 and +90000 stops at 60000.
    for (Step s : {Step{std::chrono::milliseconds(10'000), std::chrono::milliseconds(10'500)},
                   Step{std::chrono::milliseconds(-30'000), std::chrono::milliseconds(0)},
                   Step{std::chrono::milliseconds(90'000), std::chrono::milliseconds(60'000)}}) {
        EXPECT_TRUE(player->jump(s.offset));
        EXPECT_EQ(player->currentTime(), s.expected) << s.offset.count();
    }
    // 60000 of 60000 ms is position 1.0, already before settle() lets the commands run.
    EXPECT_DOUBLE_EQ(player->position(), 1.0);
    settle();
    // The native player receives the offsets as given; only the Player's own estimate is limited.
    EXPECT_EQ(engine->transcript(),
              (std::vector<std::string>{"1:jump 10000@tesmora.player.native", "1:jump -30000@tesmora.player.native",
                                        "1:jump 90000@tesmora.player.native"}));
}

}  // namespace
}  // namespace tesmora
