#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace ui {

enum class RoundedCornerStyle : std::uint8_t { circular, continuous };

// A path as the backend draws it.
class Path {
public:
    struct MoveTo {
        Point p;
    };
    struct LineTo {
        Point p;
    };
    struct QuadTo {
        Point p, control;
    };
    struct CurveTo {
        Point p, c1, c2;
    };
    struct Close {};
    struct AddRect {
        Rect r;
    };
    struct AddRoundedRect {
        Rect r;
        Float topLeading, topTrailing, bottomLeading, bottomTrailing;
        RoundedCornerStyle style;
    };
    struct AddEllipse {
        Rect r;
    };
    using Element = std::variant<MoveTo, LineTo, QuadTo, CurveTo, Close, AddRect, AddRoundedRect, AddEllipse>;

    Path() = default;
    explicit Path(Rect r) { addRect(r); }

    void move(Point p) { elements_.push_back(MoveTo{p}); }
    void addLine(Point p) { elements_.push_back(LineTo{p}); }
    void addQuadCurve(Point p, Point control) { elements_.push_back(QuadTo{p, control}); }
    void addCurve(Point p, Point c1, Point c2) { elements_.push_back(CurveTo{p, c1, c2}); }
    void closeSubpath() { elements_.push_back(Close{}); }
    void addRect(Rect r) { elements_.push_back(AddRect{r}); }
    void addRoundedRect(Rect r, Float radius, RoundedCornerStyle style = RoundedCornerStyle::continuous) {
        elements_.push_back(AddRoundedRect{r, radius, radius, radius, radius, style});
    }
    void addUnevenRoundedRect(Rect r, Float topLeading, Float topTrailing, Float bottomLeading, Float bottomTrailing,
                              RoundedCornerStyle style = RoundedCornerStyle::continuous) {
        elements_.push_back(AddRoundedRect{r, topLeading, topTrailing, bottomLeading, bottomTrailing, style});
    }
    void addEllipse(Rect r) { elements_.push_back(AddEllipse{r}); }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The smallest rectangle holding every point of the path (control points included).
    Rect boundingRect() const;
    // Whether a point lies inside (rectangles, rounded rectangles, ellipses exactly; other
    // subpaths by their bounding box).
    bool contains(Point p) const;

private:
    std::vector<Element> elements_;
};

// The description of a shape: its path in a rectangle.
class ShapeDesc {
public:
    virtual ~ShapeDesc() = default;
    virtual std::string name() const = 0;
    virtual Path path(const Rect& in) const = 0;
    // The size a shape takes for a proposal (shapes fill what they are offered).
    virtual Size sizeThatFits(const ProposedSize& p) const { return p.replacingUnspecified(); }
};

// A shape, usable as a view (filled with the foreground style) and as an argument of clipShape,
// contentShape and background(_:in:).
class Shape : public AnyView {
public:
    explicit Shape(std::shared_ptr<const ShapeDesc> desc);
    const std::shared_ptr<const ShapeDesc>& desc() const { return desc_; }
    Path path(const Rect& in) const { return desc_->path(in); }

    AnyView fill(ShapeStyle style = HierarchicalStyle::primary) const;
    AnyView stroke(ShapeStyle style, Float lineWidth = 1) const;
    AnyView stroke(ShapeStyle style, StrokeStyle strokeStyle) const;
    // A stroke drawn inside the shape's edge.
    AnyView strokeBorder(ShapeStyle style, Float lineWidth = 1) const;
    Shape trim(Float from, Float to) const;
    Shape inset(Float amount) const;

private:
    std::shared_ptr<const ShapeDesc> desc_;
};

Shape Rectangle();
Shape RoundedRectangle(Float cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::continuous);
struct RectangleCornerRadii {
    Float topLeading = 0, bottomLeading = 0, bottomTrailing = 0, topTrailing = 0;
};
Shape UnevenRoundedRectangle(RectangleCornerRadii radii, RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape Circle();
Shape Ellipse();
// A shape drawn by a function of its rectangle (a custom Shape, or Path as a view).
Shape CustomShape(std::string name, std::function<Path(const Rect&)> path);

// A colour or other style as a view that fills what it is offered (Color in a view position).
AnyView ColorView(ShapeStyle style);

// The view of a shape, with how it is painted; read by the backend.
class ShapeView final : public ViewImpl {
public:
    struct Stroke {
        ShapeStyle style;
        StrokeStyle strokeStyle;
        bool border = false;
    };
    ShapeView(std::shared_ptr<const ShapeDesc> shape, std::optional<ShapeStyle> fill, std::optional<Stroke> stroke)
        : shape(std::move(shape)), fill(std::move(fill)), stroke(std::move(stroke)) {}

    std::string name() const override { return shape->name(); }
    std::string attributes(const Node&) const override;
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        return shape->sizeThatFits(p);
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }

    std::shared_ptr<const ShapeDesc> shape;
    std::optional<ShapeStyle> fill;  // neither fill nor stroke: the foreground style
    std::optional<Stroke> stroke;
};

}  // namespace ui
