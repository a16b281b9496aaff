#include "platform/ui/menu_placement.h"

#include <algorithm>

namespace ui {

namespace {
// Less room than this beside the source (a row or two) is no place for a menu.
constexpr Float kMenuLeastRoom = 88;
}  // namespace

Float menuWidth(Float idealWidth, Float availableWidth) {
    Float most = std::max(0.0, availableWidth);
    Float least = std::min(MenuMetrics::minWidth, most);
    return std::clamp(idealWidth, least, most);
}

Rect menuFrame(const Rect& source, Size size, const Rect& bounds) {
    const Float below = source.maxY() + MenuMetrics::gap;
    const Float above = source.minY() - MenuMetrics::gap;
    const Float roomBelow = std::max(0.0, bounds.maxY() - below);
    const Float roomAbove = std::max(0.0, above - bounds.minY());
    Float y = below, h = size.height;
    if (std::max(roomBelow, roomAbove) < std::min(size.height, kMenuLeastRoom)) {
        // The source fills the window (a context menu on a full-screen view): over it, inside.
        h = std::min(size.height, bounds.height());
        y = source.minY();
    } else if (size.height <= roomBelow) {
        y = below;
    } else if (size.height <= roomAbove) {
        y = above - h;
    } else if (roomBelow >= roomAbove) {
        h = roomBelow;
    } else {
        h = roomAbove;
        y = above - h;
    }
    // A source beyond the bounds (scrolled partly out of view) still opens its menu inside them.
    y = std::clamp(y, bounds.minY(), std::max(bounds.minY(), bounds.maxY() - h));

    const Float w = std::min(size.width, bounds.width());
    Float x = source.minX();
    if (x + w > bounds.maxX()) x = bounds.maxX() - w;
    if (x < bounds.minX()) x = bounds.minX();
    return Rect(x, y, w, h);
}

}  // namespace ui
