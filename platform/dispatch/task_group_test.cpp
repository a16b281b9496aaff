/*
 * Checks in what order a task group hands out results, how it waits for children and passes on
 * cancellation and errors, and how task-local values follow code across awaits and into new tasks.
 * Timed tests put the owner on the main executor under a virtual clock, so work moves when the
 * test drains the executor or advances the clock. Group bodies record what they saw in locals of
 * the test, captured by reference, so a task has to be finished with them before its test returns.
 */
#include "platform/dispatch/task_group.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task_local.h"
#include "platform/dispatch/test_clock.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

// Both arguments are taken by value, so they live in the coroutine frame across the sleep. A
// cancelled sleep throws from here and value is not returned.
Task<int> after(Duration delay, int value) {
    co_await sleep(delay);
    co_return value;
}

// Children are added as 3, 1, 2, 0 but come out by finishing time, because deliver() appends to
// the queue as a child ends. Draining gives 0, the first second adds 1, and advancing two more
// passes the 2s deadline before reaching 3s.
TEST(TaskGroup, YieldsResultsInCompletionOrder) {
    ScopedVirtualClock clock;
    std::vector<int> order;
    auto h = spawn(mainExecutor(), [&]() -> Task<int> {
        co_return co_await withTaskGroup<int>([&](TaskGroup<int>& group) -> Task<int> {
            group.addTask([] { return after(3s, 3); });
            group.addTask([] { return after(1s, 1); });
            group.addTask([] { return after(2s, 2); });
            group.addTask([] { return after(0s, 0); });
            int sum = 0;
            // The condition tests the optional and not the number, so the result 0 does not end
            // the loop.
            while (auto v = co_await group.next()) {
                order.push_back(*v);
                sum += *v;
            }
            co_return sum;
        });
    });
    mainExecutor().drain();
    EXPECT_EQ(order, (std::vector<int>{0}));
    clock.advance(1s);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    clock.advance(2s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(syncWait(h), 6);
}

TEST(TaskGroup, ChildrenOnOtherExecutorsRunInParallel) {
    int total = syncWait([]() -> Task<int> {
        co_return co_await withTaskGroup<int>([](TaskGroup<int>& group) -> Task<int> {
            for (int i = 1; i <= 100; ++i) {
                // addTask raises the running count before it starts the child, so a child that
                // ends at once on a pool thread cannot lower the count first.
                group.addTask(globalExecutor(), [i]() -> Task<int> { co_return i* i; });
            }
            int sum = 0;
            while (auto v = co_await group.next()) sum += *v;
            co_return sum;
        });
    });
    EXPECT_EQ(total, 338350);
}

// The body returns with its children still to run, due at 1s, 2s and 3s. withTaskGroup then waits
// for them itself, so the task is still open at 2s, with two finished, and completes at 3s.
TEST(TaskGroup, ChildrenLeftWhenTheBodyEndsAreAwaited) {
    ScopedVirtualClock clock;
    int finished = 0;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            for (int i = 1; i <= 3; ++i) {
                // finished needs no lock because the children inherit the owner's main executor; i
                // is copied because the loop is over before they run.
                group.addTask([&, i]() -> Task<void> {
                    co_await sleep(i * 1s);
                    ++finished;
                });
            }
            co_return;
        });
    });
    mainExecutor().drain();
    clock.advance(2s);
    EXPECT_FALSE(h.isDone());
    clock.advance(1s);
    EXPECT_TRUE(h.isDone());
    EXPECT_EQ(finished, 3);
}

