#pragma once

#include <atomic>
#include <coroutine>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/task.h"

namespace dispatch {

namespace detail {

// Shared by the sleeping frame, its timer and its cancellation handler. Two events must both happen
// before the frame resumes: the setup in await_suspend finishing, and the wake (timer or cancel).
// Whichever comes second resumes it, so nothing touches the frame while it is being set up.
struct SleepState {
    enum Outcome : int { none = 0, elapsed = 1, cancelled = 2 };

    Waiter waiter;
    std::atomic<int> outcome{none};
    std::atomic<int> remaining{2};
    TimerHandle timer;
    TaskContext::HandlerId handler = 0;

    // Returns true if the caller's event was the second one.
    bool arrive() { return remaining.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    static void wake(const std::shared_ptr<SleepState>& s, Outcome why, bool onFrameExecutor) {
        int expected = none;
        if (!s->outcome.compare_exchange_strong(expected, why, std::memory_order_acq_rel)) return;
        if (!s->arrive()) return;
        if (onFrameExecutor) {
            TaskScope scope(s->waiter.context);
            s->waiter.frame.resume();
        } else {
            s->waiter.resume();
        }
    }
};

}  // namespace detail

// `co_await sleepUntil(deadline)`: waits on the installed clock. Throws CancellationError if the
// task is cancelled before or while it waits; a cancel wakes it at once.
class SleepAwaiter {
public:
    explicit SleepAwaiter(Instant deadline) : deadline_(deadline) {}

    bool await_ready() const { return isCancelled(); }

    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        auto s = std::make_shared<detail::SleepState>();
        state_ = s;
        s->waiter = detail::Waiter::of(h);
        Executor& executor = *s->waiter.executor;
        s->timer = clock().schedule(deadline_, executor,
                                    [s] { detail::SleepState::wake(s, detail::SleepState::elapsed, true); });
        if (s->waiter.context) {
            s->handler = s->waiter.context->addCancellationHandler([s] {
                s->timer.cancel();
                detail::SleepState::wake(s, detail::SleepState::cancelled, false);
            });
        }
        // Setup done; if the wake came already, go on without suspending.
        return !s->arrive();
    }

    void await_resume() {
        if (!state_) throw CancellationError();  // cancelled before it began
        auto& s = *state_;
        if (s.waiter.context) s.waiter.context->removeCancellationHandler(s.handler);
        if (s.outcome.load(std::memory_order_acquire) == detail::SleepState::cancelled) throw CancellationError();
    }

private:
    Instant deadline_;
    std::shared_ptr<detail::SleepState> state_;
};

inline SleepAwaiter sleepUntil(Instant deadline) { return SleepAwaiter(deadline); }
inline SleepAwaiter sleep(Duration duration) { return SleepAwaiter(clock().now() + duration); }

}  // namespace dispatch
