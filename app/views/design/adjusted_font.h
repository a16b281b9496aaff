#pragma once

#include "app/views/design/typography.h"
#include "platform/ui/view.h"

namespace orvane {

// Sets a design text style's font, its size raised by the environment's font-size adjustment,
// and with `withColor` also the style's colour.
ui::AnyView orvaneAdjustedFont(const ui::AnyView& content, OrvaneFontStyle style, bool withColor = true);

// A custom size and weight of the design font, raised by the font-size adjustment.
inline ui::AnyView orvaneCustomFont(const ui::AnyView& content, double size, ui::FontWeight weight) {
    return orvaneAdjustedFont(content, OrvaneFontStyle::custom(size, weight), false);
}

}  // namespace orvane
