#include "platform/dispatch/timer.h"

#include <optional>

#include "platform/dispatch/diagnostics.h"

namespace dispatch {

namespace detail {
namespace {
class InlineExecutor final : public Executor {
public:
    void enqueue(Job job) override { runJob(job); }
    bool isCurrent() const override { return false; }
    std::string_view label() const override { return "inline"; }
};
}  // namespace

Executor& inlineExecutor() {
    static InlineExecutor* executor = new InlineExecutor();
    return *executor;
}
}  // namespace detail

WorkItem asyncAfter(Executor& executor, Duration delay, Job fn) {
    return WorkItem(clock().scheduleAfter(delay, executor, std::move(fn)));
}

WorkItem asyncAfter(Executor& executor, Instant deadline, Job fn) {
    return WorkItem(clock().schedule(deadline, executor, std::move(fn)));
}

// MARK: - Timer

struct Timer::Private {};

Timer::Timer(Private, Duration interval, bool repeats, Executor& executor, Callback fn)
    : interval_(interval), repeats_(repeats), executor_(executor.retain()), clock_(clock()), fn_(std::move(fn)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(Duration interval, bool repeats, Executor& executor, Callback fn) {
    if (repeats && interval <= Duration::zero()) {
        // A repeating timer needs a period; the run-loop convention is a tenth of a millisecond.
        interval = std::chrono::microseconds(100);
    }
    auto timer = std::make_shared<Timer>(Private{}, interval, repeats, executor, std::move(fn));
    timer->arm(timer->clock_.now() + interval);
    return timer;
}

void Timer::arm(Instant deadline) {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        fireDate_ = deadline;
    }
    // The firing's bookkeeping runs at the moment the clock fires, so a repeating timer is
    // rescheduled before anything else happens; the callback itself goes to the executor. No lock
    // is held here: a deadline already passed fires inside schedule().
    TimerHandle handle = clock_.schedule(deadline, detail::inlineExecutor(),
                                         [self = shared_from_this(), deadline] { self->due(deadline); });
    {
        std::lock_guard lock(mutex_);
        if (valid_) {
            pending_ = std::move(handle);
            return;
        }
    }
    handle.cancel();  // invalidated meanwhile
}

void Timer::due(Instant deadline) {
    std::optional<Instant> next;
    bool enqueue;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        // A firing still waiting for its executor absorbs this one: a busy executor sees one
        // firing, not a burst.
        enqueue = !runQueued_;
        runQueued_ = true;
        if (repeats_) {
            Instant at = deadline + interval_;
            Instant now = clock_.now();
            if (at <= now) at += interval_ * ((now - at) / interval_ + 1);
            next = at;
        }
    }
    if (next) arm(*next);
    if (enqueue) executor_->enqueue([self = shared_from_this()] { self->run(); });
}

void Timer::run() {
    {
        std::lock_guard lock(mutex_);
        runQueued_ = false;
        if (!valid_) return;
        if (!repeats_) valid_ = false;
    }
    fn_(*this);
}

void Timer::invalidate() {
    TimerHandle pending;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        pending = std::move(pending_);
        pending_ = TimerHandle();
    }
    pending.cancel();  // releases the clock's reference to this timer
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

void Timer::fire() {
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
    }
    if (!repeats_) invalidate();
    fn_(*this);
}

Instant Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

Duration Timer::tolerance() const {
    std::lock_guard lock(mutex_);
    return tolerance_;
}

void Timer::setTolerance(Duration tolerance) {
    std::lock_guard lock(mutex_);
    tolerance_ = tolerance < Duration::zero() ? Duration::zero() : tolerance;
}

// MARK: - Debouncer

Debouncer::Debouncer(Duration delay, Executor& executor) : delay_(delay), executor_(executor.retain()) {}

Debouncer::~Debouncer() { cancel(); }

void Debouncer::call(Job fn) {
    WorkItem previous;
    {
        std::lock_guard lock(mutex_);
        previous = pending_;
        pending_ = asyncAfter(*executor_, delay_, std::move(fn));
    }
    previous.cancel();
}

void Debouncer::cancel() {
    WorkItem previous;
    {
        std::lock_guard lock(mutex_);
        previous = pending_;
        pending_ = WorkItem();
    }
    previous.cancel();
}

bool Debouncer::isPending() const {
    std::lock_guard lock(mutex_);
    return pending_.isPending();
}

}  // namespace dispatch
