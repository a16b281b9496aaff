#include "platform/dispatch/executor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/dispatch/diagnostics.h"

namespace dispatch {

namespace {
thread_local Executor* tCurrentExecutor = nullptr;

bool onProcessMainThread() { return ::gettid() == ::getpid(); }
}  // namespace

std::string_view toString(Priority priority) {
    switch (priority) {
        case Priority::userInteractive:
            return "userInteractive";
        case Priority::userInitiated:
            return "userInitiated";
        case Priority::default_:
            return "default";
        case Priority::utility:
            return "utility";
        case Priority::background:
            return "background";
    }
    return "default";
}

Executor* currentExecutor() { return tCurrentExecutor; }

bool Executor::isCurrent() const { return tCurrentExecutor == this; }

ExecutorRef Executor::retain() { return ExecutorRef(ExecutorRef(), this); }  // counts nothing

namespace detail {
namespace {
std::atomic<bool> gJobsRunOnTestThread{false};
}
bool jobsRunOnTestThread() noexcept { return gJobsRunOnTestThread.load(std::memory_order_acquire); }
void setJobsRunOnTestThread(bool on) noexcept { gJobsRunOnTestThread.store(on, std::memory_order_release); }
}  // namespace detail

ExecutorScope::ExecutorScope(Executor* executor) noexcept : previous_(tCurrentExecutor) { tCurrentExecutor = executor; }

ExecutorScope::~ExecutorScope() { tCurrentExecutor = previous_; }

namespace detail {

void runJob(Job& job) noexcept {
    try {
        job();
    } catch (const std::exception& e) {
        warn(std::string("a job ended with an exception: ") + e.what());
    } catch (...) {
        warn("a job ended with an exception");
    }
}

}  // namespace detail

// MARK: - Global executors

namespace {

class GlobalPool final : public Executor {
public:
    GlobalPool(Priority priority, std::size_t maxThreads)
        : priority_(priority), label_("global." + std::string(toString(priority))), maxThreads_(maxThreads) {}

    void enqueue(Job job) override {
        if (detail::jobsRunOnTestThread()) {
            // One thread for every executor: the job waits in the main loop's queue and runs, marked
            // as this pool's, when the test drains it.
            mainExecutor().enqueue([this, job = std::move(job)]() mutable {
                ExecutorScope scope(this);
                detail::runJob(job);
                job = nullptr;
            });
            return;
        }
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() > idle_ && threads_ < maxThreads_) {
            ++threads_;
            lock.unlock();
            startWorker();
            return;
        }
        lock.unlock();
        ready_.notify_one();
    }

    bool isCurrent() const override { return tCurrentExecutor == this; }
    std::string_view label() const override { return label_; }

private:
    void startWorker() {
        // Pool threads live as long as the process; nothing joins them.
        Thread worker(label_, 0, [this] { work(); });
        worker.detach();
    }

    void work() {
        if (priority_ == Priority::utility || priority_ == Priority::background) {
            // Per-thread niceness on Linux; failing to lower it is harmless.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                                priority_ == Priority::background ? 19 : 10);
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            {
                ExecutorScope scope(this);
                detail::runJob(job);
                job = nullptr;  // release captures while still marked as running here
            }
            lock.lock();
        }
    }

    Priority priority_;
    std::string label_;
    std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

GlobalPool& pool(Priority priority) {
    static GlobalPool* pools[5] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
        // Jobs may block (files, databases), so pools may grow past the core count.
        std::size_t wide = std::max<std::size_t>(8, 2 * hw);
        pools[0] = new GlobalPool(Priority::userInteractive, wide);
        pools[1] = new GlobalPool(Priority::userInitiated, wide);
        pools[2] = new GlobalPool(Priority::default_, wide);
        pools[3] = new GlobalPool(Priority::utility, std::max<std::size_t>(4, hw));
        pools[4] = new GlobalPool(Priority::background, std::max<std::size_t>(2, hw / 2));
    });
    return *pools[static_cast<std::size_t>(priority)];
}

}  // namespace

Executor& globalExecutor(Priority priority) { return pool(priority); }

// MARK: - Main run loop

// The loop's queue and its sleeper. It is the executor that frames, waiters and timers hold (counted),
// so a wake from another thread never touches a loop object that is gone: the state outlives it
// until the last reference is dropped, and a job enqueued after the loop object went is dropped.
struct MainRunLoop::State final : Executor, std::enable_shared_from_this<MainRunLoop::State> {
    std::string name;
    bool isProcessLoop = false;
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> queue;
    std::atomic<std::thread::id> boundThread{};
    bool stopRequested = false;
    bool closed = false;                    // the loop object is gone: nobody will run jobs any more
    std::atomic<int> depth{0};              // jobs of this loop running on the bound thread (nesting)
    std::shared_ptr<RunLoopWaiter> waiter;  // guarded by mutex

