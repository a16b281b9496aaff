#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/clock.h"

namespace orvane {

// The settings and storage of a main-thread watchdog: how often to ping, how long a ping may stay
// unanswered, a watcher-thread slot and a bounded breadcrumb list. Obtaining it is all the app
// does with it; no thread is started and nothing is recorded.
class MainThreadStallMonitor {
public:
    struct StallBreadcrumb {
        std::string message;
        dispatch::Instant at;
    };

    static MainThreadStallMonitor& shared();

    const double pingInterval = 0.25;
    const double stallThreshold = 0.35;
    const std::size_t breadcrumbCapacity = 12;

    bool hasThread() const { return thread_.has_value(); }
    std::size_t breadcrumbCount() const {
        std::lock_guard guard(breadcrumbLock_);
        return breadcrumbs_.size();
    }

private:
    MainThreadStallMonitor() = default;
    std::optional<std::thread> thread_;
    mutable std::mutex breadcrumbLock_;
    std::vector<StallBreadcrumb> breadcrumbs_;
};

}  // namespace orvane
