#pragma once

#include <array>
#include <utility>

#include "platform/ui/animation.h"
#include "platform/ui/font.h"
#include "platform/ui/style.h"

namespace orvane {

// Fixed colours every screen draws with; they do not change with the theme.
namespace OrvaneColors {
ui::Color fillProminent();
ui::Color strokeDefault();
ui::Color strokeFocused();
ui::Color textPrimary();
ui::Color textSecondary();
ui::Color textTertiary();
ui::Color fillSubtle();
ui::Color success();
ui::Color destructiveRed();
ui::Color warning();
ui::Color info();
ui::Color liveRed();
ui::Color liveGreen();
ui::Color accountTeal();
ui::Color traktRed();
ui::Color simklBlue();
ui::Color focusRing();
ui::Color fillFaint();
ui::Color scrim();
ui::Color cardTitleText();
ui::Color cardSubtitle();
ui::Color cardCaption();
ui::Color cardDetail();
ui::Color posterCaption();
ui::Color rowHeaderText();
ui::Color rowHeaderSourceText();
ui::Color detailText();
ui::Color detailLabel();
ui::Color actionPrimaryFill();
ui::Color actionPrimaryText();
ui::Color actionSecondaryText();
ui::Color actionSecondaryStroke();
ui::Color actionSecondaryFill();
ui::Color chipFill();
}  // namespace OrvaneColors

// System fonts at fixed sizes; they ignore the user's font-size setting.
namespace OrvaneFonts {
ui::Font bold54();
ui::Font bold40();
ui::Font bold32();
ui::Font semibold20();
ui::Font semibold18();
ui::Font regular20();
ui::Font regular18();
ui::Font regular14();
ui::Font regular12();
ui::Font medium14();
ui::Font medium12();
}  // namespace OrvaneFonts

struct OrvaneShadow {
    ui::Color color;
    double radius = 0;
    double x = 0;
    double y = 0;
    bool operator==(const OrvaneShadow&) const = default;
};

namespace OrvaneShadows {
OrvaneShadow small();
OrvaneShadow medium();
OrvaneShadow large();
OrvaneShadow heavy();
}  // namespace OrvaneShadows

namespace OrvaneMotion {
ui::Animation quick();
ui::Animation focus();
ui::Animation standard();
ui::Animation spring();
ui::Animation bouncy();
ui::Animation snappy();
}  // namespace OrvaneMotion

// The eight gradients profile avatars draw on.
namespace OrvaneAvatarPalette {
const std::array<std::pair<ui::Color, ui::Color>, 8>& colorPairs();
const std::array<ui::LinearGradient, 8>& gradients();
// The remainder of `value` by the number of pairs, made non-negative.
std::size_t index(long long value);
}  // namespace OrvaneAvatarPalette

}  // namespace orvane
