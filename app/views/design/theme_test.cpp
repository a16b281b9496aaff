/*
 * Covers the theme table and palettes, the manager that follows the active profile, the timeshift
 * switch, and the design tokens, fonts and layout rule used beside them. The theme tests move from
 * plain lookup to derived colours and then to live updates, where the order of palette and
 * publication matters. The palette and the user defaults are shared by the whole process, so the
 * tests that change them put them back at the end.
 */
#include "app/views/design/theme.h"

#include <gtest/gtest.h>

#include "app/views/design/design_tokens.h"
#include "app/views/design/theme_manager.h"
#include "app/views/design/typography.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Profile = ThemeProfileSource::Profile;

// The order of ids is checked as well as the count, since the fallback relies on "default" being
// first. "Purple" with a capital and the empty string both match no id and end at the default.
TEST(OrvaneTheme, KeysNameBuiltInThemesExactlyAndFallBackToDefault) {
    ASSERT_EQ(OrvaneTheme::all().size(), 7u);
    const char* ids[] = {"default", "black", "amoled", "orange", "crimson", "emerald", "purple"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(OrvaneTheme::all()[i].id, ids[i]);
    struct Case {
        std::optional<std::string> key;
        const char* expected;
    };
    for (const Case& c : {Case{std::nullopt, "default"}, Case{"purple", "purple"}, Case{"Purple", "default"},
                          Case{"", "default"}, Case{"nope", "default"}}) {
        EXPECT_EQ(OrvaneTheme::themeForKey(c.key).id, c.expected) << c.key.value_or("<none>");
    }
    // A copy with another primary still equals the original, so equality cannot be used to detect
    // edited colours.
    OrvaneTheme renamed = OrvaneTheme::themeForKey("orange");
    renamed.primary = {0, 0, 0};
    EXPECT_EQ(renamed, OrvaneTheme::themeForKey("orange")) << "themes compare by id";
}

TEST(OrvaneThemePalette, DefaultUsesSystemColoursOthersTheirOwnTriples) {
    OrvaneThemePalette standard(OrvaneTheme::themeForKey("default"));
    EXPECT_EQ(standard.primary.name, "systemBlue");
    EXPECT_EQ(standard.accent.name, "systemCyan");
    EXPECT_EQ(standard.overlayCardTint, ui::Color::rgb(0.08, 0.18, 0.38));
    // The colour comes from the system blue, but its opacity is still the theme's own 0.6.
    EXPECT_DOUBLE_EQ(standard.pageGlow.a, 0.6);

    OrvaneThemePalette crimson(OrvaneTheme::themeForKey("crimson"));
    EXPECT_EQ(crimson.primary, ui::Color::rgb(0.96, 0.28, 0.35));
    EXPECT_EQ(crimson.overlayCardTint, ui::Color::rgb(0.26, 0.07, 0.10)) << "its surface start";
    EXPECT_EQ(crimson.pageGradient.startPoint, ui::UnitPoint::bottomTrailing());
    EXPECT_EQ(crimson.highlightGradient.endPoint, ui::UnitPoint::bottomTrailing());

    OrvaneThemePalette amoled(OrvaneTheme::themeForKey("amoled"));
    EXPECT_EQ(amoled.uiPageGlow.a, 0.0) << "a fully transparent glow";
    // Both ends have to be black: the glow is black at zero opacity and the page base is black
    // too, so no hue shows up between the stops.
    for (const auto& stop : amoled.pageGradient.gradient.stops) {
        EXPECT_EQ(stop.color.r + stop.color.g + stop.color.b, 0.0) << "black throughout";
    }
}

TEST(ThemeManager, FollowsTheActiveProfilesThemeAndUpdatesThePaletteFirst) {
    // "a" and "c" share a theme and "b" has no key, which lets the steps below tell a change of
    // profile from a change of theme.
    auto source = std::make_shared<StaticThemeProfileSource>(
        std::vector<Profile>{{"a", "emerald"}, {"b", std::nullopt}, {"c", "emerald"}}, "a");
    auto manager = ThemeManager::make(source);
    EXPECT_EQ(manager->theme.get().id, "emerald");
    EXPECT_EQ(OrvaneThemePalette::current().theme.id, "emerald");

    std::vector<std::string> published;
    std::vector<std::string> paletteSeen;
    // Records the palette's id at the moment of each publication. Had apply published first, this
    // list would hold the previous theme's id.
    auto watch = manager->theme.publisher().sink([&](const OrvaneTheme& t) {
        published.push_back(t.id);
        paletteSeen.push_back(OrvaneThemePalette::current().theme.id);
    });
    // Drops whatever the subscription itself delivered, so the lists hold only the changes made
    // below.
    published.clear();
    paletteSeen.clear();

    source->setActiveProfileId("c");  // the same theme: nothing
    EXPECT_TRUE(published.empty());
    source->setActiveProfileId("b");                                             // no key: default
    source->setProfiles({{"a", "emerald"}, {"b", "purple"}, {"c", "emerald"}});  // the active one edited
    source->setProfiles({{"a", "orange"}, {"b", "purple"}, {"c", "emerald"}});   // another one edited
    // Four edits give two publications: "c" maps to the same emerald, "b" falls to default, its
    // new key gives purple, and editing the inactive "a" changes nothing.
    EXPECT_EQ(published, (std::vector<std::string>{"default", "purple"}));
    EXPECT_EQ(paletteSeen, published) << "observers already read the new palette";

    // The palette outlives this test, so it is set back for the tests that run after it.
    OrvaneThemePalette::setCurrent(OrvaneThemePalette(OrvaneTheme::themeForKey("default")));
}

TEST(ThemeManager, TimeshiftIsOnUntilStoredOtherwise) {
    foundation::TemporaryDirectory temp;
    // Declared after the temporary directory and so destroyed before it: the file root is released
    // while the directory still exists.
    foundation::ScopedFileRoot root(temp.path());
    // Starts from a missing value, so the first check tests the fallback and not something stored
    // earlier.
    foundation::UserDefaults::standard().removeObject("orvane.timeshift.enabled");
    EXPECT_TRUE(isTimeshiftEnabled());
    foundation::UserDefaults::standard().set("orvane.timeshift.enabled", false);
    EXPECT_FALSE(isTimeshiftEnabled());
    foundation::UserDefaults::standard().set("orvane.timeshift.enabled", true);
    EXPECT_TRUE(isTimeshiftEnabled());
    foundation::UserDefaults::standard().removeObject("orvane.timeshift.enabled");
}

TEST(DesignTokens, AvatarIndexWrapsBothWays) {
    struct Case {
        long long in;
        std::size_t out;
    };
    // Wraps modulo 8 with a result that is never negative: -9 is -2 x 8 + 7, so it gives 7, where
    // the plain C++ remainder would be -1.
    for (const Case& c : {Case{-9, 7}, Case{-1, 7}, Case{0, 0}, Case{7, 7}, Case{8, 0}, Case{15, 7}, Case{9, 1}})
        EXPECT_EQ(OrvaneAvatarPalette::index(c.in), c.out) << c.in;
    EXPECT_EQ(OrvaneAvatarPalette::gradients()[3].gradient.stops.front().color, ui::Color::rgb(0.72, 0.45, 0.94));
}

// The two modifiers read the adjustment from the environment; the adjusted one colours the text
// only when asked.
TEST(OrvaneFontModifiers, FollowTheEnvironmentsAdjustment) {
    using N = OrvaneFontStyle::Named;
    auto screen = ui::VStack({orvaneCustomFont(ui::Text("custom"), 15, ui::FontWeight::heavy),
                              orvaneFont(ui::Text("styled"), N::body),
                              orvaneFont(ui::Text("plain").foregroundStyle(ui::Color::red()), N::body, false)})
                      .environment<ui::FontSizeAdjustmentKey>(4);
    ui::HeadlessHost host(screen, ui::HeadlessHost::Options{{400, 400}, ui::EdgeInsets{}});
    host.drain();
    // Reads the font from the environment at the text's own node, after the modifiers around it
    // have been applied.
    auto fontOf = [&](const char* text) { return host.get(text).node()->environment().get<ui::FontKey>(); };
    ASSERT_TRUE(fontOf("custom"));
    // 15 plus the adjustment of 4. The two body texts come to 20 + 4 = 24 in the same way, with or
    // without the colour.
    EXPECT_EQ(fontOf("custom")->size, 19);
    EXPECT_EQ(fontOf("custom")->weight, ui::FontWeight::heavy);
    EXPECT_EQ(fontOf("styled")->size, 24);
    EXPECT_EQ(fontOf("plain")->size, 24);
}

TEST(OrvaneFontStyle, SizesAddTheAdjustmentAndColoursFollowTheTable) {
    using N = OrvaneFontStyle::Named;
    EXPECT_EQ(OrvaneFontStyle(N::body).font().size, 20);
    // The adjustment is added to the base size and may be negative: 13 - 4 = 9 here, and for the
    // hero title 54 - 4 = 50 and 54 + 8 = 62.
    EXPECT_EQ(OrvaneFontStyle(N::rowHeaderSource).font(-4).size, 9);
    EXPECT_EQ(OrvaneFontStyle(N::heroTitle).font(-4).size, 50);
    EXPECT_EQ(OrvaneFontStyle(N::heroTitle).font(8).size, 62);
    // Caption and body share one font and differ only in colour, 0.50 against 0.70 opacity.
    EXPECT_EQ(OrvaneFontStyle(N::caption).font(), OrvaneFontStyle(N::body).font());
    EXPECT_DOUBLE_EQ(OrvaneFontStyle(N::caption).color().a, 0.50);
    EXPECT_DOUBLE_EQ(OrvaneFontStyle(N::body).color().a, 0.70);
    auto custom = OrvaneFontStyle::custom(15, ui::FontWeight::heavy);
    EXPECT_EQ(custom.font(2).size, 17);
    EXPECT_EQ(custom.font(2).weight, ui::FontWeight::heavy);
    EXPECT_DOUBLE_EQ(custom.color().a, 0.92);
}

TEST(Typography, RegularLayoutOnTabletsOrWhenBothClassesAreRegular) {
    using S = UserInterfaceSizeClass;
    // The tablet flag wins over a compact class. Without it both classes have to be regular, and
    // an unknown class counts as not regular.
    EXPECT_TRUE(isRegularSizeLayout(S::compact, S::regular, true));
    EXPECT_TRUE(isRegularSizeLayout(S::regular, S::regular));
    EXPECT_FALSE(isRegularSizeLayout(S::regular, S::compact));
    EXPECT_FALSE(isRegularSizeLayout(std::nullopt, S::regular));
}

}  // namespace
}  // namespace orvane
