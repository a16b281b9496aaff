/*
 * Tests delayed jobs, timers and debouncing on a virtual clock, then the Generation and Locked
 * helpers with real threads. Time moves only when a test calls advance(), so deadlines can be
 * checked to the nanosecond without sleeping. By default advance() also runs the main loop's jobs
 * as deadlines pass; tests that need a job to stay queued switch that off and drain by hand.
 */
#include "platform/dispatch/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/generation.h"
#include "platform/dispatch/locked.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

TEST(AsyncAfter, RunsExactlyWhenDueAndNotAfterCancel) {
    ScopedVirtualClock clock;
    std::vector<std::string> ran;
    asyncAfter(mainExecutor(), 500ms, [&] { ran.push_back("kept"); });
    WorkItem cancelled = asyncAfter(mainExecutor(), 500ms, [&] { ran.push_back("cancelled"); });
    // Uses the overload that takes an absolute deadline, here one second after the start.
    WorkItem late = asyncAfter(mainExecutor(), clock.now() + 1s, [&] { ran.push_back("late"); });
    clock.advance(499ms);
    mainExecutor().drain();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(cancelled.cancel());
    clock.advance(1ms);
    mainExecutor().drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(cancelled.hasRun());
    // Brings the clock to exactly 1s, the deadline of the late job.
    clock.advance(500ms);
    mainExecutor().drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept", "late"}));
    EXPECT_TRUE(late.hasRun());
    // A job that has run can no longer be stopped, so cancel() reports false.
    EXPECT_FALSE(late.cancel());
}

TEST(AsyncAfter, CancelFromAnotherThreadBeforeTheJobRuns) {
    ScopedVirtualClock clock;
    clock.setDrainsMainRunLoop(false);
    bool ran = false;
    WorkItem item = asyncAfter(mainExecutor(), 1s, [&] { ran = true; });
    // The deadline has passed and the job has left the clock for the executor's queue, yet
    // cancelling must still work, because it has not started.
    clock.advance(1s);  // queued on the main loop, not run
    // The copied item refers to the same job, and the join ensures the cancel comes before the
    // drain.
    std::thread([item] { item.cancel(); }).join();
    mainExecutor().drain();
    EXPECT_FALSE(ran);
}

