#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

#include "platform/combine/publisher.h"
#include "platform/combine/subject.h"

namespace combine {

// The publisher an observable object sends before any of its published properties changes.
using ObservableObjectPublisher = PassthroughSubject<Void>;

// Base of classes whose changes views and other objects observe. Published members declared
// with the owner (`Published<int> count{this, 0};`) send objectWillChange before their own
// subscribers hear of a change; code may also send it directly before other changes.
class ObservableObject {
public:
    virtual ~ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    const ObservableObjectPublisher objectWillChange;

protected:
    ObservableObject() = default;
};

// A published property (Swift's @Published). Every set, even of an equal value, first sends the
// owner's objectWillChange, then sends the new value to the property's subscribers, and only then
// stores it: inside those callbacks get() still returns the old value (a willSet). publisher()
// sends the current value to each new subscriber, then every set.
//
// A set made from inside one of its own callbacks is delivered depth-first and stored first; the
// outer set then stores its value last, so the outer value is the one that stays.
template <class T>
class Published {
public:
    Published() requires std::default_initializable<T> : Published(T{}) {}
    explicit Published(T initial) : core_(std::make_shared<detail::SubjectCore<T>>(std::move(initial))) {}
    // The owner is taken as a pointer to its own class so that a literal 0 stays a value.
    template <std::derived_from<ObservableObject> Owner>
    requires std::default_initializable<T>
    explicit Published(Owner* owner) : Published(owner, T{}) {}
    template <std::derived_from<ObservableObject> Owner>
    Published(Owner* owner, T initial) : Published(std::move(initial)) {
        if (owner) ownerWillChange_ = static_cast<ObservableObject*>(owner)->objectWillChange;
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // The current value, shared and immutable: readers of a large value (a channel list) take this
    // pointer instead of a copy; a set publishes a new one and never changes what a reader holds.
    std::shared_ptr<const T> snapshot() const { return core_->snapshot(); }

    // A copy of the current value.
    T get() const { return core_->value(); }
    operator T() const { return get(); }  // NOLINT: reads like the Swift property

    void set(T value) {
        auto core = core_;  // a subscriber may destroy the owner, and this property with it
        if (ownerWillChange_) ownerWillChange_->send();
        core->sendThenStore(std::move(value));
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Edits a copy of the value and sets it, as a mutation of a Swift value property does.
    template <class F>
    void mutate(F edit) {
        T copy = *snapshot();
        edit(copy);
        set(std::move(copy));
    }

    // Swift's $property.
    AnyPublisher<T> publisher() const { return AnyPublisher<T>(core_); }

private:
    template <class, class>
    friend class PublisherOperators;

    // The setter behind assign(to:). It holds the property's storage weakly, so an assignment
    // stops when the property is gone.
    std::function<void(const T&)> makeAssigner() const {
        std::weak_ptr<detail::SubjectCore<T>> core = core_;
        return [core, willChange = ownerWillChange_](const T& v) {
            auto c = core.lock();
            if (!c) return;
            if (willChange) willChange->send();
            c->sendThenStore(v);
        };
    }

    std::shared_ptr<detail::SubjectCore<T>> core_;
    std::optional<ObservableObjectPublisher> ownerWillChange_;
};

}  // namespace combine
