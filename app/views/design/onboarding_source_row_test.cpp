/*
 * Lays the row out in a headless host and checks text lines, focus look, style fills and pressing,
 * mostly by searching the text dump of the view tree. Each test drains the host after building it
 * or sending it input, and only then reads the tree. The last test renders three rows to a PNG to
 * be looked at; it compares no pixels.
 */
#include "app/views/design/onboarding_source_row.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"

#include <filesystem>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Style = OnboardingSourceRow::Style;

// Title, symbol and tint are fixed, so a test names only what it varies. The default action does
// nothing but is callable.
OnboardingSourceRow row(
    std::string subtitle, Style style, bool focused, std::function<void()> action = [] {}) {
    return OnboardingSourceRow{
        "IPTV playlist", std::move(subtitle), "list.bullet.rectangle", ui::Color::rgb(0.2, 0.5, 0.95), style,
        focused,         std::move(action)};
}

TEST(OnboardingSourceRowTest, SubtitleTakesOneOrTwoLines) {
    dispatch::ScopedVirtualClock clock;
    // Returns the height of the whole button, so that rows with different subtitles can be
    // compared after their line counts are checked.
    auto laidOut = [](const std::string& subtitle, std::size_t lines) {
        ui::HeadlessHost host(row(subtitle, Style::standard, false), {ui::Size{360, 300}, ui::EdgeInsets{}});
        host.drain();
        const auto* layout = ui::textLayoutOf(*host.get(subtitle).node());
        EXPECT_EQ(layout->lines.size(), lines) << subtitle;
        return host.findView("Button").frame().height();
    };
    const double shortRow = laidOut("M3U or Xtream", 1);
    const double longRow = laidOut(
        "Add an M3U address or an Xtream login from your provider, with its guide, its logos and every one "
        "of its categories",
        2);
    // The subtitle keeps its full height, so a second line has to make the row itself taller.
    EXPECT_GT(longRow, shortRow);
}

TEST(OnboardingSourceRowTest, FocusedRowGrowsAndHasAThickWhiteOutline) {
    dispatch::ScopedVirtualClock clock;
    for (bool focused : {false, true}) {
        ui::HeadlessHost host(row("Sign in", Style::primary, focused), {ui::Size{360, 200}, ui::EdgeInsets{}});
        host.drain();
        const std::string tree = host.dump();
        // The unfocused pattern includes the second factor because "scaleEffect 1" alone is also
        // the start of "scaleEffect 1.08" and would match a focused row.
        EXPECT_NE(tree.find(focused ? "scaleEffect 1.08" : "scaleEffect 1 1"), std::string::npos) << tree;
        EXPECT_NE(tree.find(focused ? "stroke: white " : "stroke: white@0.18 "), std::string::npos) << tree;
        std::vector<double> widths;
        // The visitor returns false for every node so that the search goes on through the whole
        // tree and collects the line width of each stroked shape. The comparison below then also
        // proves that there is just one stroke, the card's outline.
        ui::findNode(host.root(), [&](const ui::Node& n) {
            if (auto* shape = dynamic_cast<const ui::ShapeView*>(&n.view()); shape && shape->stroke)
                widths.push_back(shape->stroke->strokeStyle.lineWidth);
            return false;
        });
        EXPECT_EQ(widths, std::vector<double>{focused ? 4.0 : 1.0});
    }
}

TEST(OnboardingSourceRowTest, PrimaryOnItsTintGradientStandardOnGlass) {
    dispatch::ScopedVirtualClock clock;
    ui::HeadlessHost primary(row("Sign in", Style::primary, false), {ui::Size{360, 200}, ui::EdgeInsets{}});
    primary.drain();
    EXPECT_NE(primary.dump().find("fill: linear"), std::string::npos) << primary.dump();
    // This is the icon tile, which on a primary row is white at 22 % instead of the tint.
    EXPECT_NE(primary.dump().find("fill: white@0.22"), std::string::npos) << "translucent tile";
    ui::HeadlessHost standard(row("Sign in", Style::standard, false), {ui::Size{360, 200}, ui::EdgeInsets{}});
    standard.drain();
    EXPECT_NE(standard.dump().find("fill: ultraThinMaterial"), std::string::npos) << standard.dump();
}

TEST(OnboardingSourceRowTest, PressDimsUntilReleaseThenRunsTheActionOnce) {
    dispatch::ScopedVirtualClock clock;
    int runs = 0;
    ui::HeadlessHost host(row("Sign in", Style::standard, false, [&] { ++runs; }),
                          {ui::Size{360, 200}, ui::EdgeInsets{}});
    host.drain();
    host.press(host.get("IPTV playlist"));
    host.drain();
    // While the row is held it is dimmed but the action has not run; the count goes up only after
    // the release.
    EXPECT_NE(host.dump().find("opacity 0.75"), std::string::npos);
    EXPECT_EQ(runs, 0);
    host.release();
    host.drain();
    EXPECT_EQ(runs, 1);
    // Checked after the drain, so the dimming must be gone once the release has been handled.
    EXPECT_EQ(host.dump().find("opacity 0.75"), std::string::npos);
}

TEST(OnboardingSourceRowTest, Picture) {
    // Declared first and so destroyed last: the real measurer stays installed while the rows are
    // laid out and drawn, and the previous one returns when the test ends.
    testing::ScopedRealTextMeasurer measurer;
    dispatch::ScopedVirtualClock clock;
    // Shows a primary row, a focused standard row with a subtitle too long for one line, and a
    // plain standard row. The spacing of 18 leaves room for the focused row to grow.
    ui::AnyView rows =
        ui::VStack(
            ui::VStackOptions{ui::HorizontalAlignment::center, 18.0},
            {OnboardingSourceRow{"Sign in to Orvane", "Bring your playlists and progress from another device",
                                 "person.crop.circle", ui::Color::rgb(0.35, 0.3, 0.95), Style::primary, false, [] {}},
             OnboardingSourceRow{"IPTV playlist",
                                 "Add an M3U address or an Xtream login from your provider, with its guide, its "
                                 "logos and all of its categories",
                                 "list.bullet.rectangle", ui::Color::rgb(0.1, 0.55, 0.9), Style::standard, true, [] {}},
             OnboardingSourceRow{"Plex", "Stream from your own server", "play.rectangle.on.rectangle",
                                 ui::Color::rgb(0.9, 0.6, 0.1), Style::standard, false, [] {}}})
            .padding(28)
            .background(ui::LinearGradient{ui::Gradient(
                std::vector<ui::Color>{ui::Color::rgb(0.12, 0.1, 0.2), ui::Color::rgb(0.03, 0.04, 0.08)})});
    ASSERT_TRUE(ui::render::writePNG(rows, ui::Size{520, 340}, 2, testing::picturePath("onboarding_source_row")));
}

}  // namespace
}  // namespace orvane
