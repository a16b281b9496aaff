/*
 * Exercises jobs, the main run loop, serial queues and the global pools, with real threads
 * wherever threads matter. Most run-loop tests build a separate MainRunLoop and drive it by hand,
 * so the calling thread decides when jobs run. Serial queues and pools run their jobs elsewhere,
 * so those tests count or flag finished jobs in an atomic and wait in runUntil() of a spare loop,
 * whose timeout turns a hang into a failed assertion. Jobs capture the test's locals by reference,
 * so a test has to see its last job finish before those locals go out of scope.
 */
#include "platform/dispatch/executor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/oslog/log_capture.h"

namespace dispatch {
namespace {

TEST(Job, HoldsMoveOnlyAndLargeCallables) {
    auto owned = std::make_unique<int>(41);
    // The captured unique_ptr makes the lambda move-only, which std::function would refuse. At one
    // pointer in size it is stored inline.
    Job small([p = std::move(owned)] { ++*p; });
    Job moved = std::move(small);
    EXPECT_FALSE(static_cast<bool>(small));
    ASSERT_TRUE(static_cast<bool>(moved));
    moved();

    // With 4-byte ints this capture takes 256 bytes, well over the inline limit, so the callable
    // goes to the heap and the move below hands over only a pointer.
    std::array<int, 64> big{};
    big[63] = 7;
    int seen = 0;
    Job large([big, &seen] { seen = big[63]; });
    Job other = std::move(large);
    other();
    EXPECT_EQ(seen, 7);

    UniqueFunction<int(int)> twice([](int x) { return 2 * x; });
    EXPECT_EQ(twice(21), 42);
    // A null function pointer must give an empty wrapper, not one that looks callable and crashes
    // when called.
    UniqueFunction<void()> empty(static_cast<void (*)()>(nullptr));
    EXPECT_FALSE(static_cast<bool>(empty));
}

TEST(Job, DestroysCapturesExactlyOnce) {
    auto counter = std::make_shared<int>(0);
    {
        Job a([counter] {});
        Job b = std::move(a);
        Job c;
        c = std::move(b);
        // Three Jobs have held the capture in turn, yet the count is 2: counter itself and the
        // copy now in c. A move that copied instead would leave it higher.
        EXPECT_EQ(counter.use_count(), 2);
    }
    // Leaving the block destroys the capture in c; a leak would still show 2 here.
    EXPECT_EQ(counter.use_count(), 1);
}

TEST(MainRunLoop, RunOnceRunsOnlyWhatWasQueuedAtTheStart) {
    MainRunLoop loop("test");
    std::vector<int> order;
    loop.enqueue([&] {
        order.push_back(1);
        // Added while the turn is already under way with its two jobs, so it has to wait for the
        // next runOnce().
        loop.enqueue([&] { order.push_back(3); });
    });
    loop.enqueue([&] { order.push_back(2); });
    EXPECT_EQ(loop.runOnce(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.pendingCount(), 1u);
    EXPECT_EQ(loop.runOnce(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainRunLoop, DrainRunsJobsAddedMeanwhileInOrder) {
    MainRunLoop loop("test");
    std::vector<int> order;
    // The queue goes from [1, 2] to [2, 3], [3, 4] and [4, 5] as each job appends its follow-up
    // behind the one already waiting, which gives the order 1 to 5.
    loop.enqueue([&] {
        order.push_back(1);
        loop.enqueue([&] {
            order.push_back(3);
            loop.enqueue([&] { order.push_back(5); });
        });
    });
    loop.enqueue([&] {
        order.push_back(2);
        loop.enqueue([&] { order.push_back(4); });
    });
    EXPECT_EQ(loop.drain(), 5u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(loop.drain(), 0u);
}

TEST(MainRunLoop, JobsSeeTheLoopAsCurrentAndAThrowingJobDoesNotStopIt) {
    oslog::CaptureScope capture;
    MainRunLoop loop("test");
    bool current = false;
    Executor* seen = nullptr;
    bool after = false;
    // Queued first, so the second job running at all shows that the loop survived the exception.
    loop.enqueue([] { throw std::runtime_error("boom"); });
    loop.enqueue([&] {
        current = loop.isCurrent();
        seen = currentExecutor();
        after = true;
    });
    loop.drain();
    EXPECT_TRUE(after);
    EXPECT_TRUE(current);
    EXPECT_EQ(seen, loop.retain().get());  // the counted core, what frames hold
    // The thread is marked only while a job runs; after the drain no executor is current again.
    EXPECT_EQ(currentExecutor(), nullptr);
    EXPECT_TRUE(capture.contains("a job ended with an exception: boom"));
}

TEST(Executor, AFakeExecutorMarkingItsJobsIsCurrentByDefault) {
    // Overrides only enqueue(), so isCurrent() and label() are the base-class defaults, and the
    // scope in runAll() is all that makes the fake current.
    struct Fake final : Executor {
        std::vector<Job> jobs;
        void enqueue(Job job) override { jobs.push_back(std::move(job)); }
        void runAll() {
            ExecutorScope scope(this);
            for (auto& j : jobs) j();
            jobs.clear();
        }
    } fake;
    bool inside = false;
    fake.enqueue([&] { inside = fake.isCurrent() && currentExecutor() == &fake; });
    EXPECT_FALSE(fake.isCurrent());
    fake.runAll();
    EXPECT_TRUE(inside);
    EXPECT_EQ(fake.label(), "executor");
}

TEST(MainRunLoop, BindsToTheThreadThatDrivesIt) {
    MainRunLoop loop("test");
    // Starts as true so that the check can pass only if the other thread really stored false.
    std::atomic<bool> fromOther{true};
    std::thread([&] { fromOther = loop.isCurrent(); }).join();
    EXPECT_FALSE(fromOther);  // a separate loop is nobody's until driven
    // Driving the loop binds it even when there is nothing to run.
    loop.drain();
    EXPECT_TRUE(loop.isCurrent());
    std::thread([&] { fromOther = loop.isCurrent(); }).join();
    EXPECT_FALSE(fromOther);
}

TEST(MainRunLoop, MakeCurrentThreadMainRebinds) {
    MainRunLoop loop("test");
    std::atomic<int> ran{0};
    std::thread([&] {
        loop.makeCurrentThreadMain();
        // 1 means the job ran with the loop current and 2 that it ran without; 0 would mean it
        // never ran.
        loop.enqueue([&] { ran = loop.isCurrent() ? 1 : 2; });
        loop.drain();
    }).join();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop.isCurrent());
    // The loop stays bound to the finished thread until another one claims it, so isCurrent()
    // turns true here only through this call.
    loop.makeCurrentThreadMain();
    EXPECT_TRUE(loop.isCurrent());
}

TEST(MainRunLoop, ProcessLoopIsCurrentOnTheMainThreadOnly) {
    // Holds only if the test runs on the process's main thread and no earlier test left the
    // process loop bound to another one.
    EXPECT_TRUE(mainExecutor().isCurrent());
    EXPECT_EQ(mainExecutor().label(), "main");
    std::atomic<bool> fromOther{true};
    std::thread([&] { fromOther = mainExecutor().isCurrent(); }).join();
    EXPECT_FALSE(fromOther);
}

TEST(MainRunLoop, StopFromAnotherThreadEndsRunAndAnEarlyStopIsKept) {
    MainRunLoop loop("test");
    // This stop is used up by the first run(). The second run() below must not see it, or it would
    // return before the producer's jobs have run.
    loop.stop();
    loop.run();  // returns at once: the stop came first

    std::vector<int> ran;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) loop.enqueue([&ran, i] { ran.push_back(i); });
        // The stop is itself the last job, so first-in, first-out order guarantees that the 100
        // jobs before it have run when run() returns.
        loop.enqueue([&] { loop.stop(); });
    });
    loop.run();
    producer.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(MainRunLoop, RunUntilWaitsForWorkFromOtherThreads) {
    MainRunLoop loop("test");
    // A plain int is enough: the jobs and the condition both run on the thread that drives the
    // loop.
    int received = 0;
    std::thread producer([&] {
        for (int i = 0; i < 10; ++i) loop.enqueue([&] { ++received; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return received == 10; }));
    producer.join();

    // Atomic, unlike received, because the setter thread writes it directly instead of through a
    // job on the loop.
    std::atomic<bool> flag{false};
    std::thread setter([&] { flag = true; });  // no job: the loop must notice by itself
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }));
    setter.join();