// Four adds give three results: two sleepers are cancelled, the conditional add is refused, and
// the plain add starts already cancelled and returns -1. The clock stands still, so the sleeps can
// end only through the cancel.
TEST(TaskGroup, CancelAllWakesSleepingChildrenAndCancelsLaterOnes) {
    ScopedVirtualClock clock;
    std::vector<std::string> outcomes;
    auto h = spawn(mainExecutor(), [&]() -> Task<bool> {
        co_return co_await withTaskGroup<int>([&](TaskGroup<int>& group) -> Task<bool> {
            group.addTask([] { return after(1h, 1); });
            group.addTask([] { return after(1h, 2); });
            co_await yield();  // let both start sleeping
            group.cancelAll();
            bool added = group.addTaskUnlessCancelled([] { return after(0s, 3); });
            group.addTask([]() -> Task<int> { co_return isCancelled() ? -1 : 4; });
            // next() takes a result off the queue before rethrowing its error, so catching inside
            // the loop moves on to the next child instead of meeting the same error again.
            for (;;) {
                try {
                    auto v = co_await group.next();
                    if (!v) break;
                    outcomes.push_back(std::to_string(*v));
                } catch (const CancellationError&) {
                    outcomes.push_back("cancelled");
                }
            }
            co_return added;
        });
    });
    mainExecutor().drain();
    EXPECT_TRUE(h.isDone());
    EXPECT_FALSE(syncWait(h));
    // The sleepers were woken by cancelAll before the late child even started.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"cancelled", "cancelled", "-1"}));
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// Thousands of children, most of them done before the last are added (finished ones are swept
// from the cancellation list in batches, not on every add): a cancel still reaches every one left.
TEST(TaskGroup, ALargeGroupWithFinishedChildrenStillCancelsEveryLiveOne) {
    TestClock clock;
    constexpr int kChildren = 5000;
    int cancelled = 0, finished = 0;
    auto h = spawn(globalExecutor(), [&]() -> Task<void> {
        co_await withTaskGroup<int>([&](TaskGroup<int>& group) -> Task<void> {
            for (int i = 0; i < kChildren; ++i) {
                // Every third child sleeps for an hour; the others finish as soon as they run.
                if (i % 3 == 0) {
                    // A sleeper ends in CancellationError whether the cancel finds it asleep or
                    // not yet started, so the totals do not depend on how far the pool has got.
                    group.addTask([i] { return after(1h, i); });
                } else {
                    group.addTask([i]() -> Task<int> { co_return i; });
                }
                if (i % 100 == 99) co_await yield();
            }
            co_await yield();
            group.cancelAll();
            for (;;) {
                try {
                    if (!co_await group.next()) break;
                    ++finished;
                } catch (const CancellationError&) {
                    ++cancelled;
                }
            }
        });
    });
    clock.runUntilIdle();
    ASSERT_TRUE(h.isDone());
    // Multiples of three from 0 to 4998 are the sleepers: (5000 + 2) / 3 rounds up to 1667, which
    // leaves 3333 that finish.
    EXPECT_EQ(cancelled, (kChildren + 2) / 3);
    EXPECT_EQ(finished, kChildren - (kChildren + 2) / 3);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// The cancel travels from the owning task to the group's own context, which the TaskGroup
// constructor registered as its child, and from there to the sleepers. They swallow the error and
// end normally, so waitForAll() returns without throwing.
TEST(TaskGroup, CancellingTheOwningTaskReachesChildren) {
    ScopedVirtualClock clock;
    int cancelledChildren = 0;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            for (int i = 0; i < 3; ++i) {
                group.addTask([&]() -> Task<void> {
                    try {
                        co_await sleep(1h);
                    } catch (const CancellationError&) {
                        ++cancelledChildren;
                    }
                });
            }
            co_await group.waitForAll();
        });
    });
    mainExecutor().drain();
    h.cancel();
    mainExecutor().drain();
    EXPECT_EQ(cancelledChildren, 3);
    EXPECT_TRUE(h.isDone());
}

// In the first group the error leaves the next() that yields it. In the second, waitForAll() goes
// on until no child is left and then throws, and withTaskGroup carries that error out to the outer
// catch.
TEST(TaskGroup, AChildsErrorComesOutOfNextAndWaitForAll) {
    auto failing = []() -> Task<int> {
        co_await yield();
        throw std::runtime_error("child");
    };
    std::string got = syncWait([&]() -> Task<std::string> {
        std::string out;
        out += co_await withThrowingTaskGroup<int>([&](TaskGroup<int>& group) -> Task<std::string> {
            group.addTask(failing);
            try {
                co_await group.next();
            } catch (const std::runtime_error& e) {
                co_return std::string("next:") + e.what();
            }
            co_return "none";
        });
        try {
            co_await withThrowingTaskGroup<int>([&](TaskGroup<int>& group) -> Task<void> {
                group.addTask([]() -> Task<int> { co_return 1; });
                group.addTask(failing);
                co_await group.waitForAll();
            });
        } catch (const std::runtime_error& e) {
            out += std::string(" waitForAll:") + e.what();
        }
        co_return out;
    });
    EXPECT_EQ(got, "next:child waitForAll:child");
}

