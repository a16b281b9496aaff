#pragma once

// Tasks on C++20 coroutines, after the model of structured concurrency:
//
//   Task<T> f() { ...; co_return value; }     an async function; runs when awaited, as part of the
//                                             awaiting task (same cancellation, task-locals)
//   auto h = spawn(executor, [&]() -> Task<T> { ... });   a new task, started on `executor`
//   T v = co_await h.value();   h.cancel();   detached(Priority::utility, ...)
//
// Executors: a frame runs on one executor at a time. It starts on the executor of the code that
// awaits it, `co_await hop(e)` moves it to `e`, and when an awaited Task<T> finishes, the awaiting
// code continues on the executor it was on before the await. Every other wait in this library
// (sleep, continuations, task handles, task groups) resumes on the waiting frame's executor too. So
// code after a co_await continues where it was, as code after an await does on an actor.
//
// Cancellation is cooperative: cancel() sets a flag that isCancelled()/checkCancellation() read,
// and wakes waits that support it (sleep throws CancellationError at once). A Task<T> awaited by a
// cancelled task is part of that task, so it sees the cancellation too; so do task-group children.
// Awaiting another spawned task's value() does not cancel it.
//
// Lifetimes: frames, waiters and timers hold a counted reference to their executor (retain()), so a
// serial executor or run loop destroyed while a task waits on it is not touched afterwards; a member
// of an actor held by a shared_ptr keeps the actor alive while it runs (actor.h). The lambda given
// to spawn() lives as long as its task, so its captures may be used across awaits. Coroutines take
// their parameters by value: a lazy Task that holds a reference to a temporary outlives it.
//
// Writing an awaitable for a callback API (most code should use withCheckedContinuation instead):
// take the frame in `template <detail::TaskPromise P> bool await_suspend(std::coroutine_handle<P> h)`,
// keep `detail::Waiter::of(h)` and call its resume() from any thread when done: the frame resumes
// as a job on its own executor. h.promise().context is the task, for cancellation handlers
// (TaskContext::addCancellationHandler / removeCancellationHandler). These detail names are kept
// stable for that use.

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task_context.h"

namespace dispatch {

template <class T = void>
class Task;

namespace detail {

// What every frame of this library's coroutines knows: its task and the executor it runs on.
struct PromiseBase {
    TaskContext* context = nullptr;
    ExecutorRef executor;
    // What the frame keeps alive while it runs: the actors it entered (actor.h).
    std::vector<std::shared_ptr<const void>> retained;

    void retain(std::shared_ptr<const void> object) {
        if (!object) return;
        for (const auto& r : retained) {
            if (r == object) return;
        }
        retained.push_back(std::move(object));
    }
};

template <class P>
concept TaskPromise = std::is_base_of_v<PromiseBase, P>;

// Resumes `frame` later, as a job on `executor`, inside its task.
// `executor` is taken by value: the frame may be resumed, finish and drop its own reference while
// enqueue is still returning.
inline void resumeOn(ExecutorRef executor, std::coroutine_handle<> frame, TaskContext* context) {
    executor->enqueue([frame, context] {
        TaskScope scope(context);
        frame.resume();
    });
}

// A frame waiting for something, and where to resume it.
struct Waiter {
    std::coroutine_handle<> frame;
    ExecutorRef executor;
    TaskContext* context = nullptr;

    template <TaskPromise P>
    static Waiter of(std::coroutine_handle<P> h) {
        return Waiter{h, h.promise().executor, h.promise().context};
    }
    void resume() const { resumeOn(executor, frame, context); }
};

// The outcome of an operation: nothing yet, a value, or an exception.
template <class T>
class Result {
public:
    template <class U>
    void setValue(U&& v) {
        data_.template emplace<1>(std::forward<U>(v));
    }
    void setException(std::exception_ptr e) { data_.template emplace<2>(std::move(e)); }
    bool hasValue() const { return data_.index() == 1; }
    bool isSet() const { return data_.index() != 0; }
    std::exception_ptr exception() const { return data_.index() == 2 ? std::get<2>(data_) : nullptr; }

