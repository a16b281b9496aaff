/*
 * Runs MediaListPlayer against a fake engine that writes each native command to a transcript and
 * lets the test emit player states. The tests cover typed errors, the suppression of item ends,
 * and what happens to leases and native list players when a player is removed, moved or given a
 * new native handle. Background work runs only when the test clock is settled, so a test acts,
 * settles and then reads the transcript.
 */
#include "binding/media_list_player.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "binding/fake_native_player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using S = PlayerState;

class MediaListPlayerTest : public ::testing::Test {
protected:
    // The list holds indexes 0 and 1, so 2 is the first index past the end. The subscription
    // records the player's events as text for the counts of endReached.
    MediaListPlayerTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_shared<Player>(instance)),
          list(std::make_shared<MediaList>(instance)) {
        list->append(Media("http://127.0.0.1:1/one.ts"));
        list->append(Media("http://127.0.0.1:1/two.ts"));
        subscription = player->events().sink([this](const PlayerEvent& e) { seen.push_back(toString(e)); });
    }

    void settle() { clock.runUntilIdle(); }
    // A command made directly on the test's main thread runs on no executor: "...@none".
    std::vector<std::string> listCommands(int number) {
        // The colon in the prefix keeps number 1 from matching number 10. A line "L1:stop@none"
        // comes back as "stop@none".
        std::vector<std::string> out;
        std::string prefix = "L" + std::to_string(number) + ":";
        for (const auto& line : engine->transcript())
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    // The native player ran one item to its end, as libvlc reports it.
    void naturalEnd(std::size_t native) {
        engine->player(native)->emitState(S::playing);
        engine->player(native)->emitState(S::stopped);
        settle();
    }

    // Members are built in this order and destroyed in reverse, so the clock outlives everything
    // that may queue work, and the engine exists before the instance made from it.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::shared_ptr<Player> player;
    std::shared_ptr<MediaList> list;
    std::vector<std::string> seen;
    combine::AnyCancellable subscription;
};

TEST_F(MediaListPlayerTest, RefusesBadIndexesAndMissingItemsWithTypedErrors) {
    auto lp = MediaListPlayer::make(instance);
    struct Case {
        const char* name;
        std::function<void()> call;
        VLCError expected;
    };
    // The fake counts list players from 0 here, while the transcript numbers them from 1, so this
    // one is listCommands(1).
    auto& fake = *engine->listPlayer(0);
    // The cases run in order and build on each other: the list set for "past the end" stays for
    // the later ones, and the stepResult of -1 set for "no next" also makes previous fail.
    const std::vector<Case> cases = {
        {"negative first", [&] { lp->play(std::int64_t{-1}); }, VLCError::invalidInput("index must be non-negative")},
        {"no list", [&] { lp->play(std::int64_t{0}); },
         VLCError::invalidState("mediaList must be set before playing by index")},
        {"no list for an item", [&] { lp->play(Media("http://127.0.0.1:1/one.ts")); },
         VLCError::invalidState("mediaList must be set before playing an item")},
        {"past the end",
         [&] {
             lp->setMediaList(list);
             lp->play(std::int64_t{2});
         },
         VLCError::invalidInput("index must be in 0..<2")},
        {"not in the list", [&] { lp->play(Media("http://127.0.0.1:1/three.ts")); },
         VLCError::operationFailed("Play media item")},
        {"no next",
         [&] {
             fake.stepResult = -1;
             lp->next();
         },
         VLCError::operationFailed("Advance to next item")},
        {"no previous", [&] { lp->previous(); }, VLCError::operationFailed("Go to previous item")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const VLCError& e) {
            EXPECT_EQ(e, c.expected) << e.what();
        }
    }
    // Drops the commands of the cases above, so the final comparison sees only what follows.
    engine->clearTranscript();
    lp->play(Media("http://127.0.0.1:1/two.ts"));
    lp->setPlaybackMode(PlaybackMode::loop);
    fake.scriptedState = S::opening;
    lp->togglePause();  // nothing while opening
    fake.scriptedState = S::stopped;
    lp->togglePause();
    // two.ts is found at index 1, loop is mode 1, and of the two toggles only the one in the
    // stopped state sends a play.
    EXPECT_EQ(listCommands(1), (std::vector<std::string>{"playAt 1@none", "mode 1@none", "play@none"}));
}

