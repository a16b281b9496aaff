/*
 * Exercises tasks from lazy start to final result: nesting, spawning, hopping between executors,
 * cancellation, sleeps in virtual time, continuations and actors. Tests on the main executor step
 * it with runOnce(), drain() or syncWait(), so they can stop at a chosen suspension point, act on
 * the handle and let the task go on. Where work runs on a queue, the pool or another thread,
 * syncWait(), join() or a run loop makes the test wait for it before reading the results. Many
 * bodies capture test locals by reference, so they must not run on after the test returns.
 */
#include "platform/dispatch/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/actor.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/locked.h"
#include "platform/dispatch/sleep.h"
#include "platform/oslog/log_capture.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

// Which executor the code runs on, by label, checked through isCurrent().
std::string where(std::initializer_list<Executor*> candidates) {
    for (Executor* e : candidates)
        if (e->isCurrent()) return std::string(e->label());
    return "?";
}

Task<int> add(int a, int b) { co_return a + b; }

Task<int> addTwice(int a) {
    int x = co_await add(a, a);
    co_return co_await add(x, x);
}

Task<void> fail() {
    throw std::runtime_error("child failed");
    // Not reached, yet needed: it makes this function a coroutine. Without it the throw would
    // happen at the call itself instead of when the task is awaited.
    co_return;
}

TEST(Task, AwaitsNestedTasksAndPropagatesExceptions) {
    EXPECT_EQ(syncWait(addTwice(3)), 12);
    EXPECT_THROW(syncWait(fail()), std::runtime_error);
    // Gives 1 for the expected error, 2 for a wrong message and 0 if nothing was thrown, so a
    // failure tells which of them happened.
    int caught = syncWait([]() -> Task<int> {
        try {
            co_await fail();
        } catch (const std::runtime_error& e) {
            co_return std::string(e.what()) == "child failed" ? 1 : 2;
        }
        co_return 0;
    });
    EXPECT_EQ(caught, 1);
}

// unique_ptr cannot be copied, so this compiles only if the value is moved all the way from
// co_return to syncWait.
TEST(Task, CarriesMoveOnlyValues) {
    auto make = []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(5); };
    auto h = spawn(mainExecutor(), [&]() -> Task<std::unique_ptr<int>> {
        auto p = co_await make();
        *p += 1;
        co_return p;
    });
    auto p = syncWait(h);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, 6);
}

TEST(Task, ALazyTaskDoesNothingUntilAwaited) {
    int runs = 0;
    {
        // The closure is a temporary that dies with this statement, and the coroutine reaches runs
        // through it, so t must not be awaited later. Here it is destroyed without having started.
        auto t = [&]() -> Task<void> {
            ++runs;
            co_return;
        }();
        EXPECT_TRUE(t.valid());
    }
    EXPECT_EQ(runs, 0);
}

// The string is moved into the lambda, which leaves the closure as its owner. Reading it after the
// yield works only if the task keeps the closure until the body ends, and watch shows when it is
// freed.
TEST(Spawn, StartsOnItsExecutorAndLambdaCapturesLiveAsLongAsTheTask) {
    auto payload = std::make_shared<std::string>("kept");
    std::weak_ptr<std::string> watch = payload;
    SerialExecutor queue("com.orvane.test.spawn");
    auto handle = spawn(queue, [payload = std::move(payload), &queue]() -> Task<std::string> {
        std::string here = queue.isCurrent() ? "queue" : "elsewhere";
        co_await yield();
        co_return here + ":" + *payload;
    });
    EXPECT_EQ(syncWait(handle), "queue:kept");
    // The result can reach syncWait before the queue has destroyed the body, so an immediate check
    // of watch could fail now and then.
    MainRunLoop waiter("waiter");
    EXPECT_TRUE(waiter.runUntil([&] { return watch.expired(); }));  // the body is freed after
}

// The outer job occupies the main loop while the inner task needs that loop to resume from its
// yield. syncWait has to run main jobs itself; if it merely blocked, neither could go on.
TEST(SyncWait, NestedInsideAMainJobStillRunsMainWork) {
    int inner = 0;
    mainExecutor().enqueue([&] {
        inner = syncWait([]() -> Task<int> {
            co_await yield();  // needs the main loop, which is busy running this very job
            co_return mainExecutor().isCurrent() ? 1 : 2;
        });
    });
    mainExecutor().drain();
    EXPECT_EQ(inner, 1);
}

