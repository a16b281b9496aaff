/*
 * Defines the plain values that say how shapes are painted: colours, gradients, materials, strokes
 * and shadows. ShapeStyle joins the paints into one variant, which describe() turns into text.
 * They are value types compared member by member, so two styles are equal only when their parts
 * match exactly.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/geometry.h"

namespace ui {

enum class ColorScheme : std::uint8_t { light, dark };

// An sRGB colour with opacity; the platform's semantic colours carry their name so a backend and
// tests can tell `.primary` from a white that happens to match it.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    std::string name;  // "" for a literal colour

    static Color rgb(double r_, double g_, double b_, double a_ = 1) { return {r_, g_, b_, a_, ""}; }
    static Color white(double w, double a_ = 1) { return {w, w, w, a_, ""}; }
    static Color named(std::string n, double r_, double g_, double b_, double a_ = 1) {
        return {r_, g_, b_, a_, std::move(n)};
    }

    static Color clear() { return named("clear", 0, 0, 0, 0); }
    static Color black() { return named("black", 0, 0, 0); }
    // Not equal to white(1): the channels are the same, but this one carries a name.
    static Color white() { return named("white", 1, 1, 1); }
    static Color red() { return named("red", 1, 0.23, 0.19); }
    static Color green() { return named("green", 0.2, 0.78, 0.35); }
    static Color blue() { return named("blue", 0, 0.48, 1); }
    static Color orange() { return named("orange", 1, 0.58, 0); }
    static Color yellow() { return named("yellow", 1, 0.8, 0); }
    static Color gray() { return named("gray", 0.56, 0.56, 0.58); }
    static Color primary() { return named("primary", 1, 1, 1); }
    static Color secondary() { return named("secondary", 0.92, 0.92, 0.96, 0.6); }
    // Has the same channels as blue(), so the name alone tells them apart.
    static Color accentColor() { return named("accentColor", 0, 0.48, 1); }

    // Scales the present opacity and does not replace it: secondary() at 0.6 with opacity(0.5)
    // ends at 0.3. The name is kept, and clear stays at 0.
    Color opacity(double o) const {
        Color c = *this;
        c.a *= o;
        return c;
    }
    bool operator==(const Color&) const = default;
    std::string description() const;
};

struct GradientStop {
    Color color;
    double location = 0;
    bool operator==(const GradientStop&) const = default;
};

struct Gradient {
    // Kept in the order given; neither constructor sorts them.
    std::vector<GradientStop> stops;
    Gradient() = default;
    Gradient(std::vector<Color> colors);                            // NOLINT: evenly spread stops
    Gradient(std::vector<GradientStop> s) : stops(std::move(s)) {}  // NOLINT
    bool operator==(const Gradient&) const = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top();
    UnitPoint endPoint = UnitPoint::bottom();
    bool operator==(const LinearGradient&) const = default;
};

struct RadialGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    Float startRadius = 0;
    Float endRadius = 100;
    bool operator==(const RadialGradient&) const = default;
};

// describe() uses the value as an index into its table of names, so a new or moved entry needs the
// same change there.
enum class Material : std::uint8_t { ultraThin, thin, regular, thick, ultraThick, bar, glassRegular, glassClear };

// The hierarchical foreground styles.
enum class HierarchicalStyle : std::uint8_t { primary, secondary, tertiary, quaternary, tint };

// Anything a shape can be filled or stroked with (ShapeStyle).
using ShapeStyle = std::variant<Color, LinearGradient, RadialGradient, Material, HierarchicalStyle>;

std::string describe(const ShapeStyle& s);

struct StrokeStyle {
    Float lineWidth = 1;
    std::vector<Float> dash;
    bool operator==(const StrokeStyle&) const = default;
};

struct Shadow {
    Color color = Color::black().opacity(0.33);
    Float radius = 0;
    Float x = 0, y = 0;
    bool operator==(const Shadow&) const = default;
};

}  // namespace ui
