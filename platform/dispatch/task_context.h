#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/job.h"

namespace dispatch {

// Thrown by checkCancellation(), sleep() and the other cancellable waits when the task was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError()"; }
};

// Whether the task running on this thread has been cancelled (false outside any task).
bool isCancelled();
// Throws CancellationError if the current task has been cancelled.
void checkCancellation();
// The priority of the current task; default_ outside any task.
Priority currentPriority();

namespace detail {

// One binding of a task-local value; bindings form an immutable list shared by child tasks.
struct LocalBinding {
    const void* key;
    std::shared_ptr<const void> value;
    std::shared_ptr<const LocalBinding> next;
};

// What a running task is, apart from its code: its cancellation state, priority, task-local values,
// cancellation handlers and the child tasks that its cancellation reaches. All frames of one task (a
// spawned body and every Task<T> it awaits) share one context.
class TaskContext {
public:
    using HandlerId = std::uint64_t;

    TaskContext(Priority priority, std::shared_ptr<const LocalBinding> locals)
        : priority(priority), locals(std::move(locals)) {}

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Marks the task cancelled, runs its cancellation handlers, then cancels its children. Only the
    // first call does anything.
    void cancel();

    // Registers `handler` to run when the task is cancelled. If it is cancelled already the handler
    // runs now, on this thread, and 0 is returned.
    HandlerId addCancellationHandler(UniqueFunction<void()> handler);
    // Unregisters a handler. If cancel() is running it on another thread right now, waits until it
    // has returned, so the handler never outlives its removal.
    void removeCancellationHandler(HandlerId id);

    // Links a child so that cancelling this task cancels it too (a cancelled task's new children
    // start cancelled).
    void addChild(const std::shared_ptr<TaskContext>& child);

    const Priority priority;
    // Only the task itself reads or changes this (a task runs one step at a time).
    std::shared_ptr<const LocalBinding> locals;

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable handlersDone_;
    bool runningHandlers_ = false;
    std::thread::id handlerThread_;
    HandlerId nextId_ = 1;
    std::vector<std::pair<HandlerId, UniqueFunction<void()>>> handlers_;
    std::vector<std::weak_ptr<TaskContext>> children_;
    static constexpr std::size_t kFirstSweep = 16;
    std::size_t sweepAt_ = kFirstSweep;
};

// The task whose code runs on this thread now, or nullptr.
TaskContext* currentTask() noexcept;

// Sets the current task for the lifetime of the object (while a job resumes a task's frame).
class TaskScope {
public:
    explicit TaskScope(TaskContext* task) noexcept;
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    TaskContext* previous_;
};

// Task-local bindings seen by the code running now: the current task's, or, outside any task, the
// thread's own (so synchronous code can bind values too, and tasks spawned from it inherit them).
std::shared_ptr<const LocalBinding> currentLocals();
void setCurrentLocals(std::shared_ptr<const LocalBinding> locals);

// The executor that code running on this thread should come back to: the current one, else the
// main run loop when on its thread, else the default global executor.
Executor& currentOrDefaultExecutor();

}  // namespace detail
}  // namespace dispatch