// The queue's task gives 9 and add(1, 2) gives 3, hence 12. got can be a plain int because join()
// orders the worker's writes before the read.
TEST(SyncWait, OffTheMainThreadBlocksUntilTheTaskEnds) {
    SerialExecutor queue("com.orvane.test.blocking");
    int got = 0;
    std::thread worker([&] {
        got = syncWait(spawn(queue, []() -> Task<int> {
            co_await yield();
            co_return 9;
        }));
        got += syncWait(add(1, 2));  // a plain Task runs on the global executor here
    });
    worker.join();
    EXPECT_EQ(got, 12);
}

// value() leaves the result in place, so two awaits give 7 each and the caught error adds 100,
// making 114. The finished handle still yields 7 afterwards.
TEST(Spawn, ValueCanBeAwaitedByManyAndCarriesTheException) {
    auto shared = spawn(mainExecutor(), []() -> Task<int> {
        co_await yield();
        co_return 7;
    });
    auto broken = spawn(mainExecutor(), []() -> Task<int> {
        co_await yield();
        throw std::logic_error("bad");
    });
    int total = syncWait([&]() -> Task<int> {
        int a = co_await shared.value();
        int b = co_await shared.value();
        int c = 0;
        try {
            co_await broken.value();
        } catch (const std::logic_error&) {
            c = 100;
        }
        co_return a + b + c;
    });
    EXPECT_EQ(total, 114);
    EXPECT_TRUE(shared.isDone());
    EXPECT_EQ(syncWait(shared), 7);
}

// A hop inside an awaited task must not move its caller: the child starts on a, moves to b and
// returns 5, and the caller goes on on a. The trace needs no lock because a single chain of awaits
// writes it step by step.
TEST(Hop, CodeAfterAnAwaitContinuesWhereItWas) {
    SerialExecutor a("com.orvane.test.a");
    SerialExecutor b("com.orvane.test.b");
    auto trace = std::make_shared<std::vector<std::string>>();
    auto onB = [&]() -> Task<int> {
        trace->push_back("child start " + where({&mainExecutor(), &a, &b}));
        co_await hop(b);
        trace->push_back("child " + where({&mainExecutor(), &a, &b}));
        co_return 5;
    };
    syncWait(spawn(mainExecutor(), [&]() -> Task<void> {
        trace->push_back("start " + where({&mainExecutor(), &a, &b}));
        co_await hop(a);
        trace->push_back("hopped " + where({&mainExecutor(), &a, &b}));
        int v = co_await onB();
        trace->push_back("after child " + where({&mainExecutor(), &a, &b}) + " " + std::to_string(v));
        co_await hop(mainExecutor());
        trace->push_back("back " + where({&mainExecutor(), &a, &b}));
    }));
    EXPECT_EQ(*trace,
              (std::vector<std::string>{"start main", "hopped com.orvane.test.a", "child start com.orvane.test.a",
                                        "child com.orvane.test.b", "after child com.orvane.test.a 5", "back main"}));
}

// The main executor starts the tasks in spawn order, so they join the serial queue as 0 to 49 and
// must be recorded that way.
TEST(Hop, TasksHoppingOntoAQueueArriveInTheOrderTheyHopped) {
    SerialExecutor queue("com.orvane.test.order");
    Locked<std::vector<int>> arrivals;
    std::vector<TaskHandle<void>> handles;
    for (int i = 0; i < 50; ++i) {
        handles.push_back(spawn(mainExecutor(), [&, i]() -> Task<void> {
            co_await hop(queue);
            arrivals.withLock([&](auto& v) { v.push_back(i); });
            co_await hop(mainExecutor());
        }));
    }
    for (auto& h : handles) syncWait(h);
    auto got = arrivals.get();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

// yield() puts the rest of a task behind the jobs already waiting, so b1 runs before a2, and a2
// before b2.
TEST(Yield, LetsOtherJobsOfTheExecutorRun) {
    std::string order;
    auto a = spawn(mainExecutor(), [&]() -> Task<void> {
        order += "a1 ";
        co_await yield();
        order += "a2 ";
    });
    auto b = spawn(mainExecutor(), [&]() -> Task<void> {
        order += "b1 ";
        co_await yield();
        order += "b2 ";
    });
    mainExecutor().drain();
    EXPECT_EQ(order, "a1 b1 a2 b2 ");
    EXPECT_TRUE(a.isDone() && b.isDone());
}

TEST(Detached, RunsOnTheGlobalExecutorOfItsPriority) {
    for (Priority p : {Priority::userInitiated, Priority::utility, Priority::background}) {
        auto h = detached(p, [p]() -> Task<std::pair<bool, Priority>> {
            co_return std::pair{globalExecutor(p).isCurrent(), currentPriority()};
        });
        auto [onPool, priority] = syncWait(h);
        EXPECT_TRUE(onPool) << toString(p);
        EXPECT_EQ(priority, p);
    }
}

// The first entry is read before the cancel, the other two after it, by the task and by a task it
// awaits. Cancelling does not stop the body by itself: it runs on until checkCancellation()
// throws, so seen has three entries and not four.
TEST(Cancellation, IsSeenByTheTaskAndByTasksItAwaits) {
    auto probe = []() -> Task<bool> { co_return isCancelled(); };
    std::vector<bool> seen;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        seen.push_back(isCancelled());
        co_await yield();
        seen.push_back(isCancelled());
        seen.push_back(co_await probe());
        checkCancellation();
        seen.push_back(true);  // not reached
    });
    mainExecutor().runOnce();  // runs up to the yield
    h.cancel();
    EXPECT_TRUE(h.isCancelled());
    EXPECT_THROW(syncWait(h), CancellationError);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(isCancelled());  // outside any task
}

