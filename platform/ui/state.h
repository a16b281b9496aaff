#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/ui/observation.h"
#include "platform/ui/view.h"

namespace ui {

struct Transaction;

// @Binding: a read and a write of a value kept somewhere else.
template <class T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T{}; }
    T operator*() const { return get(); }
    operator T() const { return get(); }  // NOLINT: reads like the Swift property
    void set(T value) const {
        if (set_) set_(std::move(value));
    }
    const Binding& operator=(T value) const {
        set(std::move(value));
        return *this;
    }
    Binding& operator=(const Binding&) = default;
    Binding(const Binding&) = default;
    // Two bindings are not equal because their values are (reading converts to T).
    bool operator==(const Binding&) const = delete;
    bool isValid() const { return static_cast<bool>(get_); }

    // $value.member
    template <class U, class C = T>
    requires std::is_class_v<C> Binding<U> member(U C::*field)
    const {
        auto self = *this;
        return Binding<U>([self, field] { return self.get().*field; },
                          [self, field](U v) {
                              T copy = self.get();
                              copy.*field = std::move(v);
                              self.set(std::move(copy));
                          });
    }

    // A binding whose writes run in the given transaction (binding.animation()).
    Binding withTransaction(std::function<void(std::function<void()>)> wrap) const {
        auto self = *this;
        return Binding(get_, [self, wrap](T v) { wrap([&] { self.set(std::move(v)); }); });
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

namespace detail {

// Storage of one State: the value and the node to invalidate on writes.
template <class T>
struct StateBox {
    explicit StateBox(T v) : value(std::move(v)) {}
    T value;
    std::weak_ptr<NodeRef> owner;
};

void noteStateWrite();
// Whether the calling thread is the one that runs the main executor, and a way to get there.
bool onMainThread();
void runOnMain(std::function<void()> job);
// Runs apply(data) there, then destroy(data) (destroy alone if the job never runs).
void runOnMain(void* data, void (*apply)(void*), void (*destroy)(void*));

template <class T>
std::shared_ptr<StateBox<T>> bindBox(const void* member, const std::shared_ptr<StateBox<T>>& from) {
    auto* scope = bindingScopeFor(member);
    if (!scope) return from;
    auto& slot = slotOf(*scope->node, offsetIn(*scope, member));
    if (!slot) {
        auto box = std::make_shared<StateBox<T>>(from->value);
        box->owner = refOf(*scope->node);
        slot = box;
    }
    return std::static_pointer_cast<StateBox<T>>(slot);
}

}  // namespace detail

// @State: a view's own value, kept by its node for as long as the view keeps its identity. A
// write that changes the value re-renders the view (a write of an equal value does not, when the
// type can be compared). Writes after the view has gone change the orphaned value only.
template <class T>
class State {
public:
    State() requires std::default_initializable<T> : box_(std::make_shared<detail::StateBox<T>>(T{})) {}
    State(T initial) : box_(std::make_shared<detail::StateBox<T>>(std::move(initial))) {}  // NOLINT
    State(const State& o) : box_(o.box_) {
        if (detail::bindingScopeFor(this)) box_ = detail::bindBox(this, o.box_);
    }
    State& operator=(const State& o) {
        box_ = o.box_;
        return *this;
    }

    const T& get() const { return box_->value; }
    const T& operator*() const { return box_->value; }
    const T* operator->() const { return &box_->value; }

    // From another thread the write is moved to the main executor, where views read state.
    void set(T value) const {
        if (!detail::onMainThread()) {
            detail::runOnMain(new PendingSet{*this, std::move(value)}, &PendingSet::apply, &PendingSet::destroy);
            return;
        }
        if constexpr (std::equality_comparable<T>) {
            if (box_->value == value) return;
        }
        box_->value = std::move(value);
        changed();
    }
    const State& operator=(T value) const {
        set(std::move(value));
        return *this;
    }
    // Edits the value in place (always counts as a change). From another thread the edit is
    // moved to the main executor too (so it must be copyable there).
    template <class F>
    void mutate(F edit) const {
        if constexpr (std::is_copy_constructible_v<F>) {
            if (!detail::onMainThread()) {
                detail::runOnMain([self = *this, edit]() mutable { self.mutate(std::move(edit)); });
                return;
            }
        }
        edit(box_->value);
        changed();
    }

    // $value
    Binding<T> binding() const {
        auto box = box_;
        return Binding<T>([box] { return box->value; }, [self = *this](T v) { self.set(std::move(v)); });
    }

private:
    // A write waiting for the main executor (type-erased by hand: every State<T> has one, and a
    // std::function per type costs each screen file noticeably more code).
    struct PendingSet {
        State self;
        T value;
        static void apply(void* p) {
            auto* w = static_cast<PendingSet*>(p);
            w->self.set(std::move(w->value));
        }
        static void destroy(void* p) { delete static_cast<PendingSet*>(p); }
    };
    void changed() const {
        detail::noteStateWrite();
        detail::invalidateRef(box_->owner);
    }
    std::shared_ptr<detail::StateBox<T>> box_;
};

// State held in a heap box that re-renders the view on every assignment, even of an equal
// value (each assignment stores a new box).
template <class T>
class BoxedState {
public:
    BoxedState() requires std::default_initializable<T> : BoxedState(T{}) {}
    BoxedState(T initial) : state_(std::make_shared<const T>(std::move(initial))) {}  // NOLINT

    const T& get() const { return **state_; }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    // The box now held (a reader may keep the old one).
    std::shared_ptr<const T> box() const { return *state_; }
    void set(T value) const { state_.set(std::make_shared<const T>(std::move(value))); }
    const BoxedState& operator=(T value) const {
        set(std::move(value));
        return *this;
    }
    Binding<T> binding() const {
        auto self = *this;
        return Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }

private:
    State<std::shared_ptr<const T>> state_;
};

// @StateObject: an observable object owned by the view, made once per identity (the factory
// runs when the node first binds it, never for later copies of the view), re-rendering the view
// on objectWillChange.
template <class T>
class StateObject {
public:
    StateObject(std::function<std::shared_ptr<T>()> factory) : factory_(std::move(factory)) {}  // NOLINT
    explicit StateObject(std::shared_ptr<T> object) : object_(std::move(object)) {}
    StateObject() requires std::default_initializable<T> : factory_([] { return std::make_shared<T>(); }) {}

    StateObject(const StateObject& o) : factory_(o.factory_), object_(o.object_) {
        if (auto* scope = detail::bindingScopeFor(this)) {
            auto offset = detail::offsetIn(*scope, this);
            auto& slot = detail::slotOf(*scope->node, offset);
            auto* s = static_cast<detail::ObservationSlot*>(slot.get());
            if (s) {
                object_ = std::static_pointer_cast<T>(s->keepAlive);
            } else {
                if (!object_ && factory_) object_ = factory_();
                detail::observe(*scope->node, offset, object_);
            }
        }
    }
    StateObject& operator=(const StateObject& o) {
        factory_ = o.factory_;
        object_ = o.object_;
        return *this;
    }

    T& operator*() const { return *get(); }
    T* operator->() const { return get().get(); }
    // The object; outside a node (an unbound copy) it is made on first use.
    const std::shared_ptr<T>& get() const {
        if (!object_ && factory_) object_ = factory_();
        return object_;
    }

private:
    std::function<std::shared_ptr<T>()> factory_;
    mutable std::shared_ptr<T> object_;
};

// @ObservedObject: an observable object handed in by the parent; the view re-renders when it
// sends objectWillChange.
template <class T>
class ObservedObject {
public:
    ObservedObject() = default;
    ObservedObject(std::shared_ptr<T> object) : object_(std::move(object)) {}  // NOLINT
    ObservedObject(const ObservedObject& o) : object_(o.object_) {
        if (auto* scope = detail::bindingScopeFor(this); scope && object_)
            detail::observe(*scope->node, detail::offsetIn(*scope, this), object_);
    }
    ObservedObject& operator=(const ObservedObject& o) {
        object_ = o.object_;
        return *this;
    }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }
    const std::shared_ptr<T>& get() const { return object_; }

private:
    std::shared_ptr<T> object_;
};

// A binding to a published property of an observable object ($model.property).
template <class O, class P>
auto bindingTo(const std::shared_ptr<O>& object, P O::*property) {
    using T = decltype((object.get()->*property).get());
    return Binding<T>([object, property] { return (object.get()->*property).get(); },
                      [object, property](T v) { (object.get()->*property).set(std::move(v)); });
}

}  // namespace ui
