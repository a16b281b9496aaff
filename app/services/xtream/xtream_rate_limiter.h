#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/actor.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task.h"

namespace orvane {

// Paces player-API calls to one server: at most two on the network at a time, counted across all
// clients of that server; further callers wait in arrival order.
class XtreamRateLimiter : public dispatch::Actor {
public:
    static constexpr int maxConcurrent = 2;

    // The limiter of a server, shared process-wide; the key is the server URL in lower case.
    static std::shared_ptr<XtreamRateLimiter> limiter(std::string_view serverURL);

    XtreamRateLimiter();

    // Returns once the caller holds a slot. Not woken by the cancellation of the caller's task: a
    // waiter keeps its place until a slot is handed to it.
    dispatch::Task<void> waitForSlot();
    // Gives a slot back. When someone waits, the slot passes straight to the oldest waiter, so no
    // newcomer can take it in between.
    dispatch::Task<void> releaseSlot();

    struct Snapshot {
        int active = 0;
        std::size_t pending = 0;
    };
    // Slots in use and callers waiting, for diagnostics and tests.
    dispatch::Task<Snapshot> snapshot();

private:
    int active_ = 0;
    std::deque<dispatch::Continuation<void>> pending_;
};

}  // namespace orvane