// At 9s the 10s sleep is still pending, so the event can come only from cancel(). The sleeper
// rethrows so that the error also reaches the handle; swallowing it would let the task end
// normally.
TEST(Cancellation, WakesASleepingChildAtOnce) {
    ScopedVirtualClock clock;
    Instant start = clock.now();
    std::vector<std::string> events;
    auto sleeper = [&]() -> Task<void> {
        try {
            co_await sleep(10s);
            events.push_back("woke");
        } catch (const CancellationError&) {
            events.push_back("cancelled while asleep");
            throw;
        }
    };
    auto h = spawn(mainExecutor(), [&]() -> Task<void> { co_await sleeper(); });
    mainExecutor().drain();
    clock.advance(9s);
    EXPECT_TRUE(events.empty());
    h.cancel();
    mainExecutor().drain();
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled while asleep"}));
    EXPECT_TRUE(h.isDone());
    EXPECT_THROW(syncWait(h), CancellationError);
    EXPECT_EQ(clock.now() - start, 9s);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);  // the sleep's timer went with it
}

// The clock is not advanced, so finishing at all shows that the one-hour sleep did not wait, and
// the count of zero shows that no timer stayed behind.
TEST(Cancellation, ASleepInACancelledTaskThrowsWithoutWaiting) {
    ScopedVirtualClock clock;
    auto h = spawn(mainExecutor(), []() -> Task<void> { co_await sleep(1h); });
    h.cancel();  // before it even started
    mainExecutor().drain();
    EXPECT_THROW(syncWait(h), CancellationError);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// The handler links cancel() to the parked continuation by resuming it with CancellationError. It
// dereferences parked, so the first drain must have filled that before the cancel, which the
// ASSERT checks.
TEST(Cancellation, ReachesAChildAwaitingAContinuation) {
    std::optional<ThrowingContinuation<int>> parked;
    bool handlerRan = false;
    auto child = [&]() -> Task<int> {
        co_return co_await withTaskCancellationHandler(
            [&]() -> Task<int> {
                co_return co_await withCheckedThrowingContinuation<int>(
                    [&](ThrowingContinuation<int> c) { parked = c; });
            },
            [&] {
                handlerRan = true;
                parked->resumeThrowing(CancellationError());
            });
    };
    auto h = spawn(mainExecutor(), [&]() -> Task<int> { co_return co_await child(); });
    mainExecutor().drain();
    ASSERT_TRUE(parked.has_value());
    EXPECT_FALSE(h.isDone());
    std::thread([&] { h.cancel(); }).join();  // cancelled from elsewhere
    mainExecutor().drain();
    EXPECT_TRUE(handlerRan);
    EXPECT_THROW(syncWait(h), CancellationError);
}

// The first operation is over when the cancel comes, so the count stays 0. The second handler is
// registered in a task already cancelled and runs although its operation has nothing to wait for,
// making 1.
TEST(Cancellation, HandlerRunsAtOnceIfAlreadyCancelledAndNeverAfterTheOperation) {
    int handlerRuns = 0;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await withTaskCancellationHandler([]() -> Task<void> { co_return; }, [&] { ++handlerRuns; });
        co_await yield();  // cancelled here: the operation is over, its handler must not run
        co_await withTaskCancellationHandler([]() -> Task<void> { co_return; }, [&] { ++handlerRuns; });
    });
    mainExecutor().runOnce();
    h.cancel();
    EXPECT_EQ(handlerRuns, 0);
    mainExecutor().drain();
    EXPECT_EQ(handlerRuns, 1);  // the second one, registered while already cancelled
}

