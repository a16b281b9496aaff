/*
 * Checks the player's direct controls against a fake native player: which calls are refused and
 * with what error, when a renderer may change, and which settings a replacement native player
 * receives. The fake engine records native calls as text, and most checks compare that text or the
 * thrown error. Queued work, such as starting playback, runs only when a test settles the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "binding/fake_native_player.h"
#include "binding/player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using K = PlayerEvent::Kind;
using S = PlayerState;
using std::chrono::milliseconds;

// Stands in as a drawable; the tests here never look at a frame.
struct NullSink final : FrameSink {
    void formatChanged(FrameChroma, int, int) override {}
    void frame(const VideoFrame&) override {}
    void formatCleared() override {}
};

// Gives each test a fresh player on its own fake engine, so scripted devices and refusals do not
// leak from one test to the next.
class PlayerSettingsTest : public ::testing::Test {
protected:
    PlayerSettingsTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_unique<Player>(instance)) {}

    // The index starts at 0 but transcript numbers start at 1, so native(0) is read back with
    // of(1).
    FakeNativePlayer& native(std::size_t i) { return *engine->player(i); }
    void settle() { clock.runUntilIdle(); }
    std::vector<std::string> of(int number) {
        std::vector<std::string> out;
        std::string prefix = std::to_string(number) + ":";
        for (const auto& line : engine->transcript())
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size(), line.find('@') - prefix.size()));
        return out;
    }

    // Comes before the player so that it is there when the player is built and still there when it
    // is destroyed.
    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::unique_ptr<Player> player;
};

// One call that must throw, with the exact error it must throw.
struct Refusal {
    const char* name;
    std::function<void(Player&)> call;
    VLCError expected;
};

// Runs the calls one after another on the same player. Some pairs show which check wins: equal A-B
// times are bad input, while valid ones still fail because the operation is not available;
// deinterlacing state 2 is bad input, while -1 is an operation that fails.
TEST_F(PlayerSettingsTest, RefusesBadArgumentsAndWhatLibvlc3Lacks) {
    const std::vector<Refusal> cases = {
        {"equal A-B times", [](Player& p) { p.setABLoop(milliseconds(5), milliseconds(5)); },
         VLCError::invalidInput("A-B loop requires a < b")},
        {"negative B", [](Player& p) { p.setABLoop(milliseconds(1), milliseconds(-3)); },
         VLCError::invalidInput("b must be non-negative")},
        {"A-B loop by time", [](Player& p) { p.setABLoop(milliseconds(1), milliseconds(5)); },
         VLCError::operationFailed("Set A-B loop by time")},
        {"NaN position", [](Player& p) { p.setABLoopPosition(std::nan(""), 0.5); },
         VLCError::invalidInput("A-B loop requires aPosition < bPosition")},
        {"A-B loop by position", [](Player& p) { p.setABLoopPosition(0.1, 0.5); },
         VLCError::operationFailed("Set A-B loop by position")},
        {"reset A-B loop", [](Player& p) { p.resetABLoop(); }, VLCError::operationFailed("Reset A-B loop")},
        {"unknown output", [](Player& p) { p.setAudioOutput("nope"); },
         VLCError::operationFailed("Set audio output 'nope'")},
        {"unknown device", [](Player& p) { p.setAudioDevice("hw:9"); },
         VLCError::operationFailed("Set audio device 'hw:9'")},
        {"mix mode", [](Player& p) { p.setMixMode(MixMode::binaural); }, VLCError::operationFailed("Set mix mode")},
        {"teletext 1000", [](Player& p) { p.setTeletextPage(1000); },
         VLCError::invalidInput("teletext page must be 0 or in 1...999")},
        {"teletext -1", [](Player& p) { p.setTeletextPage(-1); },
         VLCError::invalidInput("teletext page must be 0 or in 1...999")},
        {"programs", [](Player& p) { p.programs(); }, VLCError::operationFailed("List programs")},
        {"select program", [](Player& p) { p.selectProgram(3); }, VLCError::operationFailed("Select program")},
        {"deinterlace 2", [](Player& p) { p.setDeinterlace(2); },
         VLCError::invalidInput("state must be -1 (auto), 0 (off), or 1 (on)")},
        {"deinterlace auto", [](Player& p) { p.setDeinterlace(-1); }, VLCError::operationFailed("Set deinterlace")},
    };
    for (const auto& c : cases) {
        // The cases share one loop body, so a failure needs the case's name to be traced.
        SCOPED_TRACE(c.name);
        try {
            c.call(*player);
            // Reports a call that did not throw and lets the remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const VLCError& e) {
            // Compares the whole error, not just its type, so a case cannot pass on an error meant
            // for another check.
            EXPECT_EQ(e, c.expected) << e.what();
        }
    }
    // Refusals store nothing.
    EXPECT_FALSE(player->audioOutputModule());
    // The valid A-B calls in the list were refused as well, so no loop may be reported.
    EXPECT_EQ(player->abLoopState(), ABLoopState::none);
}

// Goes through three outcomes: accepted while idle, refused by the native player, and refused by
// the player because it is playing.
TEST_F(PlayerSettingsTest, RendererOnlyWhileNotPlaying) {
    // A renderer with fixed values; the test needs only an item it can compare with what the
    // player stored.
    struct Receiver final : NativeRendererItem {
        std::string name() const override { return "Living room"; }
        std::string type() const override { return "chromecast"; }
        std::optional<std::string> iconURI() const override { return std::nullopt; }
        int flags() const override { return 3; }
        std::uintptr_t address() const override { return 42; }
    };
    RendererItem item(std::make_shared<Receiver>());
    player->setRenderer(item);
    EXPECT_EQ(player->selectedRenderer(), item);
    // Makes the native call itself fail, which must leave the stored renderer unchanged.
    native(0).refuseRenderer = true;
    EXPECT_THROW(player->setRenderer(std::nullopt), VLCError);
    EXPECT_EQ(player->selectedRenderer(), item);  // a refused change keeps the earlier one
    // Lifted again, so the error further down can come only from the state check.
    native(0).refuseRenderer = false;
    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    // The renderer check goes by the state the player has taken over, so the event must be settled
    // before the next call.
    native(0).emitState(S::playing);
    settle();
    try {
        player->setRenderer(std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const VLCError& e) {
        EXPECT_EQ(
            e, VLCError::invalidState("setRenderer requires idle, stopped, or error state; current state is playing"));
    }
}

// Sets each control on the first native player, forces a swap, and compares what the second one
// receives. The settings must arrive between "setMedia" and "play", as single final values and not
// as a replay of the calls.
TEST_F(PlayerSettingsTest, ControlsLibvlcKeepsGoToTheReplacementNativePlayer) {
    // Must come before setAudioDevice(), since a device the fake does not know is refused.
    native(0).scriptedDevices = {{"hw:0", "Speakers"}};
    // A native player that has drawn is replaced at the next play() after a stop; the drawable is
    // here to bring that about.
    player->assignDrawable(std::make_shared<NullSink>());
    player->setAudioOutput("pulse");
    player->setAudioDevice("hw:0");
    player->setStereoMode(StereoMode::mono);
    player->updateViewpoint(Viewpoint{10, 5, 0, 0}, false);
    // Yaw adds up to 10 + 10 = 20, pitch stays 5, and the field of view goes from 80 to 70.
    player->updateViewpoint(Viewpoint{10, 0, 0, -10}, false);
    EXPECT_EQ(player->viewpoint(), (Viewpoint{20, 5, 0, 70}));  // relative updates add up from 80 degrees
    player->setTeletextPage(150);
    // Sent after the page on purpose: the first player gets 'r' << 16 = 7471104, and the second
    // must still get page 150.
    player->sendTeletextKey(TeletextKey::red);
    player->setDeinterlace(1, "yadif");
    EXPECT_EQ(player->stereoMode(), StereoMode::mono);
    // The first player sees the calls as they were made, with both viewpoint updates relative and
    // both teletext values.
    EXPECT_EQ(of(1), (std::vector<std::string>{"output pulse", "device hw:0", "stereo 7", "viewpoint 10 5 0 0 relative",
                                               "viewpoint 10 0 0 -10 relative", "teletext 150", "teletext 7471104",
                                               "deinterlace yadif"}));

    player->play(Media("http://127.0.0.1:1/a.ts"));
    settle();
    native(0).emitState(S::playing);
    settle();
    // Playing and then stopping is what makes the next play() use a new native player.
    player->stop();
    settle();
    player->play();
    settle();
    // Confirms the swap took place before the second player's calls are compared.
    ASSERT_EQ(engine->playerCount(), 2u);
    // The last page, not the last key; the running viewpoint as an absolute one.
    EXPECT_EQ(of(2),
              (std::vector<std::string>{"setMedia http://127.0.0.1:1/a.ts", "output pulse", "device hw:0", "stereo 7",
                                        "viewpoint 20 5 0 70 absolute", "teletext 150", "deinterlace yadif", "play"}));
}

}  // namespace
}  // namespace tesmora
