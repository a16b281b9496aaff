#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/combine/cancellable.h"
#include "platform/combine/subscriber.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

// The operators that move delivery onto an executor or in time. They read the installed dispatch
// clock each time they schedule, so tests drive them with a VirtualClock. A subscription holds a
// counted reference to its executor (Executor::retain()), so deliveries still queued when a serial
// executor's object goes are safe; use a serial one (the main run loop, a SerialExecutor), since a
// concurrent executor may reorder deliveries.

namespace combine {

template <class T>
class AnyPublisher;

namespace detail {

// Every value and the completion, in order, as jobs on `executor` (always queued, even when the
// caller is already on it). Nothing is delivered after cancel, even what is already queued.
template <class T>
AnyPublisher<T> receiveOn(AnyPublisher<T> up, dispatch::Executor& executor) {
    return AnyPublisher<T>::create([up, executor = executor.retain()](Subscriber<T> down) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        AnyCancellable upstream = up.subscribe(Subscriber<T>(
            [cancelled, down, executor](const T& v) {
                executor->enqueue([cancelled, down, v] {
                    if (!cancelled->load(std::memory_order_acquire)) down.receive(v);
                });
            },
            [cancelled, down, executor](const Completion& c) {
                executor->enqueue([cancelled, down, c] {
                    if (!cancelled->load(std::memory_order_acquire)) down.complete(c);
                });
            }));
        auto held = std::make_shared<AnyCancellable>(std::move(upstream));
        return AnyCancellable([cancelled, held] {
            cancelled->store(true, std::memory_order_release);
            held->cancel();
        });
    });
}

// State shared by debounce and throttle: the value waiting for its time, the timer that will
// deliver it, and a generation that invalidates timers superseded by later events.
template <class T>
struct TimedState {
    std::mutex mutex;
    std::optional<T> pending;
    dispatch::TimerHandle timer;
    std::uint64_t generation = 0;
    bool windowOpen = false;  // throttle only
    bool done = false;        // completed or cancelled
};

// Completion of a timed operator: invalidates its timer and, on a normal finish, delivers the
// value still waiting right before the completion, both on the executor.
template <class T>
void finishTimed(const std::shared_ptr<TimedState<T>>& state, const Subscriber<T>& down,
                 const dispatch::ExecutorRef& executor, const Completion& c) {
    std::optional<T> last;
    dispatch::TimerHandle timer;
    {
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        ++state->generation;
        timer = std::move(state->timer);
        if (c.isFinished()) last = std::move(state->pending);
        state->pending.reset();
    }
    timer.cancel();
    executor->enqueue([state, down, last = std::move(last), c]() {
        {
            std::lock_guard lock(state->mutex);
            if (state->done) return;
            state->done = true;
        }
        if (last) down.receive(*last);
        down.complete(c);
    });
}

template <class T>
AnyCancellable timedCancellable(std::shared_ptr<TimedState<T>> state, AnyCancellable upstream) {
    auto held = std::make_shared<AnyCancellable>(std::move(upstream));
    return AnyCancellable([state = std::move(state), held] {
        dispatch::TimerHandle timer;
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->pending.reset();
            timer = std::move(state->timer);
        }
        timer.cancel();
        held->cancel();
    });
}

// Delivers a value only once `dueTime` has passed without a newer one; each value restarts the
// wait. Delivery is on `executor`, at the deadline.
template <class T>
AnyPublisher<T> debounce(AnyPublisher<T> up, dispatch::Duration dueTime, dispatch::Executor& executor) {
    return AnyPublisher<T>::create([up, dueTime, executor = executor.retain()](Subscriber<T> down) {
        auto state = std::make_shared<TimedState<T>>();
        AnyCancellable upstream = up.subscribe(Subscriber<T>(
            [state, down, dueTime, executor](const T& v) {
                dispatch::TimerHandle previous;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) return;
                    state->pending = v;
                    const std::uint64_t generation = ++state->generation;
                    previous = std::move(state->timer);
                    state->timer = dispatch::clock().scheduleAfter(dueTime, *executor, [state, down, generation] {
                        std::optional<T> value;
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->done || state->generation != generation) return;
                            value = std::move(state->pending);
                            state->pending.reset();
                        }
                        if (value) down.receive(*value);
                    });
                }
                previous.cancel();
            },
            [state, down, executor](const Completion& c) { finishTimed(state, down, executor, c); }));
        return timedCancellable(state, std::move(upstream));
    });
}

template <class T>
void closeThrottleWindow(const std::shared_ptr<TimedState<T>>& state, const Subscriber<T>& down,
                         dispatch::Duration interval, const dispatch::ExecutorRef& executor, std::uint64_t generation);

template <class T>
void openThrottleWindow(const std::shared_ptr<TimedState<T>>& state, const Subscriber<T>& down,
                        dispatch::Duration interval, const dispatch::ExecutorRef& executor) {
    // Called with the state's lock held.
    state->windowOpen = true;
    const std::uint64_t generation = ++state->generation;
    state->timer = dispatch::clock().scheduleAfter(interval, *executor, [state, down, interval, executor, generation] {
        closeThrottleWindow(state, down, interval, executor, generation);
    });
}

template <class T>
void closeThrottleWindow(const std::shared_ptr<TimedState<T>>& state, const Subscriber<T>& down,
                         dispatch::Duration interval, const dispatch::ExecutorRef& executor, std::uint64_t generation) {
    std::optional<T> value;
    {
        std::lock_guard lock(state->mutex);
        if (state->done || state->generation != generation) return;
        if (!state->pending) {
            state->windowOpen = false;  // quiet window: the next value goes out at once
            return;
        }
        value = std::move(state->pending);
        state->pending.reset();
        openThrottleWindow(state, down, interval, executor);
    }
    down.receive(*value);
}

// At most one value per `interval`. A value that arrives while no window is open is delivered at
// once (queued on the executor) and opens a window; values arriving inside the window are held
// (the latest one, or the first one when `latest` is false) and the held one is delivered when the
// window closes, opening the next window. A window that closes with nothing held ends the
// throttling, so the next value again goes out at once.
template <class T>
AnyPublisher<T> throttle(AnyPublisher<T> up, dispatch::Duration interval, dispatch::Executor& executor, bool latest) {
    return AnyPublisher<T>::create([up, interval, executor = executor.retain(), latest](Subscriber<T> down) {
        auto state = std::make_shared<TimedState<T>>();
        AnyCancellable upstream = up.subscribe(Subscriber<T>(
            [state, down, interval, executor, latest](const T& v) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->done) return;
                    if (state->windowOpen) {
                        if (latest || !state->pending) state->pending = v;
                        return;
                    }
                    openThrottleWindow(state, down, interval, executor);
                }
                executor->enqueue([state, down, v] {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->done) return;
                    }
                    down.receive(v);
                });
            },
            [state, down, executor](const Completion& c) { finishTimed(state, down, executor, c); }));
        return timedCancellable(state, std::move(upstream));
    });
}

}  // namespace detail
}  // namespace combine
