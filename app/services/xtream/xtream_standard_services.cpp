// The real services behind the client's environment: the shared server clock, the preferences
// manager's favourites and the live-channel identity of the playlist parser.

#include <unordered_map>

#include "app/services/playlist/m3u_parser.h"
#include "app/services/playlist/user_preferences_managing.h"
#include "app/services/playlist/xtream_server_clock.h"
#include "app/services/xtream/xtream_client_environment.h"

namespace orvane {

namespace {

// Looks up the shared clock on each call and holds no state, so separate instances from
// standardServerClock() all write to the same clock.
class SharedServerClock final : public XtreamServerClockRecording {
public:
    void record(const std::optional<std::string>& timezone, const std::optional<std::string>& timeNow,
                std::optional<std::int64_t> timestampNow, const std::string& serverURL) override {
        XtreamServerClock::shared().record(timezone, timeNow, timestampNow, serverURL);
    }
};

class SharedPreferencesFavourites final : public FavouriteChannelIdMigration {
public:
    void migrateFavouriteChannelIds(const std::map<foundation::UUID, foundation::UUID>& map) override {
        // The interface passes a std::map while the manager takes its own map type, so the pairs
        // are copied over first.
        UserPreferencesManaging::ChannelIdMap mapping(map.begin(), map.end());
        UserPreferencesManaging::shared()->migrateFavouriteChannelIds(mapping);
    }
};

}  // namespace

ChannelIdentityFunction standardChannelIdentity() {
    // Captures nothing, so the function can be kept and copied without any object having to
    // outlive it.
    return [](std::string_view name, std::string_view streamURL, const std::optional<std::string>& epgID) {
        return M3UParser::stableChannelID(name, streamURL, epgID);
    };
}

std::shared_ptr<XtreamServerClockRecording> standardServerClock() { return std::make_shared<SharedServerClock>(); }

// Each call makes a new adapter; the favourites themselves are reached through the shared manager.
std::shared_ptr<FavouriteChannelIdMigration> standardFavourites() {
    return std::make_shared<SharedPreferencesFavourites>();
}

}  // namespace orvane
