/*
 * Adapts a user-written layout to the view tree. Measuring and placing both wrap the node's layout
 * children in light handles and pass them to the layout object, which calls back through those
 * handles to measure and position each child.
 */
#include "platform/ui/layout.h"

#include "platform/ui/modifier.h"

namespace ui {

// The anchor is a fraction of the measured size. A 40 by 20 child anchored at (0.5, 0.5) on point
// (100, 100) gets its origin at (80, 90).
void LayoutSubview::place(Point position, UnitPoint anchor, const ProposedSize& proposal) const {
    Size s = node_->measure(proposal, *ctx_);
    node_->place(Rect(position.x - anchor.x * s.width, position.y - anchor.y * s.height, s.width, s.height), *ctx_);
}

double LayoutSubview::priority() const { return layoutPriorityOf(*node_); }

namespace {
class CustomLayoutImpl final : public ViewImpl {
public:
    CustomLayoutImpl(std::shared_ptr<const Layout> l, std::vector<AnyView> c)
        : layout(std::move(l)), children(std::move(c)) {}
    // Reports the concrete layout's type, so two different layouts don't look like the same kind
    // of view.
    const std::type_info& viewType() const override { return typeid(*layout); }
    std::string name() const override { return layout->name(); }
    void build(Node& node) const override {
        ChildReconciler r(node);
        // Position is the child's identity; inserting at the front shifts the identity of those
        // after it.
        for (std::size_t i = 0; i < children.size(); ++i) r.add(static_cast<std::int64_t>(i), children[i]);
    }
    // The handles keep a pointer to the context, so it must outlive them.
    LayoutSubviews subviews(Node& node, const LayoutContext& ctx) const {
        LayoutSubviews out;
        for (auto* k : node.layoutChildren()) out.emplace_back(k, &ctx);
        return out;
    }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        LayoutContext c = ctx;
        c.stackAxis.reset();
        return layout->sizeThatFits(p, subviews(node, c));
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        LayoutContext c = ctx;
        c.stackAxis.reset();
        layout->placeSubviews(frame, ProposedSize::of(frame.size), subviews(node, c));
    }
    std::shared_ptr<const Layout> layout;
    std::vector<AnyView> children;
};
}  // namespace

AnyView CustomLayout(std::shared_ptr<const Layout> layout, std::vector<AnyView> children) {
    return AnyView(std::make_shared<CustomLayoutImpl>(std::move(layout), std::move(children)));
}

}  // namespace ui
