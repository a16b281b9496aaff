/*
 * Keeps one process-wide set of services for portal clients and hands out copies of it without
 * gaps. install() swaps the stored set and current() copies it, both under the same mutex;
 * completed() then fills the empty members of the copy. The stored set stays as it was installed,
 * so gaps are filled anew for each copy.
 */
#include "app/services/xtream/xtream_client_environment.h"

#include <mutex>

#include "app/services/foundation/background_process_tracker.h"

namespace orvane {

namespace {

class NoToast final : public InvalidServerAddressWarning {
public:
    void warnInvalidServerAddress(const std::string&) override {}
};

// The app's background-process tracker, with the client's jobs filed under "apiClient".
class TrackedJobs final : public XtreamJobTracking {
public:
    dispatch::Task<foundation::UUID> startProcess(std::string name,
                                                  std::map<std::string, std::string> metadata) override {
        auto token = co_await BackgroundProcessTracker::shared().startProcess(
            std::move(name), BackgroundProcessTracker::Category::apiClient, std::move(metadata));
        // Just the id leaves this class; endProcess() wraps it in a token again, so callers need
        // not know the tracker's own type.
        co_return token.id;
    }
    dispatch::Task<void> endProcess(foundation::UUID token) override {
        co_await BackgroundProcessTracker::shared().endProcess(ProcessTrackingToken{token});
    }
};

std::mutex& installedLock() {
    static std::mutex lock;
    return lock;
}

// Read and write this only while holding installedLock(). The function-local static is built on
// first use, whatever the order of static initialisation.
XtreamClientEnvironment& installed() {
    static XtreamClientEnvironment environment;
    return environment;
}

}  // namespace

// Wired to the playlist services (in their own file, to keep this one free of them).
ChannelIdentityFunction standardChannelIdentity();
std::shared_ptr<XtreamServerClockRecording> standardServerClock();
std::shared_ptr<FavouriteChannelIdMigration> standardFavourites();

XtreamClientEnvironment XtreamClientEnvironment::completed() const {
    XtreamClientEnvironment out = *this;
    if (!out.toast) out.toast = std::make_shared<NoToast>();
    if (!out.favourites) out.favourites = standardFavourites();
    if (!out.serverClock) out.serverClock = standardServerClock();
    if (!out.jobs) out.jobs = std::make_shared<TrackedJobs>();
    if (!out.channelIdentity) out.channelIdentity = standardChannelIdentity();
    return out;
}

XtreamClientEnvironment XtreamClientEnvironment::current() {
    XtreamClientEnvironment environment;
    {
        // The lock covers just the copy; the standard factories in completed() run without it.
        std::lock_guard guard(installedLock());
        environment = installed();
    }
    return environment.completed();
}

XtreamClientEnvironment XtreamClientEnvironment::install(XtreamClientEnvironment environment) {
    std::lock_guard guard(installedLock());
    // This copy still holds the old services, so overwriting the stored set does not destroy one
    // of them under the lock.
    XtreamClientEnvironment previous = installed();
    installed() = std::move(environment);
    return previous;
}

}  // namespace orvane