    T take() {
        if (data_.index() == 2) std::rethrow_exception(std::get<2>(data_));
        return std::move(std::get<1>(data_));
    }
    // For several readers: a copy when T can be copied.
    T get() {
        if (data_.index() == 2) std::rethrow_exception(std::get<2>(data_));
        if constexpr (std::is_copy_constructible_v<T>) {
            return std::get<1>(data_);
        } else {
            return std::move(std::get<1>(data_));
        }
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> data_;
};

template <>
class Result<void> {
public:
    void setValue() { set_ = true; }
    void setException(std::exception_ptr e) {
        set_ = true;
        exception_ = std::move(e);
    }
    bool hasValue() const { return set_ && !exception_; }
    bool isSet() const { return set_; }
    std::exception_ptr exception() const { return exception_; }
    void take() {
        if (exception_) std::rethrow_exception(exception_);
    }
    void get() { take(); }

private:
    bool set_ = false;
    std::exception_ptr exception_;
};

template <class T>
struct TaskPromiseBase : PromiseBase {
    Result<T> result;
    template <class U = T>
    void return_value(U&& v) {
        result.setValue(std::forward<U>(v));
    }
};

template <>
struct TaskPromiseBase<void> : PromiseBase {
    Result<void> result;
    void return_void() { result.setValue(); }
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {
    using value_type = T;
};

}  // namespace detail

// An async function's result. Lazy: its body starts when it is awaited (or spawned). Move-only;
// destroying a Task that never ran destroys its frame.
template <class T>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a Task returns values; return a pointer or std::reference_wrapper");

public:
    using value_type = T;

    struct promise_type : detail::TaskPromiseBase<T> {
        std::coroutine_handle<> continuation;
        ExecutorRef continuationExecutor;

        Task get_return_object() noexcept { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }

        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                promise_type& p = h.promise();
                if (p.executor == p.continuationExecutor) return p.continuation;
                // The body moved (hopped) elsewhere: the caller goes on where it was.
                detail::resumeOn(p.continuationExecutor, p.continuation, p.context);
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() noexcept { this->result.setException(std::current_exception()); }
    };

    Task() noexcept = default;
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (frame_) frame_.destroy();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (frame_) frame_.destroy();
    }

    bool valid() const noexcept { return static_cast<bool>(frame_); }

    struct Awaiter {
        std::coroutine_handle<promise_type> frame;

        bool await_ready() const noexcept { return false; }
        template <detail::TaskPromise P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
            promise_type& p = frame.promise();
            p.context = caller.promise().context;
            p.executor = caller.promise().executor;
            p.continuation = caller;
            p.continuationExecutor = caller.promise().executor;
            return frame;
        }
        T await_resume() { return frame.promise().result.take(); }
    };

    Awaiter operator co_await() && noexcept { return Awaiter{frame_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{frame_}; }

private:
    explicit Task(std::coroutine_handle<promise_type> frame) noexcept : frame_(frame) {}
    std::coroutine_handle<promise_type> frame_;
};

namespace detail {

// The outermost frame of a spawned task: owns the body callable (so a lambda's captures live as long
// as the task) and hands the outcome to a sink. Destroys itself when done.
struct RootTask {
    struct promise_type : PromiseBase {
        std::shared_ptr<TaskContext> ownedContext;
        RootTask get_return_object() noexcept {
            return RootTask{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }  // the body catches everything
    };
    std::coroutine_handle<promise_type> frame;

    // Starts the root on `executor` as `context`.
    void start(Executor& executor, std::shared_ptr<TaskContext> context) {
        promise_type& p = frame.promise();
        p.context = context.get();
        p.executor = executor.retain();
        p.ownedContext = std::move(context);
        resumeOn(p.executor, frame, p.context);
    }
};

template <class T, class F, class Sink>
RootTask runRoot(F body, Sink sink) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(body);
            sink.complete();
        } else {
            sink.complete(co_await std::invoke(body));
        }
    } catch (...) {
        sink.fail(std::current_exception());
    }
}

