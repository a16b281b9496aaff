/*
 * Runs jobs on executors at given deadlines, either in real time with one timer thread or in
 * virtual time moved by the caller. Both clocks keep pending timers in a heap ordered by deadline
 * and then by scheduling order, and hand due ones to the same firing function, which enqueues the
 * job on its executor. A timer's phase, guarded by its own mutex, decides whether the job still
 * runs, so cancelling leaves the heap alone. Jobs are enqueued with no clock lock held. The
 * installed clock is a process-wide atomic pointer, with the system clock used when it is null.
 */
#include "platform/dispatch/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <vector>

namespace dispatch {

namespace detail {

// The phase goes from pending to queued to fired, and can turn to cancelled from either of the
// first two. Fired and cancelled are final. The deadline and sequence are set before the timer is
// shared and don't change afterwards, so the heap compares them without taking this mutex.
struct TimerState {
    enum class Phase { pending, queued, fired, cancelled };

    std::mutex mutex;
    Phase phase = Phase::pending;
    Job job;
    ExecutorRef executor;  // counted: the timer may fire after the executor's object is gone
    Instant deadline;
    std::uint64_t sequence = 0;
};

namespace {

// Hands the job to its executor. The job checks again when it runs, so a cancel that comes while it
// waits in the executor's queue still stops it.
void fire(const std::shared_ptr<TimerState>& state) {
    Job job;
    ExecutorRef executor;
    {
        std::lock_guard lock(state->mutex);
        // A timer cancelled before its deadline is still in the clock's heap and ends here when it
        // is popped.
        if (state->phase != TimerState::Phase::pending) return;
        state->phase = TimerState::Phase::queued;
        job = std::move(state->job);
        // Moved out, so a queued job never keeps its own executor alive through the timer.
        executor = std::move(state->executor);
    }
    // Enqueued after the mutex is released, because the job takes the same mutex when it starts.
    executor->enqueue([state, job = std::move(job)]() mutable {
        {
            std::lock_guard lock(state->mutex);
            if (state->phase != TimerState::Phase::queued) return;
            state->phase = TimerState::Phase::fired;
        }
        // Runs outside the lock, so the job may call its own handle, for example to ask
        // hasFired().
        job();
    });
}

std::shared_ptr<TimerState> makeTimer(Instant deadline, Executor& executor, Job job, std::uint64_t sequence) {
    auto state = std::make_shared<TimerState>();
    state->job = std::move(job);
    state->executor = executor.retain();
    state->deadline = deadline;
    state->sequence = sequence;
    return state;
}

// std::priority_queue puts the greatest element on top, so ordering by "later" brings the earliest
// timer there. With deadlines of 3s, 2s and 2s and sequences 0, 1 and 2, the timers come out as 1,
// 2, 0.
struct Later {
    bool operator()(const std::shared_ptr<TimerState>& a, const std::shared_ptr<TimerState>& b) const {
        if (a->deadline != b->deadline) return a->deadline > b->deadline;
        return a->sequence > b->sequence;
    }
};

using TimerQueue = std::priority_queue<std::shared_ptr<TimerState>, std::vector<std::shared_ptr<TimerState>>, Later>;

}  // namespace
}  // namespace detail

using detail::TimerState;

// MARK: - TimerHandle

bool TimerHandle::cancel() const {
    if (!state_) return false;
    // Declared outside the locked scope so that the job's captures and the executor reference are
    // destroyed after the mutex is released; their destructors may run arbitrary code.
    Job released;
    ExecutorRef executor;
    {
        std::lock_guard lock(state_->mutex);
        // Once the phase is queued, the job has moved into the executor's queue. Setting the phase
        // to cancelled is then enough, as the queued wrapper checks it before running the job.
        if (state_->phase != TimerState::Phase::pending && state_->phase != TimerState::Phase::queued) return false;
        state_->phase = TimerState::Phase::cancelled;
        released = std::move(state_->job);  // captures go now, not at the deadline
        executor = std::move(state_->executor);
    }
    return true;
}

bool TimerHandle::isCancelled() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->phase == TimerState::Phase::cancelled;
}

