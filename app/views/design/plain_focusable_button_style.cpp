/*
 * Gives the label a rectangular touch area and ignores the pressed state, leaving all drawing to
 * the label.
 */
#include "app/views/design/plain_focusable_button_style.h"

#include "platform/ui/gestures.h"
#include "platform/ui/shapes.h"

namespace orvane {

ui::AnyView PlainFocusableButtonStyle::makeBody(const ui::ButtonStyleConfiguration& configuration) const {
    return configuration.label.contentShape(ui::Rectangle());
}

}  // namespace orvane
