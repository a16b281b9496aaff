#pragma once

#include <optional>
#include <variant>

#include "platform/ui/environment.h"
#include "platform/ui/font.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// Named text styles whose size adds the user's font-size adjustment (points).
class OrvaneFontStyle {
public:
    enum class Named {
        heroTitle,
        sectionTitle,
        rowHeader,
        rowHeaderSource,
        cardTitle,
        bodyLarge,
        body,
        bodySmall,
        label,
        labelSmall,
        button,
        buttonSecondary,
        caption,
    };
    struct Custom {
        double size = 0;
        ui::FontWeight weight = ui::FontWeight::regular;
        bool operator==(const Custom&) const = default;
    };

    OrvaneFontStyle(Named named) : value_(named) {}  // NOLINT: reads like the enum case
    static OrvaneFontStyle custom(double size, ui::FontWeight weight) { return OrvaneFontStyle(Custom{size, weight}); }

    double baseSize() const;
    ui::FontWeight weight() const;
    ui::Color color() const;
    // The system font of the style's weight at its size plus `adjustment`; not clamped.
    ui::Font font(double adjustment = 0) const;

    bool operator==(const OrvaneFontStyle&) const = default;

private:
    explicit OrvaneFontStyle(Custom custom) : value_(custom) {}
    std::variant<Named, Custom> value_;
};

// The environment's font-size adjustment (points; 0 unless the app-wide font-size modifier set one).
using OrvaneFontSizeAdjustmentKey = ui::FontSizeAdjustmentKey;

// The system font of `weight` at `size` plus the environment's adjustment.
struct OrvaneCustomFontModifier {
    ui::AnyView content;
    double size = 0;
    ui::FontWeight weight = ui::FontWeight::regular;
    ui::Environment<OrvaneFontSizeAdjustmentKey> adjustment;
    ui::AnyView body() const;
};

// The font of a named style for the environment's adjustment, and (when applyColor) its colour.
struct OrvaneAdjustedFontModifier {
    ui::AnyView content;
    OrvaneFontStyle style = OrvaneFontStyle::Named::body;
    bool applyColor = true;
    ui::Environment<OrvaneFontSizeAdjustmentKey> adjustment;
    ui::AnyView body() const;
};

ui::AnyView orvaneCustomFont(const ui::AnyView& content, double size, ui::FontWeight weight);
ui::AnyView orvaneFont(const ui::AnyView& content, OrvaneFontStyle style, bool applyColor = true);

// The two size classes of a window.
enum class UserInterfaceSizeClass { compact, regular };

// Whether a screen uses its regular (large-screen) layout: on a tablet always, otherwise only when
// both size classes are known and regular. `isTablet` says what kind of device the window is on.
bool isRegularSizeLayout(std::optional<UserInterfaceSizeClass> horizontal,
                         std::optional<UserInterfaceSizeClass> vertical, bool isTablet = false);

}  // namespace orvane
