/*
 * Keeps a locked table of running tasks and simulates the end of their grace period. Expiry sets a
 * flag that refuses new tasks and reports no time left until the table is empty again. Handlers
 * run outside the lock because they call back into endBackgroundTask.
 */
#include "platform/av/background_task.h"

#include <limits>

namespace av {

BackgroundTasks& BackgroundTasks::shared() {
    static BackgroundTasks tasks;
    return tasks;
}

UIBackgroundTaskIdentifier BackgroundTasks::beginBackgroundTask(std::string name,
                                                                std::function<void()> expirationHandler) {
    std::lock_guard lock(mutex_);
    if (expired_) return UIBackgroundTaskInvalid;
    // Ids start at 1 and count up, so none collides with the invalid id 0.
    UIBackgroundTaskIdentifier id = next_++;
    tasks_[id] = Task{std::move(name), std::move(expirationHandler)};
    return id;
}

void BackgroundTasks::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard lock(mutex_);
    tasks_.erase(identifier);
    if (tasks_.empty()) expired_ = false;
}

std::vector<std::string> BackgroundTasks::activeTaskNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [id, t] : tasks_) names.push_back(t.name);
    return names;
}

std::size_t BackgroundTasks::activeCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

double BackgroundTasks::backgroundTimeRemaining() const {
    std::lock_guard lock(mutex_);
    return expired_ ? 0.0 : std::numeric_limits<double>::max();
}

void BackgroundTasks::expireAll() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        // With no tasks, expiry leaves the flag unset, so later tasks can still begin.
        if (tasks_.empty()) return;
        expired_ = true;
        // Handlers are copied because ending a task erases its entry, including the stored
        // function.
        for (auto& [id, t] : tasks_)
            if (t.expiration) handlers.push_back(t.expiration);
    }
    // Called without the lock: a handler ends its own task.
    for (auto& h : handlers) h();
}

}  // namespace av
