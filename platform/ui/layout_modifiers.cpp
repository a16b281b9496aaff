/*
 * Implements the layout modifiers and the view methods that attach them. Each modifier works in
 * two passes: it turns the incoming proposal into one for its content and derives its own size
 * from the reply, then places the content inside the frame it was finally given. Placement usually
 * measures again, because that frame can differ from the earlier proposal. An unset dimension in a
 * proposal means no size is suggested on that axis. Modifiers with a second view, such as overlays
 * and inset bars, keep it as child 1 beside the content.
 */
#include "platform/ui/layout_modifiers.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/node.h"
#include "platform/ui/shapes.h"

namespace ui {

namespace {

// Infinity is spelled out by hand; other values keep six significant digits, so 1234567 prints as
// 1.23457e+06.
std::string num(Float v) {
    if (std::isinf(v)) return "inf";
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// Unset and infinite proposals pass through unchanged. Finite ones stop at zero: 10 shrunk by 16
// gives 0, not -6.
std::optional<Float> shrink(std::optional<Float> v, Float by) {
    if (!v) return v;
    if (std::isinf(*v)) return v;
    return std::max(0.0, *v - by);
}

}  // namespace

// ---- padding

std::string PaddingModifier::attributes() const {
    return num(insets.top) + " " + num(insets.leading) + " " + num(insets.bottom) + " " + num(insets.trailing);
}

// The insets come off the proposal and go back onto the answer. With 8 on each side and 100
// proposed, the content is offered 84; if it takes 50, the result is 66.
Size PaddingModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    ProposedSize inner{shrink(p.width, insets.horizontal()), shrink(p.height, insets.vertical())};
    Size s = content.measure(inner, ctx);
    return {s.width + insets.horizontal(), s.height + insets.vertical()};
}

void PaddingModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // In a frame smaller than the insets the inner size stops at zero, though the origin still
    // moves by the full leading and top insets.
    Rect inner(frame.minX() + insets.leading, frame.minY() + insets.top,
               std::max(0.0, frame.width() - insets.horizontal()), std::max(0.0, frame.height() - insets.vertical()));
    content.place(inner, ctx);
}

// ---- fixed frame

std::string FixedFrameModifier::attributes() const {
    return std::string("width: ") + (width ? num(*width) : "nil") + " height: " + (height ? num(*height) : "nil");
}

Size FixedFrameModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    // With both sides fixed the content can't change the answer, and its measured size is ignored.
    if (width && height) {
        content.measure({width, height}, ctx);
        return {*width, *height};
    }
    // A fixed side replaces the proposal on that axis; the free side passes the proposal on and
    // takes the content's reply.
    Size cs = content.measure({width ? width : p.width, height ? height : p.height}, ctx);
    return {width.value_or(cs.width), height.value_or(cs.height)};
}

void FixedFrameModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // The content keeps the size it chooses, so it may be smaller or larger than the frame; the
    // alignment decides where the slack or the overflow falls.
    Size cs = content.measure(ProposedSize::of(frame.size), ctx);
    content.place(Rect(frame.origin + alignOffset(alignment, frame.size, cs), cs), ctx);
}

// ---- flexible frame

std::string FlexFrameModifier::attributes() const {
    std::string s;
    // Unset limits are skipped, so a frame with only two set prints like "minWidth: 10 maxWidth:
    // inf".
    auto add = [&](const char* n, const std::optional<Float>& v) {
        if (v) s += (s.empty() ? "" : " ") + std::string(n) + ": " + num(*v);
    };
    add("minWidth", frame.minWidth);
    add("idealWidth", frame.idealWidth);
    add("maxWidth", frame.maxWidth);
    add("minHeight", frame.minHeight);
    add("idealHeight", frame.idealHeight);
    add("maxHeight", frame.maxHeight);
    return s;
}

namespace {
// Without a proposal the ideal is passed on as it is, not clamped. Otherwise the maximum is
// applied last and wins if it is below the minimum: 300 with limits 50 and 200 becomes 200.
std::optional<Float> clampProposal(std::optional<Float> p, std::optional<Float> mn, std::optional<Float> ideal,
                                   std::optional<Float> mx) {
    if (!p) return ideal;
    Float v = *p;
    if (mn) v = std::max(v, *mn);
    if (mx) v = std::min(v, *mx);
    return v;
}

// Settles one axis from the child's size and the proposal. A minimum alone lets the frame shrink
// below the child: child 50, proposal 30, minimum 20 gives 30. A maximum alone lets it grow: child
// 50, proposal 200, maximum 100 gives 100, and an infinite maximum gives the full 200.
Float resolve(Float child, std::optional<Float> p, std::optional<Float> mn, std::optional<Float> ideal,
              std::optional<Float> mx) {
    Float proposed = p ? *p : ideal ? *ideal : child;
    // With nothing proposed, the ideal stands in for the child's size; without an ideal, the
    // limits simply clamp the child.
    if (!p && ideal) child = *ideal;
    Float r = child;
    if (mn) r = std::max(*mn, std::min(r, proposed));
    if (mx) r = std::min(*mx, std::max(r, proposed));
    return r;
}
}  // namespace

