#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace av {

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// Background-task assertions: work that asks for time to finish after the app leaves the
// foreground. A desktop process is never suspended, so nothing expires on its own; tests end the
// grace with expireAll(), which calls every expiration handler (the owner must then end its task).
class BackgroundTasks {
public:
    static BackgroundTasks& shared();
    BackgroundTasks() = default;

    UIBackgroundTaskIdentifier beginBackgroundTask(std::string name, std::function<void()> expirationHandler);
    // Ending an unknown or already ended task does nothing.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    std::vector<std::string> activeTaskNames() const;
    std::size_t activeCount() const;
    // Seconds left; a large number while nothing threatens the process, as in the foreground.
    double backgroundTimeRemaining() const;
    void expireAll();

private:
    struct Task {
        std::string name;
        std::function<void()> expiration;
    };
    mutable std::mutex mutex_;
    UIBackgroundTaskIdentifier next_ = 1;
    std::map<UIBackgroundTaskIdentifier, Task> tasks_;
    bool expired_ = false;
};

}  // namespace av
