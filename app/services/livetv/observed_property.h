#pragma once

// A published property with a did-set observer, as a Swift property with both @Published and
// didSet: every set sends objectWillChange and the new value to subscribers, stores it, then runs
// the observer with the old value. Reads of large values go through snapshot(), never a copy.

#include <functional>
#include <memory>
#include <utility>

#include "platform/combine/published.h"

namespace orvane {

template <class T>
class ObservedProperty {
public:
    using Observer = std::function<void(const std::shared_ptr<const T>& old)>;

    template <std::derived_from<combine::ObservableObject> Owner>
    ObservedProperty(Owner* owner, T initial, Observer didSet = {})
        : value_(owner, std::move(initial)), didSet_(std::move(didSet)) {}
    ObservedProperty(const ObservedProperty&) = delete;
    ObservedProperty& operator=(const ObservedProperty&) = delete;

    std::shared_ptr<const T> snapshot() const { return value_.snapshot(); }
    const T& operator*() const = delete;  // the value may be replaced while a reference is held
    T get() const { return value_.get(); }

    void set(T value) {
        auto old = value_.snapshot();
        value_.set(std::move(value));
        if (didSet_) didSet_(old);
    }
    ObservedProperty& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Sets without running the observer (the initializer's own assignments).
    void setQuietly(T value) { value_.set(std::move(value)); }

    combine::AnyPublisher<T> publisher() const { return value_.publisher(); }

private:
    combine::Published<T> value_;
    Observer didSet_;
};

}  // namespace orvane
