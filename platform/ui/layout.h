#pragma once

#include <memory>
#include <vector>

#include "platform/ui/node.h"
#include "platform/ui/view.h"

namespace ui {

// One child as a custom layout sees it (LayoutSubview).
class LayoutSubview {
public:
    LayoutSubview(Node* node, const LayoutContext* ctx) : node_(node), ctx_(ctx) {}
    Size sizeThatFits(const ProposedSize& proposal) const { return node_->measure(proposal, *ctx_); }
    // Places the child with its `anchor` at `position`, sized for `proposal`.
    void place(Point position, UnitPoint anchor, const ProposedSize& proposal) const;
    double priority() const;
    Node& node() const { return *node_; }

private:
    Node* node_;
    const LayoutContext* ctx_;
};
using LayoutSubviews = std::vector<LayoutSubview>;

// The Layout protocol: a container that measures and places its children itself. Children it
// does not place are not shown.
class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(const ProposedSize& proposal, const LayoutSubviews& subviews) const = 0;
    virtual void placeSubviews(const Rect& bounds, const ProposedSize& proposal,
                               const LayoutSubviews& subviews) const = 0;
    virtual std::string name() const { return "Layout"; }
};

AnyView CustomLayout(std::shared_ptr<const Layout> layout, std::vector<AnyView> children);
template <class L>
requires std::is_base_of_v<Layout, L> AnyView CustomLayout(L layout, std::vector<AnyView> children) {
    return CustomLayout(std::shared_ptr<const Layout>(std::make_shared<L>(std::move(layout))), std::move(children));
}

}  // namespace ui
