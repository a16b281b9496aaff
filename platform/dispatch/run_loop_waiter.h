#pragma once

#include <chrono>
#include <optional>

namespace dispatch {

// How an idle run loop sleeps. By default a loop waits on a condition variable; a window host
// installs a waiter that sleeps in the window system's event wait instead, so the main thread wakes
// for either input or a job and never polls.
class RunLoopWaiter {
public:
    virtual ~RunLoopWaiter() = default;

    // Called on the loop's thread when it has nothing to run. Blocks until wake() is called or
    // `deadline` passes (no deadline: until woken). May return early; the loop looks again.
    virtual void wait(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;

    // Called from any thread after a job was queued or a stop was asked for. A wake() that comes
    // before the wait() makes that wait() return at once, so a wake-up is never lost.
    virtual void wake() = 0;
};

}  // namespace dispatch
