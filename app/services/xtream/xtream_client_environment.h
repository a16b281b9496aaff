#pragma once

// The services outside the portal client that it calls: the toast that warns about a server
// address the app cannot open, the favourites of the active profile, the shared server clock, the
// background-process tracker and the channel identity of live channels. Each is a small interface
// holding only the members the client uses; the shell installs the real ones, tests install fakes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class UserDefaults;
}

namespace orvane {

// The toast service's warning about an unusable server address. Called on the main thread.
class InvalidServerAddressWarning {
public:
    virtual ~InvalidServerAddressWarning() = default;
    virtual void warnInvalidServerAddress(const std::string& address) = 0;
};

// The preferences manager's rewrite of favourite channel ids (old id to new id). Main thread.
class FavouriteChannelIdMigration {
public:
    virtual ~FavouriteChannelIdMigration() = default;
    virtual void migrateFavouriteChannelIds(const std::map<foundation::UUID, foundation::UUID>& map) = 0;
};

// The shared table of portal clocks, fed with the "server_info" of every successful sign-in.
// Thread-safe on its own.
class XtreamServerClockRecording {
public:
    virtual ~XtreamServerClockRecording() = default;
    virtual void record(const std::optional<std::string>& timezone, const std::optional<std::string>& timeNow,
                        std::optional<std::int64_t> timestampNow, const std::string& serverURL) = 0;
};

// Registers the client's longer loads as running jobs (category "apiClient").
class XtreamJobTracking {
public:
    virtual ~XtreamJobTracking() = default;
    virtual dispatch::Task<foundation::UUID> startProcess(std::string name,
                                                          std::map<std::string, std::string> metadata) = 0;
    virtual dispatch::Task<void> endProcess(foundation::UUID token) = 0;
};

// The id of a live channel from its name, stream address and guide id.
using ChannelIdentityFunction = std::function<foundation::UUID(std::string_view name, std::string_view streamURL,
                                                               const std::optional<std::string>& epgID)>;

struct XtreamClientEnvironment {
    std::shared_ptr<InvalidServerAddressWarning> toast;
    std::shared_ptr<FavouriteChannelIdMigration> favourites;
    std::shared_ptr<XtreamServerClockRecording> serverClock;
    std::shared_ptr<XtreamJobTracking> jobs;
    ChannelIdentityFunction channelIdentity;
    // Where the one-time favourites migration keeps its flag; the standard defaults when null.
    foundation::UserDefaults* defaults = nullptr;

    // What new clients get when none is given: the installed environment, with every member that
    // was not installed filled with the standard one: the shared server clock, the installed
    // preferences manager, the live-channel identity of the playlist parser, the standard
    // defaults, the app's background-process tracker; the toast does nothing until the shell
    // installs it.
    static XtreamClientEnvironment current();
    // Installs the environment for clients made from now on; returns the previous one.
    static XtreamClientEnvironment install(XtreamClientEnvironment environment);
    // The same environment with the empty members filled in as current() does.
    XtreamClientEnvironment completed() const;
};

}  // namespace orvane
