// A picture of a menu opened at a button in the bottom right corner, for people to look at;
// written to "pictures" in the build tree.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/menu_placement.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace ui::render {
namespace {

class MenuPicture : public ::testing::Test {
protected:
    void SetUp() override { previous_ = installPangoTextMeasurer(); }
    void TearDown() override { setTextMeasurer(previous_); }
    std::shared_ptr<const TextMeasurer> previous_;
};

bool isBackground(Picture::RGBA c) { return c.r < 12 && c.g < 12 && c.b > 40 && c.b < 70; }

TEST_F(MenuPicture, AMenuOpensAboveAButtonInTheBottomRightCorner) {
    constexpr Float W = 640, H = 400;
    const std::string longRow = "Show the programme guide for this channel and the two after it";
    AnyView screen = ZStack(
        {ColorView(Color::rgb(0, 0, 0.22)),
         Menu(Text("More").padding(10).background(Color::white().opacity(0.2)).accessibilityIdentifier("more"),
              {Button("Rename", [] {}), Button("Move to Favourites", [] {}), Button(longRow, [] {}),
               Button("Remove", ButtonRole::destructive, [] {})})
             .padding(16)
             .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()})});
    HeadlessHost host(screen, {Size{W, H}, EdgeInsets{}}, EnvironmentValues{});
    host.drain();
    const Rect button = host.getById("more").frame();
    host.tap(host.get("More"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    const Rect menu = host.presentations().back().content->frame();
    // Above the button, its right edge at the window's margin; the long row on one line.
    EXPECT_EQ(menu.maxY(), button.minY() - MenuMetrics::gap);
    EXPECT_EQ(menu.maxX(), W - MenuMetrics::margin);
    EXPECT_EQ(host.get(longRow).frame().height(), host.get("Rename").frame().height());

    Picture p = renderPicture(host, 2);
    std::filesystem::create_directories(ORVANE_PICTURES_DIR);
    EXPECT_TRUE(p.writePNG(ORVANE_PICTURES_DIR "/menu_at_corner.png"));
    auto at = [&](Float x, Float y) { return p.at(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    // The card is drawn where the menu was placed, and nowhere else.
    EXPECT_FALSE(isBackground(at(menu.midX(), menu.minY() + 4))) << "card top";
    EXPECT_FALSE(isBackground(at(menu.maxX() - 4, menu.maxY() - 4))) << "card bottom right";
    EXPECT_TRUE(isBackground(at(menu.minX() - 6, menu.midY()))) << "left of the card";
    EXPECT_TRUE(isBackground(at(menu.midX(), menu.minY() - 6))) << "above the card";
    EXPECT_TRUE(isBackground(at(W - 4, menu.midY()))) << "the margin";
}

// The row the keyboard is on is drawn on a highlight, so a keyboard user sees what Return chooses.
TEST_F(MenuPicture, TheFocusedRowIsDrawnOnAHighlight) {
    AnyView screen = ZStack(
        {ColorView(Color::rgb(0, 0, 0.22)),
         Menu(Text("More").padding(10).accessibilityIdentifier("more"),
              {Button("Rename", [] {}), Button("Move to Favourites", [] {})})
             .padding(16)
             .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})});
    HeadlessHost host(screen, {Size{640, 400}, EdgeInsets{}}, EnvironmentValues{});
    host.drain();
    host.tap(host.get("More"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    host.pressKey(Key::down);
    host.drain();
    const Rect first = host.get("Rename").frame();
    const Rect second = host.get("Move to Favourites").frame();
    Picture p = renderPicture(host, 2);
    // Sample beside each row's text, where only the row's background is drawn.
    auto brightness = [&](const Rect& row) {
        auto c = p.at(static_cast<int>((second.maxX() + 4) * 2), static_cast<int>(row.midY() * 2));
        return c.r + c.g + c.b;
    };
    const bool firstFocused = host.get("Rename").isFocused();
    ASSERT_NE(firstFocused, host.get("Move to Favourites").isFocused()) << "one row has the focus";
    const Rect& focused = firstFocused ? first : second;
    const Rect& other = firstFocused ? second : first;
    EXPECT_GT(brightness(focused), brightness(other) + 30);
}

}  // namespace
}  // namespace ui::render