ProposedSize FlexFrameModifier::childProposal(const ProposedSize& p) const {
    return {clampProposal(p.width, frame.minWidth, frame.idealWidth, frame.maxWidth),
            clampProposal(p.height, frame.minHeight, frame.idealHeight, frame.maxHeight)};
}

Size FlexFrameModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    Size cs = content.measure(childProposal(p), ctx);
    return {resolve(cs.width, p.width, frame.minWidth, frame.idealWidth, frame.maxWidth),
            resolve(cs.height, p.height, frame.minHeight, frame.idealHeight, frame.maxHeight)};
}

void FlexFrameModifier::place(Node&, Node& content, const Rect& r, const LayoutContext& ctx) const {
    // Uses the same clamping as the size pass, now fed with the final frame, so the content stays
    // within the limits even if the parent gave a different size.
    Size cs = content.measure(childProposal(ProposedSize::of(r.size)), ctx);
    content.place(Rect(r.origin + alignOffset(frame.alignment, r.size, cs), cs), ctx);
}

// ---- fixedSize

Size FixedSizeModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    // Dropping the proposal on a chosen axis lets the content answer with its ideal size there,
    // whatever space was offered.
    return content.measure({horizontal ? std::nullopt : p.width, vertical ? std::nullopt : p.height}, ctx);
}

void FixedSizeModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    ProposedSize p = ProposedSize::of(frame.size);
    Size cs = content.measure({horizontal ? std::nullopt : p.width, vertical ? std::nullopt : p.height}, ctx);
    // The content may exceed the frame on a fixed axis; it is then centred and spills equally over
    // both sides.
    content.place(Rect(frame.origin + alignOffset(Alignment::center(), frame.size, cs), cs), ctx);
}

std::string LayoutPriorityModifier::attributes() const { return num(priority); }
std::string ZIndexModifier::attributes() const { return num(z); }

// ---- offset, position

std::string OffsetModifier::attributes() const { return num(x) + " " + num(y); }

void OffsetModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    content.place(frame.offsetBy(x, y), ctx);
}

// Takes up the offered space instead of the content's size, which is measured but not used in the
// answer.
Size PositionModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    content.measure(p, ctx);
    return p.replacingUnspecified();
}

// The point is relative to the frame's origin and marks the content's centre. In a frame at (10,
// 20), the point (50, 40) puts a 20 by 10 view at (50, 55).
void PositionModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    Size cs = content.measure(ProposedSize::of(frame.size), ctx);
    content.place(Rect(frame.minX() + x - cs.width / 2, frame.minY() + y - cs.height / 2, cs.width, cs.height), ctx);
}

// ---- safe area

void IgnoresSafeAreaModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // A view that reaches the safe area's edge grows out to the container's edge there.
    const Float eps = 0.5;
    // Each edge is judged on its own and can only move outwards. With the safe area starting at 47
    // and the container at 0, a top of 47.3 is within the half-unit tolerance and becomes 0, while
    // a top of 60 stays.
    Float x0 = frame.minX(), y0 = frame.minY(), x1 = frame.maxX(), y1 = frame.maxY();
    if (edges.contains(Edge::top) && y0 <= ctx.safeArea.minY() + eps) y0 = std::min(y0, ctx.container.minY());
    if (edges.contains(Edge::bottom) && y1 >= ctx.safeArea.maxY() - eps) y1 = std::max(y1, ctx.container.maxY());
    if (edges.contains(Edge::leading) && x0 <= ctx.safeArea.minX() + eps) x0 = std::min(x0, ctx.container.minX());
    if (edges.contains(Edge::trailing) && x1 >= ctx.safeArea.maxX() - eps) x1 = std::max(x1, ctx.container.maxX());
    content.place(Rect(x0, y0, x1 - x0, y1 - y0), ctx);
}

// ---- overlay, background

