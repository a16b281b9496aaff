/*
 * Composes transitions, reduces them to one direction and reports them to the host.
 * TransitionModifier records an insertion the first time its node is built and a removal when the
 * node disappears, each with the transaction in force at that moment. buildAnimated serves
 * modifiers whose value may have changed: it rebuilds the content under a transaction carrying
 * their animation. Nothing is drawn here; the host receives the records.
 */
#include "platform/ui/transition.h"

#include "platform/ui/host.h"
#include "platform/ui/host_core.h"

namespace ui {

namespace {
const char* edgeName(Edge e) {
    switch (e) {
        case Edge::top:
            return "top";
        case Edge::leading:
            return "leading";
        case Edge::bottom:
            return "bottom";
        case Edge::trailing:
            return "trailing";
    }
    return "?";
}
Edge opposite(Edge e) {
    switch (e) {
        case Edge::top:
            return Edge::bottom;
        case Edge::leading:
            return Edge::trailing;
        case Edge::bottom:
            return Edge::top;
        case Edge::trailing:
            return Edge::leading;
    }
    return e;
}
// std::to_string writes six decimals, so 0.5 arrives as "0.500000" and is cut to "0.5". For 10 the
// zeros are stripped only as far as the point, which then goes too, leaving "10".
std::string num(Float v) {
    std::string s = std::to_string(v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

// Flattens nested combinations, so a.combined(b).combined(c) holds three parts in order. A
// combination with its own animation stays one part, since unpacking it would lose that animation.
Transition Transition::combined(Transition other) const {
    Transition t = make(Kind::combined);
    auto add = [&](const Transition& x) {
        if (x.kind == Kind::combined && !x.animation)
            t.parts.insert(t.parts.end(), x.parts.begin(), x.parts.end());
        else
            t.parts.push_back(x);
    };
    add(*this);
    add(other);
    return t;
}

// Turns direction-dependent kinds into plain ones for an insertion or a removal. A push from the
// leading edge becomes a move at leading on the way in and at trailing on the way out.
Transition Transition::resolved(bool insertion) const {
    Transition t;
    switch (kind) {
        case Kind::asymmetric:
            // Part 0 is for insertion and part 1 for removal, so an asymmetric transition must
            // hold both. The chosen part is resolved in turn, as it may be a slide or a push.
            t = parts[insertion ? 0 : 1].resolved(insertion);
            break;
        case Kind::slide:
            t = move(insertion ? Edge::leading : Edge::trailing);
            break;
        case Kind::push:
            t = move(insertion ? edge : opposite(edge));
            break;
        case Kind::combined:
            t = make(Kind::combined);
            for (auto& p : parts) t.parts.push_back(p.resolved(insertion));
            break;
        default:
            t = *this;
            break;
    }
    // An animation set on the outer transition wins over the one from the resolved part; without
    // one, the part keeps its own.
    if (animation) t.animation = animation;
    return t;
}

std::string Transition::description() const {
    std::string s;
    switch (kind) {
        case Kind::identity:
            s = "identity";
            break;
        case Kind::opacity:
            s = "opacity";
            break;
        case Kind::scale:
            s = "scale(" + num(scale) + ")";
            break;
        case Kind::move:
            s = std::string("move(edge: ") + edgeName(edge) + ")";
            break;
        case Kind::slide:
            s = "slide";
            break;
        case Kind::offset:
            s = "offset(x: " + num(offset.width) + ", y: " + num(offset.height) + ")";
            break;
        case Kind::push:
            s = std::string("push(from: ") + edgeName(edge) + ")";
            break;
        case Kind::asymmetric:
            s = "asymmetric(insertion: " + parts[0].description() + ", removal: " + parts[1].description() + ")";
            break;
        case Kind::combined:
            // Written as a chain: opacity and slide give "opacity.combined(with: slide)".
            for (std::size_t i = 0; i < parts.size(); ++i)
                s += i == 0 ? parts[i].description() : ".combined(with: " + parts[i].description() + ")";
            break;
    }
    if (animation) s += ".animation(" + animation->description() + ")";
    return s;
}

namespace {
// Kept on the node, so later rebuilds do not record the insertion again.
struct TransitionState final : detail::NodeState {
    bool inserted = false;
};

// Reads the current transaction, so it has to run while the change that caused it is still being
// applied.
void record(const TransitionModifier& m, Node& node, bool inserted) {
    TransitionRecord r;
    Node* content = contentChild(node);
    r.view = content ? content->view().name() : std::string("EmptyView");
    r.label = labelOf(node);
    r.inserted = inserted;
    r.transition = inserted ? m.transition.forInsertion() : m.transition.forRemoval();
    r.transaction = Transaction::current();
    node.host().recordTransition(std::move(r));
}
}  // namespace

void TransitionModifier::build(Node& node, const AnyView& content) const {
    // The content must be built first, because record takes the view name from the content child.
    Modifier::build(node, content);
    auto& st = node.local<TransitionState>();
    if (!st.inserted) {
        st.inserted = true;
        record(*this, node, true);
    }
}

void TransitionModifier::disappear(Node& node) const { record(*this, node, false); }

AnyView transition(const AnyView& v, Transition t) {
    return v.modifier(std::make_shared<TransitionModifier>(std::move(t)));
}

namespace detail {
void buildAnimated(const Modifier& m, Node& node, const AnyView& content, const std::optional<Animation>& animation,
                   bool changed) {
    // An unchanged value leaves the surrounding transaction as it is, so the content still follows
    // an animation set further out.
    if (!changed) {
        m.Modifier::build(node, content);
        return;
    }
    Transaction t = Transaction::current();
    // Replaces the inherited animation even when the new one is empty, so a change with no
    // animation also overrides an outer one.
    t.animation = animation;
    t.disablesAnimations = false;
    Node* c = contentChild(node);
    // Recorded before the rebuild, so the name is that of the content already in place; with no
    // child yet, the modifier's own name is used.
    node.host().recordChange(c ? c->view().name() : m.name(), t);
    // The qualified call runs the base build directly; a virtual call could lead back into an
    // override that called this function.
    withTransaction(t, [&] { m.Modifier::build(node, content); });
}
}  // namespace detail

// ---- member forms

AnyView AnyView::transition(Transition t) const { return ui::transition(*this, std::move(t)); }

}  // namespace ui
