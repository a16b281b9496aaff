/*
 * Wraps a given view in one extra behaviour or look and returns the result as an AnyView. The
 * font-size and focus wrappers need live state, so they are small view structs whose body()
 * attaches the modifier. The tab tint and the glass backdrop need none and are built directly in
 * their functions.
 */
#include "app/shell/app_view_modifiers.h"

#include <algorithm>

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

struct FontSizeEnvironment {
    AnyView content;
    ObservedObject<FontSizePreferences> userPreferences;

    AnyView body() const {
        return content.environment<FontSizeAdjustmentKey>(
            static_cast<Float>(userPreferences.get()->effectiveFontSizeAdjustment()));
    }
};

struct FocusObserver {
    AnyView content;
    std::function<void(bool)> onFocusChange;
    FocusState<bool> isFocused;

    AnyView body() const {
        // The change handler holds its own copy of the callback, so it does not rely on this
        // struct outliving body(). An empty callback is allowed and skipped.
        auto callback = onFocusChange;
        return content.focused(isFocused).onChange(isFocused.get(),
                                                   std::function<void(const bool&)>([callback](const bool& now) {
                                                       if (callback) callback(now);
                                                   }));
    }
};

}  // namespace

AnyView OrvaneFontSizeEnvironment(AnyView content, std::shared_ptr<FontSizePreferences> userPreferences) {
    return AnyView(
        FontSizeEnvironment{std::move(content), ObservedObject<FontSizePreferences>(std::move(userPreferences))});
}

AnyView TabBarTint(AnyView content) { return content.tint(Color::primary()); }

AnyView FocusChange(AnyView content, std::function<void(bool)> onFocusChange) {
    return AnyView(FocusObserver{std::move(content), std::move(onFocusChange), {}});
}

AnyView LiquidGlassBackground(AnyView content, Color tint, double opacity, RectangleCornerRadii radii) {
    const Float largest = std::max({radii.topLeading, radii.bottomLeading, radii.bottomTrailing, radii.topTrailing});
    const Color tinted = tint.opacity(opacity);
    // The first layer lies at the bottom. With top radii of 24 and bottom radii of 0, the largest
    // is 24: the lowest tint keeps its square bottom corners while the two layers above round
    // theirs.
    AnyView glass = ZStack({UnevenRoundedRectangle(radii, RoundedCornerStyle::continuous).fill(tinted),
                            RoundedRectangle(largest, RoundedCornerStyle::continuous).fill(Material::glassRegular),
                            RoundedRectangle(largest, RoundedCornerStyle::continuous).fill(tinted)});
    return content.background(glass);
}

}  // namespace orvane
