/*
 * Applies a text style through a small view whose body reads the font-size adjustment from the
 * environment, so the size depends on where the content is shown, not on where orvaneAdjustedFont
 * is called.
 */
#include "app/views/design/adjusted_font.h"

#include "platform/ui/environment.h"

namespace orvane {

namespace {
struct AdjustedFontView {
    ui::Environment<ui::FontSizeAdjustmentKey> adjustment;
    ui::AnyView content;
    OrvaneFontStyle style;
    bool withColor;

    ui::AnyView body() const {
        ui::AnyView styled = content.font(style.font(adjustment.get()));
        return withColor ? styled.foregroundStyle(style.color()) : styled;
    }
};
}  // namespace

ui::AnyView orvaneAdjustedFont(const ui::AnyView& content, OrvaneFontStyle style, bool withColor) {
    return AdjustedFontView{{}, content, style, withColor};
}

}  // namespace orvane
