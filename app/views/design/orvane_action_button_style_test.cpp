/*
 * Checks the capsule's measurements, its behaviour when space runs short, and that pressing leaves
 * its look alone. Sizes come from laid-out frames and text layouts, colours and pressed state from
 * the text dump of the tree. The host is drained before each reading.
 */
#include "app/views/design/orvane_action_button_style.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Style = OrvaneActionButtonStyle::Style;

ui::AnyView styled(ui::AnyView label, Style style) {
    return ui::buttonStyle(ui::Button([] {}, label), OrvaneActionButtonStyle{style});
}

TEST(OrvaneActionButtonStyleTest, SizesByStyle) {
    struct Case {
        const char* name;
        Style style;
        ui::AnyView label;
        // Expected width: the larger of the style's minimum and the text plus 28 points of
        // padding. The wide title has 30 glyphs of 9 points, so 270 + 28 = 298, well above the
        // minimum of 140.
        double width;
    };
    // Texts measure 0.5 x size per glyph: "Play" at 18 points is 36 wide.
    const Case cases[] = {
        {"icon only: a 54-point circle", Style::icon, ui::Image::system("plus"), 54},
        {"short primary title: the minimum width", Style::primary, ui::Text("Play"), 140},
        {"short secondary title: its own minimum", Style::secondary, ui::Text("Trailer"), 160},
        {"a wide title widens the button", Style::primary, ui::Text("Resume from 1:02:03 of 2:10:00"), 30 * 9 + 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ScopedVirtualClock clock;
        ui::HeadlessHost host(styled(c.label, c.style), {ui::Size{600, 200}, ui::EdgeInsets{}});
        host.drain();
        auto button = host.findView("Button").frame();
        EXPECT_NEAR(button.width(), c.width, 0.5);
        EXPECT_DOUBLE_EQ(button.height(), 54);
    }
}

TEST(OrvaneActionButtonStyleTest, NarrowSpaceTruncatesOnOneLineWithoutShrinking) {
    dispatch::ScopedVirtualClock clock;
    // The title has 27 glyphs of 8.5 points and needs 229.5, more than either the 120-point frame
    // or the secondary minimum of 160 can give it.
    ui::HeadlessHost host(styled(ui::Text("More sources for this title"), Style::secondary).frame(120, std::nullopt),
                          {ui::Size{400, 200}, ui::EdgeInsets{}});
    host.drain();
    const auto* layout = ui::textLayoutOf(*host.get("More sources for this title").node());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->lines.size(), 1u);
    EXPECT_TRUE(layout->truncated);
    EXPECT_DOUBLE_EQ(layout->scale, 1);
}

TEST(OrvaneActionButtonStyleTest, PrimaryHasNoVisibleBorderAndPressingChangesNothing) {
    dispatch::ScopedVirtualClock clock;
    ui::HeadlessHost primary(styled(ui::Text("Play"), Style::primary), {ui::Size{400, 200}, ui::EdgeInsets{}});
    primary.drain();
    const std::string idle = primary.dump();
    EXPECT_NE(idle.find("strokeBorder: clear"), std::string::npos) << idle;
    primary.press(primary.get("Play"));
    primary.drain();
    std::string pressed = primary.dump();
    primary.release();
    // Must hold before the replacement below, which would throw if the text were not found.
    ASSERT_NE(pressed.find("Button pressed"), std::string::npos);
    // 14 is the length of "Button pressed". Once the pressed mark is removed, the two dumps should
    // agree.
    pressed.replace(pressed.find("Button pressed"), 14, "Button");
    // Both dumps are compared from their first line break on, so a difference in the first line
    // does not count.
    EXPECT_EQ(pressed.substr(pressed.find('\n')), idle.substr(idle.find('\n'))) << "no pressed look";

    ui::HeadlessHost secondary(styled(ui::Text("Trailer"), Style::secondary), {ui::Size{400, 200}, ui::EdgeInsets{}});
    secondary.drain();
    EXPECT_NE(secondary.dump().find("strokeBorder: white@0.22"), std::string::npos) << secondary.dump();
}

}  // namespace
}  // namespace orvane
