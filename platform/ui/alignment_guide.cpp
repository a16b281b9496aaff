/*
 * Finds where a view's alignment guide lies by walking down from its node through modifiers and
 * stacks until a matching explicit guide turns up, then shifting the value back into the outer
 * view's coordinates on the way up. A per-host count of live guide modifiers lets the walk stop at
 * once in trees that have none. The count is kept by build and disappear, which must stay balanced
 * for each node.
 */
#include "platform/ui/alignment_guide.h"

#include "platform/ui/host_core.h"
#include "platform/ui/layout_modifiers.h"

namespace ui {

namespace {
// Remembers on the node whether it has been added to the host's count, since build can run many
// times for one node.
struct GuideCounted final : detail::NodeState {
    bool counted = false;
};

template <class A>
constexpr bool isHorizontal = std::is_same_v<A, HorizontalAlignment>;

// Declared ahead because the search and NodeGuides call each other: the search hands a NodeGuides
// to the closure, which may start a new search below.
template <class A>
std::optional<Float> explicitGuideOf(Node& node, const A& a, Size size, const LayoutContext& ctx);

// The explicit guides of a view, for the dimensions handed to a guide closure.
class NodeGuides final : public GuideSource {
public:
    // Keeps ctx by reference, so it must not outlive the layout call that made it. A null node is
    // allowed and has no explicit guides.
    NodeGuides(Node* node, Size size, const LayoutContext& ctx) : node_(node), size_(size), ctx_(ctx) {}
    std::optional<Float> explicitGuide(const HorizontalAlignment& a) const override {
        return node_ ? explicitGuideOf(*node_, a, size_, ctx_) : std::nullopt;
    }
    std::optional<Float> explicitGuide(const VerticalAlignment& a) const override {
        return node_ ? explicitGuideOf(*node_, a, size_, ctx_) : std::nullopt;
    }

private:
    Node* node_;
    Size size_;
    const LayoutContext& ctx_;
};

template <class A>
std::optional<Float> explicitGuideOf(Node& node, const A& a, Size size, const LayoutContext& ctx) {
    // Checked at every level of the recursion, but it is only a counter read.
    if (!detail::hasExplicitGuides(node)) return std::nullopt;
    if (auto* mv = dynamic_cast<const ModifiedView*>(&node.view())) {
        Node* content = detail::modifierLayoutContent(node);
        if (auto* g = dynamic_cast<const AlignmentGuideModifier*>(&mv->modifier())) {
            // Both the alignment's axis type and its value must match. A guide for another
            // alignment falls through, and the search goes on in the content at the same size.
            if (auto* own = std::get_if<A>(&g->alignment); own && *own == a) {
                // The closure sees the guides below it, so d[a] is the content's own value.
                NodeGuides below(content, size, ctx);
                return g->compute(ViewDimensions{size.width, size.height, &below});
            }
        }
        if (!content) return std::nullopt;
        if (auto* p = dynamic_cast<const PaddingModifier*>(&mv->modifier())) {
            const EdgeInsets& in = p->insets;
            // Undoes the padding to get the content's size, held at 0 when the insets exceed the
            // view. With a width of 100 and insets of 12 on each side, the content is 76 wide; its
            // guide at 10 comes back as 22 in the padded view.
            Size inner{std::max(0.0, size.width - in.horizontal()), std::max(0.0, size.height - in.vertical())};
            auto v = explicitGuideOf(*content, a, inner, ctx);
            if (!v) return std::nullopt;
            return *v + (isHorizontal<A> ? in.leading : in.top);
        }
        // Other modifiers keep their content where they are (frames are taken as filled).
        return explicitGuideOf(*content, a, size, ctx);
    }
    // The first child in order with an explicit guide wins and later ones are not asked. A child
    // placed at x = 20 with its guide at 5 gives 25 in the stack's coordinates.
    if (auto rects = detail::stackChildRects(node, size, ctx)) {
        for (std::size_t i = 0; i < rects->children.size(); ++i) {
            const Rect& r = rects->rects[i];
            if (auto v = explicitGuideOf(*rects->children[i], a, r.size, ctx))
                return *v + (isHorizontal<A> ? r.minX() : r.minY());
        }
    }
    // Neither a modified view nor a stack: guides deeper inside are not searched for.
    return std::nullopt;
}

template <class A>
Float guideValueOf(Node& child, const A& a, Size size, const LayoutContext& ctx) {
    if (auto v = explicitGuideOf(child, a, size, ctx)) return *v;
    // No guide source is passed, as the search has just found nothing explicit for this alignment.
    return defaultGuide(a, ViewDimensions{size.width, size.height, nullptr});
}
}  // namespace

void AlignmentGuideModifier::build(Node& node, const AnyView& content) const {
    // Without the flag each rebuild would raise the count again, and it would never return to 0.
    auto& st = node.local<GuideCounted>();
    if (!st.counted) {
        st.counted = true;
        ++node.host().alignmentGuides;
    }
    Modifier::build(node, content);
}

void AlignmentGuideModifier::disappear(Node& node) const {
    auto* st = node.findLocal<GuideCounted>();
    if (st && st->counted) {
        // Cleared so that a second disappear does not count down twice, and a later build of the
        // same node counts again.
        st->counted = false;
        --node.host().alignmentGuides;
    }
}

AnyView alignmentGuide(const AnyView& v, HorizontalAlignment alignment, AlignmentGuideModifier::Compute computeValue) {
    return v.modifier(std::make_shared<AlignmentGuideModifier>(alignment, std::move(computeValue)));
}
AnyView alignmentGuide(const AnyView& v, VerticalAlignment alignment, AlignmentGuideModifier::Compute computeValue) {
    return v.modifier(std::make_shared<AlignmentGuideModifier>(alignment, std::move(computeValue)));
}

namespace detail {
bool hasExplicitGuides(const Node& node) { return node.host().alignmentGuides > 0; }
Float guideValue(Node& child, const HorizontalAlignment& a, Size size, const LayoutContext& ctx) {
    return guideValueOf(child, a, size, ctx);
}
Float guideValue(Node& child, const VerticalAlignment& a, Size size, const LayoutContext& ctx) {
    return guideValueOf(child, a, size, ctx);
}
std::optional<Float> explicitGuide(Node& node, const HorizontalAlignment& a, Size size, const LayoutContext& ctx) {
    return explicitGuideOf(node, a, size, ctx);
}
std::optional<Float> explicitGuide(Node& node, const VerticalAlignment& a, Size size, const LayoutContext& ctx) {
    return explicitGuideOf(node, a, size, ctx);
}
}  // namespace detail

// ---- member forms

AnyView AnyView::alignmentGuide(HorizontalAlignment a, std::function<Float(const ViewDimensions&)> f) const {
    // The ui:: is needed: inside the member, the plain name would find the member itself and hide
    // the free function.
    return ui::alignmentGuide(*this, a, std::move(f));
}
AnyView AnyView::alignmentGuide(VerticalAlignment a, std::function<Float(const ViewDimensions&)> f) const {
    return ui::alignmentGuide(*this, a, std::move(f));
}

}  // namespace ui
