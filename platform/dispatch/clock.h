#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/job.h"
#include "platform/foundation/date.h"

namespace dispatch {

using Duration = std::chrono::nanoseconds;

// A point on a monotonic clock: nanoseconds since that clock's epoch (boot for the system clock).
class Instant {
public:
    constexpr Instant() noexcept = default;
    static constexpr Instant fromNanoseconds(std::int64_t ns) noexcept { return Instant(Duration(ns)); }
    constexpr explicit Instant(Duration sinceEpoch) noexcept : sinceEpoch_(sinceEpoch) {}

    constexpr Duration sinceEpoch() const noexcept { return sinceEpoch_; }
    constexpr std::int64_t nanoseconds() const noexcept { return sinceEpoch_.count(); }

    constexpr Instant& operator+=(Duration d) noexcept {
        sinceEpoch_ += d;
        return *this;
    }
    constexpr Instant& operator-=(Duration d) noexcept {
        sinceEpoch_ -= d;
        return *this;
    }
    friend constexpr Instant operator+(Instant i, Duration d) noexcept { return Instant(i.sinceEpoch_ + d); }
    friend constexpr Instant operator+(Duration d, Instant i) noexcept { return Instant(i.sinceEpoch_ + d); }
    friend constexpr Instant operator-(Instant i, Duration d) noexcept { return Instant(i.sinceEpoch_ - d); }
    friend constexpr Duration operator-(Instant a, Instant b) noexcept { return a.sinceEpoch_ - b.sinceEpoch_; }
    friend constexpr auto operator<=>(Instant, Instant) noexcept = default;
    friend constexpr bool operator==(Instant, Instant) noexcept = default;

private:
    Duration sinceEpoch_{0};
};

namespace detail {
struct TimerState;
}

// A scheduled job on a clock. Copies refer to the same timer. Dropping the handle does not cancel.
class TimerHandle {
public:
    TimerHandle() noexcept = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) noexcept : state_(std::move(state)) {}

    // Stops the job from running if it has not started yet (it may already sit in its executor's
    // queue: it is then skipped). Returns true if this call is what stopped it.
    bool cancel() const;
    bool isCancelled() const;
    // True once the job has started running.
    bool hasFired() const;
    // True while neither fired nor cancelled.
    bool isPending() const;
    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    std::shared_ptr<detail::TimerState> state_;
};

// Time as the program sees it. Every delay in the program (sleep, timers, asyncAfter, debounce,
// timeouts) goes through the installed clock, so tests can run them on a VirtualClock.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time.
    virtual Instant now() const = 0;

    // Wall-clock time in seconds since 2001-01-01 00:00:00 UTC.
    virtual double wallSecondsSinceReferenceDate() const = 0;
    foundation::Date wallNow() const {
        return foundation::Date::fromTimeIntervalSinceReferenceDate(wallSecondsSinceReferenceDate());
    }

    // Runs `job` on `executor` once `deadline` has passed. A deadline already passed enqueues the job
    // at once. Timers due at the same instant fire in the order they were scheduled.
    virtual TimerHandle schedule(Instant deadline, Executor& executor, Job job) = 0;

    TimerHandle scheduleAfter(Duration delay, Executor& executor, Job job) {
        return schedule(now() + delay, executor, std::move(job));
    }
};

// The real clock: steady_clock for now(), system_clock for the wall, one timer thread.
class SystemClock final : public Clock {
public:
    static SystemClock& shared();

    Instant now() const override;
    double wallSecondsSinceReferenceDate() const override;
    TimerHandle schedule(Instant deadline, Executor& executor, Job job) override;

    struct State;

private:
    SystemClock();
    std::shared_ptr<State> state_;
};

// A clock for tests: time stands still until advance()/advanceTo() moves it. Moving it fires due
// timers in deadline order, setting now() to each deadline as its timers fire.
//
// When the mover is the thread that drives the main run loop (the test thread), the loop is drained
// after each deadline's timers, so a chain of sleeps on the main executor sees the right times:
// with `sleep(3s); sleep(2s);` an advance(5s) wakes both, at 3s and at 5s. Jobs fired onto other
// executors run on their own threads as usual; a TestClock (test_clock.h) runs those on the test
// thread too, so that the same holds on every executor.
class VirtualClock : public Clock {
public:
    // Starts at an arbitrary nonzero instant (so code that treats 0 as "never" is still tested) and
    // at wall time 2024-01-01 00:00:00 UTC.
    VirtualClock();
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Instant now() const override;
    double wallSecondsSinceReferenceDate() const override;
    TimerHandle schedule(Instant deadline, Executor& executor, Job job) override;

    void advance(Duration d);
    // Moving backwards is ignored: the clock is monotonic.
    void advanceTo(Instant target);
    // Advances to the earliest pending deadline, if any; returns false when none is pending.
    bool advanceToNextDeadline();

    // Sets the wall time without moving monotonic time (a clock change on the device).
    void setWallSecondsSinceReferenceDate(double seconds);

    // Timers scheduled and neither fired nor cancelled.
    std::size_t pendingTimerCount() const;
    // Drain the main run loop between deadlines when possible (see above). On by default.
    void setDrainsMainRunLoop(bool drains);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The installed clock, SystemClock::shared() unless one was installed.
Clock& clock();
// Installs `clock` (nullptr restores the system clock). Returns the one that was installed before.
// The clock must outlive its installation and the timers scheduled on it.
Clock* setClock(Clock* clock);

// A VirtualClock installed for the lifetime of the object; the previous clock returns after.
//     dispatch::ScopedVirtualClock clock;
//     ... clock.advance(std::chrono::seconds(5)); dispatch::mainExecutor().drain();
class ScopedVirtualClock final : public VirtualClock {
public:
    ScopedVirtualClock();
    ~ScopedVirtualClock() override;

private:
    Clock* previous_;
};

}  // namespace dispatch
