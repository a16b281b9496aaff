#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/style.h"

namespace orvane {

// The large row with which onboarding offers a way of adding content: icon tile, title, a one- or
// two-line description and a chevron on a rounded card. A primary row sits on a gradient of its
// tint; a standard one on frosted glass with a tile in the tint. The caller says which row is
// focused; a focused row grows by 8 % and gets a thick white outline.
struct OnboardingSourceRow {
    enum class Style { primary, standard };

    std::string title;
    std::string subtitle;
    std::string systemImage;
    ui::Color tint;
    Style style = Style::standard;
    bool isFocused = false;
    std::function<void()> action;

    ui::AnyView body() const;
};

// Dims the row to 75 % while it is pressed; the whole label answers to touches.
struct OnboardingSourceRowButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// The platform's standard gradient of a colour: a little lighter at the top.
ui::LinearGradient standardGradient(const ui::Color& color);

}  // namespace orvane
