#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/dispatch/task.h"

namespace dispatch {

namespace detail {

template <class T>
struct GroupState {
    std::mutex mutex;
    std::deque<Result<T>> finished;  // in completion order
    std::size_t running = 0;
    std::optional<Waiter> waiter;  // the group's owner, waiting in next()

    void deliver(Result<T> result) {
        std::optional<Waiter> wake;
        {
            std::lock_guard lock(mutex);
            finished.push_back(std::move(result));
            --running;
            wake.swap(waiter);
        }
        if (wake) wake->resume();
    }
};

template <class T>
struct GroupSink {
    std::shared_ptr<GroupState<T>> group;
    template <class... U>
    void complete(U&&... v) {
        Result<T> r;
        r.setValue(std::forward<U>(v)...);
        group->deliver(std::move(r));
    }
    void fail(std::exception_ptr e) {
        Result<T> r;
        r.setException(std::move(e));
        group->deliver(std::move(r));
    }
};

}  // namespace detail

// Child tasks whose results the owner collects as they finish. Made by withTaskGroup, which awaits
// the children still running when its body ends. Cancelling the owning task, or cancelAll(), cancels
// every child, including ones added later. Children run on the owner's executor unless given one.
//
// next() yields std::optional<T> (bool for T = void): the next finished child's result, in completion
// order, or nullopt/false when no child is left; a child's exception is rethrown by the next() that
// yields it.
template <class T>
class TaskGroup {
public:
    // Only withTaskGroup makes groups; this one belongs to the current task.
    TaskGroup() : state_(std::make_shared<detail::GroupState<T>>()) {
        detail::TaskContext* owner = detail::currentTask();
        hub_ = std::make_shared<detail::TaskContext>(owner ? owner->priority : Priority::default_, nullptr);
        if (owner) owner->addChild(hub_);
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <class F>
    requires detail::TaskBody<F>
    void addTask(F&& body) { addTask(detail::currentOrDefaultExecutor(), std::forward<F>(body)); }

    template <class F>
    requires detail::TaskBody<F>
    void addTask(Executor& executor, F&& body) {
        static_assert(std::is_same_v<detail::BodyValue<F>, T>, "a child's result must be the group's type");
        auto child = std::make_shared<detail::TaskContext>(currentPriority(), detail::currentLocals());
        hub_->addChild(child);
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        auto root = detail::runRoot<T, std::decay_t<F>>(std::forward<F>(body), detail::GroupSink<T>{state_});
        root.start(executor, std::move(child));
    }

    // Adds the child unless the group is cancelled; returns whether it did.
    template <class F>
    requires detail::TaskBody<F>
    bool addTaskUnlessCancelled(F&& body) {
        if (isCancelled()) return false;
        addTask(std::forward<F>(body));
        return true;
    }

    struct NextAwaiter {
        std::shared_ptr<detail::GroupState<T>> state;

        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return !state->finished.empty() || state->running == 0;
        }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            std::lock_guard lock(state->mutex);
            if (!state->finished.empty() || state->running == 0) return false;
            state->waiter = detail::Waiter::of(h);
            return true;
        }
        auto await_resume() {
            std::unique_lock lock(state->mutex);
            if constexpr (std::is_void_v<T>) {
                if (state->finished.empty()) return false;
                auto r = std::move(state->finished.front());
                state->finished.pop_front();
                lock.unlock();
                r.take();
                return true;
            } else {
                if (state->finished.empty()) return std::optional<T>();
                auto r = std::move(state->finished.front());
                state->finished.pop_front();
                lock.unlock();
                return std::optional<T>(r.take());
            }
        }
    };

    NextAwaiter next() { return NextAwaiter{state_}; }

    // Awaits every child still running; then throws the first error among the results not yet
    // collected, if any.
    Task<void> waitForAll() {
        std::exception_ptr first;
        for (;;) {
            try {
                if (!co_await next()) break;
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
    }

    void cancelAll() { hub_->cancel(); }
    bool isCancelled() const { return hub_->isCancelled(); }
    // No child running and no result left to collect.
    bool isEmpty() const {
        std::lock_guard lock(state_->mutex);
        return state_->running == 0 && state_->finished.empty();
    }

private:
    std::shared_ptr<detail::GroupState<T>> state_;
    std::shared_ptr<detail::TaskContext> hub_;  // cancellation reaches children through it
};

// `co_await withTaskGroup<T>([&](TaskGroup<T>& group) -> Task<R> { ... })`
// Children left when the body returns are awaited (their results dropped); if the body throws, they
// are cancelled first, and then the body's error is rethrown.
template <class T, class F>
auto withTaskGroup(F body) -> Task<typename detail::IsTask<std::invoke_result_t<F&, TaskGroup<T>&>>::value_type> {
    using R = typename detail::IsTask<std::invoke_result_t<F&, TaskGroup<T>&>>::value_type;
    TaskGroup<T> group;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> result;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await body(group);
            result.emplace();
        } else {
            result.emplace(co_await body(group));
        }
    } catch (...) {
        error = std::current_exception();
        group.cancelAll();
    }
    try {
        co_await group.waitForAll();
    } catch (...) {
        // Results nobody asked for, errors included, are dropped.
    }
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

// Same as withTaskGroup; the name says that children may throw.
template <class T, class F>
auto withThrowingTaskGroup(F body) {
    return withTaskGroup<T>(std::move(body));
}

}  // namespace dispatch
