#pragma once

#include <functional>
#include <memory>

#include "platform/combine/published.h"
#include "platform/ui/shapes.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// The user's text-size preference as the window reads it (the preferences service implements
// it): points added to every adjustable font, and a change notice whenever it changes.
class FontSizePreferences : public combine::ObservableObject {
public:
    ~FontSizePreferences() override = default;
    virtual double effectiveFontSizeAdjustment() const = 0;
};

// Publishes the preference's adjustment into the environment of `content` and its whole subtree,
// read anew whenever the preference changes.
ui::AnyView OrvaneFontSizeEnvironment(ui::AnyView content, std::shared_ptr<FontSizePreferences> userPreferences);

// The tab bar's tint: the primary label colour on every tab.
ui::AnyView TabBarTint(ui::AnyView content);

// Calls `onFocusChange` with the new value each time the content gains or loses focus (not for
// the value it starts with).
ui::AnyView FocusChange(ui::AnyView content, std::function<void(bool)> onFocusChange);

// The tinted glass backdrop: the shape with its own corner radii filled with the tint, under a
// glass layer whose outline rounds every corner with the largest of them.
ui::AnyView LiquidGlassBackground(ui::AnyView content, ui::Color tint, double opacity,
                                  ui::RectangleCornerRadii cornerRadii);

}  // namespace orvane
