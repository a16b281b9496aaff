/*
 * Runs a Player on a fake engine and checks that its direct video callbacks follow it through
 * repeated attaches, a takeover, a detach, a change of native player, destruction and shutdown.
 * Attach and detach take effect at once, while stops and releases are queued, so tests run the
 * clock until idle before looking at those. Ownership is checked through weak pointers to the
 * callback context, which expire once both the slot and the retain held for libvlc are gone.
 */
#include "binding/direct_pip_video_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "binding/fake_native_player.h"
#include "binding/player.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

struct Target final : DirectVideoDisplayTarget {};

// The player's side of the direct video callbacks, on the scriptable engine: the API goes through
// the engine, so the transcript shows which native player got or lost the callbacks, and where
// (called straight from the test: "none", never the native queue).
class DirectCallbackBindingTest : public ::testing::Test {
protected:
    DirectCallbackBindingTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_unique<Player>(instance)) {}

    // Each call creates its own Target, so two registrations can be told apart by their renderer.
    // The lambdas capture the fixture and reach the engine through it, so a registration must not
    // be used after the fixture is gone.
    std::shared_ptr<DirectPiPVideoCallbackRegistration> registration() {
        DirectPiPVideoCallbackAPI api{
            [this](std::uintptr_t p, void* opaque) {
                engine->installDirectVideoCallbacks(p, NativeVideoCallbacks{nullptr, nullptr, &lockStub}, opaque);
            },
            [this](std::uintptr_t p) { engine->clearDirectVideoCallbacks(p); }};
        return std::make_shared<DirectPiPVideoCallbackRegistration>(std::make_shared<Target>(), api);
    }
    // Gives the callback set one non-null entry; the tests look at who holds the callbacks, not at
    // decoded pictures.
    static void* lockStub(void*, void**) { return nullptr; }
    // Stop lines are kept beside the callback lines, in transcript order, so one comparison can
    // show that a clear came before the stop of the same player.
    std::vector<std::string> directLines() {
        std::vector<std::string> out;
        for (const auto& l : engine->transcript())
            if (l.find("direct video") != std::string::npos || l.find(":stop@") != std::string::npos) out.push_back(l);
        return out;
    }

    // Members are destroyed in reverse order: the player goes first, while the engine and the
    // clock it may still need exist.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::unique_ptr<Player> player;
};

TEST_F(DirectCallbackBindingTest, AttachingTwiceKeepsOneSlotAndASecondRegistrationTakesOver) {
    auto first = registration();
    player->attachDirectPiPVideoCallbacks(first);
    // The repeated attach raises the generation to 2 and refreshes the binding, yet the transcript
    // below has a single install.
    player->attachDirectPiPVideoCallbacks(first);
    EXPECT_EQ(player->directPiPVideoCallbackGeneration(), 2u);
    auto slot = player->directPiPVideoCallbackSlot();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->lifetime(), player->nativeHandleLifetime());
    ASSERT_TRUE(first->current);
    EXPECT_EQ(first->current->generation, 2u);
    EXPECT_EQ(directLines(), std::vector<std::string>{"1:direct video install@none"});
    ASSERT_TRUE(engine->player(0)->directVideoCallbacks());
    // The transcript numbers players from 1 and player() counts from 0, so "1:" and player(0) are
    // the same one. The second half of the stored pair is the opaque passed to install.
    EXPECT_EQ(engine->player(0)->directVideoCallbacks()->second, slot->opaque());

    auto second = registration();
    player->attachDirectPiPVideoCallbacks(second);
    EXPECT_FALSE(first->current) << "the earlier registration keeps a binding it lost";
    // The slot fetched before the takeover is still the one in use; the new renderer is put into
    // its existing context.
    EXPECT_EQ(slot->context()->snapshot().displayRenderer, second->renderer);
    player->detachDirectPiPVideoCallbacks(first);  // no longer the player's: changes nothing
    // Two attaches and the takeover make 3. The ignored detach adds nothing, and the effective one
    // below makes 4.
    EXPECT_EQ(player->directPiPVideoCallbackGeneration(), 3u);
    EXPECT_TRUE(slot->callbacksInstalled());

    player->detachDirectPiPVideoCallbacks(second);
    EXPECT_FALSE(second->current);
    EXPECT_EQ(player->directPiPVideoCallbackGeneration(), 4u);
    EXPECT_FALSE(slot->callbacksInstalled());
    EXPECT_EQ(player->directPiPVideoCallbackSlot(), slot) << "the slot stays for a later attach";
    EXPECT_FALSE(engine->player(0)->directVideoCallbacks());
}

TEST_F(DirectCallbackBindingTest, AReplacementMovesTheCallbacksAndReleaseRetiresThemBeforeTheStop) {
    auto r = registration();
    player->attachDirectPiPVideoCallbacks(r);
    player->play(Media("http://127.0.0.1:1/a.ts"));
    clock.runUntilIdle();
    engine->player(0)->emitState(PlayerState::playing);
    clock.runUntilIdle();
    auto oldSlot = player->directPiPVideoCallbackSlot();
    // Weak, so the test itself does not keep the context alive. The slot owns a strong reference
    // too, which is why oldSlot is reset before the expiry check.
    std::weak_ptr<PixelBufferRendererCallbackContext> oldContext = oldSlot->context();
    engine->clearTranscript();

    player->play(Media("http://127.0.0.1:1/b.ts"));  // busy: a fresh native player
    clock.runUntilIdle();
    ASSERT_EQ(engine->playerCount(), 2u);
    auto slot = player->directPiPVideoCallbackSlot();
    ASSERT_TRUE(slot);
    EXPECT_NE(slot, oldSlot);
    EXPECT_TRUE(oldSlot->isRetired());
    EXPECT_EQ(slot->lifetime(), player->nativeHandleLifetime());
    ASSERT_TRUE(r->current);
    EXPECT_EQ(r->current->slot, slot);
    // Installed on the new player, cleared from the old one before it is stopped.
    EXPECT_EQ(directLines(), (std::vector<std::string>{"2:direct video install@none", "1:direct video clear@none",
                                                       "1:stop@tesmora.player.native"}));
    // The old handle is released: its context's retain went with it.
    oldSlot.reset();
    EXPECT_TRUE(oldContext.expired());

    std::weak_ptr<PixelBufferRendererCallbackContext> context = slot->context();
    // This local reference would otherwise keep the context alive past the player.
    slot.reset();
    engine->clearTranscript();
    player.reset();
    clock.runUntilIdle();
    // The registration outlives the player here. A binding left in it would own the slot, and
    // through that the context, so the last expectation depends on this one.
    EXPECT_FALSE(r->current);
    EXPECT_EQ(directLines(), (std::vector<std::string>{"2:direct video clear@none", "2:stop@tesmora.player.native"}));
    EXPECT_TRUE(context.expired());
}

TEST_F(DirectCallbackBindingTest, ShutdownWithNothingBoundLeavesTheGenerationAlone) {
    // shutdown() is a coroutine, so it is spawned on the main executor and waited for before the
    // generation is read.
    dispatch::spawn(dispatch::mainExecutor(), [this]() -> dispatch::Task<void> { co_await player->shutdown(); }).wait();
    EXPECT_EQ(player->directPiPVideoCallbackGeneration(), 0u);
    auto r = registration();
    player->attachDirectPiPVideoCallbacks(r);
    EXPECT_EQ(r->current->slot->lifetime(), player->nativeHandleLifetime()) << "bound to the fresh native player";
}

}  // namespace
}  // namespace tesmora
