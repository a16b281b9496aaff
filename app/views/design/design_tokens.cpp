/*
 * Supplies the fixed colours, fonts, shadows, animations and avatar gradients that the views draw
 * with. Most are small functions that build a fresh value on each call. The avatar palette instead
 * keeps two tables, each built on first use and then returned by reference: the gradients are
 * derived from the colour pairs, and `index` turns any integer into a valid position in either.
 */
#include "app/views/design/design_tokens.h"

#include "app/views/design/theme.h"

namespace orvane {

using ui::Color;

namespace OrvaneColors {
Color fillProminent() { return Color::white().opacity(0.20); }
// The idle and focused strokes are the same white and differ only in opacity. The button tests
// look for 0.7 in the dumped tree, so changing either value can break them.
Color strokeDefault() { return Color::white().opacity(0.18); }
Color strokeFocused() { return Color::white().opacity(0.70); }
Color textPrimary() { return Color::white().opacity(0.92); }
Color textSecondary() { return Color::white().opacity(0.70); }
Color textTertiary() { return Color::white().opacity(0.50); }
Color fillSubtle() { return Color::white().opacity(0.10); }
Color success() { return system_colors::green(); }
Color destructiveRed() { return system_colors::red(); }
Color warning() { return system_colors::orange(); }
Color info() { return system_colors::blue(); }
Color liveRed() { return Color::rgb(0.93, 0.29, 0.36); }
Color liveGreen() { return Color::rgb(0.24, 0.76, 0.44); }
Color accountTeal() { return Color::rgb(0.30, 0.70, 0.70); }
// The same system red as `destructiveRed`, but a separate function, so one can change without the
// other.
Color traktRed() { return system_colors::red(); }
Color simklBlue() { return Color::rgb(0.055, 0.365, 0.671); }
Color focusRing() { return Color::white(); }
Color fillFaint() { return Color::white().opacity(0.15); }
Color scrim() { return Color::black().opacity(0.66); }
Color cardTitleText() { return Color::white(); }
Color cardSubtitle() { return Color::white().opacity(0.88); }
Color cardCaption() { return Color::rgb(0.62, 0.65, 0.70); }
Color cardDetail() { return Color::rgb(0.82, 0.85, 0.89); }
Color posterCaption() { return Color::white().opacity(0.78); }
Color rowHeaderText() { return Color::white(); }
Color rowHeaderSourceText() { return Color::rgb(0.60, 0.63, 0.68); }
Color detailText() { return Color::rgb(0.84, 0.86, 0.89); }
Color detailLabel() { return Color::rgb(0.68, 0.71, 0.76); }
Color actionPrimaryFill() { return Color::white(); }
Color actionPrimaryText() { return Color::black(); }
// Equal to `textPrimary` today but not tied to it; a change there does not carry over.
Color actionSecondaryText() { return Color::white().opacity(0.92); }
Color actionSecondaryStroke() { return Color::white().opacity(0.22); }
Color actionSecondaryFill() { return Color::black().opacity(0.35); }
Color chipFill() { return Color::white().opacity(0.09); }
}  // namespace OrvaneColors

namespace OrvaneFonts {
using ui::Font;
using ui::FontWeight;
Font bold54() { return Font::system(54, FontWeight::bold); }
Font bold40() { return Font::system(40, FontWeight::bold); }
Font bold32() { return Font::system(32, FontWeight::bold); }
Font semibold20() { return Font::system(20, FontWeight::semibold); }
Font semibold18() { return Font::system(18, FontWeight::semibold); }
Font regular20() { return Font::system(20, FontWeight::regular); }
Font regular18() { return Font::system(18, FontWeight::regular); }
Font regular14() { return Font::system(14, FontWeight::regular); }
Font regular12() { return Font::system(12, FontWeight::regular); }
Font medium14() { return Font::system(14, FontWeight::medium); }
Font medium12() { return Font::system(12, FontWeight::medium); }
}  // namespace OrvaneFonts

namespace OrvaneShadows {
// The numbers after the colour are radius, x and y, so these shadows fall straight down.
OrvaneShadow small() { return {Color::black().opacity(0.15), 8, 0, 2}; }
OrvaneShadow medium() { return {Color::black().opacity(0.25), 16, 0, 4}; }
OrvaneShadow large() { return {Color::black().opacity(0.35), 30, 0, 12}; }
// Not simply a step up from `large`: it is darker, 0.45 against 0.35, but tighter, with a radius
// of 22 against 30 and the same drop of 12.
OrvaneShadow heavy() { return {Color::black().opacity(0.45), 22, 0, 12}; }
}  // namespace OrvaneShadows

namespace OrvaneMotion {
using ui::Animation;
Animation quick() { return Animation::easeInOut(0.15); }
// Shared by the buttons, action rows and text fields, so their borders and scaling move at the
// same pace.
Animation focus() { return Animation::easeInOut(0.2); }
Animation standard() { return Animation::easeInOut(0.25); }
Animation spring() { return Animation::spring(0.4, 0.8, 0); }
Animation bouncy() { return Animation::spring(0.35, 0.55, 0); }
Animation snappy() { return Animation::spring(0.2, 0.35, 0); }
}  // namespace OrvaneMotion

namespace OrvaneAvatarPalette {
// A function-local static is built once, on the first call, even with several threads, so the
// reference stays valid and does not depend on the initialisation order between source files. The
// order of the pairs matters: moving one changes the colours behind an index.
const std::array<std::pair<Color, Color>, 8>& colorPairs() {
    static const std::array<std::pair<Color, Color>, 8> pairs = {{
        {Color::rgb(0.20, 0.55, 0.95), Color::rgb(0.11, 0.31, 0.66)},
        {Color::rgb(0.95, 0.42, 0.31), Color::rgb(0.72, 0.20, 0.24)},
        {Color::rgb(0.36, 0.78, 0.52), Color::rgb(0.13, 0.48, 0.36)},
        {Color::rgb(0.72, 0.45, 0.94), Color::rgb(0.42, 0.22, 0.68)},
        {Color::rgb(0.98, 0.72, 0.25), Color::rgb(0.83, 0.45, 0.11)},
        {Color::rgb(0.25, 0.76, 0.82), Color::rgb(0.10, 0.45, 0.56)},
        {Color::rgb(0.95, 0.45, 0.68), Color::rgb(0.66, 0.19, 0.44)},
        {Color::rgb(0.48, 0.54, 0.62), Color::rgb(0.24, 0.28, 0.35)},
    }};
    return pairs;
}

const std::array<ui::LinearGradient, 8>& gradients() {
    static const std::array<ui::LinearGradient, 8> all = [] {
        std::array<ui::LinearGradient, 8> g{};
        // Gradient `i` is made from pair `i`, running from its first colour at the top leading
        // corner to its second at the bottom trailing one. Both arrays must keep the same length,
        // or this loop would read past the pairs or leave some out.
        for (std::size_t i = 0; i < g.size(); ++i) {
            g[i].gradient = ui::Gradient(std::vector<Color>{colorPairs()[i].first, colorPairs()[i].second});
            g[i].startPoint = ui::UnitPoint::topLeading();
            g[i].endPoint = ui::UnitPoint::bottomTrailing();
        }
        return g;
    }();
    return all;
}

std::size_t index(long long value) {
    // Made signed so that a negative `value` is not converted to unsigned in the remainder.
    const long long n = static_cast<long long>(colorPairs().size());
    if (n == 0) return 0;
    // In C++ the remainder takes the sign of `value`, hence the added `n` and the second
    // remainder. With 8 pairs, -3 gives -3, then 5, and stays 5; 11 gives 3, then 11, then 3
    // again. The sum stays between 1 and 15, so it cannot overflow.
    return static_cast<std::size_t>(((value % n) + n) % n);
}
}  // namespace OrvaneAvatarPalette

}  // namespace orvane
