/*
 * Provides scroll views, the readers that give content a scroll proxy or its own geometry, and
 * lists. A scroll view measures its content without a limit along its scrolling axes, and place()
 * records the content size and viewport in the node's ScrollState before shifting the content by
 * the stored offset. scrollBy() and ScrollViewProxy::scrollTo() change that offset, clamp it
 * against the recorded sizes and request a new layout, so they depend on an earlier place().
 * GeometryReader runs its content during placement, when its frame is known. A list is a vertical
 * scroll view over lazy rows that take their look from the environment.
 */
#include "platform/ui/scroll.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls.h"
#include "platform/ui/environment.h"
#include "platform/ui/layout_modifiers.h"
#include "platform/ui/list_style.h"
#include "platform/ui/modifier.h"
#include "platform/ui/stacks.h"
#include "platform/ui/state.h"

namespace ui {

namespace {

// Kept on the node because the view's methods are const and cannot hold it. place() writes
// contentSize and viewport; clamp() later limits the offset by them.
struct ScrollState final : detail::NodeState {
    Point offset;
    Size contentSize;
    Size viewport;
    // Weak, so remembering the view does not keep its reference alive after it has gone.
    std::weak_ptr<NodeRef> revealed;  // the focused view last scrolled into sight
};

class ScrollViewImpl final : public ViewImpl, public ScrollTarget {
public:
    ScrollViewImpl(ScrollAxes a, AnyView c, bool s) : axes(a), content(std::move(c)), indicators(s) {}
    std::string name() const override { return "ScrollView"; }
    std::string attributes(const Node& node) const override {
        auto* st = node.findLocal<ScrollState>();
        // An unscrolled view reports nothing. Otherwise fractions are dropped, so an offset of
        // 12.9 is shown as 12.
        if (!st || (st->offset.x == 0 && st->offset.y == 0)) return {};
        return "offset: " + std::to_string(static_cast<int>(st->offset.x)) + "," +
               std::to_string(static_cast<int>(st->offset.y));
    }
    // The axes value is a bit set: bit 0 is vertical, bit 1 is horizontal, and 3 means both.
    bool vertical() const { return static_cast<int>(axes) & 1; }
    bool horizontal() const { return static_cast<int>(axes) & 2; }
    void build(Node& node) const override {
        ChildReconciler r(node);
        r.add(0, content);
    }
    // Leaving the scrolling axis open lets the content take its natural length. A vertical view
    // offered 390 by 844 offers its content 390 wide and no height.
    ProposedSize contentProposal(const ProposedSize& p) const {
        return {horizontal() ? std::nullopt : p.width, vertical() ? std::nullopt : p.height};
    }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        Node* c = contentNode(node);
        LayoutContext cc = ctx;
        // The content is not a direct child of the stack around the scroll view, so that stack's
        // axis must not reach it.
        cc.stackAxis.reset();
        Size cs = c ? c->measure(contentProposal(p), cc) : Size{};
        // Greedy along its axes; the content's size across them.
        Float w = horizontal() ? p.width.value_or(cs.width) : (p.width ? std::min(*p.width, cs.width) : cs.width);
        Float h = vertical() ? p.height.value_or(cs.height) : (p.height ? std::min(*p.height, cs.height) : cs.height);
        // An infinite offer cannot become a size, so the content's own length is used instead.
        if (horizontal() && std::isinf(w)) w = cs.width;
        if (vertical() && std::isinf(h)) h = cs.height;
        // Across a vertical view's scrolling direction a finite offer is taken whole: content 200
        // wide in an offer of 390 gives a view 390 wide. The content's width counts only when the
        // offer is missing or infinite.
        if (!horizontal() && p.width && !std::isinf(*p.width)) w = *p.width;
        return {w, h};
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        auto& st = node.local<ScrollState>();
        Node* c = contentNode(node);
        if (!c) return;
        LayoutContext cc = ctx;
        cc.stackAxis.reset();
        Float x0 = std::max(frame.minX(), ctx.visible.minX()), y0 = std::max(frame.minY(), ctx.visible.minY());
        Float x1 = std::min(frame.maxX(), ctx.visible.maxX()), y1 = std::min(frame.maxY(), ctx.visible.maxY());
        // Content is told only about the part of the frame that can be seen. A frame from y 100 to
        // 500 inside a visible area from 0 to 300 passes on 100 to 300, and no overlap gives an
        // empty rectangle instead of a negative size.
        cc.visible = Rect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
        Size cs = c->measure(contentProposal(ProposedSize::of(frame.size)), cc);
        // Both sizes must be stored before clamping, because the content may have shrunk since the
        // last pass. With a viewport of 400, content going from 1000 to 600 pulls an offset of 600
        // back to 200.
        st.contentSize = cs;
        st.viewport = frame.size;
        clamp(st);
        // Content shorter than the view sits at its top, centred across.
        Float dx = horizontal() ? -st.offset.x : alignOffset(HorizontalAlignment::center, frame.width(), cs.width);
        Float dy = vertical() ? -st.offset.y : alignOffset(VerticalAlignment::center, frame.height(), cs.height);
        if (horizontal() && cs.width < frame.width() && !vertical()) dx = 0;
        c->place(Rect(frame.minX() + dx, frame.minY() + dy, cs.width, cs.height), cc);
        // Has to follow placement, since it compares the focused view's new frame with the
        // viewport.
        if (revealsFocus && vertical()) revealFocused(node, *c, frame, cc, st);
    }
    // When focus moves to a row out of sight, scrolls just far enough to show it; the offset is
    // left alone otherwise, so the wheel still scrolls freely.
    void revealFocused(Node& node, Node& c, const Rect& frame, const LayoutContext& cc, ScrollState& st) const {
        Node* f = node.host().focusedNode();
        auto last = st.revealed.lock();
        // Stops when nothing is focused, when this view was already handled, or when it lies
        // outside the content or has no frame yet.
        if (!f || (last && last->node == f) || !f->isDescendantOf(&c) || !f->isPlaced()) return;
        // Recorded even if no scrolling turns out to be needed, so scrolling the focused view away
        // by hand is not undone at the next layout.
        st.revealed = f->ref();
        // For a view below the viewport the smaller of two distances is used, so one taller than
        // the viewport stops with its top at the viewport's top. In a viewport from 0 to 400, a
        // row from 380 to 430 moves by 30, and one from 380 to 900 by 380 instead of 500.
        Float dy = 0;
        if (f->frame().minY() < frame.minY())
            dy = f->frame().minY() - frame.minY();
        else if (f->frame().maxY() > frame.maxY())
            dy = std::min(f->frame().maxY() - frame.maxY(), f->frame().minY() - frame.minY());
        if (dy == 0) return;
        const Float before = st.offset.y;
        st.offset.y += dy;
        clamp(st);
        if (st.offset.y == before) return;
        const Rect placed = c.frame();
        // Moves by the change left after clamping, not by dy, and places the content again within
        // the same layout pass. An offset going from 0 to 30 shifts the content up by 30.
        c.place(placed.offsetBy(0, before - st.offset.y), cc);
    }
    // Movement along an axis the view does not scroll is ignored.
    void scrollBy(Node& node, Size delta) const override {
        auto& st = node.local<ScrollState>();
        if (horizontal()) st.offset.x += delta.width;
        if (vertical()) st.offset.y += delta.height;
        clamp(st);
        node.host().setNeedsLayout();
    }
    static void clamp(ScrollState& st) {
        // The inner max keeps the upper bound at 0 or above, as std::clamp is undefined when the
        // bounds cross. Content of 300 in a viewport of 400 gives 0 instead of -100, so short
        // content cannot scroll.
        st.offset.x = std::clamp(st.offset.x, 0.0, std::max(0.0, st.contentSize.width - st.viewport.width));
        st.offset.y = std::clamp(st.offset.y, 0.0, std::max(0.0, st.contentSize.height - st.viewport.height));
    }
    static Node* contentNode(Node& node) {
        auto kids = node.layoutChildren();
        return kids.empty() ? nullptr : kids.front();
    }

