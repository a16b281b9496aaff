/*
 * Formats rectangles and sizes as text, and computes where alignment guides lie and how far a
 * child must move to line up with its container. An explicit guide wins over the default when a
 * view is asked for one; the offsets use defaults alone.
 */
#include "platform/ui/geometry.h"

#include <cstdio>
#include <ostream>

namespace ui {

namespace {
std::string num(Float v) {
    char buf[32];
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Whole numbers below 1e12 print without decimals, other finite ones with two: 12.5 gives
    // "12.50".
    if (v == std::floor(v) && std::fabs(v) < 1e12)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
}  // namespace

std::string toString(const Rect& r) {
    return "(" + num(r.minX()) + "," + num(r.minY()) + "," + num(r.width()) + "," + num(r.height()) + ")";
}

std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << toString(r); }
std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << "(" << num(s.width) << "x" << num(s.height) << ")";
}

Float defaultGuide(const HorizontalAlignment& a, const ViewDimensions& d) {
    return a.isCustom() ? a.defaultValue(d) : a.fraction * d.width;
}
Float defaultGuide(const VerticalAlignment& a, const ViewDimensions& d) {
    return a.isCustom() ? a.defaultValue(d) : a.fraction * d.height;
}

Float ViewDimensions::operator[](const HorizontalAlignment& a) const {
    if (guides)
        if (auto v = guides->explicitGuide(a)) return *v;
    // The source is dropped, so a custom default that reads the view's other guides gets their
    // defaults, not explicit values. It must not read its own guide, which would recurse without
    // end.
    return defaultGuide(a, {width, height, nullptr});
}
Float ViewDimensions::operator[](const VerticalAlignment& a) const {
    if (guides)
        if (auto v = guides->explicitGuide(a)) return *v;
    return defaultGuide(a, {width, height, nullptr});
}

// The child's guide meets the container's: the offset is the difference of their defaults.
Float alignOffset(HorizontalAlignment a, Float outer, Float inner) {
    // Centring 40 in 100 gives 0.5 * 60 = 30; a child longer than its container gets a negative
    // offset.
    if (!a.isCustom()) return a.fraction * (outer - inner);
    // Only the length along this axis is known here: a custom guide that reads the height gets 0.
    return defaultGuide(a, {outer, 0, nullptr}) - defaultGuide(a, {inner, 0, nullptr});
}

Float alignOffset(VerticalAlignment a, Float outer, Float inner) {
    if (!a.isCustom()) return a.fraction * (outer - inner);
    return defaultGuide(a, {0, outer, nullptr}) - defaultGuide(a, {0, inner, nullptr});
}

Point alignOffset(Alignment a, Size outer, Size inner) {
    return {alignOffset(a.horizontal, outer.width, inner.width), alignOffset(a.vertical, outer.height, inner.height)};
}

}  // namespace ui