// Deadlines count from the moment of each sleep: 3s, then 3s + 2s = 5s, and 5s again for the zero
// sleep. Stopping one nanosecond short shows that the timer does not fire early.
TEST(Sleep, WakesExactlyAtTheDeadlineOnTheSleepersExecutor) {
    ScopedVirtualClock clock;
    Instant start = clock.now();
    std::vector<Duration> wokeAt;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await sleep(3s);
        wokeAt.push_back(clock.now() - start);
        co_await sleep(2s);
        wokeAt.push_back(clock.now() - start);
        co_await sleep(0s);
        wokeAt.push_back(clock.now() - start);
    });
    mainExecutor().drain();
    clock.advance(3s - 1ns);
    EXPECT_TRUE(wokeAt.empty());
    clock.advance(1ns);
    EXPECT_EQ(wokeAt, (std::vector<Duration>{3s}));
    clock.advance(2s);  // the second sleep, and the zero one right after
    mainExecutor().drain();
    EXPECT_EQ(wokeAt, (std::vector<Duration>{3s, 5s, 5s}));
    EXPECT_TRUE(h.isDone());
}

// A sleep is set only after the one before it has woken, so a single advance must stop at each
// deadline and run the woken code before moving on. Jumping straight to 7s would record 7s for the
// first wake instead of 2s.
TEST(Sleep, OneAdvanceWakesAChainOfSleepsAtTheirOwnTimes) {
    ScopedVirtualClock clock;
    Instant start = clock.now();
    std::vector<Duration> wokeAt;
    auto h = spawn(mainExecutor(), [&]() -> Task<void> {
        for (int i = 0; i < 3; ++i) {
            co_await sleep(2s);
            wokeAt.push_back(clock.now() - start);
        }
    });
    mainExecutor().drain();
    clock.advance(7s);
    EXPECT_EQ(wokeAt, (std::vector<Duration>{2s, 4s, 6s}));
    EXPECT_TRUE(h.isDone());
}

TEST(Sleep, OnASerialExecutorResumesThere) {
    ScopedVirtualClock clock;
    SerialExecutor queue("com.orvane.test.sleeper");
    std::atomic<bool> asleep{false};
    auto h = spawn(queue, [&]() -> Task<bool> {
        auto sleeping = sleep(1s);
        asleep = true;
        co_await sleeping;
        co_return queue.isCurrent();
    });
    MainRunLoop waiter("waiter");
    // asleep is set just before the await, so alone it does not prove that the timer exists.
    // Waiting for a pending timer too keeps the advance from coming too early.
    ASSERT_TRUE(waiter.runUntil([&] { return asleep.load() && clock.pendingTimerCount() == 1; }));
    clock.advance(1s);
    EXPECT_TRUE(syncWait(h));
}

// The resume with 41 comes from a fresh thread, yet the code after the await must run on queue,
// where adding 1 gives 42.
TEST(Continuation, ResumedFromAnotherThreadContinuesOnTheAwaitersExecutor) {
    SerialExecutor queue("com.orvane.test.cont");
    std::thread worker;
    auto h = spawn(queue, [&]() -> Task<std::string> {
        int v = co_await withCheckedContinuation<int>(
            [&](Continuation<int> c) { worker = std::thread([c] { c.resume(41); }); });
        co_return std::to_string(v + 1) + (queue.isCurrent() ? " on queue" : " elsewhere");
    });
    EXPECT_EQ(syncWait(h), "42 on queue");
    // Destroying a std::thread that is still joinable ends the program, so the join is needed even
    // though the result is already in.
    worker.join();
}