    EXPECT_FALSE(loop.runUntil([] { return false; }, std::chrono::milliseconds(10)));  // the safety net
}

// A waiter on an eventfd, the way a window host would sleep in its own event wait.
class EventFdWaiter final : public RunLoopWaiter {
public:
    EventFdWaiter() : fd_(eventfd(0, EFD_CLOEXEC)) {}
    ~EventFdWaiter() override { close(fd_); }
    void wait(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        // Counted before the poll, so the producer may see it slightly before the thread sleeps.
        // That gap is harmless because the eventfd remembers a wake.
        ++waits;
        // A negative timeout makes poll wait without limit, which is what no deadline means.
        int ms = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // A deadline already passed gives a negative count, which poll would take as no limit,
            // hence the floor of 0. Fractions are cut off: 2.7 ms left becomes 2, so the wait may
            // end slightly early.
            ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            std::uint64_t n;
            // Read only after poll reports data, because this descriptor blocks when its counter
            // is zero. The read resets the counter, so several wakes collapse into one.
            [[maybe_unused]] auto r = read(fd_, &n, sizeof n);
        }
    }
    void wake() override {
        // Adding to the counter keeps the descriptor readable until the next read, so a wake sent
        // before wait() starts makes that wait return at once.
        std::uint64_t one = 1;
        [[maybe_unused]] auto r = write(fd_, &one, sizeof one);
    }
    std::atomic<int> waits{0};

private:
    int fd_;
};