void DecorationModifier::build(Node& node, const AnyView& content) const {
    // The order matters: placement looks up the decoration as the node's second child.
    ChildReconciler r(node);
    r.add(0, content);
    r.add(1, view);
}

void DecorationModifier::place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // The content must be placed first, because the decoration is measured and aligned against the
    // frame the content ends up with. The decoration therefore never affects the content's size.
    content.place(frame, ctx);
    if (node.children().size() < 2) return;
    Node& deco = *node.children()[1];
    LayoutContext c = ctx;
    // The decoration isn't an item of the surrounding stack, so it is measured without that
    // stack's axis.
    c.stackAxis.reset();
    Size ds = deco.measure(ProposedSize::of(content.frame().size), c);
    const Rect& cf = content.frame();
    deco.place(Rect(cf.origin + alignOffset(alignment, cf.size, ds), ds), c);
}

// ---- aspect ratio

namespace {
// Finds the size with the given width-to-height ratio. If only one side is proposed, the other
// follows from it; if neither is, the ideal width is kept. For ratio 2 in a 100 by 100 space, fit
// gives 100 by 50 and fill gives 200 by 100.
Size fitRatio(Float ratio, const ProposedSize& p, ContentMode mode, Size ideal) {
    if (!p.width && !p.height) {
        Float w = ideal.width, h = ideal.width / ratio;
        return {w, h};
    }
    if (!p.width) return {*p.height * ratio, *p.height};
    if (!p.height) return {*p.width, *p.width / ratio};
    Float w = *p.width, h = *p.height;
    // True when the full width, at this ratio, still fits the height. Fit then uses the width and
    // fill uses the height; when false, they swap.
    bool widthLimited = w / ratio <= h;
    if (std::isinf(w) && std::isinf(h)) return {w, h};
    if (mode == ContentMode::fit) return widthLimited ? Size{w, w / ratio} : Size{h * ratio, h};
    return widthLimited ? Size{h * ratio, h} : Size{w, w / ratio};
}
}  // namespace

// Measures twice: once with no proposal to learn the natural ratio, then with the computed target.
// The second reply is the answer, so content that ignores proposals keeps its own size. If no
// ratio is set and the ideal height is zero, the ratio falls back to 1.
Size AspectRatioModifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    Size ideal = content.measure(ProposedSize::unspecified(), ctx);
    Float r = ratio ? *ratio : (ideal.height > 0 ? ideal.width / ideal.height : 1);
    Size target = fitRatio(r, p, mode, ideal);
    return content.measure(ProposedSize::of(target), ctx);
}

void AspectRatioModifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    Size ideal = content.measure(ProposedSize::unspecified(), ctx);
    Float r = ratio ? *ratio : (ideal.height > 0 ? ideal.width / ideal.height : 1);
    Size target = fitRatio(r, ProposedSize::of(frame.size), mode, ideal);
    Size cs = content.measure(ProposedSize::of(target), ctx);
    // In fill mode the content can be larger than the frame; it is centred and not clipped here,
    // so callers that need a crop must clip it themselves.
    content.place(Rect(frame.origin + alignOffset(Alignment::center(), frame.size, cs), cs), ctx);
}

// ---- identity

void IdModifier::build(Node& node, const AnyView& content) const {
    ChildReconciler r(node);
    // Uses the given identity as the child's key, where other modifiers use a fixed number, so a
    // new value makes the reconciler see a different child.
    r.add(identity, content);
}

// ---- safe-area inset (a bar along one edge; the content takes the rest)

void SafeAreaInsetModifier::build(Node& node, const AnyView& content) const {
    ChildReconciler r(node);
    r.add(0, content);
    r.add(1, view);
}

Size SafeAreaInsetModifier::sizeThatFits(Node& node, Node& content, const ProposedSize& p,
                                         const LayoutContext& ctx) const {
    (void)node;
    return content.measure(p, ctx);
}

