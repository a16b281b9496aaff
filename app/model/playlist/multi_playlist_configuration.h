#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/model/playlist/multi_playlist_statistics.h"
#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/model/playlist/playlist_source.h"
#include "app/model/playlist/playlist_source_type.h"
#include "app/model/playlist/raw_value_coding.h"
#include "app/model/playlist/raw_values.h"
#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class Hasher;

// The kind of a configured playlist. Silo has no connection-details case of its own and uses
// the Jellyfin details.
enum class MultiPlaylistSourceType { m3u, xtreamCodes, plex, emby, stremio, jellyfin, silo };

template <>
struct RawValues<MultiPlaylistSourceType> {
    static constexpr std::string_view typeName = "MultiPlaylistSourceType";
    using E = MultiPlaylistSourceType;
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::m3u, "m3u"},
        {E::xtreamCodes, "xtream_codes"},
        {E::plex, "plex"},
        {E::emby, "emby"},
        {E::stremio, "stremio"},
        {E::jellyfin, "jellyfin"},
        {E::silo, "silo"},
    }};
};

// Jellyfin and Silo servers are handled alike.
bool isJellyfinFamily(MultiPlaylistSourceType type);
// Kinds that can serve Live TV at all (the add-on kind decides per playlist).
bool supportsLiveTV(MultiPlaylistSourceType type);
// The source-record kind of the same name.
PlaylistSourceType toPlaylistSourceType(MultiPlaylistSourceType type);

// The container an Xtream portal is asked for.
enum class XtreamOutputFormat { m3u8, ts };

template <>
struct RawValues<XtreamOutputFormat> {
    static constexpr std::string_view typeName = "XtreamOutputFormat";
    using E = XtreamOutputFormat;
    static constexpr std::array<std::pair<E, std::string_view>, 2> table{{
        {E::m3u8, "m3u8"},
        {E::ts, "ts"},
    }};
};

}  // namespace orvane

// Decoding is lenient: "m3u8" gives m3u8 and any other text ts; only a non-text fails.
template <>
struct foundation::CodingTraits<orvane::XtreamOutputFormat> {
    static void encode(const orvane::XtreamOutputFormat& value, Encoder& encoder) {
        encoder.encodeString(orvane::toRaw(value));
    }
    static orvane::XtreamOutputFormat decode(Decoder& decoder) {
        return decoder.decodeString() == "m3u8" ? orvane::XtreamOutputFormat::m3u8 : orvane::XtreamOutputFormat::ts;
    }
};

namespace orvane {

// How to reach a playlist's server and with which credentials: one case per kind of connection.
// Its JSON form is an object with exactly one key, the case name, over the case's values.
class PlaylistConnectionDetails {
public:
    struct M3U {
        std::string url;
        bool operator==(const M3U&) const;
    };
    struct XtreamCodes {
        std::string serverUrl;
        std::string username;
        std::string password;
        std::optional<XtreamOutputFormat> outputFormat;
        bool operator==(const XtreamCodes&) const;
    };
    struct Plex {
        std::string serverUrl;
        std::string token;
        std::vector<std::string> selectedLibraryIds;
        bool operator==(const Plex&) const;
    };
    struct Emby {
        std::string serverUrl;
        std::string token;
        std::string userId;
        std::vector<std::string> selectedLibraryIds;
        bool operator==(const Emby&) const;
    };
    struct Stremio {
        std::string manifestUrl;
        bool operator==(const Stremio&) const;
    };
    struct Jellyfin {
        std::string serverUrl;
        std::string token;
        std::string userId;
        std::vector<std::string> selectedLibraryIds;
        bool operator==(const Jellyfin&) const;
    };
    using Value = std::variant<M3U, XtreamCodes, Plex, Emby, Stremio, Jellyfin>;

    // The case names, which are also the JSON keys, in case order.
    static constexpr std::array<std::string_view, 6> caseNames{"m3u",  "xtreamCodes", "plex",
                                                               "emby", "stremio",     "jellyfin"};

    PlaylistConnectionDetails(M3U v) : value_(std::move(v)) {}
    PlaylistConnectionDetails(XtreamCodes v) : value_(std::move(v)) {}
    PlaylistConnectionDetails(Plex v) : value_(std::move(v)) {}
    PlaylistConnectionDetails(Emby v) : value_(std::move(v)) {}
    PlaylistConnectionDetails(Stremio v) : value_(std::move(v)) {}
    PlaylistConnectionDetails(Jellyfin v) : value_(std::move(v)) {}

    static PlaylistConnectionDetails m3u(std::string url) { return M3U{std::move(url)}; }
    static PlaylistConnectionDetails xtreamCodes(std::string serverUrl, std::string username, std::string password,
                                                 std::optional<XtreamOutputFormat> outputFormat = std::nullopt) {
        return XtreamCodes{std::move(serverUrl), std::move(username), std::move(password), outputFormat};
    }
    static PlaylistConnectionDetails plex(std::string serverUrl, std::string token,
                                          std::vector<std::string> selectedLibraryIds = {}) {
        return Plex{std::move(serverUrl), std::move(token), std::move(selectedLibraryIds)};
    }
    static PlaylistConnectionDetails emby(std::string serverUrl, std::string token, std::string userId,
                                          std::vector<std::string> selectedLibraryIds = {}) {
        return Emby{std::move(serverUrl), std::move(token), std::move(userId), std::move(selectedLibraryIds)};
    }
    static PlaylistConnectionDetails stremio(std::string manifestUrl) { return Stremio{std::move(manifestUrl)}; }
    static PlaylistConnectionDetails jellyfin(std::string serverUrl, std::string token, std::string userId,
                                              std::vector<std::string> selectedLibraryIds = {}) {
        return Jellyfin{std::move(serverUrl), std::move(token), std::move(userId), std::move(selectedLibraryIds)};
    }

