#include "platform/dispatch/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace dispatch {
namespace {

TEST(Instant, Arithmetic) {
    Instant a = Instant::fromNanoseconds(1'000);
    Instant b = a + 2us;
    EXPECT_EQ(b.nanoseconds(), 3'000);
    EXPECT_EQ(b - a, 2us);
    EXPECT_EQ(b - 2us, a);
    EXPECT_LT(a, b);
    b -= 2us;
    EXPECT_EQ(a, b);
}

TEST(VirtualClock, TimeMovesOnlyWhenAdvanced) {
    VirtualClock clock;
    Instant start = clock.now();
    EXPECT_GT(start.nanoseconds(), 0);
    EXPECT_EQ(clock.now(), start);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);
    clock.advanceTo(start);  // backwards: ignored
    EXPECT_EQ(clock.now() - start, 1500ms);
}

TEST(VirtualClock, FiresNothingBeforeTheDeadlineAndFiresExactlyAtIt) {
    MainRunLoop loop("test");
    VirtualClock clock;
    int fired = 0;
    Instant firedAt;
    clock.scheduleAfter(2s, loop, [&] {
        ++fired;
        firedAt = clock.now();
    });
    Instant deadline = clock.now() + 2s;
    clock.advance(2s - 1ns);
    loop.drain();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    clock.advance(1ns);
    loop.drain();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedAt, deadline);
    clock.advance(1h);
    loop.drain();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(VirtualClock, FiresInDeadlineOrderThenScheduleOrder) {
    MainRunLoop loop("test");
    VirtualClock clock;
    std::string order;
    Instant t0 = clock.now();
    clock.schedule(t0 + 3s, loop, [&] { order += 'c'; });
    clock.schedule(t0 + 1s, loop, [&] { order += 'a'; });
    clock.schedule(t0 + 2s, loop, [&] { order += 'b'; });
    clock.schedule(t0 + 1s, loop, [&] { order += 'A'; });  // same deadline as 'a', scheduled later
    clock.advance(10s);
    loop.drain();
    EXPECT_EQ(order, "aAbc");
}

TEST(VirtualClock, DeadlineAlreadyPassedEnqueuesAtOnce) {
    MainRunLoop loop("test");
    VirtualClock clock;
    int fired = 0;
    auto handle = clock.schedule(clock.now() - 1s, loop, [&] { ++fired; });
    EXPECT_EQ(loop.pendingCount(), 1u);
    loop.drain();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(handle.hasFired());
}

TEST(VirtualClock, CancelStopsATimerBeforeItFiresAndWhileItWaitsInTheQueue) {
    MainRunLoop loop("test");
    VirtualClock clock;
    int fired = 0;
    auto early = clock.scheduleAfter(1s, loop, [&] { ++fired; });
    auto queued = clock.scheduleAfter(1s, loop, [&] { ++fired; });
    EXPECT_TRUE(early.cancel());
    EXPECT_FALSE(early.cancel());  // only the first cancel does it
    clock.advance(1s);             // `queued` is now in the loop's queue, not yet run
    EXPECT_TRUE(queued.isPending());
    EXPECT_TRUE(queued.cancel());
    loop.drain();
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(early.isCancelled());
    EXPECT_FALSE(queued.hasFired());

    auto done = clock.scheduleAfter(1s, loop, [&] { ++fired; });
    clock.advance(1s);
    loop.drain();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(done.cancel());
    EXPECT_FALSE(done.isCancelled());
}

TEST(VirtualClock, CancelReleasesTheJobsCaptures) {
    MainRunLoop loop("test");
    VirtualClock clock;
    auto payload = std::make_shared<int>(1);
    auto handle = clock.scheduleAfter(1h, loop, [payload] {});
    EXPECT_EQ(payload.use_count(), 2);
    handle.cancel();
    EXPECT_EQ(payload.use_count(), 1);
}

TEST(VirtualClock, AdvancingOnTheMainThreadRunsChainsAtTheRightTimes) {
    ScopedVirtualClock clock;
    Instant t0 = clock.now();
    std::vector<Duration> firedAt;
    // Each step schedules the next from inside the main loop, as a chain of sleeps would.
    std::function<void(int)> step = [&](int remaining) {
        firedAt.push_back(clock.now() - t0);
        if (remaining > 0) clock.scheduleAfter(2s, mainExecutor(), [&, remaining] { step(remaining - 1); });
    };
    clock.scheduleAfter(3s, mainExecutor(), [&] { step(2); });
    clock.advance(7s);
    mainExecutor().drain();
    EXPECT_EQ(firedAt, (std::vector<Duration>{3s, 5s, 7s}));
    EXPECT_EQ(clock.now() - t0, 7s);
}

TEST(VirtualClock, WithoutDrainingOnlyTheFirstLinkOfAChainFires) {
    ScopedVirtualClock clock;
    clock.setDrainsMainRunLoop(false);
    int fired = 0;
    clock.scheduleAfter(1s, mainExecutor(), [&] {
        ++fired;
        clock.scheduleAfter(1s, mainExecutor(), [&] { ++fired; });
    });
    clock.advance(2s);
    mainExecutor().drain();
    EXPECT_EQ(fired, 1);  // the second was scheduled at 2s for 3s
    clock.advance(1s);
    mainExecutor().drain();
    EXPECT_EQ(fired, 2);
}

TEST(VirtualClock, AdvanceToNextDeadline) {
    MainRunLoop loop("test");
    VirtualClock clock;
    Instant t0 = clock.now();
    EXPECT_FALSE(clock.advanceToNextDeadline());
    auto cancelled = clock.scheduleAfter(1s, loop, [] {});
    clock.scheduleAfter(5s, loop, [] {});
    cancelled.cancel();
    EXPECT_TRUE(clock.advanceToNextDeadline());
    EXPECT_EQ(clock.now() - t0, 5s);
}

TEST(VirtualClock, WallTimeFollowsMonotonicTime) {
    VirtualClock clock;
    EXPECT_DOUBLE_EQ(clock.wallSecondsSinceReferenceDate(), 725760000.0);  // 2024-01-01T00:00:00Z
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(clock.wallSecondsSinceReferenceDate(), 725760001.5);
    clock.setWallSecondsSinceReferenceDate(100.0);
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(clock.wallSecondsSinceReferenceDate(), 102.0);
}

TEST(VirtualClock, TimersScheduledFromManyThreadsWhileAdvancingFireExactlyOnce) {
    VirtualClock clock;
    SerialExecutor queue("com.orvane.test.timers");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<int> fired{0};
    std::atomic<bool> early{false};
    std::vector<std::thread> schedulers;
    for (int t = 0; t < kThreads; ++t) {
        schedulers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Instant deadline = clock.now() + std::chrono::milliseconds((i * 7 + t) % 50);
                clock.schedule(deadline, queue, [&, deadline] {
                    if (clock.now() < deadline) early = true;
                    fired.fetch_add(1);
                });
            }
        });
    }
    for (int step = 0; step < 100; ++step) clock.advance(1ms);
    for (auto& t : schedulers) t.join();
    clock.advance(1s);
    MainRunLoop waiter("waiter");
    ASSERT_TRUE(waiter.runUntil([&] { return fired.load() == kThreads * kPerThread; }));
    EXPECT_FALSE(early);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST(InstalledClock, ScopedVirtualClockInstallsAndRestores) {
    Clock* before = &clock();
    EXPECT_EQ(before, &SystemClock::shared());
    {
        ScopedVirtualClock outer;
        EXPECT_EQ(&clock(), &outer);
        {
            ScopedVirtualClock inner;
            EXPECT_EQ(&clock(), &inner);
        }
        EXPECT_EQ(&clock(), &outer);
    }
    EXPECT_EQ(&clock(), before);
}