// Resuming inside the body supplies the result before the body has returned, and the await must
// pick it up. The string gains one piece per form: a value, a void resume, an error given to
// resumeThrowing(), and an exception thrown by the body, which comes out of the co_await.
TEST(Continuation, ResumedInsideTheBodyAndVoidAndThrowingForms) {
    auto result = syncWait([]() -> Task<std::string> {
        std::string out;
        out += std::to_string(co_await withCheckedContinuation<int>([](Continuation<int> c) { c.resume(1); }));
        co_await withCheckedContinuation<void>([](Continuation<void> c) { c.resume(); });
        out += ",void";
        try {
            co_await withCheckedThrowingContinuation<void>(
                [](ThrowingContinuation<void> c) { c.resumeThrowing(std::runtime_error("io")); });
        } catch (const std::runtime_error& e) {
            out += std::string(",") + e.what();
        }
        try {
            co_await withCheckedThrowingContinuation<int>(
                [](ThrowingContinuation<int>) { throw std::invalid_argument("body"); });
        } catch (const std::invalid_argument& e) {
            out += std::string(",") + e.what();
        }
        co_return out;
    });
    EXPECT_EQ(result, "1,void,io,body");
}

// Covers both moments at which the last copy can go: as the body returns, or at kept.reset() once
// the task has suspended. Either way the task stays unfinished and exactly one log line is
// expected.
TEST(Continuation, DroppingItUnresumedIsLoggedAsALeak) {
    struct Case {
        const char* name;
        bool keepUntilAfterSuspend;
    };
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler leaksOnPurpose;  // the tasks stay suspended for ever, as they would
#endif
    for (Case c : {Case{"dropped inside the body", false}, Case{"dropped later", true}}) {
        // A fresh capture for each case keeps the first case's line out of the second's count.
        oslog::CaptureScope capture;
        std::optional<Continuation<int>> kept;
        auto h = spawn(mainExecutor(), [&]() -> Task<int> {
            co_return co_await withCheckedContinuation<int>([&](Continuation<int> cont) {
                if (c.keepUntilAfterSuspend) kept = cont;
            });
        });
        mainExecutor().drain();
        EXPECT_FALSE(h.isDone());
        kept.reset();
        auto lines = capture.lines("dispatch");
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].text,
                  "a continuation was dropped without being resumed; the task awaiting it will never continue");
    }
    // Resumed, or given up by a throwing body: nothing to report.
    oslog::CaptureScope capture;
    syncWait([]() -> Task<void> {
        co_await withCheckedContinuation<void>([](Continuation<void> c) { c.resume(); });
        try {
            co_await withCheckedContinuation<void>([](Continuation<void>) { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
        }
    });
    EXPECT_TRUE(capture.lines("dispatch").empty());
}

TEST(ContinuationDeathTest, ResumingTwiceIsCaughtInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "a second resume is only logged in release builds";
#else
    // The threadsafe style runs the statement in a newly started process instead of a bare fork,
    // which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            syncWait([]() -> Task<int> {
                co_return co_await withCheckedContinuation<int>([](Continuation<int> c) {
                    c.resume(1);
                    c.resume(2);
                });
            });
        },
        "continuation was resumed more than once");
#endif
}

TEST(Actor, MembersRunOnTheActorAndCallersComeBack) {
    class Counter : public Actor {
    public:
        Counter() : Actor("com.orvane.test.counter") {}
        Task<int> increment() {
            co_await isolated();
            // -1 fails the caller's v > 0 check, so lost isolation shows up in the test.
            if (!isIsolated()) co_return -1;
            int before = value_;
            co_await yield();                       // other members may run meanwhile...
            // before may be out of date after the yield. If two members both read 0, the first
            // stores 1 and the second max(1, 0) + 1 = 2. With before + 1 it would store 1 again,
            // and the total would fall short of 40.
            value_ = std::max(value_, before) + 1;  // ...but never at the same time as this
            co_return value_;
        }
        Task<int> value() {
            co_await isolated();
            co_return value_;
        }

    private:
        int value_ = 0;
    };
    Counter counter;
    std::vector<TaskHandle<bool>> handles;
    for (int i = 0; i < 40; ++i) {
        Executor& caller = i % 2 ? globalExecutor() : static_cast<Executor&>(mainExecutor());
        // Capturing caller by reference binds to the executor it refers to and not to the loop's
        // local name, so it stays valid after the iteration ends.
        handles.push_back(spawn(caller, [&counter, &caller]() -> Task<bool> {
            int v = co_await counter.increment();
            co_return v > 0 && caller.isCurrent();
        }));
    }
    for (auto& h : handles) EXPECT_TRUE(syncWait(h));
    EXPECT_EQ(syncWait(counter.value()), 40);
}

}  // namespace
}  // namespace dispatch