    ScrollAxes axes;
    AnyView content;
    bool indicators;
    bool revealsFocus = false;
};

// Hands its content a proxy that refers back to this node. scrollTo() starts its search for the
// scroll view from there.
class ReaderImpl final : public ViewImpl {
public:
    explicit ReaderImpl(std::function<AnyView(const ScrollViewProxy&)> c) : content(std::move(c)) {}
    std::string name() const override { return "ScrollViewReader"; }
    void build(Node& node) const override {
        ChildReconciler r(node);
        r.add(0, content(ScrollViewProxy(node.ref())));
    }
    // Passes its children on to the container around it, so the reader adds no layout level of its
    // own.
    void flatten(Node& node, std::vector<Node*>& out) const override { detail::flattenChildren(node, out); }
    std::function<AnyView(const ScrollViewProxy&)> content;
};

// Content needs a size that is unknown until placement, so the first build() produces no children
// and place() creates them. Later builds reuse the last geometry, and place() corrects it if the
// frame has changed.
class GeometryReaderImpl final : public ViewImpl {
public:
    explicit GeometryReaderImpl(std::function<AnyView(const GeometryProxy&)> c) : content(std::move(c)) {}
    std::string name() const override { return "GeometryReader"; }
    struct GeoState final : detail::NodeState {
        std::optional<GeometryProxy> last;
        // Identifies the view object whose closure made the present children. It is only compared,
        // never dereferenced.
        const void* builtFrom = nullptr;
    };
    void build(Node& node) const override {
        auto& st = node.local<GeoState>();
        if (!st.last) return;
        ChildReconciler r(node);
        r.add(0, content(*st.last));
        st.builtFrom = this;
    }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        // Takes whatever is offered, with 10 points standing in for a missing or infinite
        // dimension.
        Size s = p.replacingUnspecified({10, 10});
        if (std::isinf(s.width)) s.width = 10;
        if (std::isinf(s.height)) s.height = 10;
        return s;
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        auto& st = node.local<GeoState>();
        GeometryProxy proxy;
        proxy.size = frame.size;
        proxy.globalFrame = frame;
        auto over = [](Float v) { return std::max(0.0, v); };
        // Each inset is how far the frame reaches past that edge of the safe area, held between 0
        // and the frame's own extent. With a safe top of 47, a frame starting at 0 gets 47, one
        // starting at 60 gets 0, and one only 30 high at 0 gets 30.
        proxy.safeAreaInsets = {std::min(frame.height(), over(ctx.safeArea.minY() - frame.minY())),
                                std::min(frame.width(), over(ctx.safeArea.minX() - frame.minX())),
                                std::min(frame.height(), over(frame.maxY() - ctx.safeArea.maxY())),
                                std::min(frame.width(), over(frame.maxX() - ctx.safeArea.maxX()))};
        // Content runs again only for new geometry or a new view object. The second check matters
        // because a new closure can give different content in an unchanged frame.
        if (!st.last || !(*st.last == proxy) || st.builtFrom != this) {
            st.last = proxy;
            // Content is called here from layout and not from build(), so the enclosing body's
            // scope is opened by hand first.
            detail::EnclosingBodyScope scope(node);
            ChildReconciler r(node);
            r.add(0, content(proxy));
            r.finish();
            st.builtFrom = this;
        }
        LayoutContext c = ctx;
        c.stackAxis.reset();
        for (auto* k : node.layoutChildren()) {
            Size s = k->measure(ProposedSize::of(frame.size), c);
            // Children all start at the top left corner, so several of them overlap instead of
            // stacking.
            k->place(Rect(frame.origin, s), c);
        }
    }
    std::function<AnyView(const GeometryProxy&)> content;
};

}  // namespace