TEST(MainRunLoop, AnInstalledWaiterSleepsTheIdleLoopAndJobsFromOtherThreadsWakeIt) {
    MainRunLoop loop("test");
    auto waiter = std::make_shared<EventFdWaiter>();
    // The test keeps its own reference, since it reads the wait count after the loop has run.
    loop.setWaiter(waiter);
    std::vector<int> ran;
    std::thread producer([&] {
        while (waiter->waits.load() == 0) std::this_thread::yield();  // the loop is asleep in the waiter
        for (int i = 0; i < 3; ++i) loop.enqueue([&ran, i] { ran.push_back(i); });
        loop.enqueue([&] { loop.stop(); });
    });
    loop.run();
    producer.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(waiter->waits.load(), 1);

    loop.setWaiter(nullptr);  // back to the built-in sleep
    // The stop may land before run() starts or while it sleeps; either way run() has to return.
    std::thread stopper([&] { loop.stop(); });
    loop.run();
    stopper.join();
}

// A loop destroyed while another thread keeps enqueueing on it through a reference it retained:
// the state outlives the loop object, and jobs that come after it went are dropped.
TEST(MainRunLoop, ALoopDestroyedWhileAnotherThreadWakesItIsNotTouchedAfterwards) {
    // Repeated because the loop's destruction meets the producer's enqueue at a different point
    // each time.
    for (int round = 0; round < 20; ++round) {
        auto loop = std::make_unique<MainRunLoop>("test");
        ExecutorRef ref = loop->retain();
        std::atomic<bool> stop{false};
        std::atomic<int> ran{0};
        std::thread producer([&] {
            while (!stop.load()) ref->enqueue([&] { ++ran; });
        });
        // Once one job has run, the producer is known to be enqueueing when the loop is destroyed.
        ASSERT_TRUE(loop->runUntil([&] { return ran.load() > 0; }));
        loop.reset();
        // Jobs run only while this thread drives the loop, so the count can no longer change
        // unless a dropped job runs after all.
        int after = ran.load();
        // Guarantees enqueues after the destruction, whatever the producer managed to do in the
        // meantime.
        for (int i = 0; i < 100; ++i) ref->enqueue([&] { ++ran; });
        stop = true;
        producer.join();
        EXPECT_EQ(ran.load(), after);  // nothing runs on a loop that is gone
    }
}

// One configuration of the queue. The name becomes the suffix of the generated test names, so it
// has to be unique and made of characters GoogleTest accepts there.
struct SerialCase {
    const char* name;
    SerialExecutor::Options options;
};

