#pragma once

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
class Actor {
public:
    SerialExecutor& executor() const noexcept { return executor_; }

protected:
    explicit Actor(std::string label, SerialExecutor::Options options = {})
        : executor_(std::move(label), options) {}
    ~Actor() = default;

    // `co_await isolated();` moves the calling member onto the actor's executor.
    HopAwaiter isolated() const noexcept { return hop(executor_); }
    bool isIsolated() const { return executor_.isCurrent(); }

private:
    mutable SerialExecutor executor_;
};

}  // namespace dispatch