bool TimerHandle::hasFired() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->phase == TimerState::Phase::fired;
}

bool TimerHandle::isPending() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->phase == TimerState::Phase::pending || state_->phase == TimerState::Phase::queued;
}

// MARK: - SystemClock

namespace {
// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;
}  // namespace

struct SystemClock::State {
    std::mutex mutex;
    std::condition_variable changed;
    detail::TimerQueue timers;
    std::uint64_t nextSequence = 0;
    Thread thread;

    // Sleeps until the earliest deadline and reads the top again after every wake, since the wake
    // may be spurious or a nearer timer may have been added. For example, while it waits for 10s,
    // a new timer at 2s notifies it and the next pass waits for 2s instead.
    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (timers.empty()) {
                changed.wait(lock);
                continue;
            }
            auto next = timers.top();
            auto due = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(next->deadline.sinceEpoch()));
            if (std::chrono::steady_clock::now() < due) {
                changed.wait_until(lock, due);
                continue;
            }
            timers.pop();
            // Firing runs without the clock's mutex, so other threads can schedule meanwhile. The
            // reference is also dropped before locking again, so a timer that nobody else holds is
            // destroyed outside the lock.
            lock.unlock();
            detail::fire(next);
            next.reset();
            lock.lock();
        }
    }
};

SystemClock::SystemClock() : state_(std::make_shared<State>()) {
    state_->thread = Thread("dispatch.timers", 0, [s = state_] { s->loop(); });
    state_->thread.detach();  // runs for the life of the process
}

SystemClock& SystemClock::shared() {
    // Allocated once and never deleted, so the clock stays usable during static destruction, while
    // the detached timer thread still runs.
    static SystemClock* clock = new SystemClock();
    return *clock;
}

Instant SystemClock::now() const {
    return Instant(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

double SystemClock::wallSecondsSinceReferenceDate() const {
    auto sinceUnixEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return sinceUnixEpoch.count() - kReferenceDateOffset;
}

TimerHandle SystemClock::schedule(Instant deadline, Executor& executor, Job job) {
    std::shared_ptr<TimerState> timer;
    // A deadline already reached skips the heap, and the job is enqueued from the calling thread
    // instead of the timer thread.
    bool dueNow = deadline <= now();
    {
        std::lock_guard lock(state_->mutex);
        timer = detail::makeTimer(deadline, executor, std::move(job), state_->nextSequence++);
        if (!dueNow) state_->timers.push(timer);
    }
    if (dueNow) {
        detail::fire(timer);
    } else {
        // One notification is enough because only the timer thread waits on this condition.
        state_->changed.notify_one();
    }
    return TimerHandle(timer);
}

// MARK: - VirtualClock

struct VirtualClock::State {
    mutable std::mutex mutex;
    Instant now = Instant(std::chrono::hours(24));
    // The wall time is wallBase plus the monotonic time passed since this instant. Setting the
    // wall to 1000 and then advancing 5s reads 1005, with now() unaffected by the set.
    Instant wallBaseInstant = now;
    double wallBase = 725760000.0;  // 2024-01-01 00:00:00 UTC
    detail::TimerQueue timers;
    std::uint64_t nextSequence = 0;
    bool drainsMainRunLoop = true;
};

VirtualClock::VirtualClock() : state_(std::make_unique<State>()) {}
VirtualClock::~VirtualClock() = default;

Instant VirtualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

double VirtualClock::wallSecondsSinceReferenceDate() const {
    std::lock_guard lock(state_->mutex);
    return state_->wallBase + std::chrono::duration<double>(state_->now - state_->wallBaseInstant).count();
}

void VirtualClock::setWallSecondsSinceReferenceDate(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->wallBase = seconds;
    state_->wallBaseInstant = state_->now;
}

TimerHandle VirtualClock::schedule(Instant deadline, Executor& executor, Job job) {
    std::shared_ptr<TimerState> timer;
    bool dueNow;
    {
        std::lock_guard lock(state_->mutex);
        // Compared under the same lock as the push, so time can't move past the deadline between
        // the check and the insertion.
        dueNow = deadline <= state_->now;
        timer = detail::makeTimer(deadline, executor, std::move(job), state_->nextSequence++);
        if (!dueNow) state_->timers.push(timer);
    }
    if (dueNow) detail::fire(timer);
    return TimerHandle(timer);
}

void VirtualClock::advance(Duration d) { advanceTo(now() + d); }

void VirtualClock::advanceTo(Instant target) {
    // Under a TestClock, work already queued is due now: it runs before time moves, so a task
    // spawned just before an advance sleeps from the time it was spawned at.
    if (detail::jobsRunOnTestThread() && mainExecutor().canDrainHere()) {
        bool drains;
        {
            std::lock_guard lock(state_->mutex);
            drains = state_->drainsMainRunLoop;
        }
        if (drains) mainExecutor().drain();
    }
    // Each pass handles one deadline. Jobs drained in a pass may schedule new timers, and those
    // are picked up by a later pass if they fall within the target.
    for (;;) {
        std::vector<std::shared_ptr<TimerState>> batch;
        bool drains;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->timers.empty() || state_->timers.top()->deadline > target) {
                // The maximum keeps time from going back when the target is earlier than now.
                state_->now = std::max(state_->now, target);
                return;
            }
            Instant deadline = state_->timers.top()->deadline;
            state_->now = std::max(state_->now, deadline);
            // Timers sharing a deadline are taken together and fire in scheduling order before the
            // main loop is drained.
            while (!state_->timers.empty() && state_->timers.top()->deadline == deadline) {
                batch.push_back(state_->timers.top());
                state_->timers.pop();
            }
            drains = state_->drainsMainRunLoop;
        }
        // The mutex must be free here, since drained jobs may call now() or schedule(), which lock
        // it.
        for (auto& timer : batch) detail::fire(timer);
        if (drains && mainExecutor().canDrainHere()) mainExecutor().drain();
    }
}