// The shared state of a spawned task, seen through its handles.
template <class T>
struct TaskState {
    explicit TaskState(std::shared_ptr<TaskContext> c) : context(std::move(c)) {}

    std::shared_ptr<TaskContext> context;
    std::mutex mutex;
    std::condition_variable finished;
    Result<T> result;
    bool done = false;
    std::vector<Waiter> waiters;
    std::vector<UniqueFunction<void()>> onDone;  // for blocking waiters (syncWait)

    template <class... U>
    void complete(U&&... v) {
        std::unique_lock lock(mutex);
        result.setValue(std::forward<U>(v)...);
        finish(lock);
    }
    void fail(std::exception_ptr e) {
        std::unique_lock lock(mutex);
        result.setException(std::move(e));
        finish(lock);
    }
    void finish(std::unique_lock<std::mutex>& lock) {
        done = true;
        std::vector<Waiter> ready;
        ready.swap(waiters);
        std::vector<UniqueFunction<void()>> callbacks;
        callbacks.swap(onDone);
        lock.unlock();
        finished.notify_all();
        for (auto& w : ready) w.resume();
        for (auto& c : callbacks) c();
    }
};

template <class T>
struct StateSink {
    std::shared_ptr<TaskState<T>> state;
    template <class... U>
    void complete(U&&... v) {
        state->complete(std::forward<U>(v)...);
    }
    void fail(std::exception_ptr e) { state->fail(std::move(e)); }
};

template <class F>
using BodyValue = typename IsTask<std::invoke_result_t<std::decay_t<F>&>>::value_type;

template <class F>
concept TaskBody = IsTask < std::invoke_result_t < std::decay_t<F>
& >> ::value;

}  // namespace detail

// A spawned task: cancel it, ask whether it was cancelled, await its value. Copies refer to the
// same task. Dropping every handle does not cancel the task.
template <class T>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    void cancel() const {
        if (state_) state_->context->cancel();
    }
    bool isCancelled() const { return state_ && state_->context->isCancelled(); }
    bool isDone() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    explicit operator bool() const noexcept { return state_ != nullptr; }

    struct ValueAwaiter {
        std::shared_ptr<detail::TaskState<T>> state;
        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            std::lock_guard lock(state->mutex);
            if (state->done) return false;
            state->waiters.push_back(detail::Waiter::of(h));
            return true;
        }
        T await_resume() {
            std::lock_guard lock(state->mutex);
            return state->result.get();
        }
    };

    // The task's value (or its exception). May be awaited by several tasks.
    ValueAwaiter value() const { return ValueAwaiter{state_}; }

    // Blocks the calling thread until the task is done (see syncWait).
    T wait() const;

    const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {
template <class F>
auto spawnWith(Executor& executor, std::shared_ptr<TaskContext> context, F&& body) {
    using T = BodyValue<F>;
    auto state = std::make_shared<TaskState<T>>(context);
    RootTask root = runRoot<T, std::decay_t<F>>(std::forward<F>(body), StateSink<T>{state});
    root.start(executor, std::move(context));
    return TaskHandle<T>(std::move(state));
}
}  // namespace detail

// Starts a task running `body` (a callable returning Task<T>, usually a coroutine lambda) on
// `executor`. It inherits the current task's priority and task-local values, not its cancellation.
template <class F>
requires detail::TaskBody<F>
auto spawn(Executor& executor, F&& body) {
    auto context = std::make_shared<detail::TaskContext>(currentPriority(), detail::currentLocals());
    return detail::spawnWith(executor, std::move(context), std::forward<F>(body));
}

// Starts an already-made Task<T> as a task of its own.
template <class T>
TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    return spawn(executor, [t = std::move(task)]() mutable { return std::move(t); });
}

// Starts a task on the executor the caller runs on (see currentOrDefaultExecutor).
template <class F>
requires detail::TaskBody<F>
auto spawn(F&& body) { return spawn(detail::currentOrDefaultExecutor(), std::forward<F>(body)); }