    void enqueue(Job job) override {
        std::unique_lock lock(mutex);
        if (closed) {
            lock.unlock();
            return;  // `job` is destroyed here, outside the lock
        }
        queue.push_back(std::move(job));
        wakeSleeper(lock);
    }

    bool onDrivingThread() const {
        std::thread::id bound = boundThread.load(std::memory_order_acquire);
        if (bound == std::thread::id()) return isProcessLoop && onProcessMainThread();
        return bound == std::this_thread::get_id();
    }

    // On the loop's thread, and not inside a job of another executor that runs there (a test
    // clock runs the pools' jobs on the test thread too).
    bool isCurrent() const override {
        return onDrivingThread() && (tCurrentExecutor == nullptr || tCurrentExecutor == this);
    }

    std::string_view label() const override { return name; }
    // Reached as currentExecutor() inside the loop's jobs: a task spawned there counts it too.
    ExecutorRef retain() override { return shared_from_this(); }

    // Wakes whoever sleeps on the loop; the condition variable is notified under the lock. The
    // waiter is copied under the lock, so it stays alive for the call even if it is replaced
    // meanwhile.
    void wakeSleeper(std::unique_lock<std::mutex>& lock) {
        ready.notify_all();
        std::shared_ptr<RunLoopWaiter> w = waiter;
        lock.unlock();
        if (w) w->wake();
    }

    // Sleeps until woken or `deadline`; the lock is held on entry and on return.
    void sleep(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (std::shared_ptr<RunLoopWaiter> w = waiter) {
            lock.unlock();
            w->wait(deadline);
            lock.lock();
        } else if (deadline) {
            ready.wait_until(lock, *deadline);
        } else {
            ready.wait(lock);
        }
    }
};

MainRunLoop::MainRunLoop(std::string label) : state_(std::make_shared<State>()) { state_->name = std::move(label); }

MainRunLoop::~MainRunLoop() {
    std::deque<Job> dropped;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->queue);
    // `dropped` goes after the lock: a job's captures may enqueue on this loop as they go.
}

MainRunLoop& mainExecutor() {
    static MainRunLoop* loop = [] {
        auto* l = new MainRunLoop("main");  // lives as long as the process
        l->state_->isProcessLoop = true;
        return l;
    }();
    return *loop;
}

void MainRunLoop::enqueue(Job job) { state_->enqueue(std::move(job)); }

ExecutorRef MainRunLoop::retain() { return state_; }

void MainRunLoop::setWaiter(std::shared_ptr<RunLoopWaiter> waiter) {
    std::unique_lock lock(state_->mutex);
    state_->waiter = std::move(waiter);
    state_->wakeSleeper(lock);
}

bool MainRunLoop::isCurrent() const { return state_->isCurrent(); }

bool MainRunLoop::isDrivingThread() const { return state_->onDrivingThread(); }

std::string_view MainRunLoop::label() const { return state_->name; }