bool VirtualClock::advanceToNextDeadline() {
    Instant next;
    {
        std::lock_guard lock(state_->mutex);
        // Skip timers cancelled meanwhile; their deadline means nothing now.
        while (!state_->timers.empty() && !TimerHandle(state_->timers.top()).isPending()) state_->timers.pop();
        if (state_->timers.empty()) return false;
        // Only the deadline is kept and the timer stays in the heap, because advanceTo() locks the
        // mutex itself and does the firing.
        next = state_->timers.top()->deadline;
    }
    advanceTo(next);
    return true;
}

std::size_t VirtualClock::pendingTimerCount() const {
    std::lock_guard lock(state_->mutex);
    // A priority queue can't be iterated, so a copy is popped empty. Cancelled timers may still be
    // in it, hence the check on each one.
    auto copy = state_->timers;
    std::size_t n = 0;
    while (!copy.empty()) {
        if (TimerHandle(copy.top()).isPending()) ++n;
        copy.pop();
    }
    return n;
}

void VirtualClock::setDrainsMainRunLoop(bool drains) {
    std::lock_guard lock(state_->mutex);
    state_->drainsMainRunLoop = drains;
}

// MARK: - Installed clock

namespace {
std::atomic<Clock*> gInstalledClock{nullptr};
}

Clock& clock() {
    // The acquire load pairs with the exchange in setClock(), so a thread that sees a newly
    // installed clock also sees its constructed state.
    Clock* installed = gInstalledClock.load(std::memory_order_acquire);
    return installed ? *installed : SystemClock::shared();
}

Clock* setClock(Clock* clock) { return gInstalledClock.exchange(clock, std::memory_order_acq_rel); }

ScopedVirtualClock::ScopedVirtualClock() : previous_(setClock(this)) {}
// Restores the previous clock before the base class frees its state. Nested scoped clocks must be
// destroyed in reverse order of creation, or an older pointer would be reinstalled.
ScopedVirtualClock::~ScopedVirtualClock() { setClock(previous_); }

}  // namespace dispatch
