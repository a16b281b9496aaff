#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/geometry.h"
#include "platform/ui/modifier.h"

namespace ui {

// How a view enters or leaves (AnyTransition). Recorded as an intent: the headless host inserts
// and removes at once, tests read which transition ran in which transaction.
struct Transition {
    enum class Kind : std::uint8_t { identity, opacity, scale, move, slide, offset, push, asymmetric, combined };

    Kind kind = Kind::identity;
    Edge edge = Edge::bottom;  // move, push
    Float scale = 0;           // scale: the size it grows from / shrinks to
    UnitPoint anchor = UnitPoint::center();
    Size offset;                                        // offset
    std::vector<Transition> parts;                      // asymmetric: {insertion, removal}; combined: each part
    std::optional<Animation> animation = std::nullopt;  // transition.animation(_:)

    static Transition identity() { return {}; }
    static Transition opacity() { return make(Kind::opacity); }
    static Transition scaled(Float scale = 0, UnitPoint anchor = UnitPoint::center()) {
        Transition t = make(Kind::scale);
        t.scale = scale;
        t.anchor = anchor;
        return t;
    }
    static Transition move(Edge edge) {
        Transition t = make(Kind::move);
        t.edge = edge;
        return t;
    }
    // Inserted from the leading edge, removed towards the trailing one.
    static Transition slide() { return make(Kind::slide); }
    static Transition offsetBy(Float x, Float y) {
        Transition t = make(Kind::offset);
        t.offset = {x, y};
        return t;
    }
    // Inserted from `edge`, removed towards the opposite edge.
    static Transition push(Edge edge) {
        Transition t = make(Kind::push);
        t.edge = edge;
        return t;
    }
    static Transition asymmetric(Transition insertion, Transition removal) {
        Transition t = make(Kind::asymmetric);
        t.parts = {std::move(insertion), std::move(removal)};
        return t;
    }
    Transition combined(Transition other) const;
    Transition withAnimation(std::optional<Animation> a) const {
        Transition t = *this;
        t.animation = std::move(a);
        return t;
    }

    // The transition that runs when the view is inserted / removed (asymmetric, slide and push
    // resolved to one side; combined resolved part by part).
    Transition forInsertion() const { return resolved(true); }
    Transition forRemoval() const { return resolved(false); }

    bool operator==(const Transition&) const = default;
    std::string description() const;

private:
    static Transition make(Kind k) {
        Transition t;
        t.kind = k;
        return t;
    }
    Transition resolved(bool insertion) const;
};

// One insertion or removal of a view that has a transition, with the transaction it ran in.
struct TransitionRecord {
    std::string view;   // the name of the view the transition is on
    std::string label;  // its accessibility label or texts, to tell records apart
    bool inserted = true;
    Transition transition;  // already resolved for the direction
    Transaction transaction;

    // The animation the transition runs with: its own, else the transaction's.
    std::optional<Animation> animation() const {
        if (transaction.disablesAnimations) return std::nullopt;
        return transition.animation ? transition.animation : transaction.animation;
    }
};

class TransitionModifier final : public Modifier {
public:
    explicit TransitionModifier(Transition t) : transition(std::move(t)) {}
    std::string name() const override { return "transition"; }
    std::string attributes() const override { return transition.description(); }
    void build(Node& node, const AnyView& content) const override;
    void disappear(Node& node) const override;
    bool equals(const Modifier& o) const override {
        return static_cast<const TransitionModifier&>(o).transition == transition;
    }
    Transition transition;
};

AnyView transition(const AnyView& v, Transition t);

namespace detail {
// Builds a modifier's content, in a transaction with `animation` when `changed` (and records
// that change for the node).
void buildAnimated(const Modifier& m, Node& node, const AnyView& content, const std::optional<Animation>& animation,
                   bool changed);
}  // namespace detail

// animation(_:value:): changes under this view made while `value` changed run in `animation`
// (nullopt: without animation), whatever transaction caused them.
template <std::equality_comparable T>
class AnimationValueModifier final : public Modifier {
public:
    AnimationValueModifier(std::optional<Animation> a, T v) : animation(std::move(a)), value(std::move(v)) {}
    std::string name() const override { return "animation"; }
    std::string attributes() const override { return animation ? animation->description() : "nil"; }
    struct St final : detail::NodeState {
        std::optional<T> last;
    };
    void build(Node& node, const AnyView& content) const override {
        auto& st = node.template local<St>();
        bool changed = st.last && !(*st.last == value);
        st.last = value;
        detail::buildAnimated(*this, node, content, animation, changed);
    }
    std::optional<Animation> animation;
    T value;
};

template <std::equality_comparable T>
AnyView animation(const AnyView& v, std::optional<Animation> animation, T value) {
    return v.modifier(std::make_shared<AnimationValueModifier<T>>(std::move(animation), std::move(value)));
}

template <class T>
AnyView AnyView::animation(std::optional<Animation> a, T value) const {
    return ui::animation(*this, std::move(a), std::move(value));
}

}  // namespace ui
