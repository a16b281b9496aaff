/*
 * Keeps each task's cancellation state and tracks which task the current thread is running.
 * TaskScope sets a thread-local pointer around a frame's resume, and the free functions read
 * cancellation, priority and locals through it. The cancelled flag is set and tested under one
 * mutex when handlers or children are added, so each is either in the list cancel() takes or
 * handled at once by the adder.
 */
#include "platform/dispatch/task_context.h"

#include <algorithm>

namespace dispatch {

namespace detail {

namespace {
thread_local TaskContext* tCurrentTask = nullptr;
thread_local std::shared_ptr<const LocalBinding> tThreadLocals;
}  // namespace

void TaskContext::cancel() {
    std::vector<std::pair<HandlerId, UniqueFunction<void()>>> handlers;
    std::vector<std::weak_ptr<TaskContext>> children;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        // Both lists are moved out so that handlers and child cancels run without mutex_; a
        // handler calling back into this context would otherwise deadlock.
        handlers.swap(handlers_);
        children.swap(children_);
        runningHandlers_ = true;
        handlerThread_ = std::this_thread::get_id();
    }
    for (auto& [id, handler] : handlers) handler();
    // Captures are destroyed before runningHandlers_ drops, so a remover waiting on another thread
    // returns only once they are gone.
    handlers.clear();
    {
        std::lock_guard lock(mutex_);
        runningHandlers_ = false;
    }
    handlersDone_.notify_all();
    for (auto& weak : children) {
        if (auto child = weak.lock()) child->cancel();
    }
}

TaskContext::HandlerId TaskContext::addCancellationHandler(UniqueFunction<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!isCancelled()) {
            HandlerId id = nextId_++;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    // Runs outside the lock. Real ids start at 1, so 0 tells removeCancellationHandler() there is
    // nothing to remove.
    handler();
    return 0;
}

void TaskContext::removeCancellationHandler(HandlerId id) {
    if (id == 0) return;
    std::unique_lock lock(mutex_);
    // An id not found after cancellation may belong to a finished handler; the wait below then
    // ends at once.
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [id](const auto& h) { return h.first == id; });
    if (it != handlers_.end()) {
        handlers_.erase(it);
        return;
    }
    // cancel() took it: wait for the handlers to finish unless this thread is the one running them.
    if (handlerThread_ != std::this_thread::get_id()) handlersDone_.wait(lock, [this] { return !runningHandlers_; });
}

void TaskContext::addChild(const std::shared_ptr<TaskContext>& child) {
    {
        std::lock_guard lock(mutex_);
        if (!isCancelled()) {
            // Finished children are swept only when the list has doubled since the last sweep, so
            // adding n children costs O(n), not O(n^2), and the list stays within twice the live ones.
            if (children_.size() >= sweepAt_) {
                std::erase_if(children_, [](const auto& w) { return w.expired(); });
                // With 16 entries of which 10 are live, the next sweep comes at 20; with 3 live it
                // stays at 16.
                sweepAt_ = std::max<std::size_t>(kFirstSweep, 2 * children_.size());
            }
            children_.push_back(child);
            return;
        }
    }
    child->cancel();
}

TaskContext* currentTask() noexcept { return tCurrentTask; }

// Saving the previous task lets scopes nest, as when a job runs the loop again.
TaskScope::TaskScope(TaskContext* task) noexcept : previous_(tCurrentTask) { tCurrentTask = task; }
TaskScope::~TaskScope() { tCurrentTask = previous_; }

// Inside a task the thread's own bindings are ignored, even if the task has none.
std::shared_ptr<const LocalBinding> currentLocals() { return tCurrentTask ? tCurrentTask->locals : tThreadLocals; }

void setCurrentLocals(std::shared_ptr<const LocalBinding> locals) {
    if (tCurrentTask) {
        tCurrentTask->locals = std::move(locals);
    } else {
        tThreadLocals = std::move(locals);
    }
}

Executor& currentOrDefaultExecutor() {
    if (Executor* current = currentExecutor()) return *current;
    if (mainExecutor().isCurrent()) return mainExecutor();
    return globalExecutor(Priority::default_);
}

}  // namespace detail

bool isCancelled() {
    auto* task = detail::currentTask();
    return task && task->isCancelled();
}

void checkCancellation() {
    if (isCancelled()) throw CancellationError();
}

Priority currentPriority() {
    auto* task = detail::currentTask();
    return task ? task->priority : Priority::default_;
}

}  // namespace dispatch
