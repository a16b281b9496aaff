#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/media_server_credentials.h"
#include "app/model/playlist/playlist_source_type.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

class Hasher;

// Sign-in of a portal account. Values are trimmed whenever the record is built or decoded.
struct XtreamCredentials {
    std::string serverUrl;
    std::string username;
    std::string password;

    XtreamCredentials() = default;
    XtreamCredentials(std::string_view serverUrl, std::string_view username, std::string_view password);

    // None of the three is the empty text (blanks count as content).
    bool isComplete() const;

    // Ports on which a portal address without scheme is taken to speak TLS.
    static constexpr std::array<std::int64_t, 11> httpsPorts{443,  8443, 2053, 2083, 2087, 2096,
                                                             4443, 5443, 6443, 7443, 9443};
    // A portal address with its scheme: a written http or https scheme is kept (lower-cased),
    // a bare address gets "https://" on a TLS port and "http://" otherwise.
    static std::string normalizedServerURL(std::string_view address);
    // The digits after the first ":" of the address, when there are any.
    static std::optional<std::int64_t> portNumber(std::string_view address);
    // The parsed address when it can serve as an HTTP(S) base: scheme http or https and a host.
    static std::optional<foundation::URLComponents> serverComponents(std::string_view address);

    auto fields() const { return std::tie(serverUrl, username, password); }
    bool operator==(const XtreamCredentials& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static XtreamCredentials decode(foundation::Decoder& decoder);
};

// Address and access token of a Plex server. Trimmed when decoded.
struct PlexCredentials {
    std::string serverUrl;
    std::string token;

    auto fields() const { return std::tie(serverUrl, token); }
    bool operator==(const PlexCredentials& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static PlexCredentials decode(foundation::Decoder& decoder);
};

// The flat record content loaders work on: identity, kind, address, credentials, guide address
// and the chosen libraries of one configured playlist.
struct PlaylistSource {
    static constexpr std::string_view stremioAddonsURL = "orvane://stremio-addons";

    foundation::UUID id;
    std::string name;
    PlaylistSourceType type = PlaylistSourceType::m3u;
    std::optional<std::string> url;
    std::optional<std::string> username;  // portal user; media-server user id
    std::optional<std::string> password;  // portal password; media-server token
    std::optional<std::string> epgUrl;
    bool isActive = true;
    std::optional<foundation::Date> lastUpdated;
    std::optional<std::vector<std::string>> selectedLibraryIds;

    // The address for log lines, or a label naming the kind when there is none.
    std::string displayURL() const;
    bool isStremioAddonsSource() const;
    std::optional<XtreamCredentials> xtreamCredentials() const;
    std::optional<EmbyCredentials> embyCredentials() const;
    std::optional<JellyfinCredentials> jellyfinCredentials() const;

    // A media-server address with its scheme: "https://" is added when none is written, a written
    // http or https scheme is lower-cased, any other scheme is left alone.
    static std::string normalizedServerURL(std::string_view address);

    auto fields() const {
        return std::tie(id, name, type, url, username, password, epgUrl, isActive, lastUpdated, selectedLibraryIds);
    }
    bool operator==(const PlaylistSource& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static PlaylistSource decode(foundation::Decoder& decoder);
};

// The parsed content of one playlist as the playlist manager builds and caches it.
struct PlaylistData {
    static constexpr std::string_view currentVersion = "1.0";

    std::vector<Channel> channels;
    std::vector<std::string> categories;
    std::string source;  // where the content came from, e.g. "Emby"
    std::optional<std::string> epgUrl;
    foundation::Date lastUpdated;
    std::string version{currentVersion};

    // Each channel's category once, in order of first appearance (exact comparison).
    static std::vector<std::string> uniqueCategories(const std::vector<Channel>& channels);

    void encode(foundation::Encoder& encoder) const;
    static PlaylistData decode(foundation::Decoder& decoder);
};

}  // namespace orvane

template <>
struct std::hash<orvane::XtreamCredentials> {
    std::size_t operator()(const orvane::XtreamCredentials& v) const noexcept;
};
template <>
struct std::hash<orvane::PlexCredentials> {
    std::size_t operator()(const orvane::PlexCredentials& v) const noexcept;
};
template <>
struct std::hash<orvane::PlaylistSource> {
    std::size_t operator()(const orvane::PlaylistSource& v) const noexcept;
};
