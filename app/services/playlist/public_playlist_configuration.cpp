/*
 * Moves a playlist's settings between the full run-time configuration, a record without secrets,
 * and that record's JSON. Going out, from() copies the connection details without tokens,
 * usernames or passwords, and encode() writes them under one key that names the case. Coming back,
 * decode() takes the object shape or a bare string, and makeConfiguration() joins the record with
 * credentials supplied by the caller. The refresh interval is not carried along: it is taken from
 * the app settings whenever a record is built, written, read or rebuilt.
 */
#include "app/services/playlist/public_playlist_configuration.h"

#include <type_traits>

#include "app/model/playlist/model_text.h"
#include "app/services/foundation/iptv_configuration.h"
#include "platform/foundation/codable.h"

namespace orvane {

namespace {

using foundation::Decoder;
using foundation::DecodingError;
using foundation::Encoder;
using Strings = std::vector<std::string>;

// Asks for the settings on each call instead of keeping a value here, so a record held in memory
// across a settings change is not written with its old interval.
double appWideRefreshInterval() { return IPTVConfiguration::load().playlistRefreshInterval; }

// Serves Emby and Jellyfin, whose member names match. The user id is written even when it is
// empty.
template <class Details>
void encodeMediaServer(const Details& d, Encoder& encoder) {
    auto c = encoder.container();
    c.encode("serverUrl", d.serverUrl);
    c.encode("userId", d.userId);
    // An empty list leaves the key out. The reader turns a missing key back into an empty list, so
    // nothing is lost.
    if (!d.selectedLibraryIds.empty()) c.encode("selectedLibraryIds", d.selectedLibraryIds);
}

// A bare string is an older record holding only the server address. Otherwise the object's own
// error stands.
template <class Details>
Details decodeMediaServer(Decoder& decoder) {
    // Has to come before container(), which throws when the value is not an object.
    if (auto s = decoder.json().stringValue()) return Details{*s, "", {}};
    auto c = decoder.container();
    Details d;
    // The address is the one required member. A missing or null user id becomes "" and a missing
    // or null library list becomes empty.
    d.serverUrl = c.decode<std::string>("serverUrl");
    d.userId = c.decodeIfPresent<std::string>("userId").value_or("");
    d.selectedLibraryIds = c.decodeIfPresent<Strings>("selectedLibraryIds").value_or(Strings{});
    return d;
}

// The media-server cases: the details, else the bare string, else the string read's own error.
template <class Details>
Details decodeMediaServerCase(Decoder& value) {
    try {
        return Details::decode(value);
    } catch (const DecodingError&) {
        // Details::decode() already takes a bare string, so a value that gets here normally fails
        // this read too, and its error replaces the first one. For example, {"userId": "x"} fails
        // for lack of serverUrl but is reported as a type mismatch, because an object is not a
        // string.
        std::string serverUrl = value.decodeString();
        if constexpr (std::is_same_v<Details, PublicPlexConnectionDetails>)
            return Details{std::move(serverUrl), {}};
        else
            return Details{std::move(serverUrl), "", {}};
    }
}

// The string member of a nested object, or nothing when the value is no object or the member does
// not read as a string.
std::optional<std::string> nestedString(const Decoder& value, std::string_view key) {
    // container() is inside the try as well, so a value that is no object gives nullopt just like
    // a missing member, and the caller can go on to its next shape or raise its own error.
    try {
        auto c = value.container();
        return c.decode<std::string>(key);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

// Plex details have no user id, so they cannot go through encodeMediaServer(), which reads
// d.userId.
void PublicPlexConnectionDetails::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("serverUrl", serverUrl);
    if (!selectedLibraryIds.empty()) c.encode("selectedLibraryIds", selectedLibraryIds);
}

PublicPlexConnectionDetails PublicPlexConnectionDetails::decode(Decoder& decoder) {
    if (auto s = decoder.json().stringValue()) return PublicPlexConnectionDetails{*s, {}};
    auto c = decoder.container();
    PublicPlexConnectionDetails d;
    d.serverUrl = c.decode<std::string>("serverUrl");
    d.selectedLibraryIds = c.decodeIfPresent<Strings>("selectedLibraryIds").value_or(Strings{});
    return d;
}

// Emby and Jellyfin stay separate types so that the variant can tell them apart, while the shared
// helpers keep their JSON alike.
void PublicEmbyConnectionDetails::encode(Encoder& encoder) const { encodeMediaServer(*this, encoder); }
PublicEmbyConnectionDetails PublicEmbyConnectionDetails::decode(Decoder& decoder) {
    return decodeMediaServer<PublicEmbyConnectionDetails>(decoder);
}
void PublicJellyfinConnectionDetails::encode(Encoder& encoder) const { encodeMediaServer(*this, encoder); }
PublicJellyfinConnectionDetails PublicJellyfinConnectionDetails::decode(Decoder& decoder) {
    return decodeMediaServer<PublicJellyfinConnectionDetails>(decoder);
}

// Copies named fields only, so a field added to the full details stays out of the record until it
// is listed here. Anything secret must stay unlisted; it travels in PlaylistCredentials instead.
PublicPlaylistConnectionDetails PublicPlaylistConnectionDetails::from(const PlaylistConnectionDetails& details) {
    using D = PlaylistConnectionDetails;
    if (auto m = details.get<D::M3U>()) return M3U{m->url};
    if (auto x = details.get<D::XtreamCodes>()) return XtreamCodes{x->serverUrl, x->outputFormat};
    if (auto p = details.get<D::Plex>()) return PublicPlexConnectionDetails{p->serverUrl, p->selectedLibraryIds};
    if (auto e = details.get<D::Emby>())
        return PublicEmbyConnectionDetails{e->serverUrl, e->userId, e->selectedLibraryIds};
    if (auto s = details.get<D::Stremio>()) return Stremio{s->manifestUrl};
    // Jellyfin is what remains after the five tests above. A further case needs its own branch
    // before this line, because get() would return null here.
    const auto& j = *details.get<D::Jellyfin>();
    return PublicJellyfinConnectionDetails{j.serverUrl, j.userId, j.selectedLibraryIds};
}

void PublicPlaylistConnectionDetails::encode(Encoder& encoder) const {
    // The outer object gets exactly one key, the one decode() picks the case by. The three nested
    // structs have no encode() of their own, so their objects are written member by member; the
    // media-server types write themselves.
    auto outer = encoder.container();
    std::visit(
        [&outer](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, M3U>) {
                auto c = outer.nestedContainer("m3u");
                c.encode("url", v.url);
            } else if constexpr (std::is_same_v<T, XtreamCodes>) {
                auto c = outer.nestedContainer("xtreamCodes");
                c.encode("serverUrl", v.serverUrl);
                // An unset format leaves the key out, and decode() reads that as ts, so unset does
                // not survive a round trip.
                c.encodeIfPresent("outputFormat", v.outputFormat);
            } else if constexpr (std::is_same_v<T, PublicPlexConnectionDetails>) {
                outer.encode("plex", v);
            } else if constexpr (std::is_same_v<T, PublicEmbyConnectionDetails>) {
                outer.encode("emby", v);
            } else if constexpr (std::is_same_v<T, Stremio>) {
                auto c = outer.nestedContainer("stremio");
                c.encode("manifestUrl", v.manifestUrl);
            } else {
                // The final else stands for Jellyfin. A new alternative in the variant needs a
                // branch above, or it would be handled as Jellyfin.
                outer.encode("jellyfin", v);
            }
        },
        value_);
}

// The errors for M3U, Xtream, Stremio and an unknown case are raised on the outer decoder, so
// their coding path ends at the details and not at the case key. Media-server errors come from the
// nested value.
PublicPlaylistConnectionDetails PublicPlaylistConnectionDetails::decode(Decoder& decoder) {
    auto outer = decoder.container();
    // The first case key present decides, in this fixed order; a key holding null counts.
    if (outer.contains("m3u")) {
        Decoder v = outer.decoderForKey("m3u");
        if (auto s = v.json().stringValue()) return M3U{*s};
        if (auto url = nestedString(v, "url")) return M3U{*url};
        throw decoder.dataCorruptedError("Unable to decode M3U connection details");
    }
    if (outer.contains("xtreamCodes")) {
        Decoder v = outer.decoderForKey("xtreamCodes");
        if (auto serverUrl = nestedString(v, "serverUrl")) {
            // A format that cannot be read must not cost the address. The number 5 or the unknown
            // text "mkv" throws, the error is dropped, and the format falls back to ts.
            std::optional<XtreamOutputFormat> format;
            try {
                format = v.container().decodeIfPresent<XtreamOutputFormat>("outputFormat");
            } catch (const DecodingError&) {
            }
            return XtreamCodes{*serverUrl, format.value_or(XtreamOutputFormat::ts)};
        }
        // Reached when there is no object with a string serverUrl. The older bare address carried
        // no format, so it gets ts.
        if (auto s = v.json().stringValue()) return XtreamCodes{*s, XtreamOutputFormat::ts};
        throw decoder.dataCorruptedError("Unable to decode Xtream connection details");
    }
    if (outer.contains("plex")) {
        Decoder v = outer.decoderForKey("plex");
        return decodeMediaServerCase<PublicPlexConnectionDetails>(v);
    }
    if (outer.contains("emby")) {
        Decoder v = outer.decoderForKey("emby");
        return decodeMediaServerCase<PublicEmbyConnectionDetails>(v);
    }
    if (outer.contains("stremio")) {
        Decoder v = outer.decoderForKey("stremio");
        if (auto url = nestedString(v, "manifestUrl")) return Stremio{*url};
        if (auto s = v.json().stringValue()) return Stremio{*s};
        throw decoder.dataCorruptedError("Unable to decode Stremio connection details");
    }
    if (outer.contains("jellyfin")) {
        Decoder v = outer.decoderForKey("jellyfin");
        return decodeMediaServerCase<PublicJellyfinConnectionDetails>(v);
    }
    throw decoder.dataCorruptedError("Unknown playlist connection details");
}

// Takes each stored field from the configuration except the interval: one holding 60 still gives a
// record with the app-wide value.
PublicPlaylistConfiguration::PublicPlaylistConfiguration(const MultiPlaylistConfiguration& configuration)
    : id(configuration.id),
      name(configuration.name),
      type(configuration.type),
      connectionDetails(PublicPlaylistConnectionDetails::from(configuration.connectionDetails)),
      epgUrl(configuration.epgUrl),
      isActive(configuration.isActive),
      autoRefresh(configuration.autoRefresh),
      isResellerManaged(configuration.isResellerManaged),
      refreshInterval(appWideRefreshInterval()),
      createdAt(configuration.createdAt),
      lastUpdated(configuration.lastUpdated),
      statistics(configuration.statistics),
      editorPreferences(configuration.editorPreferences) {}

void PublicPlaylistConfiguration::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("name", name);
    c.encode("type", type);
    c.encode("connectionDetails", connectionDetails);
    c.encodeIfPresent("epgUrl", epgUrl);
    c.encode("isActive", isActive);
    c.encode("autoRefresh", autoRefresh);
    c.encode("isResellerManaged", isResellerManaged);
    // The app-wide value at the time of writing, whatever this record was read with.
    c.encode("refreshInterval", appWideRefreshInterval());
    c.encode("createdAt", createdAt);
    c.encodeIfPresent("lastUpdated", lastUpdated);
    c.encodeIfPresent("statistics", statistics);
    c.encode("editorPreferences", editorPreferences);
}

// Needs id, name, type and connectionDetails; the other keys may be missing or null. A present
// value of the wrong type still throws, so "isActive": "yes" fails the whole record while null
// gives true.
PublicPlaylistConfiguration PublicPlaylistConfiguration::decode(Decoder& decoder) {
    auto c = decoder.container();
    PublicPlaylistConfiguration out;
    out.id = c.decode<foundation::UUID>("id");
    out.name = c.decode<std::string>("name");
    out.type = c.decode<MultiPlaylistSourceType>("type");
    out.connectionDetails = c.decode<PublicPlaylistConnectionDetails>("connectionDetails");
    out.epgUrl = c.decodeIfPresent<std::string>("epgUrl");
    out.isActive = c.decodeIfPresent<bool>("isActive").value_or(true);
    out.autoRefresh = c.decodeIfPresent<bool>("autoRefresh").value_or(true);
    out.isResellerManaged = c.decodeIfPresent<bool>("isResellerManaged").value_or(false);
    // A stored interval must be a number, but the app-wide one always wins.
    (void)c.decodeIfPresent<double>("refreshInterval");
    out.refreshInterval = appWideRefreshInterval();
    // A record without a creation date gets the time of reading, so its date changes on each read
    // until it is written back.
    out.createdAt = c.decodeIfPresent<foundation::Date>("createdAt").value_or(foundation::Date::now());
    out.lastUpdated = c.decodeIfPresent<foundation::Date>("lastUpdated");
    out.statistics = c.decodeIfPresent<MultiPlaylistStatistics>("statistics");
    // Editor state is a convenience: losing it must never cost the playlist.
    try {
        out.editorPreferences = c.decodeIfPresent<PlaylistEditorPreferences>("editorPreferences")
                                    .value_or(PlaylistEditorPreferences::empty());
    } catch (const std::exception&) {
        // One bad member resets the editor state as a whole, including parts that were readable.
        out.editorPreferences = PlaylistEditorPreferences::empty();
    }
    return out;
}

MultiPlaylistConfiguration PublicPlaylistConfiguration::makeConfiguration(
    const std::optional<PlaylistCredentials>& credentials) const {
    using D = PlaylistConnectionDetails;
    // For Plex, Emby and Jellyfin the token travels in the password field. The username goes to
    // Xtream alone; the Emby and Jellyfin user id comes from the record.
    const std::string username = credentials ? credentials->username : std::string();
    const std::string password = credentials ? credentials->password : std::string();
    // Optional only because the value is chosen inside the visitor. Each branch assigns it, which
    // is what makes *details valid below.
    std::optional<D> details;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, PublicPlaylistConnectionDetails::M3U>)
                details = D::m3u(v.url);
            else if constexpr (std::is_same_v<T, PublicPlaylistConnectionDetails::XtreamCodes>)
                details = D::xtreamCodes(v.serverUrl, username, password, v.outputFormat);
            else if constexpr (std::is_same_v<T, PublicPlexConnectionDetails>)
                details = D::plex(v.serverUrl, password, v.selectedLibraryIds);
            else if constexpr (std::is_same_v<T, PublicEmbyConnectionDetails>)
                details = D::emby(v.serverUrl, password, v.userId, v.selectedLibraryIds);
            else if constexpr (std::is_same_v<T, PublicPlaylistConnectionDetails::Stremio>)
                details = D::stremio(v.manifestUrl);
            else
                details = D::jellyfin(v.serverUrl, password, v.userId, v.selectedLibraryIds);
        },
        connectionDetails.value());

    // The constructor trims the name, the guide address and every text of the details.
    MultiPlaylistConfiguration out(id, name, type, *details, epgUrl, isActive, autoRefresh, isResellerManaged);
    // These fields are not passed to the constructor, so they have to be set afterwards or the
    // rebuilt configuration would lose its dates, statistics and editor state.
    out.refreshInterval = appWideRefreshInterval();
    out.createdAt = createdAt;
    out.lastUpdated = lastUpdated;
    out.statistics = statistics;
    out.editorPreferences = editorPreferences;
    out.embeddedEpgUrl = std::nullopt;
    out.lastLoadError = std::nullopt;
    return out;
}

}  // namespace orvane
