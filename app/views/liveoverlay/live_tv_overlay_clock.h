#pragma once

#include <string>

#include "platform/ui/view.h"

namespace orvane {

// The time of day on a glass pill in the corner of the live menus. It redraws every 30 seconds
// counted from when it was built (not on minute boundaries), so the minute shown may trail the
// real one by up to 30 seconds.
struct OverlayClockView {
    // Hours and minutes in the user's locale and 12- or 24-hour form, never seconds.
    static std::string timeText(double secondsSinceReferenceDate);

    ui::AnyView body() const;
};

}  // namespace orvane
