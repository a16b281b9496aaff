/*
 * Turns colours and shape styles into short text, and spreads plain colour lists into gradient
 * stops.
 */
#include "platform/ui/style.h"

#include <cstdio>

namespace ui {

std::string Color::description() const {
    if (!name.empty()) {
        if (a == 1 || name == "clear") return name;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s@%.2g", name.c_str(), a);
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%.3g,%.3g,%.3g,%.3g)", r, g, b, a);
    return buf;
}

Gradient::Gradient(std::vector<Color> colors) {
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Three colours land at 0, 0.5 and 1; a single colour takes 0, which avoids dividing by
        // zero.
        double loc = colors.size() > 1 ? static_cast<double>(i) / static_cast<double>(colors.size() - 1) : 0;
        stops.push_back({colors[i], loc});
    }
}

std::string describe(const ShapeStyle& s) {
    struct V {
        std::string operator()(const Color& c) const { return c.description(); }
        std::string operator()(const LinearGradient& g) const {
            return "linearGradient(" + std::to_string(g.gradient.stops.size()) + ")";
        }
        std::string operator()(const RadialGradient& g) const {
            return "radialGradient(" + std::to_string(g.gradient.stops.size()) + ")";
        }
        std::string operator()(Material m) const {
            // Indexed by the enum's value, so the order must follow Material: glassRegular, the
            // seventh entry, gives \"glass\".
            static const char* names[] = {"ultraThinMaterial",  "thinMaterial", "regularMaterial", "thickMaterial",
                                          "ultraThickMaterial", "bar",          "glass",           "clearGlass"};
            return names[static_cast<int>(m)];
        }
        std::string operator()(HierarchicalStyle h) const {
            static const char* names[] = {"primary", "secondary", "tertiary", "quaternary", "tint"};
            return names[static_cast<int>(h)];
        }
    };
    return std::visit(V{}, s);
}

}  // namespace ui
