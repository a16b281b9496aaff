#include "app/services/xtream/xtream_client_environment.h"

#include <mutex>

namespace orvane {

namespace {

class NoToast final : public InvalidServerAddressWarning {
public:
    void warnInvalidServerAddress(const std::string&) override {}
};

class NoJobs final : public XtreamJobTracking {
public:
    dispatch::Task<foundation::UUID> startProcess(std::string, std::map<std::string, std::string>) override {
        co_return foundation::UUID();
    }
    dispatch::Task<void> endProcess(foundation::UUID) override { co_return; }
};

std::mutex& installedLock() {
    static std::mutex lock;
    return lock;
}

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
    if (!out.jobs) out.jobs = std::make_shared<NoJobs>();
    if (!out.channelIdentity) out.channelIdentity = standardChannelIdentity();
    return out;
}

XtreamClientEnvironment XtreamClientEnvironment::current() {
    XtreamClientEnvironment environment;
    {
        std::lock_guard guard(installedLock());
        environment = installed();
    }
    return environment.completed();
}

XtreamClientEnvironment XtreamClientEnvironment::install(XtreamClientEnvironment environment) {
    std::lock_guard guard(installedLock());
    XtreamClientEnvironment previous = installed();
    installed() = std::move(environment);
    return previous;
}

}  // namespace orvane
