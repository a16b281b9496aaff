#pragma once

#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// A programme card's background filled in proportion to the share of the programme that has run:
// the elapsed part in the full gradient, the rest in a quieter blend, a thin light line between.
struct LiveProgressBackground {
    double progress = 0;  // 0 to 1; the card keeps it there
    ui::LinearGradient filledBackground;
    ui::LinearGradient unfilledBackground;

    ui::AnyView body() const;
};

// The "Full Guide" capsule, the label of the button that opens the full guide.
struct GuideHintView {
    ui::AnyView body() const;
};

}  // namespace orvane
