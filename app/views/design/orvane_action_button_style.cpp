/*
 * Turns a button label into a 54-point capsule by first choosing a set of sizes and colours for
 * the style and then applying one shared chain of modifiers. The pressed state in the
 * configuration is never read.
 */
#include "app/views/design/orvane_action_button_style.h"

#include "app/views/design/design_tokens.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

AnyView OrvaneActionButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    struct Look {
        Float fontSize, minWidth, padding;
        Color text, fill, border;
    };
    // A lambda lets the look be const although it comes from a switch. The icon case leaves the
    // switch and takes the return below it, so every path yields a value.
    const Look look = [&]() -> Look {
        switch (style) {
            case Style::primary:
                return {
                    18, 140, 14, OrvaneColors::actionPrimaryText(), OrvaneColors::actionPrimaryFill(), Color::clear()};
            case Style::secondary:
                return {17,
                        160,
                        14,
                        OrvaneColors::actionSecondaryText(),
                        OrvaneColors::actionSecondaryFill(),
                        OrvaneColors::actionSecondaryStroke()};
            case Style::icon:
                break;
        }
        return {20,
                54,
                0,
                OrvaneColors::actionSecondaryText(),
                OrvaneColors::actionSecondaryFill(),
                OrvaneColors::actionSecondaryStroke()};
    }();
    const Shape capsule = Capsule(RoundedCornerStyle::continuous);
    // Padding is added before the minimum width, so the minimum includes it: "Play" needs 36 + 28
    // = 64 points and is widened to 140. A scale factor of 1 means that a long title is truncated,
    // not shrunk.
    return configuration.label.font(Font::system(look.fontSize, FontWeight::semibold))
        .foregroundStyle(look.text)
        .lineLimit(1)
        .minimumScaleFactor(1)
        .padding(Edges::horizontal(), look.padding)
        .frame(FlexFrame{.minWidth = look.minWidth, .minHeight = 54, .maxHeight = 54})
        .contentShape(capsule)
        .background(capsule.fill(look.fill))
        .overlay(capsule.strokeBorder(look.border, 1).allowsHitTesting(false));
}

}  // namespace orvane