TEST(Timer, RepeatingTimerFiresOnEveryIntervalUntilInvalidated) {
    ScopedVirtualClock clock;
    Instant start = clock.now();
    std::vector<Duration> firedAt;
    auto timer = Timer::scheduledTimer(1s, true, mainExecutor(), [&](Timer& t) {
        firedAt.push_back(clock.now() - start);
        if (firedAt.size() == 4) t.invalidate();
    });
    std::weak_ptr<Timer> watch = timer;
    timer.reset();  // the schedule keeps it alive
    clock.advance(999ms);
    EXPECT_TRUE(firedAt.empty());
    clock.advance(1ms);
    EXPECT_EQ(firedAt, (std::vector<Duration>{1s}));
    // Moves from 1s to 3.5s. The callback reads 2s and 3s, not 3.5s twice, because the loop is
    // drained at each deadline on the way.
    clock.advance(2500ms);  // one advance across two deadlines
    EXPECT_EQ(firedAt, (std::vector<Duration>{1s, 2s, 3s}));
    clock.advance(10s);
    EXPECT_EQ(firedAt, (std::vector<Duration>{1s, 2s, 3s, 4s}));
    // The firing at 4s had already armed the one at 5s before the callback ran. invalidate() must
    // cancel that entry too, or the clock would keep the timer alive.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(Timer, OneShotTimerFiresOnceAndInvalidatesItself) {
    ScopedVirtualClock clock;
    int fired = 0;
    auto timer = Timer::scheduledTimer(2s, false, mainExecutor(), [&] { ++fired; });
    timer->setTolerance(100ms);
    EXPECT_EQ(timer->tolerance(), 100ms);
    EXPECT_EQ(timer->fireDate(), clock.now() + 2s);
    EXPECT_TRUE(timer->isValid());
    // Stops one nanosecond short of the deadline, to show that the timer is not early.
    clock.advance(2s - 1ns);
    EXPECT_EQ(fired, 0);
    clock.advance(1ns);  // fires at the deadline, tolerance or not
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    clock.advance(1h);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, InvalidateDropsAFiringAlreadyQueued) {
    ScopedVirtualClock clock;
    clock.setDrainsMainRunLoop(false);
    int fired = 0;
    auto timer = Timer::scheduledTimer(1s, true, mainExecutor(), [&] { ++fired; });
    clock.advance(1s);
    // By now the firing at 1s is queued and the next is armed for 2s. Invalidating makes the
    // queued run return before the callback and removes the armed entry, hence the count of zero
    // below.
    timer->invalidate();
    mainExecutor().drain();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(Timer, FireRunsNowWithoutMovingTheSchedule) {
    ScopedVirtualClock clock;
    int fired = 0;
    auto repeating = Timer::scheduledTimer(1s, true, mainExecutor(), [&] { ++fired; });
    repeating->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(repeating->isValid());
    // The deadline set at creation still holds after fire(), so the second firing comes at 1s.
    clock.advance(1s);
    EXPECT_EQ(fired, 2);
    repeating->invalidate();
    auto once = Timer::scheduledTimer(1s, false, mainExecutor(), [&] { ++fired; });
    // For a one-shot timer, fire() invalidates before it calls back, which cancels the entry at
    // 1s; the later advance therefore adds nothing.
    once->fire();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(once->isValid());
    clock.advance(1s);
    EXPECT_EQ(fired, 3);
}

TEST(Timer, FiringsWhileTheExecutorIsBusyFoldIntoOne) {
    ScopedVirtualClock clock;
    clock.setDrainsMainRunLoop(false);  // the main loop stays busy elsewhere meanwhile
    Instant start = clock.now();
    std::vector<Duration> firedAt;
    auto timer = Timer::scheduledTimer(1s, true, mainExecutor(), [&] { firedAt.push_back(clock.now() - start); });
    // Deadlines at 1s, 2s and 3s pass. The first queues a run, and the other two find it still
    // waiting and only re-arm the timer, so the drain calls back once, at 3.5s.
    clock.advance(3500ms);
    mainExecutor().drain();
    EXPECT_EQ(firedAt, (std::vector<Duration>{3500ms}));
    // The next deadline is counted from the previous one, 3s + 1s, and not from the late callback
    // at 3.5s.
    EXPECT_EQ(timer->fireDate() - start, 4s);  // the schedule kept its phase
    clock.advance(500ms);
    mainExecutor().drain();
    EXPECT_EQ(firedAt, (std::vector<Duration>{3500ms, 4s}));
    timer->invalidate();
}

TEST(Debouncer, OnlyTheLastCallFiresOnceTheDelayPassesQuietly) {
    ScopedVirtualClock clock;
    std::vector<std::string> fired;
    Debouncer debouncer(1s, mainExecutor());
    debouncer.call([&] { fired.push_back("a"); });
    clock.advance(500ms);
    debouncer.call([&] { fired.push_back("b"); });
    // The clock is now at 1.4s. The first job would have been due at 1s but was replaced at 0.5s;
    // the second, due at 1.5s, is replaced next, which moves the deadline to 2.4s.
    clock.advance(900ms);
    debouncer([&] { fired.push_back("c"); });
    EXPECT_TRUE(debouncer.isPending());
    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"c"}));
    EXPECT_FALSE(debouncer.isPending());
    clock.advance(1h);
    EXPECT_EQ(fired.size(), 1u);

    debouncer.call([&] { fired.push_back("d"); });
    // Cancelling drops the job but leaves the debouncer usable.
    debouncer.cancel();
    clock.advance(1h);
    EXPECT_EQ(fired.size(), 1u);
}

TEST(Debouncer, DestroyingItCancelsThePendingCall) {
    ScopedVirtualClock clock;
    bool fired = false;
    {
        Debouncer debouncer(1s, mainExecutor());
        // The job is due at 1s, but the end of this block destroys the debouncer while the clock
        // still stands at zero elapsed time.
        debouncer.call([&] { fired = true; });
    }
    clock.advance(2s);
    EXPECT_FALSE(fired);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(Generation, OnlyTheLatestAttemptIsCurrent) {
    Generation generation;
    auto first = generation.next();
    EXPECT_TRUE(generation.isCurrent(first));
    auto second = generation.next();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
    generation.invalidate();
    EXPECT_FALSE(generation.isCurrent(second));

    Generation shared;
    std::vector<std::thread> threads;
    Locked<std::vector<Generation::Value>> taken;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // next() is called outside the lock on purpose: the lock protects only the vector,
                // so unique values have to come from Generation itself.
                auto g = shared.next();
                taken.withLock([g](auto& v) { v.push_back(g); });
            }
        });
    }
    for (auto& t : threads) t.join();
    auto values = taken.get();
    // Sorting brings equal values together, so adjacent_find would expose a duplicate.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end()) << "a value was handed out twice";
    // Four threads took 1000 values each, so the counter must end at 4000 with none lost.
    EXPECT_EQ(shared.current(), 4000u);
}

TEST(Locked, WithLockSerialisesAccess) {
    Locked<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // The increment is a plain read and write, so without mutual exclusion some of the 8 x
            // 10000 updates could be lost.
            for (int i = 0; i < 10000; ++i) counter.withLock([](int& v) { ++v; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.get(), 80000);
    // exchange() returns the old value and leaves 1 behind, which the const access below doubles
    // to 2.
    EXPECT_EQ(counter.exchange(1), 80000);
    const Locked<int>& view = counter;
    EXPECT_EQ(view.withLock([](const int& v) { return v * 2; }), 2);
}

}  // namespace
}  // namespace dispatch
