/*
 * Supplies a modifier's default behaviour, which is to build the content as child 0 and pass
 * measuring and placing straight on to it, and the layout and comparison of the view that joins a
 * modifier to its content. Layout of a modified view first picks the node to lay out, then hands
 * it to the modifier's own hooks. Priority and z-index lookups walk inward through nested modified
 * views.
 */
#include "platform/ui/modifier.h"

namespace ui {

void Modifier::build(Node& node, const AnyView& content) const {
    EnvironmentValues env = node.environment();
    // Has to run before the add below, which passes the adjusted copy to the content.
    adjustEnvironment(env, node);
    ChildReconciler r(node);
    r.add(0, content, env);
}

Size Modifier::sizeThatFits(Node&, Node& content, const ProposedSize& p, const LayoutContext& ctx) const {
    return content.measure(p, ctx);
}

void Modifier::place(Node&, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    content.place(frame, ctx);
}

Node* contentChild(Node& node) { return node.children().empty() ? nullptr : node.children().front().get(); }

namespace detail {
Node* modifierLayoutContent(Node& node) {
    Node* c = contentChild(node);
    if (!c) return nullptr;
    std::vector<Node*> flat;
    c->view().flatten(*c, flat);
    // Content that flattens to exactly one node is laid out as that node; with none or several,
    // the child is laid out as a whole.
    if (flat.size() == 1) return flat[0];
    return c;
}
}  // namespace detail

namespace {
Node* layoutContent(Node& node) { return detail::modifierLayoutContent(node); }
}  // namespace

Size ModifiedView::sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const {
    Node* c = layoutContent(node);
    if (!c) return {};
    return modifier_->sizeThatFits(node, *c, p, ctx);
}

void ModifiedView::place(Node& node, const Rect& frame, const LayoutContext& ctx) const {
    Node* c = layoutContent(node);
    if (!c) return;
    modifier_->place(node, *c, frame, ctx);
}

bool ModifiedView::equals(const ViewImpl& other) const {
    auto* o = dynamic_cast<const ModifiedView*>(&other);
    // The type check comes first, so a modifier's equals is only handed a modifier of its own
    // type.
    return o && typeid(*o->modifier_) == typeid(*modifier_) && modifier_->equals(*o->modifier_) &&
           content_.impl().viewType() == o->content_.impl().viewType() && content_.impl().equals(o->content_.impl());
}

namespace detail {
void runDisappear(Node& node) {
    if (!node.viewPtr()) return;
    if (auto* mv = dynamic_cast<const ModifiedView*>(&node.view())) mv->modifier().disappear(node);
}
void runAppear(Node& node) {
    if (auto* mv = dynamic_cast<const ModifiedView*>(&node.view())) mv->modifier().appear(node);
}
}  // namespace detail

double layoutPriorityOf(Node& node) {
    for (Node* n = &node; n;) {
        if (auto* mv = dynamic_cast<const ModifiedView*>(&n->view())) {
            // The outermost value wins: priority 2 wrapped around priority 1 gives 2.
            if (auto p = mv->modifier().layoutPriority()) return *p;
            n = contentChild(*n);
            continue;
        }
        break;
    }
    return 0;
}

double zIndexOf(Node& node) {
    for (Node* n = &node; n;) {
        if (auto* mv = dynamic_cast<const ModifiedView*>(&n->view())) {
            if (auto z = mv->modifier().zIndex()) return *z;
            n = contentChild(*n);
            continue;
        }
        break;
    }
    return 0;
}

}  // namespace ui
