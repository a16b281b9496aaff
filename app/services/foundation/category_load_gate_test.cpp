/*
 * Checks the order in which the gate starts loads, its limit and the release of slots. The
 * helper's operations note their key when they start and then suspend, so a test decides when each
 * load ends. Spawned tasks run when the main executor is drained, which is why tests drain before
 * looking at results.
 */
#include "app/services/foundation/category_load_gate.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/continuation.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

// Loads that run until the test finishes them.
struct Loads {
    std::vector<std::string> started;
    std::map<std::string, std::vector<dispatch::Continuation<void>>> running;

    CategoryLoadGate::Operation op(std::string key) {
        return [this, key]() -> dispatch::Task<void> {
            started.push_back(key);
            co_await dispatch::withCheckedContinuation<void>(
                [&](dispatch::Continuation<void> c) { running[key].push_back(c); });
        };
    }
    void finish(const std::string& key) {
        // The same key can run twice at once, so the oldest continuation is taken, and it is
        // removed before it resumes.
        auto c = running[key].front();
        running[key].erase(running[key].begin());
        c.resume();
        dispatch::mainExecutor().drain();
    }
};

TEST(CategoryLoadGate, ThreeAtATimeNewestWaitingFirst) {
    auto gate = CategoryLoadGate::make();
    Loads loads;
    for (std::string key : {"A", "B", "C", "D", "E"}) {
        gate->enqueue(key, loads.op(key));
        dispatch::mainExecutor().drain();
    }
    EXPECT_THAT(loads.started, ElementsAre("A", "B", "C"));
    EXPECT_EQ(gate->active(), 3);
    // D and E are waiting; E was asked for last, so it takes the free slot.
    loads.finish("B");
    EXPECT_THAT(loads.started, ElementsAre("A", "B", "C", "E"));
    loads.finish("A");
    EXPECT_THAT(loads.started, ElementsAre("A", "B", "C", "E", "D"));
    for (std::string key : {"C", "E", "D"}) loads.finish(key);
    EXPECT_EQ(gate->active(), 0);
}

TEST(CategoryLoadGate, WaitingKeysAreNotDuplicatedRunningOnesRunAgain) {
    auto gate = CategoryLoadGate::make();
    Loads loads;
    int replaced = 0;
    for (std::string key : {"A", "B", "C", "D"}) gate->enqueue(key, loads.op(key));
    gate->enqueue("D", [&]() -> dispatch::Task<void> {
        ++replaced;
        co_return;
    });
    gate->enqueue("A", loads.op("A"));  // A is running: queued again
    dispatch::mainExecutor().drain();
    EXPECT_EQ(gate->waiting(), 2u);
    loads.finish("B");
    loads.finish("C");
    // The second A was queued after D, so B's slot goes to A and C's to D.
    EXPECT_THAT(loads.started, ElementsAre("A", "B", "C", "A", "D"));
    EXPECT_EQ(replaced, 0);
    for (std::string key : {"A", "A", "D"}) loads.finish(key);
}

TEST(CategoryLoadGate, AFailingLoadStillReleasesItsSlot) {
    auto gate = CategoryLoadGate::make();
    int ran = 0;
    for (int i = 0; i < 5; ++i) {
        gate->enqueue("k" + std::to_string(i), [&]() -> dispatch::Task<void> {
            ++ran;
            throw std::runtime_error("load failed");
            // Never reached, but it makes the lambda a coroutine, so the exception travels through
            // the task.
            co_return;
        });
    }
    dispatch::mainExecutor().drain();
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(gate->active(), 0);
}

}  // namespace
}  // namespace orvane
