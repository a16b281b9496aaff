/*
 * Puts a virtual clock in place for a test and routes jobs to the test thread until it is
 * destroyed.
 */
#include "platform/dispatch/test_clock.h"

#include "platform/dispatch/diagnostics.h"

namespace dispatch {

TestClock::TestClock() : previous_(setClock(this)) {
    if (detail::jobsRunOnTestThread()) detail::fatal("only one TestClock may live at a time");
    mainExecutor().makeCurrentThreadMain();
    detail::setJobsRunOnTestThread(true);
}

TestClock::~TestClock() {
    // Leftover jobs must run before the next two lines, while this clock and the routing still
    // apply.
    runUntilIdle();
    detail::setJobsRunOnTestThread(false);
    setClock(previous_);
}

std::size_t TestClock::runUntilIdle() { return mainExecutor().drain(); }

}  // namespace dispatch
