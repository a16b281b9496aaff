/*
 * Provides the value types that layout is computed with: points, sizes, rectangles, edges, insets,
 * alignments, angles and proposed sizes. They are plain data, with small functions that build or
 * read them. A guide is resolved in two steps: ViewDimensions asks its GuideSource for an explicit
 * position, then falls back to defaultGuide. alignOffset turns default guides into a child's
 * offset. The helpers that take an Axis name lengths as along and across, so one piece of layout
 * code can serve both directions.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>

namespace ui {

// Points, like the platform's CGFloat.
using Float = double;
inline constexpr Float infinity = std::numeric_limits<double>::infinity();

struct Point {
    Float x = 0, y = 0;
    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    bool operator==(const Point&) const = default;
};

struct Size {
    Float width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// An origin corner plus a size. The functions expect sizes of 0 or more: with a negative width,
// maxX falls below minX and contains is false for every point.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(Float x, Float y, Float w, Float h) : origin{x, y}, size{w, h} {}

    Float minX() const { return origin.x; }
    Float minY() const { return origin.y; }
    Float maxX() const { return origin.x + size.width; }
    Float maxY() const { return origin.y + size.height; }
    Float midX() const { return origin.x + size.width / 2; }
    Float midY() const { return origin.y + size.height / 2; }
    Float width() const { return size.width; }
    Float height() const { return size.height; }
    Point center() const { return {midX(), midY()}; }
    // Half-open: the near edges belong to the rectangle and the far ones do not, so a point on the
    // border between two adjoining rectangles lies in just one of them. With x from 0 to 10, 0 is
    // inside and 10 is outside. An empty rectangle contains no point.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // The comparisons are strict, so rectangles that only share an edge do not intersect.
    bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect offsetBy(Float dx, Float dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Moves each side inwards; negative amounts grow the rectangle, so insetBy(-1, -1) adds one
    // point on every side. The size stops at 0 but the origin still moves by the full amount: a
    // width of 10 inset by 6 becomes 0, at x + 6.
    Rect insetBy(Float dx, Float dy) const {
        return {origin.x + dx, origin.y + dy, std::max(0.0, size.width - 2 * dx), std::max(0.0, size.height - 2 * dy)};
    }
    bool operator==(const Rect&) const = default;
};

std::string toString(const Rect& r);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const Size& s);

enum class Axis : std::uint8_t { horizontal, vertical };

// One bit per edge, so that Edges can hold several of them in one byte; a new value must be a
// power of two.
enum class Edge : std::uint8_t { top = 1, leading = 2, bottom = 4, trailing = 8 };

// A set of edges (Edge.Set).
struct Edges {
    std::uint8_t bits = 0;
    constexpr Edges() = default;
    constexpr Edges(Edge e) : bits(static_cast<std::uint8_t>(e)) {}  // NOLINT: reads like the Swift set
    static constexpr Edges all() {
        Edges e;
        // 1 + 2 + 4 + 8, the bits of the four edges.
        e.bits = 15;
        return e;
    }
    // Gives 2 | 8 = 10. The first operand is converted to Edges explicitly because the operators
    // below are not found for two plain Edge values.
    static constexpr Edges horizontal() { return Edges(Edge::leading) | Edge::trailing; }
    static constexpr Edges vertical() { return Edges(Edge::top) | Edge::bottom; }
    constexpr bool contains(Edge e) const { return (bits & static_cast<std::uint8_t>(e)) != 0; }
    friend constexpr Edges operator|(Edges a, Edges b) {
        Edges r;
        r.bits = a.bits | b.bits;
        return r;
    }
    friend constexpr Edges operator|(Edges a, Edge b) { return a | Edges(b); }
    bool operator==(const Edges&) const = default;
};

// The field order, top, leading, bottom, trailing, is what the positional initialisers below rely
// on.
struct EdgeInsets {
    Float top = 0, leading = 0, bottom = 0, trailing = 0;
    static EdgeInsets all(Float v) { return {v, v, v, v}; }
    // Puts v on the edges in the set and 0 on the others: edges(Edges::vertical(), 8) makes
    // vertical() 16 and horizontal() 0.
    static EdgeInsets edges(Edges e, Float v) {
        return {e.contains(Edge::top) ? v : 0, e.contains(Edge::leading) ? v : 0, e.contains(Edge::bottom) ? v : 0,
                e.contains(Edge::trailing) ? v : 0};
    }
    Float horizontal() const { return leading + trailing; }
    Float vertical() const { return top + bottom; }
    bool operator==(const EdgeInsets&) const = default;
};

struct ViewDimensions;

// An alignment guide's identity. A built-in guide lies at a fraction of the view's length; a
// custom one (an AlignmentID: a type with `static Float defaultValue(const ViewDimensions&)`)
// is named by that function, which gives its value where no view sets it explicitly:
//     struct LabelColumn { static Float defaultValue(const ViewDimensions& d) { return d[HorizontalAlignment::leading];
//     } }; inline constexpr auto labelColumn = HorizontalAlignment::custom<LabelColumn>();
struct HorizontalAlignment {
    Float fraction = 0.5;
    Float (*defaultValue)(const ViewDimensions&) = nullptr;

    // Declared here and defined after the struct, because a constexpr member of the struct's own
    // type needs that type to be complete.
    static const HorizontalAlignment leading, center, trailing;
    template <class A>
    static constexpr HorizontalAlignment custom() {
        // The fraction is 0 for custom guides, so equality between two of them comes down to the
        // function pointer.
        return {0, &A::defaultValue};
    }
    constexpr bool isCustom() const { return defaultValue != nullptr; }
    constexpr bool operator==(const HorizontalAlignment&) const = default;
};
inline constexpr HorizontalAlignment HorizontalAlignment::leading{0, nullptr};
inline constexpr HorizontalAlignment HorizontalAlignment::center{0.5, nullptr};
inline constexpr HorizontalAlignment HorizontalAlignment::trailing{1, nullptr};

struct VerticalAlignment {
    Float fraction = 0.5;
    Float (*defaultValue)(const ViewDimensions&) = nullptr;
    // Text baselines: aligned as top and bottom (the first and last line's box) for now.
    std::uint8_t baseline = 0;

    static const VerticalAlignment top, center, bottom, firstTextBaseline, lastTextBaseline;
    template <class A>
    static constexpr VerticalAlignment custom() {
        return {0, &A::defaultValue, 0};
    }
    constexpr bool isCustom() const { return defaultValue != nullptr; }
    constexpr bool operator==(const VerticalAlignment&) const = default;
};
inline constexpr VerticalAlignment VerticalAlignment::top{0, nullptr, 0};
inline constexpr VerticalAlignment VerticalAlignment::center{0.5, nullptr, 0};
inline constexpr VerticalAlignment VerticalAlignment::bottom{1, nullptr, 0};
// Has the fraction of top but a baseline of 1, so it gives the same default position and still
// compares unequal to top. lastTextBaseline stands to bottom in the same way.
inline constexpr VerticalAlignment VerticalAlignment::firstTextBaseline{0, nullptr, 1};
inline constexpr VerticalAlignment VerticalAlignment::lastTextBaseline{1, nullptr, 2};

// Where a view's explicit alignment guides lie (alignmentGuide), for ViewDimensions.
class GuideSource {
public:
    virtual ~GuideSource() = default;
    // An empty result means the view sets no such guide, and ViewDimensions then uses the default.
    virtual std::optional<Float> explicitGuide(const HorizontalAlignment& a) const = 0;
    virtual std::optional<Float> explicitGuide(const VerticalAlignment& a) const = 0;
};

// A view's size and guides, as alignment guide closures see it: d.width, d[.leading].
struct ViewDimensions {
    Float width = 0, height = 0;
    // Null when there are no explicit guides. The pointer does not own the source, which must
    // still exist when a guide is read.
    const GuideSource* guides = nullptr;
    // The explicit guide when the view has one, else the alignment's default.
    Float operator[](const HorizontalAlignment& a) const;
    Float operator[](const VerticalAlignment& a) const;
};

// The default value of a guide (its fraction of the length, or a custom guide's default).
Float defaultGuide(const HorizontalAlignment& a, const ViewDimensions& d);
Float defaultGuide(const VerticalAlignment& a, const ViewDimensions& d);

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    bool operator==(const Alignment&) const = default;

    // Empty braces are enough, since both fields default to center.
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
};

// Fraction of a rectangle (UnitPoint).
struct UnitPoint {
    // x runs from 0 at the leading edge to 1 at the trailing one, y from 0 at the top to 1 at the
    // bottom.
    Float x = 0.5, y = 0.5;
    bool operator==(const UnitPoint&) const = default;
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
};

// Held in radians, so degrees(180) stores pi. Equality compares the doubles exactly, and a value
// that has been converted to degrees and back may differ in its last bits.
struct Angle {
    Float radians = 0;
    static Angle degrees(Float d) { return {d * M_PI / 180.0}; }
    static Angle fromRadians(Float r) { return {r}; }
    Float degreesValue() const { return radians * 180.0 / M_PI; }
    bool operator==(const Angle&) const = default;
};

// What a parent offers a child (ProposedViewSize). An absent dimension asks for the ideal size,
// infinity for the largest, 0 for the smallest.
struct ProposedSize {
    std::optional<Float> width;
    std::optional<Float> height;

    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinite() { return {infinity, infinity}; }
    static ProposedSize of(Size s) { return {s.width, s.height}; }
    // The size with absent dimensions replaced (replacingUnspecifiedDimensions).
    Size replacingUnspecified(Size by = {10, 10}) const {
        // Only absent dimensions are replaced; 0 and infinity pass through. An absent width with a
        // height of 20 gives 10 by 20.
        return {width.value_or(by.width), height.value_or(by.height)};
    }
    std::optional<Float> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    std::optional<Float> across(Axis a) const { return a == Axis::horizontal ? height : width; }
    // The inverse of along and across: make(Axis::vertical, 5, 7) has height 5 and width 7.
    static ProposedSize make(Axis a, std::optional<Float> along, std::optional<Float> across) {
        return a == Axis::horizontal ? ProposedSize{along, across} : ProposedSize{across, along};
    }
    bool operator==(const ProposedSize&) const = default;
};

inline Float along(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
inline Float across(Size s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
inline Size makeSize(Axis a, Float along, Float across) {
    return a == Axis::horizontal ? Size{along, across} : Size{across, along};
}

// Offset of a child of size `inner` inside `outer` for an alignment.
Float alignOffset(HorizontalAlignment a, Float outer, Float inner);
Float alignOffset(VerticalAlignment a, Float outer, Float inner);
Point alignOffset(Alignment a, Size outer, Size inner);

}  // namespace ui
