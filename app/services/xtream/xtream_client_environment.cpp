#include "app/services/xtream/xtream_client_environment.h"

#include <mutex>

namespace orvane {

namespace {

class NoToast final : public InvalidServerAddressWarning {
public:
    void warnInvalidServerAddress(const std::string&) override {}
};

class NoFavourites final : public FavouriteChannelIdMigration {
public:
    void migrateFavouriteChannelIds(const std::map<foundation::UUID, foundation::UUID>&) override {}
};

class NoServerClock final : public XtreamServerClockRecording {
public:
    void record(const std::optional<std::string>&, const std::optional<std::string>&, std::optional<std::int64_t>,
                const std::string&) override {}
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

ChannelIdentityFunction standardChannelIdentity();

XtreamClientEnvironment XtreamClientEnvironment::completed() const {
    XtreamClientEnvironment out = *this;
    if (!out.toast) out.toast = std::make_shared<NoToast>();
    if (!out.favourites) out.favourites = std::make_shared<NoFavourites>();
    if (!out.serverClock) out.serverClock = std::make_shared<NoServerClock>();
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
