/*
 * Renders the flag chips and the progress ring button in a headless host and checks their texts,
 * padding, truncation and tap handling. Each test sets up a virtual clock before building its
 * host, and those that measure or tap drain the host first, so that layout has settled. The last
 * test writes a picture of sample rows and asserts only that writing it succeeded.
 */
#include "app/views/design/epg_flag_chips_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/views/design/shared_views_pictures_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/text.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Zero insets put the root's left edge at x = 0, so absolute minX values can be compared with the
// chip padding alone.
ui::HeadlessHost::Options screen() { return {ui::Size{300, 200}, ui::EdgeInsets{}}; }

struct ChipCase {
    const char* name;
    bool isLive, isNew;
    std::vector<std::string> texts;
};

TEST(ProgramFlagChipsTest, ShowsTheSetFlagsInOrder) {
    const ChipCase cases[] = {
        {"neither flag: nothing at all", false, false, {}},
        {"live alone", true, false, {"LIVE"}},
        {"new alone, no leading gap", false, true, {"NEW"}},
        {"live before new", true, true, {"LIVE", "NEW"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        // The Spacer takes the leftover width, which keeps the chips at the left edge instead of
        // centred in the 300 points.
        ui::HeadlessHost host(ui::HStack({ui::AnyView(ProgramFlagChips{c.isLive, c.isNew, 10}), ui::Spacer()}),
                              screen());
        host.drain();
        EXPECT_EQ(ui::textsIn(host.root()), c.texts);
        // An empty capsule would leave the text list empty too, so the background shape is looked
        // up separately.
        if (c.texts.empty()) {
            EXPECT_FALSE(host.findView("Capsule"));
        }
        // A lone chip is inset only by its own padding, 0.55 × 10 = 5.5; a gap kept for the absent
        // chip would push it further right.
        if (c.texts.size() == 1) {
            EXPECT_NEAR(host.get(c.texts[0]).frame().minX(), 5.5, 0.01);
        }
    }
}

TEST(ProgramFlagChipsTest, PaddingAndGapScaleWithTheFontSize) {
    // Between the two texts this gives 5.5 + 5 + 5.5 = 16 points at size 10 and 32 at size 20, so
    // a distance fixed in points would fail one of the rounds.
    for (double size : {10.0, 20.0}) {
        SCOPED_TRACE(size);
        dispatch::ScopedVirtualClock clock;
        ui::HeadlessHost host(ui::HStack({ui::AnyView(ProgramFlagChips{true, true, size}), ui::Spacer()}), screen());
        host.drain();
        auto live = host.get("LIVE").frame(), fresh = host.get("NEW").frame();
        // Each chip pads its text by 0.55 of the size on each side; the chips stand 0.5 apart.
        EXPECT_NEAR(live.minX(), size * 0.55, 0.01);
        EXPECT_NEAR(fresh.minX() - live.maxX(), size * (0.55 + 0.5 + 0.55), 0.01);
        EXPECT_NEAR(live.minY() - host.findView("Capsule").frame().minY(), size * 0.2, 0.01);
    }
}

TEST(ProgramFlagChipsTest, KeepsItsIdealSizeInANarrowContainer) {
    dispatch::ScopedVirtualClock clock;
    // At size 14 the side padding alone takes 4 × 7.7 = 30.8 points, more than the 20 offered, so
    // chips that accepted the offer would have to cut or wrap their text.
    ui::HeadlessHost host(ui::AnyView(ProgramFlagChips{true, true, 14}).frame(20, 20), screen());
    host.drain();
    for (const char* text : {"LIVE", "NEW"}) {
        auto* layout = ui::textLayoutOf(host.get(text).require());
        ASSERT_NE(layout, nullptr);
        EXPECT_FALSE(layout->truncated) << text;
        EXPECT_EQ(layout->lines.size(), 1u) << text;
    }
}

TEST(ProgressRingButtonTest, EachTapRunsTheActionOnceAndTheArcAnimates) {
    dispatch::ScopedVirtualClock clock;
    int taps = 0;
    ui::HeadlessHost host(ProgressRingButton{0.25, false, [&] { ++taps; }}, screen());
    host.drain();
    auto button = host.findView("Button");
    ASSERT_TRUE(button);
    EXPECT_NEAR(button.frame().width(), 32, 0.01);
    EXPECT_NEAR(button.frame().height(), 32, 0.01);
    host.tap(button);
    host.tap(button);
    host.drain();
    EXPECT_EQ(taps, 2);
    EXPECT_NE(host.dump().find("trim"), std::string::npos) << host.dump();
}

TEST(FlagChipsPictureTest, WritesPicture) {
    ORVANE_SKIP_PICTURE_UNDER_TSAN();
    dispatch::ScopedVirtualClock clock;
    // The background is applied after the flexible frame, so the colour fills the whole picture
    // and not just the padded rows. The rings include both ends of the range, 0 and 1.
    auto row =
        ui::VStack(ui::VStackOptions{.alignment = ui::HorizontalAlignment::leading, .spacing = 12},
                   {
                       ui::HStack({ui::Text("Evening News").font(ui::Font::system(18, ui::FontWeight::semibold)),
                                   ProgramFlagChips{true, true, 12}}),
                       ui::HStack({ui::Text("Premiere").font(ui::Font::system(14)), ProgramFlagChips{false, true, 10}}),
                       ui::HStack({ProgressRingButton{0.0, false, {}}, ProgressRingButton{0.25, false, {}},
                                   ProgressRingButton{0.6, false, {}}, ProgressRingButton{1.0, false, {}}}),
                   })
            .padding(20)
            .frame(ui::FlexFrame{.maxWidth = ui::infinity, .maxHeight = ui::infinity})
            .background(ui::ColorView(ui::Color::rgb(0.08, 0.09, 0.12)));
    ASSERT_TRUE(testing::writeSharedViewPicture(row, ui::Size{320, 160}, "flag_chips.png"));
}

}  // namespace
}  // namespace orvane
