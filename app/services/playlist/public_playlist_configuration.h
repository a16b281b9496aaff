#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/multi_playlist_statistics.h"
#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/services/playlist/playlist_credentials.h"
#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

// Plex details without the token. Reads a bare string as the server address (an older shape).
struct PublicPlexConnectionDetails {
    std::string serverUrl;
    std::vector<std::string> selectedLibraryIds;

    void encode(foundation::Encoder& encoder) const;
    static PublicPlexConnectionDetails decode(foundation::Decoder& decoder);
};

// Emby details without the token. Reads a bare string as the server address.
struct PublicEmbyConnectionDetails {
    std::string serverUrl;
    std::string userId;
    std::vector<std::string> selectedLibraryIds;

    void encode(foundation::Encoder& encoder) const;
    static PublicEmbyConnectionDetails decode(foundation::Decoder& decoder);
};

// Jellyfin (and Silo) details without the token; the same shape as Emby's, a type of its own.
struct PublicJellyfinConnectionDetails {
    std::string serverUrl;
    std::string userId;
    std::vector<std::string> selectedLibraryIds;

    void encode(foundation::Encoder& encoder) const;
    static PublicJellyfinConnectionDetails decode(foundation::Decoder& decoder);
};

// How to reach a playlist's source, without any secret. Written as an object with one key naming
// the case over a nested object; older records that held a bare string under the case key still read.
class PublicPlaylistConnectionDetails {
public:
    struct M3U {
        std::string url;
    };
    struct XtreamCodes {
        std::string serverUrl;
        std::optional<XtreamOutputFormat> outputFormat;
    };
    struct Stremio {
        std::string manifestUrl;
    };
    using Value = std::variant<M3U, XtreamCodes, PublicPlexConnectionDetails, PublicEmbyConnectionDetails, Stremio,
                               PublicJellyfinConnectionDetails>;

    PublicPlaylistConnectionDetails(M3U v) : value_(std::move(v)) {}
    PublicPlaylistConnectionDetails(XtreamCodes v) : value_(std::move(v)) {}
    PublicPlaylistConnectionDetails(PublicPlexConnectionDetails v) : value_(std::move(v)) {}
    PublicPlaylistConnectionDetails(PublicEmbyConnectionDetails v) : value_(std::move(v)) {}
    PublicPlaylistConnectionDetails(Stremio v) : value_(std::move(v)) {}
    PublicPlaylistConnectionDetails(PublicJellyfinConnectionDetails v) : value_(std::move(v)) {}

    // The details with their secrets dropped.
    static PublicPlaylistConnectionDetails from(const PlaylistConnectionDetails& details);

    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value_);
    }
    const Value& value() const { return value_; }

    void encode(foundation::Encoder& encoder) const;
    static PublicPlaylistConnectionDetails decode(foundation::Decoder& decoder);

private:
    Value value_;
};

// The stored record of one configured playlist: the configuration without its secrets and without
// its run-time fields (embedded guide address, last load error).
struct PublicPlaylistConfiguration {
    foundation::UUID id;
    std::string name;
    MultiPlaylistSourceType type = MultiPlaylistSourceType::m3u;
    PublicPlaylistConnectionDetails connectionDetails = PublicPlaylistConnectionDetails::M3U{};
    std::optional<std::string> epgUrl;
    bool isActive = true;
    bool autoRefresh = true;
    bool isResellerManaged = false;
    // Always the app-wide playlist refresh interval, on reading and on writing.
    double refreshInterval = defaultPlaylistRefreshInterval;
    foundation::Date createdAt;
    std::optional<foundation::Date> lastUpdated;
    std::optional<MultiPlaylistStatistics> statistics;
    PlaylistEditorPreferences editorPreferences;

    PublicPlaylistConfiguration() = default;
    // The stored form of a configuration; its secrets go to PlaylistCredentials::from().
    explicit PublicPlaylistConfiguration(const MultiPlaylistConfiguration& configuration);

    void encode(foundation::Encoder& encoder) const;
    static PublicPlaylistConfiguration decode(foundation::Decoder& decoder);

    // The configuration rebuilt from this record and the credentials to put back (for Xtream, the
    // ones the store resolved): missing credentials leave the secrets empty; texts are trimmed.
    MultiPlaylistConfiguration makeConfiguration(const std::optional<PlaylistCredentials>& credentials) const;
};

}  // namespace orvane
