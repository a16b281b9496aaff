#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/style.h"

namespace orvane {

// A colour as three sRGB channels, each 0 to 1.
struct ThemeRGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const ThemeRGB&) const = default;
    ui::Color color(double opacity = 1) const { return ui::Color::rgb(r, g, b, opacity); }
};

// One of the built-in colour themes. Equality and hash use the id alone.
struct OrvaneTheme {
    std::string id;
    std::string name;  // localised display name
    ThemeRGB pageBase;
    ThemeRGB pageGlow;
    double pageGlowOpacity = 0;
    ThemeRGB highlightStart;
    ThemeRGB highlightEnd;
    ThemeRGB surfaceStart;
    ThemeRGB surfaceEnd;
    ThemeRGB primary;
    ThemeRGB accent;

    bool operator==(const OrvaneTheme& other) const { return id == other.id; }

    // The seven themes, in picker order.
    static const std::vector<OrvaneTheme>& all();
    // The theme a profile's key names; "default" when the key is missing or names none (exact,
    // case-sensitive).
    static const OrvaneTheme& themeForKey(const std::optional<std::string>& key);
};

// The ready-made colours and gradients of one theme. The UIKit-side colours of the platform are
// plain colours here; they keep their own fields because their derivation differs.
struct OrvaneThemePalette {
    OrvaneTheme theme;
    ui::Color primary;
    ui::Color accent;
    ui::Color pageBase;
    ui::Color pageGlow;
    ui::LinearGradient pageGradient;
    ui::Color highlightStart;
    ui::Color highlightEnd;
    ui::LinearGradient highlightGradient;
    ui::LinearGradient surfaceGradient;
    ui::Color overlayCardTint;
    ui::Color uiPrimary;
    ui::Color uiPageBase;
    ui::Color uiPageGlow;
    ui::Color uiHighlightStart;
    ui::Color uiHighlightEnd;
    ui::Color uiSurfaceStart;
    ui::Color uiSurfaceEnd;

    explicit OrvaneThemePalette(const OrvaneTheme& theme);

    // The app-wide palette views read; starts as the "default" theme's. Main thread only; written
    // by the theme manager.
    static const OrvaneThemePalette& current();
    static void setCurrent(OrvaneThemePalette palette);
};

// The platform's named colours the themes and tokens use.
namespace system_colors {
ui::Color blue();
ui::Color cyan();
ui::Color green();
ui::Color red();
ui::Color orange();
ui::Color white();
ui::Color black();
}  // namespace system_colors

}  // namespace orvane