void MainRunLoop::makeCurrentThreadMain() {
    state_->boundThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool MainRunLoop::canDrainHere() const {
    std::thread::id bound = state_->boundThread.load(std::memory_order_acquire);
    bool here = bound == std::thread::id() ? (!state_->isProcessLoop || onProcessMainThread())
                                           : bound == std::this_thread::get_id();
    return here && state_->depth.load(std::memory_order_relaxed) == 0;
}

namespace {
void bindOrCheck(std::atomic<std::thread::id>& bound, std::string_view label) {
    std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (bound.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) return;
    if (expected != self) {
        detail::fatal("run loop \"" + std::string(label) + "\" driven from a thread other than the one it is bound to");
    }
}
}  // namespace

// Pops and runs one job; false if none was queued.
static bool runOneJob(MainRunLoop::State& state) {
    Job job;
    {
        std::lock_guard lock(state.mutex);
        if (state.queue.empty()) return false;
        job = std::move(state.queue.front());
        state.queue.pop_front();
    }
    state.depth.fetch_add(1, std::memory_order_relaxed);
    {
        ExecutorScope scope(&state);
        detail::runJob(job);
        job = nullptr;
    }
    state.depth.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void MainRunLoop::run() {
    bindOrCheck(state_->boundThread, state_->name);
    for (;;) {
        {
            std::unique_lock lock(state_->mutex);
            while (!state_->stopRequested && state_->queue.empty()) state_->sleep(lock, std::nullopt);
            if (state_->stopRequested) {
                state_->stopRequested = false;
                return;
            }
        }
        runOneJob(*state_);
    }
}

void MainRunLoop::stop() {
    std::unique_lock lock(state_->mutex);
    state_->stopRequested = true;
    state_->wakeSleeper(lock);
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, std::chrono::nanoseconds realTimeout) {
    bindOrCheck(state_->boundThread, state_->name);
    auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        if (done()) return true;
        if (runOneJob(*state_)) continue;
        std::unique_lock lock(state_->mutex);
        if (!state_->queue.empty()) continue;
        // The condition may turn true from another thread without a job for this loop, so look
        // again now and then rather than only when woken.
        auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        state_->sleep(lock, slice);
        if (std::chrono::steady_clock::now() >= deadline && state_->queue.empty()) {
            lock.unlock();
            return done();
        }
    }
}

std::size_t MainRunLoop::runOnce() {
    bindOrCheck(state_->boundThread, state_->name);
    std::size_t n;
    {
        std::lock_guard lock(state_->mutex);
        n = state_->queue.size();
    }
    std::size_t ran = 0;
    while (ran < n && runOneJob(*state_)) ++ran;
    return ran;
}

std::size_t MainRunLoop::drain() {
    bindOrCheck(state_->boundThread, state_->name);
    std::size_t ran = 0;
    while (runOneJob(*state_)) ++ran;
    return ran;
}

std::size_t MainRunLoop::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

// MARK: - Serial executor

// The queue itself: what frames, waiters and timers hold, so it outlives the SerialExecutor object
// as long as anything may still enqueue on it.
struct SerialExecutor::State final : Executor, std::enable_shared_from_this<SerialExecutor::State> {
    std::string name;
    Options options;
    bool hasThread = false;  // a dedicated thread was started (never under a TestClock)
    bool ownThread = false;  // guarded by mutex: the dedicated thread takes the jobs (until it ends)
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> queue;
    bool scheduled = false;  // a drain is queued on the target pool
    bool stopping = false;   // own thread: finish the queue and end
    Thread thread;

    static constexpr std::size_t kBatch = 64;  // jobs per turn on a pool thread, then yield it

    void enqueue(Job job) override {
        std::unique_lock lock(mutex);
        queue.push_back(std::move(job));
        if (ownThread) {
            ready.notify_one();
            return;
        }
        if (scheduled) return;
        scheduled = true;
        lock.unlock();
        globalExecutor(options.priority).enqueue([s = shared_from_this()] { s->drainBatch(); });
    }

    std::string_view label() const override { return name; }
    ExecutorRef retain() override { return shared_from_this(); }

    void runLocked(std::unique_lock<std::mutex>& lock) {
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        {
            ExecutorScope scope(this);
            detail::runJob(job);
            job = nullptr;
        }
        lock.lock();
    }

    void drainBatch() {
        std::unique_lock lock(mutex);
        for (std::size_t i = 0; i < kBatch && !queue.empty(); ++i) runLocked(lock);
        if (queue.empty()) {
            scheduled = false;
            return;
        }
        lock.unlock();
        globalExecutor(options.priority).enqueue([self = shared_from_this()] { self->drainBatch(); });
    }

    void threadLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                // Stopping, and all work done. Jobs that still come (a timer of a frame that
                // outlived the queue object) go to the pool.
                ownThread = false;
                return;
            }
            runLocked(lock);
        }
    }
};

SerialExecutor::SerialExecutor(std::string label) : SerialExecutor(std::move(label), Options{}) {}

SerialExecutor::SerialExecutor(std::string label, Options options) : state_(std::make_shared<State>()) {
    state_->name = std::move(label);
    state_->options = options;
    state_->hasThread = options.ownThread && !detail::jobsRunOnTestThread();
    state_->ownThread = state_->hasThread;
    if (state_->hasThread) {
        state_->thread = Thread(state_->name, options.stackSize, [s = state_] { s->threadLoop(); });
    }
}

SerialExecutor::~SerialExecutor() {
    if (!state_->hasThread) return;  // a queued drain keeps the state alive
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->ready.notify_all();
    }
    if (state_->thread.isCurrent()) {
        state_->thread.detach();  // destroyed by one of its own jobs: the thread finishes alone
    } else {
        state_->thread.join();
    }
}

void SerialExecutor::enqueue(Job job) { state_->enqueue(std::move(job)); }

bool SerialExecutor::isCurrent() const { return state_->isCurrent(); }

std::string_view SerialExecutor::label() const { return state_->name; }

ExecutorRef SerialExecutor::retain() { return state_; }

}  // namespace dispatch
