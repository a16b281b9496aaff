#pragma once

#include "platform/ui/geometry.h"

namespace ui {

// Where a menu opens: next to the control that opened it, inside the window.
struct MenuMetrics {
    static constexpr Float gap = 6;         // between the control and the menu
    static constexpr Float margin = 12;     // kept clear at the window's edges
    static constexpr Float minWidth = 200;  // a menu of short rows still reads as a menu
};

// The width a menu is laid out at: what its widest row needs, at least the minimum, at most the
// room between the margins (text wraps beyond that).
Float menuWidth(Float idealWidth, Float availableWidth);

// The menu's frame for a menu of `size` opened from `source`, within `bounds` (the window less its
// margins): below the source with the leading edges aligned when it fits, else above it; when it
// fits neither, on the side with more room and cut to that room (its rows then scroll). Shifted
// sideways to stay within the bounds.
Rect menuFrame(const Rect& source, Size size, const Rect& bounds);

}  // namespace ui
