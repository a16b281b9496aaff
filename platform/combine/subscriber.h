#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/combine/cancellable.h"

namespace combine {

// The value of publishers that only signal that something happened (Swift's Void), such as
// objectWillChange. Callbacks on a Void publisher may take no argument.
struct Void {
    friend constexpr bool operator==(Void, Void) noexcept { return true; }
};

// How a publisher ended: finished, or failed with an error. Publishers here share one failure
// type, an exception; one that never fails simply never sends a failure.
class Completion {
public:
    static Completion finished() noexcept { return Completion(nullptr); }
    static Completion failure(std::exception_ptr error) noexcept { return Completion(std::move(error)); }

    bool isFinished() const noexcept { return error_ == nullptr; }
    bool isFailure() const noexcept { return error_ != nullptr; }
    // The error of a failure, null when finished.
    const std::exception_ptr& error() const noexcept { return error_; }

    friend bool operator==(const Completion& a, const Completion& b) noexcept { return a.error_ == b.error_; }

private:
    explicit Completion(std::exception_ptr error) noexcept : error_(std::move(error)) {}
    std::exception_ptr error_;
};

// What a publisher delivers to: values, then at most one completion. Demand is unlimited.
// Either callback may be left empty.
template <class T>
class Subscriber {
public:
    using Input = T;

    Subscriber(std::function<void(const T&)> receive, std::function<void(const Completion&)> complete = {})
        : receive_(receive ? std::move(receive) : [](const T&) {}),
          complete_(complete ? std::move(complete) : [](const Completion&) {}) {}

    void receive(const T& value) const { receive_(value); }
    void complete(const Completion& completion) const { complete_(completion); }

private:
    std::function<void(const T&)> receive_;
    std::function<void(const Completion&)> complete_;
};

// The publisher protocol. A publisher delivers to each subscriber synchronously, on the thread
// that produced the value, unless an operator such as receive(on:) moves it elsewhere. The
// returned cancellable ends the subscription; dropping it ends it too.
template <class T>
class Publisher {
public:
    using Output = T;
    virtual ~Publisher() = default;
    virtual AnyCancellable subscribe(Subscriber<T> subscriber) = 0;
};

namespace detail {

// Calls a user callback with a value; on a Void publisher the callback may take no argument.
template <class F, class T>
decltype(auto) invokeWith(F& f, const T& value) {
    if constexpr (std::is_invocable_v<F&, const T&>) {
        return std::invoke(f, value);
    } else {
        static_assert(std::is_same_v<T, Void> && std::is_invocable_v<F&>,
                      "callback must accept the publisher's output");
        return std::invoke(f);
    }
}

template <class F, class T>
using InvokeResult = std::decay_t<decltype(invokeWith(std::declval<F&>(), std::declval<const T&>()))>;

}  // namespace detail
}  // namespace combine
