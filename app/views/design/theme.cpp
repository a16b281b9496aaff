/*
 * Builds the fixed table of themes, looks themes up by key, and turns a theme into a palette of
 * ready-made colours and gradients. The table is created once and handed out by reference, so
 * themes found in it stay valid for the life of the process. One palette is held for the whole
 * app; it is created on first read from the default theme and replaced as a whole by setCurrent.
 */
#include "app/views/design/theme.h"

#include <memory>

#include "platform/foundation/bundle.h"

namespace orvane {

namespace system_colors {
ui::Color blue() { return ui::Color::named("systemBlue", 0.04, 0.52, 1.0); }
ui::Color cyan() { return ui::Color::named("systemCyan", 0.39, 0.82, 1.0); }
ui::Color green() { return ui::Color::named("systemGreen", 0.19, 0.82, 0.35); }
ui::Color red() { return ui::Color::named("systemRed", 1.0, 0.27, 0.23); }
ui::Color orange() { return ui::Color::named("systemOrange", 1.0, 0.62, 0.04); }
ui::Color white() { return ui::Color::white(); }
ui::Color black() { return ui::Color::black(); }
}  // namespace system_colors

namespace {

// Fills OrvaneTheme by position, so the order here has to match the order of its fields; swapping
// two ThemeRGB values would still compile. The page base is black for every theme made here. The
// name is looked up in the bundle once, when the table is first built, and is not translated again
// later.
OrvaneTheme make(std::string id, const char* name, ThemeRGB glow, double glowOpacity, ThemeRGB hs, ThemeRGB he,
                 ThemeRGB ss, ThemeRGB se, ThemeRGB primary, ThemeRGB accent) {
    return {std::move(id),
            foundation::Bundle::main().localizedString(name),
            {0, 0, 0},
            glow,
            glowOpacity,
            hs,
            he,
            ss,
            se,
            primary,
            accent};
}

ui::LinearGradient linear(std::vector<ui::Color> colors, ui::UnitPoint start, ui::UnitPoint end) {
    ui::LinearGradient g;
    g.gradient = ui::Gradient(std::move(colors));
    g.startPoint = start;
    g.endPoint = end;
    return g;
}

// A function-local static is created on first use, so code that runs during static initialisation
// can already ask for the palette.
std::unique_ptr<OrvaneThemePalette>& currentPalette() {
    static std::unique_ptr<OrvaneThemePalette> palette;
    return palette;
}

}  // namespace

// "default" has to stay first, because themeForKey falls back to the front of this list.
const std::vector<OrvaneTheme>& OrvaneTheme::all() {
    static const std::vector<OrvaneTheme> themes = {
        make("default", "Blue", {0.04, 0.52, 1.0}, 0.6, {0.18, 0.58, 0.83}, {0.11, 0.36, 0.62}, {0.08, 0.18, 0.28},
             {0.05, 0.10, 0.18}, {0.04, 0.52, 1.0}, {0.39, 0.82, 1.0}),
        make("black", "Black", {0.17, 0.17, 0.19}, 1.0, {0.18, 0.58, 0.83}, {0.11, 0.36, 0.62}, {0.16, 0.16, 0.18},
             {0.11, 0.11, 0.13}, {0.04, 0.52, 1.0}, {0.39, 0.82, 1.0}),
        make("amoled", "AMOLED Black", {0, 0, 0}, 0.0, {0.18, 0.58, 0.83}, {0.11, 0.36, 0.62}, {0.10, 0.10, 0.11},
             {0.06, 0.06, 0.07}, {0.04, 0.52, 1.0}, {0.39, 0.82, 1.0}),
        make("orange", "Orange", {1.0, 0.48, 0}, 0.5, {0.86, 0.42, 0.06}, {0.66, 0.27, 0.03}, {0.26, 0.14, 0.05},
             {0.16, 0.08, 0.03}, {1.0, 0.58, 0}, {1.0, 0.76, 0.30}),
        make("crimson", "Crimson", {0.85, 0.10, 0.18}, 0.5, {0.80, 0.17, 0.24}, {0.56, 0.08, 0.15}, {0.26, 0.07, 0.10},
             {0.16, 0.04, 0.06}, {0.96, 0.28, 0.35}, {1.0, 0.55, 0.55}),
        make("emerald", "Emerald", {0.08, 0.62, 0.38}, 0.5, {0.11, 0.58, 0.37}, {0.05, 0.38, 0.25}, {0.06, 0.22, 0.15},
             {0.04, 0.13, 0.09}, {0.20, 0.78, 0.50}, {0.50, 0.90, 0.68}),
        make("purple", "Purple", {0.48, 0.25, 0.90}, 0.55, {0.50, 0.32, 0.86}, {0.32, 0.17, 0.62}, {0.16, 0.10, 0.30},
             {0.10, 0.06, 0.19}, {0.66, 0.46, 0.98}, {0.80, 0.66, 1.0}),
    };
    return themes;
}

const OrvaneTheme& OrvaneTheme::themeForKey(const std::optional<std::string>& key) {
    const auto& themes = all();
    if (key) {
        for (const auto& t : themes)
            if (t.id == *key) return t;
    }
    return themes.front();
}

// The id, not the colours, selects the default branch, so a copy of the default theme with an
// edited primary still gets the system blue. Its glow does keep the theme's own opacity, 0.6.
OrvaneThemePalette::OrvaneThemePalette(const OrvaneTheme& t) : theme(t) {
    const bool isDefault = t.id == "default";
    primary = isDefault ? system_colors::blue() : t.primary.color();
    accent = isDefault ? system_colors::cyan() : t.accent.color();
    pageGlow = isDefault ? system_colors::blue().opacity(t.pageGlowOpacity) : t.pageGlow.color(t.pageGlowOpacity);
    uiPrimary = isDefault ? system_colors::blue() : t.primary.color();
    uiPageGlow = pageGlow;
    overlayCardTint = isDefault ? ui::Color::rgb(0.08, 0.18, 0.38) : t.surfaceStart.color();

    pageBase = t.pageBase.color();
    // Reads the pageGlow and pageBase members, so both have to be assigned before this line. The
    // glow sits in the bottom trailing corner and fades to the base at the top leading one, the
    // reverse of the highlight and surface gradients.
    pageGradient = linear({pageGlow, pageBase}, ui::UnitPoint::bottomTrailing(), ui::UnitPoint::topLeading());
    highlightStart = t.highlightStart.color();
    highlightEnd = t.highlightEnd.color();
    highlightGradient =
        linear({highlightStart, highlightEnd}, ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing());
    surfaceGradient = linear({t.surfaceStart.color(), t.surfaceEnd.color()}, ui::UnitPoint::topLeading(),
                             ui::UnitPoint::bottomTrailing());
    uiPageBase = pageBase;
    uiHighlightStart = highlightStart;
    uiHighlightEnd = highlightEnd;
    uiSurfaceStart = t.surfaceStart.color();
    uiSurfaceEnd = t.surfaceEnd.color();
}

// The reference holds only until the next setCurrent, which destroys the palette it points to.
// Copy what has to outlive a theme change.
const OrvaneThemePalette& OrvaneThemePalette::current() {
    auto& palette = currentPalette();
    if (!palette) palette = std::make_unique<OrvaneThemePalette>(OrvaneTheme::themeForKey("default"));
    return *palette;
}

void OrvaneThemePalette::setCurrent(OrvaneThemePalette palette) {
    currentPalette() = std::make_unique<OrvaneThemePalette>(std::move(palette));
}

}  // namespace orvane
