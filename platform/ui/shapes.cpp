/*
 * Builds shapes as descriptions that turn a rectangle into a path, and wraps them as views with
 * their paint. The factory functions store a name and a path function, and nothing is computed
 * until a path is asked for with a rectangle. Trim and inset put a new description around the old
 * one, while fill and stroke pair the description with a style in a new ShapeView, so an existing
 * shape is not changed. Path answers questions about bounds and hits by walking its list of
 * elements.
 */
#include "platform/ui/shapes.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/node.h"

namespace ui {

namespace {
// The flag is needed because a zero rectangle is also a valid result: without it the origin would
// be counted as a point. Growing by (2, 3) and then (5, 1) gives origin (2, 1) and size 3 by 2.
void grow(Rect& r, bool& any, Point p) {
    if (!any) {
        r = Rect(p.x, p.y, 0, 0);
        any = true;
        return;
    }
    Float x0 = std::min(r.minX(), p.x), y0 = std::min(r.minY(), p.y), x1 = std::max(r.maxX(), p.x),
          y1 = std::max(r.maxY(), p.y);
    r = Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

Rect Path::boundingRect() const {
    Rect r;
    bool any = false;
    for (auto& e : elements_) {
        std::visit(
            [&](auto& x) {
                using T = std::decay_t<decltype(x)>;
                // A curve stays within the hull of its end and control points, so taking those
                // points bounds it without solving for its extremes; the box can be larger than
                // the drawn curve.
                if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>)
                    grow(r, any, x.p);
                else if constexpr (std::is_same_v<T, QuadTo>) {
                    grow(r, any, x.p);
                    grow(r, any, x.control);
                } else if constexpr (std::is_same_v<T, CurveTo>) {
                    grow(r, any, x.p);
                    grow(r, any, x.c1);
                    grow(r, any, x.c2);
                } else if constexpr (std::is_same_v<T, Close>) {
                } else {
                    // Two opposite corners are enough for the three elements that carry a
                    // rectangle. Close adds no point, and a path without points returns the
                    // default rectangle.
                    grow(r, any, x.r.origin);
                    grow(r, any, Point{x.r.maxX(), x.r.maxY()});
                }
            },
            e);
    }
    return r;
}

bool Path::contains(Point p) const {
    // Set when an element has no exact test here; those elements are looked at together after the
    // loop, once no exact one has matched.
    bool loose = false;
    for (auto& e : elements_) {
        if (auto* r = std::get_if<AddRect>(&e)) {
            if (r->r.contains(p)) return true;
        } else if (auto* rr = std::get_if<AddRoundedRect>(&e)) {
            if (!rr->r.contains(p)) continue;
            // Outside a corner's circle counts as outside.
            const Rect& b = rr->r;
            struct C {
                Float cx, cy, rad;
                bool in;
            };
            // Each entry holds a corner's circle and whether the point lies in the square between
            // that circle's centre and the corner. With radius 10 at the origin, (1, 1) is in that
            // square and about 12.7 from the centre (10, 10), so it is outside.
            C cs[] = {{b.minX() + rr->topLeading, b.minY() + rr->topLeading, rr->topLeading,
                       p.x < b.minX() + rr->topLeading && p.y < b.minY() + rr->topLeading},
                      {b.maxX() - rr->topTrailing, b.minY() + rr->topTrailing, rr->topTrailing,
                       p.x > b.maxX() - rr->topTrailing && p.y < b.minY() + rr->topTrailing},
                      {b.minX() + rr->bottomLeading, b.maxY() - rr->bottomLeading, rr->bottomLeading,
                       p.x < b.minX() + rr->bottomLeading && p.y > b.maxY() - rr->bottomLeading},
                      {b.maxX() - rr->bottomTrailing, b.maxY() - rr->bottomTrailing, rr->bottomTrailing,
                       p.x > b.maxX() - rr->bottomTrailing && p.y > b.maxY() - rr->bottomTrailing}};
            bool out = false;
            for (auto& c : cs)
                if (c.in && std::hypot(p.x - c.cx, p.y - c.cy) > c.rad) out = true;
            if (!out) return true;
        } else if (auto* el = std::get_if<AddEllipse>(&e)) {
            const Rect& b = el->r;
            // A flat ellipse holds no point, and skipping it avoids dividing by zero below.
            if (b.width() <= 0 || b.height() <= 0) continue;
            Float dx = (p.x - b.midX()) / (b.width() / 2), dy = (p.y - b.midY()) / (b.height() / 2);
            if (dx * dx + dy * dy <= 1) return true;
        } else {
            loose = true;
        }
    }
    if (loose) {
        // The remaining elements share one box, so the exact shapes are left out of it; they have
        // already answered no for this point.
        Path only;
        for (auto& e : elements_)
            if (!std::holds_alternative<AddRect>(e) && !std::holds_alternative<AddRoundedRect>(e) &&
                !std::holds_alternative<AddEllipse>(e))
                only.elements_.push_back(e);
        return only.boundingRect().contains(p);
    }
    return false;
}

namespace {

class FnShape final : public ShapeDesc {
public:
    FnShape(std::string n, std::function<Path(const Rect&)> f) : name_(std::move(n)), f_(std::move(f)) {}
    std::string name() const override { return name_; }
    Path path(const Rect& in) const override { return f_(in); }

private:
    std::string name_;
    std::function<Path(const Rect&)> f_;
};

class TrimmedShape final : public ShapeDesc {
public:
    // The base stays shared, and the fractions are public beside it because the path alone does
    // not show them. They do appear in the name.
    TrimmedShape(std::shared_ptr<const ShapeDesc> s, Float from, Float to) : base(std::move(s)), from(from), to(to) {}
    std::string name() const override {
        return base->name() + ".trim(" + std::to_string(from) + "," + std::to_string(to) + ")";
    }
    // The backend trims the outline; the path kept here is the whole shape.
    Path path(const Rect& in) const override { return base->path(in); }
    std::shared_ptr<const ShapeDesc> base;
    Float from, to;
};

class InsetShape final : public ShapeDesc {
public:
    InsetShape(std::shared_ptr<const ShapeDesc> s, Float a) : base(std::move(s)), amount(a) {}
    std::string name() const override { return base->name(); }
    // The rectangle shrinks before the base sees it, so radii and circles are worked out for the
    // smaller size. Insets add up: 2 inside 3 shrinks each side by 5.
    Path path(const Rect& in) const override { return base->path(in.insetBy(amount, amount)); }
    std::shared_ptr<const ShapeDesc> base;
    Float amount;
};

Shape make(std::string name, std::function<Path(const Rect&)> f) {
    return Shape(std::make_shared<FnShape>(std::move(name), std::move(f)));
}

}  // namespace

// The view must take a copy of the pointer, since the base class is initialised before desc_ moves
// from the parameter.
Shape::Shape(std::shared_ptr<const ShapeDesc> desc)
    : AnyView(std::make_shared<ShapeView>(desc, std::nullopt, std::nullopt)), desc_(std::move(desc)) {}

// The result is a plain view, so trim and inset have to come before painting.
AnyView Shape::fill(ShapeStyle style) const {
    return AnyView(std::make_shared<ShapeView>(desc_, std::move(style), std::nullopt));
}
AnyView Shape::stroke(ShapeStyle style, Float lineWidth) const {
    return stroke(std::move(style), StrokeStyle{lineWidth, {}});
}
AnyView Shape::stroke(ShapeStyle style, StrokeStyle strokeStyle) const {
    return AnyView(
        std::make_shared<ShapeView>(desc_, std::nullopt, ShapeView::Stroke{std::move(style), strokeStyle, false}));
}
AnyView Shape::strokeBorder(ShapeStyle style, Float lineWidth) const {
    return AnyView(std::make_shared<ShapeView>(desc_, std::nullopt,
                                               ShapeView::Stroke{std::move(style), StrokeStyle{lineWidth, {}}, true}));
}
Shape Shape::trim(Float from, Float to) const { return Shape(std::make_shared<TrimmedShape>(desc_, from, to)); }
Shape Shape::inset(Float amount) const { return Shape(std::make_shared<InsetShape>(desc_, amount)); }

Shape Rectangle() {
    return make("Rectangle", [](const Rect& r) { return Path(r); });
}
Shape RoundedRectangle(Float radius, RoundedCornerStyle style) {
    return make("RoundedRectangle", [radius, style](const Rect& r) {
        Path p;
        // The radius is capped at half the shorter side so corners cannot overlap: 20 in a 30 by
        // 100 rectangle becomes 15.
        p.addRoundedRect(r, std::min(radius, std::min(r.width(), r.height()) / 2), style);
        return p;
    });
}
Shape UnevenRoundedRectangle(RectangleCornerRadii radii, RoundedCornerStyle style) {
    return make("UnevenRoundedRectangle", [radii, style](const Rect& r) {
        Path p;
        // The radii are passed by name because the struct declares its corners in a different
        // order from these parameters.
        p.addUnevenRoundedRect(r, radii.topLeading, radii.topTrailing, radii.bottomLeading, radii.bottomTrailing,
                               style);
        return p;
    });
}
Shape Capsule(RoundedCornerStyle style) {
    return make("Capsule", [style](const Rect& r) {
        Path p;
        p.addRoundedRect(r, std::min(r.width(), r.height()) / 2, style);
        return p;
    });
}
Shape Circle() {
    return make("Circle", [](const Rect& r) {
        // The shorter side is the diameter and the circle is centred: 60 by 100 at the origin
        // gives a 60 by 60 box starting at (0, 20).
        Float d = std::min(r.width(), r.height());
        Path p;
        p.addEllipse(Rect(r.midX() - d / 2, r.midY() - d / 2, d, d));
        return p;
    });
}
Shape Ellipse() {
    return make("Ellipse", [](const Rect& r) {
        Path p;
        p.addEllipse(r);
        return p;
    });
}
Shape CustomShape(std::string name, std::function<Path(const Rect&)> path) {
    return make(std::move(name), std::move(path));
}

AnyView ColorView(ShapeStyle style) { return Rectangle().fill(std::move(style)); }

// Empty when neither paint is set; with both, a space separates the two parts.
std::string ShapeView::attributes(const Node&) const {
    std::string s;
    if (fill) s += "fill: " + describe(*fill);
    if (stroke)
        s += std::string(s.empty() ? "" : " ") + (stroke->border ? "strokeBorder: " : "stroke: ") +
             describe(stroke->style);
    return s;
}

}  // namespace ui