// withTaskGroup catches the body's error, cancels the sleeper, waits for it and rethrows. Without
// the cancel that wait would need an hour on a clock nobody advances.
TEST(TaskGroup, ABodyErrorCancelsTheRestAndIsRethrown) {
    ScopedVirtualClock clock;
    bool childCancelled = false;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> Task<void> {
            group.addTask([&]() -> Task<void> {
                try {
                    co_await sleep(1h);
                } catch (const CancellationError&) {
                    childCancelled = true;
                }
            });
            co_await yield();
            throw std::logic_error("body");
        });
    });
    mainExecutor().drain();
    EXPECT_THROW(syncWait(h), std::logic_error);
    EXPECT_TRUE(childCancelled);
}

TaskLocal<std::string> requestID{"none"};
TaskLocal<int> depth{0};

// Bindings form a list with the newest first. Inside r2 it reads r2, depth 2, r1, so requestID
// matches at the head while depth skips one node to find 2. When a withValue body ends, the
// previous list is put back, giving r1/2 and later none.
TEST(TaskLocal, BindsForTheScopeAcrossSuspensionsAndHops) {
    SerialExecutor queue("com.orvane.test.locals");
    auto seen = syncWait([&]() -> Task<std::vector<std::string>> {
        std::vector<std::string> out;
        out.push_back(requestID.get());
        co_await requestID.withValue("r1", [&]() -> Task<void> {
            out.push_back(requestID.get());
            co_await hop(queue);
            out.push_back(requestID.get());
            co_await depth.withValue(2, [&]() -> Task<void> {
                co_await requestID.withValue("r2", [&]() -> Task<void> {
                    co_await yield();
                    out.push_back(requestID.get() + "/" + std::to_string(depth.get()));
                });
                out.push_back(requestID.get() + "/" + std::to_string(depth.get()));
            });
        });
        out.push_back(requestID.get());
        // Synchronous bodies too.
        out.push_back(requestID.withValue("sync", [] { return requestID.get(); }));
        co_return out;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "r1", "r1", "r2/2", "r1/2", "none", "sync"}));
}

TEST(TaskLocal, InheritedBySpawnedTasksAndGroupChildrenButNotDetachedOnes) {
    auto seen = syncWait([]() -> Task<std::vector<std::string>> {
        co_return co_await requestID.withValue("parent", []() -> Task<std::vector<std::string>> {
            std::vector<std::string> out;
            auto spawned = spawn(globalExecutor(), []() -> Task<std::string> { co_return requestID.get(); });
            auto loose = detached([]() -> Task<std::string> { co_return requestID.get(); });
            out.push_back(co_await spawned.value());
            out.push_back(co_await loose.value());
            out.push_back(co_await withTaskGroup<std::string>([](TaskGroup<std::string>& group) -> Task<std::string> {
                group.addTask([]() -> Task<std::string> { co_return requestID.get(); });
                co_return *co_await group.next();
            }));
            // A child keeps what it inherited even after the parent's binding ends.
            co_return out;
        });
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"parent", "none", "parent"}));

    // Bound in plain code outside any task, then inherited by a task spawned there.
    auto fromThread = requestID.withValue(
        "thread", [] { return spawn(mainExecutor(), []() -> Task<std::string> { co_return requestID.get(); }); });
    // The task was queued inside the binding but runs in this syncWait, after withValue has
    // returned. It still reads "thread" because it holds the list it was spawned with.
    EXPECT_EQ(syncWait(fromThread), "thread");
    EXPECT_EQ(requestID.get(), "none");
}

}  // namespace
}  // namespace dispatch