TEST(SystemClock, TimersFireInOrderOnTheirExecutor) {
    // The real clock needs real time; the deadlines are far enough apart that a slow (sanitized)
    // build still schedules both before either is due. Nothing is timed.
    MainRunLoop loop("test");
    SystemClock& clock = SystemClock::shared();
    std::vector<int> order;
    Instant t0 = clock.now();
    clock.schedule(t0 + 60ms, loop, [&] { order.push_back(2); });
    clock.schedule(t0 + 30ms, loop, [&] { order.push_back(1); });
    auto cancelled = clock.schedule(t0 + 30ms, loop, [&] { order.push_back(99); });
    cancelled.cancel();
    clock.schedule(t0 - 1s, loop, [&] { order.push_back(0); });
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(clock.now() - t0, 60ms);
    double wall = clock.wallSecondsSinceReferenceDate();
    EXPECT_GT(wall, 725760000.0);  // after 2024
}

// A loop destroyed as soon as its timer job ran, while the timer thread may still be inside the
// wake-up, and a loop destroyed before its timer fires: the timer holds the loop's state, never the
// loop object, so neither touches freed memory (run under ThreadSanitizer and AddressSanitizer).
TEST(SystemClock, LoopsDestroyedWhileTheirTimersWakeThemAreNotTouchedAfterwards) {
    SystemClock& clock = SystemClock::shared();
    for (int i = 0; i < 50; ++i) {
        auto loop = std::make_unique<MainRunLoop>("test");
        std::atomic<bool> fired{false};
        clock.schedule(clock.now() + 200us, *loop, [&] { fired = true; });
        ASSERT_TRUE(loop->runUntil([&] { return fired.load(); }));
        loop.reset();  // the timer thread may not have left enqueue yet
    }
    std::vector<TimerHandle> orphans;
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    for (int i = 0; i < 20; ++i) {
        auto loop = std::make_unique<MainRunLoop>("test");
        orphans.push_back(clock.schedule(clock.now() + 100us, *loop, [sentinel] { ++*sentinel; }));
    }
    sentinel.reset();
    // The last timer to fire drops its job into a loop that is gone; wait for that on a loop of
    // our own, which wakes once every orphan fired.
    MainRunLoop waiter("waiter");
    std::atomic<bool> done{false};
    clock.schedule(clock.now() + 20ms, waiter, [&] { done = true; });
    ASSERT_TRUE(waiter.runUntil([&] { return done.load(); }));
    EXPECT_TRUE(watch.expired());  // every job was released, none ran
}

}  // namespace
}  // namespace dispatch