AnyView ScrollView(AnyView content) { return ScrollView(ScrollAxes::vertical, std::move(content)); }
AnyView ScrollView(ScrollAxes axes, AnyView content, bool showsIndicators) {
    return AnyView(std::make_shared<ScrollViewImpl>(axes, std::move(content), showsIndicators));
}

namespace detail {
// Vertical only, because revealFocused() adjusts nothing but the y offset.
AnyView focusRevealingScrollView(AnyView content) {
    auto impl = std::make_shared<ScrollViewImpl>(ScrollAxes::vertical, std::move(content), true);
    impl->revealsFocus = true;
    return AnyView(impl);
}
}  // namespace detail

// A node without scroll state, such as one that is not a scroll view, reports the default point.
Point scrollOffsetOf(const Node& n) {
    auto* st = n.findLocal<ScrollState>();
    return st ? st->offset : Point{};
}

AnyView ScrollViewReader(std::function<AnyView(const ScrollViewProxy&)> content) {
    return AnyView(std::make_shared<ReaderImpl>(std::move(content)));
}

// Finds the target's place within the content, turns it into an offset and lays out before
// returning, so the caller sees the new position. If the reader, the scroll view or the id cannot
// be found, the offset stays as it is.
void ScrollViewProxy::scrollTo(const ID& id, std::optional<UnitPoint> anchor) const {
    auto r = reader_.lock();
    if (!r || !r->node) return;
    Node& reader = *r->node;
    HostCore& host = reader.host();
    // Pending changes are applied first, so that a row added just before this call can be found
    // and the frames read below are current.
    host.updateNow();
    // The scroll view: inside the reader, or around it.
    Node* scroll =
        findNode(reader, [](const Node& n) { return dynamic_cast<const ScrollViewImpl*>(&n.view()) != nullptr; });
    // A scroll view inside the reader wins; otherwise the nearest one around it is taken.
    for (Node* p = reader.parent(); !scroll && p; p = p->parent())
        if (dynamic_cast<const ScrollViewImpl*>(&p->view())) scroll = p;
    if (!scroll) return;
    auto& st = scroll->local<ScrollState>();
    Node* content = ScrollViewImpl::contentNode(*scroll);
    if (!content) return;
    Node* target = findNode(*scroll, [&](const Node& n) {
        if (auto* m = modifierOf<IdModifier>(n); m && m->identity == id) return true;
        return false;
    });
    std::optional<Rect> rect;
    if (target) {
        rect = target->frame();
        // Frames already include the current scroll shift. Subtracting the content's origin
        // removes it, leaving a position that does not depend on the present offset.
        rect->origin = rect->origin - content->frame().origin;
    } else {
        // A row of a lazy stack that is not built: its estimated position.
        Node* lazy =
            findNode(*scroll, [&](const Node& n) { return lazyItemOffset(const_cast<Node&>(n), id).has_value(); });
        if (lazy) {
            Float off = *lazyItemOffset(*lazy, id);
            Point base = lazy->frame().origin - content->frame().origin;
            auto* sv = static_cast<const ScrollViewImpl*>(&scroll->view());
            // The estimated row has no length along the scrolling axis, so for it the anchor acts
            // through the viewport's size alone.
            rect = sv->vertical() ? Rect(base.x, base.y + off, lazy->frame().width(), 0)
                                  : Rect(base.x + off, base.y, 0, lazy->frame().height());
        }
    }
    if (!rect) return;
    auto* sv = static_cast<const ScrollViewImpl*>(&scroll->view());
    UnitPoint a = anchor.value_or(UnitPoint::top());
    // Lines up the anchor point of the target with the same point of the viewport. A row at 1000,
    // 50 high, in a viewport of 400 gives 1000 for the top anchor and 1000 + 25 - 200 = 825 for
    // the centre.
    if (sv->vertical()) st.offset.y = rect->minY() + a.y * rect->height() - a.y * st.viewport.height;
    if (sv->horizontal()) st.offset.x = rect->minX() + a.x * rect->width() - a.x * st.viewport.width;
    // A target near either end may not reach its anchor, because the offset stops where the
    // content does.
    ScrollViewImpl::clamp(st);
    host.setNeedsLayout();
    host.updateNow();
}

