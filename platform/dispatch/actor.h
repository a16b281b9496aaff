#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace dispatch {

// The actor pattern: an object whose state only its own serial executor touches. Every public async
// member starts by entering it, and the caller continues on its own executor when the member
// returns (Task<T> does that), as an await on an actor returns to the caller's actor:
//
//     class GuideStore : public dispatch::Actor {
//     public:
//         GuideStore() : Actor("com.orvane.epg.read") {}
//         dispatch::Task<int> count() {
//             co_await isolated();          // now on "com.orvane.epg.read"
//             co_return static_cast<int>(programs_.size());
//         }
//     private:
//         std::vector<Program> programs_;  // touched only on the actor's executor
//     };
//
//     int n = co_await store.count();     // back on the caller's executor here
//
// Members must not hold a lock across a co_await, and while a member is suspended (awaiting
// something else) other members may run on the actor: re-check state after each await, as on any
// actor. Synchronous members that touch state must run on the executor (isIsolated()).
//
// Lifetime: hold an actor in a std::shared_ptr (std::make_shared). A member that has entered it
// with isolated() then keeps it alive until the member returns, as a task on an actor does, so
// releasing the last outside reference while a member sleeps is safe. (An actor owned otherwise,
// like a function-local static, must outlive the tasks that use it.)
class Actor : public std::enable_shared_from_this<Actor> {
public:
    SerialExecutor& executor() const noexcept { return executor_; }

    // Awaited by isolated(): hops onto the actor and keeps it alive in the awaiting frame.
    struct IsolatedAwaiter : HopAwaiter {
        std::shared_ptr<const void> actor;
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            h.promise().retain(std::move(actor));
            return HopAwaiter::await_suspend(h);
        }
    };

protected:
    explicit Actor(std::string label, SerialExecutor::Options options = {}) : executor_(std::move(label), options) {}
    ~Actor() = default;

    // `co_await isolated();` moves the calling member onto the actor's executor.
    IsolatedAwaiter isolated() const { return IsolatedAwaiter{{executor_.retain()}, weak_from_this().lock()}; }
    bool isIsolated() const { return executor_.isCurrent(); }

private:
    mutable SerialExecutor executor_;
};

}  // namespace dispatch
