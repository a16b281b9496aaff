#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace orvane {

// The press style of every round button, pill and menu button over the live picture: the button
// shrinks while pressed, and the start of each press is reported so the overlay can stop hiding
// itself while the user works its controls.
struct LiveTVTransportButtonStyle {
    std::function<void()> onPressed;

    // The drawn body: the label scaled by the pressed state, reporting each touch-down once.
    struct Content {
        ui::ButtonStyleConfiguration configuration;
        std::function<void()> onPressed;
        ui::AnyView body() const;
    };

    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// The 44-point round icon that each menu of the icon bar shows as its button.
struct LiveTVPlayerIconLabel {
    std::string systemImage;
    ui::AnyView body() const;
};

// One choice inside the overlay's menus: the title (with a check mark when selected) and an
// optional second line. Texts are shown as given; callers localise them first.
ui::AnyView liveTVMenuRow(const std::string& title, const std::optional<std::string>& subtitle, bool isSelected);

}  // namespace orvane