class SerialExecutorTest : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialExecutorTest, KeepsEachProducersOrderAndNeverOverlaps) {
    SerialExecutor queue("com.orvane.test.serial", GetParam().options);
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 500;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> notCurrent{false};
    std::atomic<int> done{0};
    // Holds the producers back until all eight exist, so that they really compete for the queue.
    std::latch start(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerProducer; ++i) {
                queue.enqueue([&, p, i] {
                    // Counts the jobs between here and the fetch_sub below; a previous value other
                    // than 0 means another job is still inside.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    // currentExecutor() returns the counted core, not the queue object, so the
                    // comparison has to go through retain().
                    if (!queue.isCurrent() || currentExecutor() != queue.retain().get()) notCurrent = true;
                    {
                        // A correct queue would not need this lock. It keeps the vectors intact if
                        // jobs do overlap, so the failure shows up in the flag and not as
                        // corrupted memory.
                        std::lock_guard lock(mutex);
                        seen[p].push_back(i);
                    }
                    inside.fetch_sub(1);
                    // Comes last, so when the count reaches 8 * 500 = 4000 the results are
                    // complete and can be read without the mutex.
                    done.fetch_add(1);
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    MainRunLoop waiter("waiter");
    ASSERT_TRUE(waiter.runUntil([&] { return done.load() == kProducers * kPerProducer; }));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(notCurrent);
    EXPECT_FALSE(queue.isCurrent());
    // Only the order within one producer is fixed; how the producers interleave is left to chance.
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST_P(SerialExecutorTest, PendingJobsStillRunAfterTheQueueIsDestroyed) {
    std::atomic<int> ran{0};
    std::latch gate(1);
    {
        SerialExecutor queue("com.orvane.test.dying", GetParam().options);
        // Blocks the queue, so the 50 jobs below pile up behind it.
        queue.enqueue([&] { gate.wait(); });
        for (int i = 0; i < 50; ++i)
            queue.enqueue([&ran, i] {
                // Counts only if it is this job's turn: were job 3 to run before job 2, it would
                // find 2 and skip, and the total could never reach 50.
                if (ran.load() == i) ran.fetch_add(1);
            });
        // Opened once all 51 jobs are queued and right before the destructor, which therefore
        // meets a queue still being worked off.
        gate.count_down();
    }
    MainRunLoop waiter("waiter");
    ASSERT_TRUE(waiter.runUntil([&] { return ran.load() == 50; }));
}

// Runs each parameterized test twice: on borrowed pool threads, and on a dedicated thread with a
// 256 KiB stack.
INSTANTIATE_TEST_SUITE_P(Modes, SerialExecutorTest,
                         ::testing::Values(SerialCase{"pool", {Priority::default_, false, 0}},
                                           SerialCase{"ownThread", {Priority::default_, true, 256 * 1024}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialExecutor, OwnThreadCarriesTheQueueName) {
    SerialExecutor queue("com.orvane.epg.read", {Priority::utility, true, 0});
    std::string name;
    std::atomic<bool> done{false};
    queue.enqueue([&] {
        name = currentThreadName();
        // Set after name, so the test thread reads the plain string only once it has been written.
        done = true;
    });
    MainRunLoop waiter("waiter");
    ASSERT_TRUE(waiter.runUntil([&] { return done.load(); }));
    // At 19 characters the name exceeds the 15 that Linux keeps for a thread, so this expects the
    // full name back, not a shortened one.
    EXPECT_EQ(name, "com.orvane.epg.read");
    EXPECT_EQ(queue.label(), "com.orvane.epg.read");
}

TEST(GlobalExecutor, RunsJobsConcurrentlyAndKnowsItIsCurrent) {
    for (Priority p : {Priority::userInteractive, Priority::userInitiated, Priority::default_, Priority::utility,
                       Priority::background}) {
        Executor& pool = globalExecutor(p);
        // Both jobs wait for each other: this only finishes if they run at the same time.
        std::latch both(2);
        std::atomic<int> current{0};
        std::atomic<int> done{0};
        for (int i = 0; i < 2; ++i) {
            pool.enqueue([&] {
                both.arrive_and_wait();
                if (pool.isCurrent()) current.fetch_add(1);
                done.fetch_add(1);
            });
        }
        MainRunLoop waiter("waiter");
        ASSERT_TRUE(waiter.runUntil([&] { return done.load() == 2; })) << toString(p);
        EXPECT_EQ(current.load(), 2) << toString(p);
        EXPECT_FALSE(pool.isCurrent());
    }
    // The task-priority names are equal enum values, so they must lead to the same pool object,
    // and the label shows the class name instead of the alias.
    EXPECT_EQ(&globalExecutor(Priority::high), &globalExecutor(Priority::userInitiated));
    EXPECT_EQ(&globalExecutor(), &globalExecutor(Priority::medium));
    EXPECT_EQ(globalExecutor(Priority::low).label(), "global.utility");
}

}  // namespace
}  // namespace dispatch