void SafeAreaInsetModifier::place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // Without a bar the content simply gets the whole frame.
    if (node.children().size() < 2) {
        content.place(frame, ctx);
        return;
    }
    Node& bar = *node.children()[1];
    bool vertical = edge == Edge::top || edge == Edge::bottom;
    // The bar is offered the full length of its edge and chooses its own thickness.
    Size bs = bar.measure(
        vertical ? ProposedSize{frame.width(), std::nullopt} : ProposedSize{std::nullopt, frame.height()}, ctx);
    Rect barRect, rest;
    if (edge == Edge::top) {
        // The bar spans the edge and the content gets what remains after the spacing. In a frame
        // 600 high at 0, a 44 high bar with spacing 8 leaves the content 548, starting at 52.
        barRect = Rect(frame.minX(), frame.minY(), frame.width(), bs.height);
        rest = Rect(frame.minX(), frame.minY() + bs.height + spacing, frame.width(),
                    std::max(0.0, frame.height() - bs.height - spacing));
    } else if (edge == Edge::bottom) {
        // The bar is measured back from the far edge, so the content keeps the frame's origin and
        // only loses height.
        barRect = Rect(frame.minX(), frame.maxY() - bs.height, frame.width(), bs.height);
        rest = Rect(frame.minX(), frame.minY(), frame.width(), std::max(0.0, frame.height() - bs.height - spacing));
    } else if (edge == Edge::leading) {
        barRect = Rect(frame.minX(), frame.minY(), bs.width, frame.height());
        rest = Rect(frame.minX() + bs.width + spacing, frame.minY(), std::max(0.0, frame.width() - bs.width - spacing),
                    frame.height());
    } else {
        barRect = Rect(frame.maxX() - bs.width, frame.minY(), bs.width, frame.height());
        rest = Rect(frame.minX(), frame.minY(), std::max(0.0, frame.width() - bs.width - spacing), frame.height());
    }
    // The content is measured against the reduced area and centred in it, so content that doesn't
    // fill the area floats in the middle.
    Size cs = content.measure(ProposedSize::of(rest.size), ctx);
    content.place(Rect(rest.origin + alignOffset(Alignment::center(), rest.size, cs), cs), ctx);
    bar.place(barRect, ctx);
}

// ---- AnyView methods

AnyView AnyView::padding(Edges edges, Float length) const { return padding(EdgeInsets::edges(edges, length)); }
// Every call wraps the view as it stands, so order matters: a background added after padding
// covers the padded frame, one added before it only the inner view.
AnyView AnyView::padding(EdgeInsets insets) const { return modifier(std::make_shared<PaddingModifier>(insets)); }
AnyView AnyView::frame(std::optional<Float> width, std::optional<Float> height, Alignment alignment) const {
    return modifier(std::make_shared<FixedFrameModifier>(width, height, alignment));
}
AnyView AnyView::frame(const FlexFrame& f) const { return modifier(std::make_shared<FlexFrameModifier>(f)); }
AnyView AnyView::fixedSize(bool horizontal, bool vertical) const {
    return modifier(std::make_shared<FixedSizeModifier>(horizontal, vertical));
}
AnyView AnyView::layoutPriority(double priority) const {
    return modifier(std::make_shared<LayoutPriorityModifier>(priority));
}
AnyView AnyView::offset(Float x, Float y) const { return modifier(std::make_shared<OffsetModifier>(x, y)); }
AnyView AnyView::position(Float x, Float y) const { return modifier(std::make_shared<PositionModifier>(x, y)); }
AnyView AnyView::zIndex(double z) const { return modifier(std::make_shared<ZIndexModifier>(z)); }
AnyView AnyView::ignoresSafeArea(Edges edges) const {
    return modifier(std::make_shared<IgnoresSafeAreaModifier>(edges));
}
// Overlay and background share one modifier and differ only in the final flag; building and
// placing treat both alike.
AnyView AnyView::overlay(AnyView content, Alignment alignment) const {
    return modifier(std::make_shared<DecorationModifier>(std::move(content), alignment, false));
}
AnyView AnyView::background(AnyView content, Alignment alignment) const {
    return modifier(std::make_shared<DecorationModifier>(std::move(content), alignment, true));
}
// The style becomes a filled rectangle view and then goes through the general overload, with its
// default alignment.
AnyView AnyView::background(ShapeStyle style) const { return background(Rectangle().fill(std::move(style))); }
AnyView AnyView::background(ShapeStyle style, const Shape& in) const { return background(in.fill(std::move(style))); }
AnyView AnyView::aspectRatio(std::optional<Float> ratio, ContentMode mode) const {
    return modifier(std::make_shared<AspectRatioModifier>(ratio, mode));
}
AnyView AnyView::safeAreaInset(Edge edge, AnyView content, Float spacing) const {
    return modifier(std::make_shared<SafeAreaInsetModifier>(edge, std::move(content), spacing));
}
AnyView AnyView::hidden() const { return modifier(std::make_shared<HiddenModifier>()); }
AnyView AnyView::id(ID identity) const { return modifier(std::make_shared<IdModifier>(std::move(identity))); }
AnyView AnyView::equatable() const { return modifier(std::make_shared<EquatableModifier>()); }

}  // namespace ui
