/*
 * Checks the position bits and 32-bit clamping directly, then overlays on a player backed by a
 * fake engine. The fake keeps the filter strings in the order written, which shows when the
 * marquee is redrawn and what a replacement native player receives. A test clock makes the 50 ms
 * redraw delay exact.
 */
#include "binding/video_overlays.h"

#include <gtest/gtest.h>

#include <limits>

#include "binding/fake_native_player.h"
#include "binding/player.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

using F = NativePlayer::VideoFilter;

TEST(OverlayPositionTest, IsAnOptionSetOverLibvlcsBits) {
    EXPECT_EQ(OverlayPosition::topRight, (OverlayPosition{OverlayPosition::top, OverlayPosition::right}));
    EXPECT_EQ(OverlayPosition::topRight.rawValue, 6);
    EXPECT_TRUE(OverlayPosition::bottomLeft.contains(OverlayPosition::left));
    // The empty set counts as contained in nothing, not even itself.
    EXPECT_FALSE(OverlayPosition::center.contains(OverlayPosition::center));
    EXPECT_TRUE(OverlayPosition::center.isEmpty());
    // 5 & 6 = 4, the shared top edge.
    EXPECT_EQ((OverlayPosition::topLeft & OverlayPosition::topRight), OverlayPosition::top);
    struct Case {
        std::int64_t in;
        int out;
    };
    // Covers values past both ends, the two ends themselves, the value next to the lower end and
    // an ordinary negative.
    for (auto c :
         {Case{5'000'000'000, std::numeric_limits<int>::max()}, Case{-5'000'000'000, std::numeric_limits<int>::min()},
          Case{-2147483647, -2147483647}, Case{-2147483648, -2147483648}, Case{2147483647, 2147483647}, Case{-7, -7}})
        EXPECT_EQ(clampToInt32(c.in), c.out) << c.in;
}

class OverlayTest : public ::testing::Test {
protected:
    OverlayTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())),
          player(std::make_unique<Player>(instance)) {}
    // Native players in order of creation: 0 is the player's first, 1 its replacement.
    FakeNativePlayer& native(std::size_t i) { return *engine->player(i); }

    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::unique_ptr<Player> player;
};

TEST_F(OverlayTest, StyleChangesOfAShownMarqueeRedrawOnceAfterTheLastChange) {
    auto m = player->marquee();
    m.setText("News");
    m.setColor(0xFF0000);  // hidden: the option only
    EXPECT_EQ(native(0).filterStrings(), std::vector<std::string>{"marquee 1 'News'"});
    EXPECT_EQ(m.color(), 0xFF0000);
    m.show("Goal!", 24, 0xFFFFFF, 200, OverlayPosition::bottom, 5000);
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(m.size(), 24);
    EXPECT_EQ(m.position(), OverlayPosition::bottom);
    // The first change would restore the text at 50 ms. The second, at 30 ms, moves that to 80 ms,
    // so the space is still there at 79 ms and gone one millisecond later.
    m.setSize(30);
    clock.advance(std::chrono::milliseconds(30));
    m.setSize(32);
    clock.advance(std::chrono::milliseconds(49));
    clock.runUntilIdle();
    EXPECT_EQ(native(0).filterStrings().back(), "marquee 1 'Goal! '");
    clock.advance(std::chrono::milliseconds(1));
    clock.runUntilIdle();
    // One entry per setText, one nudge per setSize and a single restore; the color set while
    // hidden adds none.
    EXPECT_EQ(native(0).filterStrings(),
              (std::vector<std::string>{"marquee 1 'News'", "marquee 1 'Goal!'", "marquee 1 'Goal! '",
                                        "marquee 1 'Goal! '", "marquee 1 'Goal!'"}));
    EXPECT_EQ(m.text(), "Goal!");
}

TEST_F(OverlayTest, LogoAndAdjustmentsGoToTheReplacementNativePlayer) {
    auto logo = player->logo();
    logo.show("/tmp/logo.png", 128, OverlayPosition::topRight);
    logo.setX(5'000'000'000);
    EXPECT_EQ(logo.x(), std::numeric_limits<int>::max());
    // Set on the native player directly, so the replacement can only get it from values read back
    // from the old one.
    native(0).setVideoFilterInt(F::adjust, 0, 1);
    player->play(Media("http://127.0.0.1:1/a.ts"));
    clock.runUntilIdle();
    // Once the first native player reports playing, the next play moves to a second one, as the
    // player count below confirms.
    native(0).emitState(PlayerState::playing);
    clock.runUntilIdle();
    player->play(Media("http://127.0.0.1:1/b.ts"));
    clock.runUntilIdle();
    ASSERT_EQ(engine->playerCount(), 2u);
    EXPECT_TRUE(player->logo().isEnabled());
    EXPECT_EQ(player->logo().position(), OverlayPosition::topRight);
    EXPECT_EQ(player->logo().opacity(), 128);
    EXPECT_TRUE(player->videoAdjustments().isEnabled());
    EXPECT_EQ(native(1).filterStrings().front(), "logo 1 '/tmp/logo.png'");
}

}  // namespace
}  // namespace tesmora