// Starts a task on the global executor of `priority`, inheriting nothing from the caller.
template <class F>
requires detail::TaskBody<F>
auto detached(Priority priority, F&& body) {
    auto context = std::make_shared<detail::TaskContext>(priority, nullptr);
    return detail::spawnWith(globalExecutor(priority), std::move(context), std::forward<F>(body));
}
template <class F>
requires detail::TaskBody<F>
auto detached(F&& body) { return detached(Priority::default_, std::forward<F>(body)); }

// `co_await hop(e)`: continue on executor `e` (entering an actor). Does not suspend if the frame is
// on `e` already.
struct HopAwaiter {
    ExecutorRef target;
    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto& p = h.promise();
        if (p.executor == target) return false;
        p.executor = target;
        detail::resumeOn(target, h, p.context);
        return true;
    }
    void await_resume() const noexcept {}
};
inline HopAwaiter hop(Executor& executor) { return HopAwaiter{executor.retain()}; }

// `co_await yield()`: lets other jobs of the executor run, then continues.
struct YieldAwaiter {
    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    void await_suspend(std::coroutine_handle<P> h) {
        detail::Waiter::of(h).resume();
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yield() { return {}; }

// The executor the awaiting frame runs on.
struct CurrentExecutorAwaiter {
    Executor* executor = nullptr;
    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        executor = h.promise().executor.get();
        return false;
    }
    Executor& await_resume() const noexcept { return *executor; }
};
inline CurrentExecutorAwaiter currentTaskExecutor() { return {}; }

// Blocks until the task is done and returns its value (or throws its exception). For tests and
// main() only. On the main run loop's thread it runs the loop while waiting (nested, if called from
// one of its jobs), so tasks that need the main executor make progress; elsewhere it just blocks.
template <class T>
T syncWait(const TaskHandle<T>& handle) {
    auto& state = *handle.state();
    MainRunLoop& main = mainExecutor();
    // Under a TestClock every job runs on the test thread, so waiting there must run them.
    if (main.isCurrent() || (detail::jobsRunOnTestThread() && main.isDrivingThread())) {
        {
            // Wake the loop when the task ends elsewhere, rather than at its next look.
            std::lock_guard lock(state.mutex);
            if (!state.done) state.onDone.push_back([&main] { main.enqueue([] {}); });
        }
        main.runUntil(
            [&] {
                std::lock_guard lock(state.mutex);
                return state.done;
            },
            std::chrono::hours(24 * 365));
    }
    std::unique_lock lock(state.mutex);
    state.finished.wait(lock, [&] { return state.done; });
    return state.result.get();
}

// Runs `task` to completion: on the main executor when called on its thread, else on the default
// global executor.
template <class T>
T syncWait(Task<T> task) {
    Executor& executor =
        mainExecutor().isCurrent() ? static_cast<Executor&>(mainExecutor()) : globalExecutor(Priority::default_);
    return syncWait(spawn(executor, std::move(task)));
}

template <class F>
requires detail::TaskBody<F>
auto syncWait(F&& body) {
    Executor& executor =
        mainExecutor().isCurrent() ? static_cast<Executor&>(mainExecutor()) : globalExecutor(Priority::default_);
    return syncWait(spawn(executor, std::forward<F>(body)));
}

template <class T>
T TaskHandle<T>::wait() const {
    return syncWait(*this);
}

// Runs `operation` (returning Task<T>); if the task is cancelled meanwhile (or already), `onCancel`
// runs at once, on the cancelling thread, typically to resume a continuation early. `onCancel`
// never runs after this returns.
template <class Op, class OnCancel>
requires detail::TaskBody<Op> Task<detail::BodyValue<Op>> withTaskCancellationHandler(Op operation, OnCancel onCancel) {
    detail::TaskContext* task = detail::currentTask();
    detail::TaskContext::HandlerId id = 0;
    if (task) id = task->addCancellationHandler([&onCancel] { onCancel(); });
    struct Remove {
        detail::TaskContext* task;
        detail::TaskContext::HandlerId id;
        ~Remove() {
            if (task) task->removeCancellationHandler(id);
        }
    } remove{task, id};
    co_return co_await std::invoke(operation);
}

}  // namespace dispatch
