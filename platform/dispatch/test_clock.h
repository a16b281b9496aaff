#pragma once

#include "platform/dispatch/clock.h"

namespace dispatch {

// One virtual clock for every executor, for tests.
//
//     dispatch::TestClock clock;                        // first member of a fixture, or first line
//     auto store = std::make_shared<GuideStore>();      // an actor: its jobs now run here too
//     auto h = dispatch::spawn(dispatch::globalExecutor(), [store]() -> dispatch::Task<int> { ... });
//     clock.advance(std::chrono::seconds(5));           // runs exactly what falls due, in time order
//     EXPECT_EQ(h.wait(), 3);                           // or clock.runUntilIdle() and look
//
// While it lives, the clock is installed (as ScopedVirtualClock does), the main run loop is bound to
// the test thread, and jobs of the global pools and of serial executors (actors) do not go to other
// threads: they join the main run loop's queue and run on the test thread, each marked as its own
// executor's, whenever the test drives the loop: runUntilIdle(), mainExecutor().drain() or
// runUntil(), syncWait() / handle.wait(), and advance(), which drains after each deadline's timers.
// So a chain of sleeps on an actor sees each deadline, and nothing runs behind the test's back.
//
// Rules: make it before the objects under test (serial executors made while it lives get no thread
// of their own), drive everything from the test thread, and never block a job waiting for another
// job (there is one thread; wait with co_await instead). Real I/O (sockets, the URL session's
// thread) still completes elsewhere and enqueues its callback: wait for it with
// mainExecutor().runUntil(condition), which wakes when that job arrives, never with a sleep.
// Leftover jobs run when the clock is destroyed; only one TestClock may live at a time.
class TestClock final : public VirtualClock {
public:
    TestClock();
    ~TestClock() override;

    // Runs every job queued on any executor, and the jobs those add, without moving time.
    // Returns how many ran.
    std::size_t runUntilIdle();

private:
    Clock* previous_;
};

}  // namespace dispatch
