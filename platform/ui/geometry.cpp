#include "platform/ui/geometry.h"

#include <cstdio>
#include <ostream>

namespace ui {

namespace {
std::string num(Float v) {
    char buf[32];
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == std::floor(v) && std::fabs(v) < 1e12) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
}  // namespace

std::string toString(const Rect& r) {
    return "(" + num(r.minX()) + "," + num(r.minY()) + "," + num(r.width()) + "," + num(r.height()) + ")";
}

std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << toString(r); }
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << "(" << num(s.width) << "x" << num(s.height) << ")"; }

Float alignOffset(HorizontalAlignment a, Float outer, Float inner) {
    switch (a) {
        case HorizontalAlignment::leading: return 0;
        case HorizontalAlignment::center: return (outer - inner) / 2;
        case HorizontalAlignment::trailing: return outer - inner;
    }
    return 0;
}

Float alignOffset(VerticalAlignment a, Float outer, Float inner) {
    switch (a) {
        case VerticalAlignment::top:
        case VerticalAlignment::firstTextBaseline: return 0;
        case VerticalAlignment::center: return (outer - inner) / 2;
        case VerticalAlignment::bottom:
        case VerticalAlignment::lastTextBaseline: return outer - inner;
    }
    return 0;
}

Point alignOffset(Alignment a, Size outer, Size inner) {
    return {alignOffset(a.horizontal, outer.width, inner.width), alignOffset(a.vertical, outer.height, inner.height)};
}

}  // namespace ui
