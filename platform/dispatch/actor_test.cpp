#include "platform/dispatch/actor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dispatch/sleep.h"
#include "platform/dispatch/test_clock.h"
#include "platform/dispatch/timer.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

// An actor whose member sleeps, then writes into its own state.
class Napper : public Actor {
public:
    explicit Napper(std::shared_ptr<int> destroyed)
        : Actor("com.orvane.test.napper"), destroyed_(std::move(destroyed)) {}
    ~Napper() { ++*destroyed_; }

    Task<int> napThenCount() {
        co_await isolated();
        co_await sleep(1s);
        ticks_.push_back(clock().now());
        co_return static_cast<int>(ticks_.size());
    }

    Task<std::vector<Instant>> fiveNaps() {
        co_await isolated();
        for (int i = 0; i < 5; ++i) {
            co_await sleep(1s);
            ticks_.push_back(clock().now());
        }
        co_return ticks_;
    }

private:
    std::shared_ptr<int> destroyed_;
    std::vector<Instant> ticks_;
};

class ActorLifetime : public ::testing::TestWithParam<bool> {};

// Released by its last owner while a member sleeps on it: the member keeps it alive, wakes on its
// executor and finishes; only then is the actor destroyed. (Without that, the timer fires into the
// freed executor and the member writes into freed state.)
TEST_P(ActorLifetime, AMemberSleepingOnAReleasedActorKeepsItAlive) {
    bool oneClock = GetParam();
    std::optional<TestClock> testClock;
    std::optional<ScopedVirtualClock> virtualClock;
    VirtualClock* clock = oneClock ? static_cast<VirtualClock*>(&testClock.emplace()) : &virtualClock.emplace();

    auto destroyed = std::make_shared<int>(0);
    auto actor = std::make_shared<Napper>(destroyed);
    auto handle = spawn(mainExecutor(), [a = actor.get()] { return a->napThenCount(); });
    if (oneClock) {
        testClock->runUntilIdle();
    } else {
        mainExecutor().runUntil([&] { return clock->pendingTimerCount() == 1; });
    }
    ASSERT_EQ(clock->pendingTimerCount(), 1u);
    actor.reset();
    EXPECT_EQ(*destroyed, 0);
    clock->advance(1s);
    EXPECT_EQ(handle.wait(), 1);
    EXPECT_EQ(*destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ActorLifetime, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TestClock" : "VirtualClock"; });

TEST(ActorLifetime, AnActorNotHeldBySharedPtrStillWorks) {
    TestClock clock;
    auto destroyed = std::make_shared<int>(0);
    {
        Napper napper(destroyed);
        auto handle = spawn(globalExecutor(), [&napper] { return napper.napThenCount(); });
        clock.advance(1s);
        EXPECT_EQ(handle.wait(), 1);
    }
    EXPECT_EQ(*destroyed, 1);
}

// A plain serial queue destroyed while a frame sleeps on it: the frame still wakes, on the queue's
// (counted) state, and a debouncer or repeating timer made on it keeps running safely too.
TEST(ExecutorLifetime, FramesAndTimersOutliveTheQueueObjectTheyWereMadeOn) {
    TestClock clock;
    auto queue = std::make_unique<SerialExecutor>("com.orvane.test.gone");
    Executor* core = queue->retain().get();
    Executor* wokeOn = nullptr;
    auto handle = spawn(*queue, [&]() -> Task<void> {
        co_await sleep(2s);
        wokeOn = currentExecutor();
    });
    int fired = 0;
    auto timer = Timer::scheduledTimer(1s, true, *queue, [&] { ++fired; });
    Debouncer debounce(1s, *queue);
    bool debounced = false;
    debounce([&] { debounced = true; });
    clock.runUntilIdle();
    queue.reset();
    clock.advance(3s);
    handle.wait();
    EXPECT_EQ(wokeOn, core);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(debounced);
    timer->invalidate();
}

// A task spawned from inside a queue's job, on "the current executor", counts the queue too.
TEST(ExecutorLifetime, ATaskSpawnedOnTheCurrentExecutorKeepsItsQueue) {
    TestClock clock;
    auto queue = std::make_unique<SerialExecutor>("com.orvane.test.current");
    TaskHandle<void> inner;
    bool woke = false;
    queue->enqueue([&] {
        inner = spawn([&]() -> Task<void> {
            co_await sleep(1s);
            woke = true;
        });
    });
    clock.runUntilIdle();
    queue.reset();
    clock.advance(1s);
    ASSERT_TRUE(inner.isDone());
    EXPECT_TRUE(woke);
}

// One clock for every executor: an actor's chain of sleeps sees each deadline from one advance,
// however the sleeps land on pool threads otherwise.
TEST(TestClock, OneAdvanceRunsEveryDeadlineOnAnActor) {
    TestClock clock;
    Instant start = clock.now();
    auto actor = std::make_shared<Napper>(std::make_shared<int>(0));
    auto handle = spawn(globalExecutor(), [actor] { return actor->fiveNaps(); });
    clock.advance(5s);
    ASSERT_TRUE(handle.isDone());
    std::vector<Instant> expected;
    for (int i = 1; i <= 5; ++i) expected.push_back(start + std::chrono::seconds(i));
    EXPECT_EQ(handle.wait(), expected);
}

TEST(TestClock, PoolsAndSerialExecutorsRunOnTheTestThreadAsThemselves) {
    TestClock clock;
    SerialExecutor own("com.orvane.test.own", {.ownThread = true});
    std::thread::id here = std::this_thread::get_id();
    std::vector<std::string> log;
    auto note = [&](std::string what, bool current) {
        log.push_back(what + (std::this_thread::get_id() == here && current ? "" : " elsewhere"));
    };
    globalExecutor(Priority::utility).enqueue([&] { note("pool", globalExecutor(Priority::utility).isCurrent()); });
    own.enqueue([&] { note("own", own.isCurrent() && !mainExecutor().isCurrent()); });
    auto sleeper = detached(Priority::background, [&]() -> Task<void> {
        co_await sleep(10s);
        note("slept", globalExecutor(Priority::background).isCurrent());
    });
    EXPECT_TRUE(log.empty());  // nothing runs behind the test's back
    EXPECT_EQ(clock.runUntilIdle(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"pool", "own"}));
    clock.advance(9s);
    EXPECT_FALSE(sleeper.isDone());
    clock.advance(1s);
    EXPECT_TRUE(sleeper.isDone());
    EXPECT_EQ(log.back(), "slept");
    // Waiting on a task from inside another executor's job still runs the jobs it needs.
    auto outer = spawn(globalExecutor(),
                       [&]() -> Task<int> { co_return syncWait(spawn(own, []() -> Task<int> { co_return 7; })); });
    EXPECT_EQ(outer.wait(), 7);
}

}  // namespace
}  // namespace dispatch
