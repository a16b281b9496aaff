#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"
#include "platform/ui/state.h"

namespace ui {

enum class Key : std::uint8_t;

// A view that can hold focus (buttons, text fields, sliders, `.focusable()`).
class Focusable {
public:
    virtual ~Focusable() = default;
    virtual void focusChanged(Node&, bool) const {}
    // Arrow keys while focused; true when the view used the key (a slider steps).
    virtual bool moveCommand(Node&, MoveDirection) const { return false; }
};

class FocusableModifier final : public Modifier, public Focusable {
public:
    explicit FocusableModifier(bool e) : enabled(e) {}
    std::string name() const override { return "focusable"; }
    void adjustEnvironment(EnvironmentValues& env, Node& node) const override;
    bool enabled;
};
AnyView focusable(const AnyView& v, bool isFocusable = true);

// Moves between focus sections go to the section first, then to the view inside it nearest to
// where focus came from.
class FocusSectionModifier final : public Modifier {
public:
    std::string name() const override { return "focusSection"; }
};
AnyView focusSection(const AnyView& v);

// The view focus goes to when nothing in its area is focused yet.
class DefaultFocusModifier final : public Modifier {
public:
    std::string name() const override { return "prefersDefaultFocus"; }
};
AnyView prefersDefaultFocus(const AnyView& v, bool prefers = true);

namespace detail {
// The storage of one FocusState: its value and how to compare and clear it.
struct FocusStateBox {
    virtual ~FocusStateBox() = default;
    std::weak_ptr<NodeRef> owner;
    bool syncing = false;  // set while the host writes the value, so no focus request follows
    virtual void clear() = 0;
    virtual bool isCleared() const = 0;
};
void requestFocus(const std::shared_ptr<FocusStateBox>& box);
}  // namespace detail

// A claim that the view's focus is the FocusState's value (focused(_:equals:)).
class FocusedModifier final : public Modifier {
public:
    std::shared_ptr<detail::FocusStateBox> box;
    std::function<bool()> matches;  // the state holds this view's value
    std::function<void()> assign;   // write this view's value into the state
    std::string name() const override { return "focused"; }
};

// @FocusState: Bool (a single field) or an optional value naming which view has focus (enums,
// including ones with associated values). Setting a value focuses the view that claims it;
// setting a value no view claims, or false/nullopt, clears focus.
template <class V>
class FocusState {
    struct Box final : detail::FocusStateBox {
        V value{};
        void clear() override { value = V{}; }
        bool isCleared() const override { return value == V{}; }
    };

public:
    FocusState() : box_(std::make_shared<Box>()) {}
    FocusState(const FocusState& o) : box_(o.box_) {
        if (auto* scope = detail::bindingScopeFor(this)) {
            auto& slot = detail::slotOf(*scope->node, detail::offsetIn(*scope, this));
            if (!slot) {
                auto b = std::make_shared<Box>();
                b->owner = detail::refOf(*scope->node);
                slot = b;
            }
            box_ = std::static_pointer_cast<Box>(slot);
        }
    }
    FocusState& operator=(const FocusState& o) {
        box_ = o.box_;
        return *this;
    }

    const V& get() const { return box_->value; }
    const V& operator*() const { return box_->value; }
    void set(V v) const {
        box_->value = std::move(v);
        if (box_->syncing) return;
        detail::invalidateRef(box_->owner);
        detail::requestFocus(box_);
    }
    const FocusState& operator=(V v) const {
        set(std::move(v));
        return *this;
    }
    Binding<V> binding() const {
        auto self = *this;
        return Binding<V>([self] { return self.get(); }, [self](V v) { self.set(std::move(v)); });
    }
    const std::shared_ptr<Box>& box() const { return box_; }

private:
    std::shared_ptr<Box> box_;
};

// focused($isFocused)
AnyView focused(const AnyView& v, const FocusState<bool>& state);
// focused($field, equals: .name)
template <class T>
AnyView focused(const AnyView& v, const FocusState<std::optional<T>>& state, T value) {
    auto m = std::make_shared<FocusedModifier>();
    m->box = state.box();
    auto box = state.box();
    m->matches = [box, value] { return box->value && *box->value == value; };
    m->assign = [box, value] { box->value = value; };
    return v.modifier(m);
}

template <class T>
AnyView AnyView::focused(const FocusState<std::optional<T>>& state, T value) const {
    return ui::focused<T>(*this, state, std::move(value));
}

class MoveCommandModifier final : public Modifier {
public:
    std::function<void(MoveDirection)> onMove;
    std::function<void()> onExit;
    std::function<void()> onPlayPause;
    std::string name() const override {
        return onMove ? "onMoveCommand" : onExit ? "onExitCommand" : "onPlayPauseCommand";
    }
};
AnyView onMoveCommand(const AnyView& v, std::function<void(MoveDirection)> action);
AnyView onExitCommand(const AnyView& v, std::function<void()> action);
AnyView onPlayPauseCommand(const AnyView& v, std::function<void()> action);

// A key from a keyboard or remote: commands on the focused view's chain, focus moves, select.
void handleKey(HostCore& core, Key key);

// Whether a node can take focus now.
bool isFocusableNode(Node& node);

}  // namespace ui
