#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/job.h"
#include "platform/dispatch/run_loop_waiter.h"
#include "platform/dispatch/thread.h"

namespace dispatch {

// Quality-of-service classes of the global executors. The task-priority names map onto them
// (high = userInitiated, medium = default, low = utility). `default` is a keyword, hence `default_`.
enum class Priority : std::uint8_t {
    userInteractive,
    userInitiated,
    default_,
    utility,
    background,
    high = userInitiated,
    medium = default_,
    low = utility,
};

std::string_view toString(Priority priority);

class Executor;

// A counted reference to an executor, held by whatever enqueues on it later (a waiting frame, a
// timer, a task's promise), so that enqueueing stays safe after the object the caller named is
// gone. See Executor::retain().
using ExecutorRef = std::shared_ptr<Executor>;

// Somewhere jobs run. Implementations are thread-safe: enqueue may be called from any thread.
class Executor {
public:
    virtual ~Executor() = default;

    // The executor that really runs this one's jobs, counted: it lives while the reference does,
    // even if this object is destroyed meanwhile (jobs enqueued then still run, or are dropped by
    // a loop nobody drives). Frames, waiters and timers keep one of these, never a raw pointer;
    // `retain().get()` is the executor's identity (what currentExecutor() returns in its jobs).
    // The default, for executors that live as long as the process or outlive their tasks (the
    // global pools, test fakes), counts nothing and returns this object.
    virtual ExecutorRef retain();

    // Queues `job` to run later on this executor. Never runs it inline.
    virtual void enqueue(Job job) = 0;

    // True while the calling thread is running on this executor. The default suits executors that
    // mark the jobs they run with an ExecutorScope.
    virtual bool isCurrent() const;

    // Name for logs ("main", "com.orvane.epg.read", "global.utility").
    virtual std::string_view label() const { return "executor"; }
};

// Marks the calling thread as running `executor` for its lifetime; executors hold one while they
// run a job, so currentExecutor() and isCurrent() work. Nests. Executors written outside this
// library (test fakes) should do the same.
class ExecutorScope {
public:
    explicit ExecutorScope(Executor* executor) noexcept;
    ~ExecutorScope();
    ExecutorScope(const ExecutorScope&) = delete;
    ExecutorScope& operator=(const ExecutorScope&) = delete;

private:
    Executor* previous_;
};

// The executor whose job the calling thread is running, or nullptr (a thread of its own, or the
// main thread outside the run loop). For a serial executor or a run loop this is the counted core
// (`executor.retain().get()`), not the front object: use isCurrent() to ask about one.
Executor* currentExecutor();

// The run loop of the main thread; everything observable lives there.
class MainRunLoop;
MainRunLoop& mainExecutor();

// The process-wide concurrent executors, one pool per priority class. Threads start on demand.
Executor& globalExecutor(Priority priority = Priority::default_);

// A run loop: a FIFO of jobs run by whichever thread drives it.
//
// The process has one, mainExecutor(). It binds to the thread that first drives it (run, runUntil,
// runOnce, drain), or to the thread that calls makeCurrentThreadMain(); until then isCurrent() is
// true on the process's main thread. Tests drive it from the test thread:
//     spawn(mainExecutor(), ...); clock.advance(2s); mainExecutor().drain();
class MainRunLoop final : public Executor {
public:
    // The process-wide loop is mainExecutor(); separate instances are for tests of the loop itself.
    explicit MainRunLoop(std::string label = "main");
    ~MainRunLoop() override;
    MainRunLoop(const MainRunLoop&) = delete;
    MainRunLoop& operator=(const MainRunLoop&) = delete;

    void enqueue(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override;
    ExecutorRef retain() override;

    // Binds the loop to the calling thread (the app's main thread, or a test thread). Driving a
    // bound loop from any other thread is a programming error and aborts; a test that binds the
    // process loop to a thread of its own must bind it back before that thread ends.
    void makeCurrentThreadMain();

    // Runs jobs, waiting for more when idle, until stop() is called. A stop() that comes before
    // run() makes the next run() return at once, so a stop from another thread is never lost.
    void run();
    void stop();

    // Runs jobs until `done()` is true (checked before each job and whenever one was added),
    // waiting for work when idle. Returns false if `realTimeout` passed first: that is a safety net
    // against hanging tests, never a way to wait for virtual time.
    bool runUntil(const std::function<bool()>& done, std::chrono::nanoseconds realTimeout = std::chrono::seconds(30));

    // One turn: runs the jobs that are queued now, not the ones they add. Returns how many ran.
    std::size_t runOnce();

    // Runs jobs until none is queued, including jobs added meanwhile (and so timers of a virtual
    // clock that came due, since those enqueue when due). Never waits. Returns how many ran.
    std::size_t drain();

    // Jobs waiting to run.
    std::size_t pendingCount() const;

    // Replaces how the loop sleeps when idle (nullptr: the built-in condition variable). The window
    // host installs one that waits for window events too. Set it from the loop's own thread.
    void setWaiter(std::shared_ptr<RunLoopWaiter> waiter);

    // True if the calling thread may drive this loop now without nesting into one of its jobs
    // (bound to it, or unbound and on the process's main thread).
    bool canDrainHere() const;

    // True on the thread that drives (or would drive) the loop, also inside a job of another
    // executor that runs there (see TestClock).
    bool isDrivingThread() const;

    struct State;

private:
    friend MainRunLoop& mainExecutor();
    // Counted: timers and frames keep the state (never this object) to enqueue on, so a loop
    // destroyed while another thread wakes it is not touched after it is gone.
    std::shared_ptr<State> state_;
};

// A serial queue: jobs run one at a time, in the order they were enqueued.
//
// By default it borrows threads of a global executor (like a queue targeting a global queue); with
// ownThread it keeps a dedicated, named thread (not while a TestClock runs everything on the test
// thread). A queue may be destroyed while jobs are pending: they still run, in order, and the
// queue's state lives until the last one has and nothing holds a reference to it (retain()).
class SerialExecutor final : public Executor {
public:
    struct Options {
        Priority priority = Priority::default_;
        bool ownThread = false;
        std::size_t stackSize = 0;  // own thread only; 0 = system default
    };

    explicit SerialExecutor(std::string label);
    SerialExecutor(std::string label, Options options);
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void enqueue(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override;
    ExecutorRef retain() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

namespace detail {
// True while a TestClock runs every executor's jobs on the test thread (test_clock.h).
bool jobsRunOnTestThread() noexcept;
void setJobsRunOnTestThread(bool on) noexcept;

// Runs a job, reporting (never propagating) an exception that escaped it: a job has no caller to
// catch it, and one bad job must not take the executor's thread down.
void runJob(Job& job) noexcept;
}  // namespace detail

}  // namespace dispatch