AnyView GeometryReader(std::function<AnyView(const GeometryProxy&)> content) {
    return AnyView(std::make_shared<GeometryReaderImpl>(std::move(content)));
}

namespace {
// Rows get the list's insets and fill the width; section headers are rows too. Grouped styles
// put rows on the grouped background, inset ones keep a margin from the edges.
AnyView styledRow(const AnyView& v, ListStyle style) {
    AnyView row =
        v.padding(EdgeInsets{11, 16, 11, 16}).frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
    switch (style) {
        case ListStyle::automatic:
        case ListStyle::plain:
            return row;
        case ListStyle::grouped:
            return row.background(Color::named("secondarySystemGroupedBackground", 0.11, 0.11, 0.12));
        case ListStyle::inset:
            return row.padding(Edges::horizontal(), 20);
        case ListStyle::insetGrouped:
        case ListStyle::sidebar:
            // The background is applied before the outer padding, so it covers the row's insets
            // but leaves the 20-point margin unpainted.
            return row.background(Color::named("secondarySystemGroupedBackground", 0.11, 0.11, 0.12))
                .padding(Edges::horizontal(), 20);
    }
    return row;
}

// A view of its own, so the style is read from the environment where the row sits. That way a
// listStyle() applied to the finished list still reaches its rows.
struct ListRow {
    AnyView content;
    Environment<ListStyleKey> style;
    AnyView body() const { return styledRow(content, *style); }
};
}  // namespace

AnyView List(std::vector<AnyView> content) {
    std::function<AnyView(const AnyView&)> style = [](const AnyView& v) { return AnyView(ListRow{v, {}}); };
    // The stack adds no spacing; the gap comes from the rows' own padding, 11 points below one and
    // 11 above the next.
    return ScrollView(
        detail::lazyRows(VStackOptions{HorizontalAlignment::leading, 0.0}, std::move(content), style, "List"));
}

}  // namespace ui
