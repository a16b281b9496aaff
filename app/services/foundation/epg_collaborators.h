#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/task_local.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

// One guide source of the guide-source registry, as the registry stores it. The stored form is a
// JSON object with the field names as keys; priorities are keyed by the playlist id's uuidString.
struct EPGSourceConfiguration {
    foundation::UUID id;
    std::string name;
    std::string url;
    bool isAutoDetected = false;
    std::optional<foundation::UUID> sourcePlaylistId;
    std::optional<foundation::Date> lastRefreshed;
    bool isEnabled = true;
    std::vector<foundation::UUID> assignedPlaylistIds;
    std::map<std::string, std::int64_t> priorityByPlaylistId;
    bool isGlobalDefault = false;
    bool allowInsecureSSL = false;
    std::optional<std::string> lastError;
    std::optional<foundation::Date> modifiedAt;

    bool operator==(const EPGSourceConfiguration&) const = default;

    // The source's priority for a playlist it is assigned to (1 primary, 2 fallback; a missing
    // key counts as 1); nothing when it is not assigned.
    std::optional<std::int64_t> priority(const foundation::UUID& forPlaylist) const;
    // Drops the playlist from the assignments and its priority key.
    void removePlaylist(const foundation::UUID& playlistId);
    // The fields whose change counts as a modification (what the account sync compares). Refresh
    // bookkeeping (lastRefreshed, lastError) and modifiedAt are not part of it.
    std::string syncSignature() const;

    // Writing leaves unset optionals out. Reading requires id, name, url, isAutoDetected,
    // isEnabled, assignedPlaylistIds and isGlobalDefault; priorityByPlaylistId and
    // allowInsecureSSL may be missing (empty, false), as in records of earlier versions.
    void encode(foundation::Encoder& encoder) const;
    static EPGSourceConfiguration decode(foundation::Decoder& decoder);
};

// Which merge the registry's save applies.
enum class EPGMutationOrigin { user, system, dashboard };

// The posted name when the guide sources changed (default notification centre).
inline constexpr const char* EPGSourcesDidChange = "EPGSourcesDidChange";

// The guide-source registry, as the app state's guide checks use it. Synchronous and
// thread-safe; the registry implements it.
class EPGSourceManaging {
public:
    virtual ~EPGSourceManaging() = default;

    // The origin of the mutation in progress, read by the registry's save; `user` unless bound.
    static inline const dispatch::TaskLocal<EPGMutationOrigin> mutationOrigin{EPGMutationOrigin::user};

    // The registry's lock; callers of loadSources() hold it for that call only.
    virtual std::mutex& cacheLock() = 0;
    // Every stored source, in stored order.
    virtual std::vector<EPGSourceConfiguration> loadSources() = 0;
    // The enabled sources that apply to a playlist, primary first; takes the lock itself.
    virtual std::vector<EPGSourceConfiguration> sources(foundation::UUID forPlaylist) = 0;
    // Playlists whose detected guide the user deleted.
    virtual std::set<foundation::UUID> deletedPlaylistEPGIDs() = 0;
    // Registers a guide address found in a playlist as that playlist's source.
    virtual void autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) = 0;
};

// The guide auto-refresh manager (main executor). Neither call throws.
class EPGAutoRefreshManaging {
public:
    virtual ~EPGAutoRefreshManaging() = default;
    virtual dispatch::Task<void> performEPGUpdate(std::optional<std::string> url, bool manual,
                                                  std::optional<std::int64_t> batchPosition,
                                                  std::optional<std::int64_t> batchSize) = 0;
    virtual dispatch::Task<void> restartAutoRefresh(std::vector<std::string> urls) = 0;
};

// The guide read service; opens the read side of a source's guide database. Never throws.
class FastEPGServicing {
public:
    virtual ~FastEPGServicing() = default;
    virtual dispatch::Task<void> initialize(foundation::URL source) = 0;
};

}  // namespace orvane