    // Position of the case, 0 to 5, and its name.
    std::size_t caseIndex() const { return value_.index(); }
    std::string_view caseName() const { return caseNames[value_.index()]; }
    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value_);
    }
    const Value& value() const { return value_; }

    // The same case with every text trimmed; library ids and the output format stay as they are.
    PlaylistConnectionDetails trimmingWhitespace() const;

    bool operator==(const PlaylistConnectionDetails& other) const { return value_ == other.value_; }
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static PlaylistConnectionDetails decode(foundation::Decoder& decoder);

private:
    Value value_;
};

// The app-wide playlist refresh interval, read whenever a configured playlist is built, decoded
// or encoded. The app configuration installs its reader at start-up; until then (and in tests
// that install none) the configuration's default of 36 hours applies.
inline constexpr double defaultPlaylistRefreshInterval = 129600;
void setPlaylistRefreshIntervalReader(std::function<double()> reader);
double currentPlaylistRefreshInterval();

// One configured playlist of any kind with its statistics and editor preferences.
struct MultiPlaylistConfiguration {
    // The pseudo address of the playlist that stands for all installed add-ons.
    static constexpr std::string_view stremioAddonsURL = "orvane://stremio-addons";
    // Prefix hashed with an add-on's manifest address into its Live TV playlist's id.
    static constexpr std::string_view stremioLiveTVIDNamespace = "orvane.stremio.livetv.v1|";

    foundation::UUID id;
    std::string name;
    MultiPlaylistSourceType type = MultiPlaylistSourceType::m3u;
    PlaylistConnectionDetails connectionDetails = PlaylistConnectionDetails::m3u("");
    std::optional<std::string> epgUrl;
    std::optional<std::string> embeddedEpgUrl;
    bool isActive = true;
    bool autoRefresh = true;
    bool isResellerManaged = false;
    double refreshInterval = defaultPlaylistRefreshInterval;
    foundation::Date createdAt;
    std::optional<foundation::Date> lastUpdated;
    std::optional<MultiPlaylistStatistics> statistics;
    PlaylistEditorPreferences editorPreferences;
    std::optional<std::string> lastLoadError;

    // Trims the name, the guide address and the details; a new random id unless one is given;
    // the refresh interval is the app-wide one, createdAt is now.
    MultiPlaylistConfiguration(std::optional<foundation::UUID> id, std::string_view name, MultiPlaylistSourceType type,
                               const PlaylistConnectionDetails& connectionDetails,
                               std::optional<std::string> epgUrl = std::nullopt, bool isActive = true,
                               bool autoRefresh = true, bool isResellerManaged = false);

    // --- Rules ---

    // The duplicate-detection key: same key, same source.
    std::string sourceIdentityKey() const;
    // Trimmed, lower-cased address with one trailing slash of the path dropped.
    static std::string normalizedIdentityURL(std::string_view address);

    struct SourceCredentials {
        std::optional<std::string> url;
        std::optional<std::string> username;
        std::optional<std::string> password;
        bool operator==(const SourceCredentials&) const = default;
    };
    SourceCredentials sourceCredentials() const;
    PlaylistSource toPlaylistSource() const;

    // MD5 of the namespace and the manifest address, its sixteen bytes taken as the UUID's bytes.
    static foundation::UUID stableStremioLiveTVID(std::string_view manifestAddress);

    bool isStremioAddonsPlaylist() const;
    bool isStremioLiveTVPlaylist() const;
    bool supportsLiveTV() const;
    bool supportsVOD() const;
    bool isServerOrAddonManaged() const;
    bool isAddonManaged() const;

    std::string displayName() const;
    static std::optional<std::string> host(std::string_view address);

    // Names of the compared fields that differ, in field order.
    std::vector<std::string> changedFields(const MultiPlaylistConfiguration& other) const;

    static MultiPlaylistConfiguration stremioAddonsSource(std::string_view name);
    static std::string stremioAddonsSourceName(bool rezurSignedIn);

    auto fields() const {
        return std::tie(id, name, type, connectionDetails, epgUrl, embeddedEpgUrl, isActive, autoRefresh,
                        isResellerManaged, refreshInterval, createdAt, lastUpdated, statistics, editorPreferences,
                        lastLoadError);
    }
    bool operator==(const MultiPlaylistConfiguration& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static MultiPlaylistConfiguration decode(foundation::Decoder& decoder);

private:
    MultiPlaylistConfiguration() = default;
};

}  // namespace orvane

template <>
struct std::hash<orvane::PlaylistConnectionDetails> {
    std::size_t operator()(const orvane::PlaylistConnectionDetails& v) const noexcept;
};
template <>
struct std::hash<orvane::MultiPlaylistConfiguration> {
    std::size_t operator()(const orvane::MultiPlaylistConfiguration& v) const noexcept;
};
