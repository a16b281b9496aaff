/*
 * Lays the row out in a headless host 800 by 120 and reads the frames back by accessibility
 * identifier, checking the fixed sizes, the even split between the cards and the spacing.
 */
#include "app/views/livescreen/live_tv_view_skeleton_row.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_clock.h"
#include "platform/ui/host.h"

namespace orvane {
namespace {

TEST(SkeletonChannelRow, FixedLogoAndNameWithTwoCardsSharingTheRest) {
    dispatch::TestClock clock;
    ui::HeadlessHost host(ui::AnyView(SkeletonChannelRow{}), ui::HeadlessHost::Options{ui::Size{800, 120}, {}});
    host.drain();
    const auto logo = host.getById("skeleton.logo").frame();
    const auto name = host.getById("skeleton.name").frame();
    const auto first = host.getById("skeleton.card.0").frame();
    const auto second = host.getById("skeleton.card.1").frame();
    EXPECT_EQ(logo.size, (ui::Size{58, 33}));
    EXPECT_EQ(name.size, (ui::Size{140, 16}));
    EXPECT_EQ(first.size.height, 72);
    // Each card is 269 wide: 800 less 262 leaves 538 for two.
    EXPECT_EQ(first.size.width, second.size.width);
    // 800 wide less 16 + 16 padding, 58 + 12 + 140 + 12, and 8 between the cards.
    EXPECT_EQ(first.size.width, (800 - 32 - 58 - 12 - 140 - 12 - 8) / 2.0);
    EXPECT_EQ(logo.origin.x, 16);
    // The first card starts at 238 and ends at 507, so the second starts at 515 and ends at 784,
    // 16 short of the edge.
    EXPECT_EQ(second.origin.x - (first.origin.x + first.size.width), 8);
}

}  // namespace
}  // namespace orvane
