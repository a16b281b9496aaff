#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace orvane {

// The label as it is, with its whole rectangle tappable (transparent parts included) and no
// pressed look; the label draws its own focus look.
struct PlainFocusableButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

}  // namespace orvane