TEST_F(MediaListPlayerTest, ItemEndsAreNoEndOfPlaybackAndUnsettingStopsThePlayerOffTheMainExecutor) {
    auto lp = MediaListPlayer::make(instance);
    lp->setMediaList(list);
    lp->setMediaPlayer(player);
    EXPECT_EQ(player->attachedMediaListPlayer(), lp);
    EXPECT_EQ(player->nativeHandleLifetime()->ownerCount(), 2);  // the player and the list player's lease
    lp->play(std::int64_t{0});
    naturalEnd(0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "endReached"), 0);

    // The player must not be resting when it is detached, or no pending stop would be marked and
    // the later stopped state could count as an end.
    engine->player(0)->setNativeState(S::playing);
    engine->clearTranscript();
    lp->setMediaPlayer(nullptr);
    EXPECT_FALSE(player->attachedMediaListPlayer());
    settle();
    // The old native list player stopped the player, then let go of it and went, off the main
    // executor; a fresh one (without the player) took its place.
    auto commands = listCommands(1);
    // The four are stop, placeholder, a second stop that meets only the placeholder, and release.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].substr(0, 5), "stop@");
    EXPECT_EQ(commands[1].substr(0, 12), "placeholder@");
    EXPECT_EQ(commands[3].substr(0, 8), "release@");
    for (const auto& c : commands) EXPECT_EQ(c.find("@none"), std::string::npos) << c;
    // The first native list player and its replacement.
    EXPECT_EQ(engine->listPlayerCount(), 2u);
    EXPECT_EQ(player->nativeHandleLifetime()->ownerCount(), 1);
    engine->player(0)->emitState(S::stopped);  // the stop it asked for: no end
    settle();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "endReached"), 0);
    // Without a list player the next natural end is an end again.
    naturalEnd(0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "endReached"), 1);
}

TEST_F(MediaListPlayerTest, APlayerMovesToAnotherListPlayerWithoutStoppingAndFollowsItsNativeSwaps) {
    auto a = MediaListPlayer::make(instance);
    auto b = MediaListPlayer::make(instance);
    // Here a drives native list player 1 and b drives number 2, which is how the transcript is
    // read below.
    a->setMediaPlayer(player);
    engine->clearTranscript();
    b->setMediaPlayer(player);
    settle();
    EXPECT_FALSE(a->mediaPlayer());
    EXPECT_EQ(player->attachedMediaListPlayer(), b);
    EXPECT_TRUE(player->endCoordinator()->snapshot().suppressSynthesis);
    // A's old native list player lets go without stopping the player first.
    auto oldA = listCommands(1);
    // A first command of "stop@" would mean that the move had interrupted the player.
    ASSERT_FALSE(oldA.empty());
    EXPECT_EQ(oldA.front().substr(0, 12), "placeholder@");
    EXPECT_EQ(listCommands(2), std::vector<std::string>{"player 1@none"});

    // The player swaps its native player: B binds the new one and ends its lease on the old.
    player->play(Media("http://127.0.0.1:1/one.ts"));
    settle();
    engine->player(0)->emitState(S::playing);
    settle();
    // Kept from before the second play, so the test can check that this handle is released once b
    // has ended its lease on it.
    auto oldRecord = player->nativeHandleLifetime();
    player->play(Media("http://127.0.0.1:1/two.ts"));
    settle();
    EXPECT_EQ(listCommands(2).back(), "player 2@none");
    EXPECT_TRUE(oldRecord->isReleased());
    // One owner is the player, the other is b's new lease.
    EXPECT_EQ(player->nativeHandleLifetime()->ownerCount(), 2);
    // Drops the only lasting reference to b, so its destructor has to detach the player and end
    // the lease in the queued job.
    b.reset();
    settle();
    EXPECT_FALSE(player->attachedMediaListPlayer());
    EXPECT_FALSE(player->endCoordinator()->snapshot().suppressSynthesis);
    EXPECT_EQ(player->nativeHandleLifetime()->ownerCount(), 1);
}

}  // namespace
}  // namespace tesmora
