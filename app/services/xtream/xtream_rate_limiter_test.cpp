/*
 * Checks the limiter through its snapshots: two callers enter, later ones queue, and releases pass
 * the slots on in order. A TestClock keeps the jobs on the test thread, so eventually() can drain
 * the main executor and then read a settled state. Further tests cover the cancellation of a
 * waiter and the sharing of one limiter per server address.
 */
#include "app/services/xtream/xtream_rate_limiter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/dispatch/test_clock.h"

namespace orvane {
namespace {

using Snapshot = XtreamRateLimiter::Snapshot;

Snapshot snapshotOf(XtreamRateLimiter& limiter) {
    return dispatch::syncWait(dispatch::spawn(dispatch::globalExecutor(), [&limiter]() -> dispatch::Task<Snapshot> {
        co_return co_await limiter.snapshot();
    }));
}

// Runs every queued job (under the TestClock all of them run on this thread), then asks whether
// the limiter is in that state.
bool eventually(XtreamRateLimiter& limiter, int active, std::size_t pending) {
    dispatch::mainExecutor().drain();
    auto s = snapshotOf(limiter);
    return s.active == active && s.pending == pending;
}

void release(XtreamRateLimiter& limiter) {
    dispatch::syncWait(dispatch::spawn(dispatch::globalExecutor(),
                                       [&limiter]() -> dispatch::Task<void> { co_await limiter.releaseSlot(); }));
}

struct Arrivals {
    std::mutex mutex;
    std::vector<int> order;
    void add(int id) {
        std::lock_guard lock(mutex);
        order.push_back(id);
    }
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return order;
    }
};

TEST(XtreamRateLimiterTest, TwoSlotsThenWaitersInArrivalOrder) {
    dispatch::TestClock clock;
    XtreamRateLimiter limiter;
    Arrivals arrivals;
    std::vector<dispatch::TaskHandle<void>> handles;
    auto enter = [&](int id) {
        handles.push_back(
            dispatch::spawn(dispatch::globalExecutor(), [&limiter, &arrivals, id]() -> dispatch::Task<void> {
                co_await limiter.waitForSlot();
                arrivals.add(id);
            }));
    };

    enter(1);
    enter(2);
    ASSERT_TRUE(eventually(limiter, 2, 0));
    // Queue the next three one after another so their arrival order is known.
    enter(3);
    ASSERT_TRUE(eventually(limiter, 2, 1));
    enter(4);
    ASSERT_TRUE(eventually(limiter, 2, 2));
    enter(5);
    ASSERT_TRUE(eventually(limiter, 2, 3));
    EXPECT_EQ(arrivals.snapshot().size(), 2u);

    release(limiter);
    ASSERT_TRUE(eventually(limiter, 2, 2));
    // Ids start at 1 and handles at 0, so handles[2] belongs to caller 3, the oldest waiter.
    handles[2].wait();
    EXPECT_EQ(arrivals.snapshot().back(), 3);

    // A newcomer while some wait queues behind them instead of taking the handed-over slot.
    enter(6);
    ASSERT_TRUE(eventually(limiter, 2, 3));
    // Callers 4, 5 and 6 are waiting, so three releases wake all of them and the active count
    // stays at 2.
    release(limiter);
    release(limiter);
    release(limiter);
    for (auto& h : handles) h.wait();
    auto order = arrivals.snapshot();
    // The first two are skipped because they entered together; the queue fixes only the order of
    // the waiters.
    EXPECT_EQ(std::vector<int>(order.begin() + 2, order.end()), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_TRUE(eventually(limiter, 2, 0));

    // With nobody waiting, the count goes from 2 to 1 to 0 and then stays at 0.
    release(limiter);
    release(limiter);
    release(limiter);  // one too many: never below zero
    EXPECT_TRUE(eventually(limiter, 0, 0));
    // Had the count dropped to -1, this entry would show 0 active callers instead of 1.
    enter(7);
    handles.back().wait();
    EXPECT_TRUE(eventually(limiter, 1, 0));
}

TEST(XtreamRateLimiterTest, ACancelledWaiterKeepsWaitingForItsSlot) {
    dispatch::TestClock clock;
    XtreamRateLimiter limiter;
    Arrivals arrivals;
    auto take = [&](int id) {
        return dispatch::spawn(dispatch::globalExecutor(), [&limiter, &arrivals, id]() -> dispatch::Task<void> {
            co_await limiter.waitForSlot();
            arrivals.add(id);
        });
    };
    take(1).wait();
    take(2).wait();
    auto waiter = take(3);
    ASSERT_TRUE(eventually(limiter, 2, 1));
    waiter.cancel();
    dispatch::mainExecutor().drain();
    // Cancelling neither completes the task nor takes it out of the queue, so one caller is still
    // pending and the next release goes to it.
    EXPECT_FALSE(waiter.isDone());
    EXPECT_TRUE(eventually(limiter, 2, 1));
    release(limiter);
    waiter.wait();
    EXPECT_EQ(arrivals.snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST(XtreamRateLimiterTest, OneLimiterPerServerWhateverTheLetterCase) {
    auto a = XtreamRateLimiter::limiter("http://Portal.Example:8080");
    auto b = XtreamRateLimiter::limiter("HTTP://portal.example:8080");
    auto c = XtreamRateLimiter::limiter("http://portal.example:8081");
    // Comparing shared pointers compares addresses, so both spellings must reach the same
    // instance, while the other port gives a separate one.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace orvane
