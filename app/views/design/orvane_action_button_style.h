#pragma once

#include "platform/ui/controls.h"

namespace orvane {

// The capsule of the large action buttons: the main call to action on white, secondary actions
// and icon buttons on a dark translucent capsule with a thin border, all 54 points high. Pressing
// or focusing does not change the look.
struct OrvaneActionButtonStyle {
    enum class Style { primary, secondary, icon };
    Style style = Style::primary;

    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

}  // namespace orvane
