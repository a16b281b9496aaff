#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

namespace dispatch {

// A job to run after a delay, which can be cancelled until it starts. Copies refer to the same job.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(TimerHandle timer) : timer_(std::move(timer)) {}

    // Stops the job unless it has started. Returns true if this call stopped it.
    bool cancel() const { return timer_.cancel(); }
    bool isCancelled() const { return timer_.isCancelled(); }
    bool hasRun() const { return timer_.hasFired(); }
    bool isPending() const { return timer_.isPending(); }

private:
    TimerHandle timer_;
};

// Runs `fn` on `executor` once `delay` has passed on the installed clock.
WorkItem asyncAfter(Executor& executor, Duration delay, Job fn);
// Runs `fn` on `executor` at `deadline` on the installed clock.
WorkItem asyncAfter(Executor& executor, Instant deadline, Job fn);

// A one-shot or repeating timer on the installed clock (the one installed when it was made).
//
// Like a run-loop timer, a scheduled timer keeps itself alive until it is invalidated (a one-shot
// timer invalidates itself once it has fired): dropping the returned pointer does not stop it.
// A repeating timer fires at start + k * interval. It never catches up in a burst: firings that come
// while the previous one still waits for its executor fold into it, and a clock that fell behind
// skips the missed deadlines. Tolerance is advisory and kept for callers
// that read it; timers fire at their deadline.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduledTimer(Duration interval, bool repeats, Executor& executor, Callback fn);
    template <class F>
    requires(std::is_invocable_v<F&> && !std::is_invocable_v<F&, Timer&>) static std::shared_ptr<Timer> scheduledTimer(
        Duration interval, bool repeats, Executor& executor, F fn) {
        return scheduledTimer(interval, repeats, executor, Callback([fn = std::move(fn)](Timer&) mutable { fn(); }));
    }

    // Stops the timer; a firing already queued on its executor is dropped.
    void invalidate();
    bool isValid() const;
    // Runs the callback now (on the calling thread) without changing the schedule; a one-shot timer
    // is invalidated by it.
    void fire();

    Duration timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    Instant fireDate() const;
    Duration tolerance() const;
    void setTolerance(Duration tolerance);

    struct Private;
    Timer(Private, Duration interval, bool repeats, Executor& executor, Callback fn);
    ~Timer();

private:
    void arm(Instant deadline);
    void due(Instant deadline);
    void run();

    const Duration interval_;
    const bool repeats_;
    const ExecutorRef executor_;
    Clock& clock_;
    Callback fn_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    bool runQueued_ = false;
    Instant fireDate_;
    Duration tolerance_{0};
    TimerHandle pending_;
};

// Runs only the last of a burst of calls: each call(fn) restarts the delay and replaces the job; the
// job runs on `executor` once `delay` passes with no further call. Destroying the debouncer cancels
// a pending job.
class Debouncer {
public:
    Debouncer(Duration delay, Executor& executor);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void call(Job fn);
    void operator()(Job fn) { call(std::move(fn)); }
    // Drops the pending job, if any.
    void cancel();
    bool isPending() const;
    Duration delay() const { return delay_; }

private:
    const Duration delay_;
    const ExecutorRef executor_;
    mutable std::mutex mutex_;
    WorkItem pending_;
};

namespace detail {
// Runs each job at once, inside enqueue. For timer bookkeeping that must happen at the moment of
// firing, never for user code.
Executor& inlineExecutor();
}  // namespace detail

}  // namespace dispatch
