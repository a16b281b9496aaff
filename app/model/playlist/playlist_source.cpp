/*
 * Cleans up playlist addresses and sign-in values, derives the credentials a given kind of source
 * needs, and reads and writes these records as JSON. A flat source record feeds the credential
 * getters, which return nothing unless the kind matches and the address, user and password are
 * present. Server addresses go through one shared normaliser, and the caller supplies the rule for
 * an address without a scheme. Decoding trims the text of sources and credentials, whereas
 * encoding writes members as they stand.
 */
#include "app/model/playlist/playlist_source.h"

#include <algorithm>
#include <unordered_set>

#include "app/model/playlist/model_hashing.h"
#include "app/model/playlist/model_text.h"
#include "platform/foundation/codable.h"

namespace orvane {

namespace {

// Shared steps of both normalisers: trim, keep a written http(s) scheme (lower-cased) and leave
// any other scheme alone; `bareScheme` decides what a scheme-less address gets.
template <class BareScheme>
std::string normalizeServerAddress(std::string_view address, BareScheme bareScheme) {
    std::string text = trimmed(address);
    if (text.empty()) return text;
    auto sep = text.find("://");
    if (sep == std::string::npos) return bareScheme(text) + text;
    std::string scheme = lowercased(std::string_view(text).substr(0, sep));
    std::string rest = text.substr(sep + 3);
    if (scheme == "https") return "https://" + rest;
    if (scheme == "http") return "http://" + rest;
    return text;
}

}  // namespace

XtreamCredentials::XtreamCredentials(std::string_view serverUrl, std::string_view username, std::string_view password)
    : serverUrl(trimmed(serverUrl)), username(trimmed(username)), password(trimmed(password)) {}

bool XtreamCredentials::isComplete() const { return !serverUrl.empty() && !username.empty() && !password.empty(); }

std::optional<std::int64_t> XtreamCredentials::portNumber(std::string_view address) {
    auto colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t end = colon + 1;
    while (end < address.size() && address[end] >= '0' && address[end] <= '9') ++end;
    if (end == colon + 1) return std::nullopt;
    return strictInteger(address.substr(colon + 1, end - colon - 1));
}

std::string XtreamCredentials::normalizedServerURL(std::string_view address) {
    return normalizeServerAddress(address, [](const std::string& bare) -> std::string {
        auto port = portNumber(bare);
        bool tls = port && std::find(httpsPorts.begin(), httpsPorts.end(), *port) != httpsPorts.end();
        return tls ? "https://" : "http://";
    });
}

std::optional<foundation::URLComponents> XtreamCredentials::serverComponents(std::string_view address) {
    auto components = foundation::URLComponents::fromString(address);
    if (!components || !components->scheme()) return std::nullopt;
    // The lower-cased copy is used for the comparison alone; the components are returned as
    // parsed.
    std::string scheme = lowercased(*components->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto host = components->host();
    // An absent host and an empty one are both refused, since neither names a server to connect
    // to.
    if (!host || host->empty()) return std::nullopt;
    return components;
}

std::string PlaylistSource::normalizedServerURL(std::string_view address) {
    return normalizeServerAddress(address, [](const std::string&) -> std::string { return "https://"; });
}

std::string PlaylistSource::displayURL() const {
    // Presence decides, so a URL that is present but empty is returned as the empty text, not
    // replaced by a label.
    if (url) return *url;
    // Without a default case, compilers can warn when a new kind has no label. The return after
    // the switch covers a value outside the enumerators.
    switch (type) {
        case PlaylistSourceType::m3u:
            return "Unknown M3U";
        case PlaylistSourceType::xtreamCodes:
            return "Unknown Xtream Server";
        case PlaylistSourceType::plex:
            return "Plex";
        case PlaylistSourceType::emby:
            return "Emby";
        case PlaylistSourceType::stremio:
            return "Addon";
        case PlaylistSourceType::jellyfin:
            return "Jellyfin";
        case PlaylistSourceType::silo:
            return "Silo";
    }
    return {};
}

bool PlaylistSource::isStremioAddonsSource() const {
    return type == PlaylistSourceType::stremio && url && *url == stremioAddonsURL;
}

std::optional<XtreamCredentials> PlaylistSource::xtreamCredentials() const {
    // This tests presence, not content: an empty user name still yields credentials, and
    // isComplete() is what tells them apart. The constructor does the trimming.
    if (type != PlaylistSourceType::xtreamCodes || !url || !username || !password) return std::nullopt;
    return XtreamCredentials(*url, *username, *password);
}

std::optional<EmbyCredentials> PlaylistSource::embyCredentials() const {
    if (type != PlaylistSourceType::emby || !url || !password || !username) return std::nullopt;
    // Values are matched to members by position, so reordering the target struct would silently
    // mix them up. The stored password supplies the token and the stored username the user id. The
    // third member is left empty.
    return EmbyCredentials{trimmed(*url), trimmed(name), "", trimmed(*password), trimmed(*username)};
}

std::optional<JellyfinCredentials> PlaylistSource::jellyfinCredentials() const {
    // Both kinds share one credential type, so a caller that must tell them apart has to look at
    // the source's type.
    if ((type != PlaylistSourceType::jellyfin && type != PlaylistSourceType::silo) || !url || !password || !username)
        return std::nullopt;
    return JellyfinCredentials{trimmed(*url), trimmed(name), "", trimmed(*password), trimmed(*username)};
}

std::vector<std::string> PlaylistData::uniqueCategories(const std::vector<Channel>& channels) {
    // Hash and equality must come from the same notion of text, because a set misses duplicates
    // when equal keys hash differently.
    struct TextHash {
        std::size_t operator()(const std::string& s) const { return textHash(s); }
    };
    struct TextEq {
        bool operator()(const std::string& a, const std::string& b) const { return textEqual(a, b); }
    };
    // The set only answers whether a category was seen; the vector keeps the order. News, Sports,
    // News gives News, Sports. An empty category is kept like any other.
    std::unordered_set<std::string, TextHash, TextEq> seen;
    std::vector<std::string> result;
    for (const auto& c : channels)
        if (seen.insert(c.category).second) result.push_back(c.category);
    return result;
}

// Equality and hashing in this group read the same fields(), which keeps equal values hashing
// equally. A member left out of that tuple would be ignored by both.
bool XtreamCredentials::operator==(const XtreamCredentials& o) const { return modelEqualFields(fields(), o.fields()); }
void XtreamCredentials::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool PlexCredentials::operator==(const PlexCredentials& o) const { return modelEqualFields(fields(), o.fields()); }
void PlexCredentials::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool PlaylistSource::operator==(const PlaylistSource& o) const { return modelEqualFields(fields(), o.fields()); }
void PlaylistSource::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

std::size_t std::hash<orvane::XtreamCredentials>::operator()(const orvane::XtreamCredentials& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::PlexCredentials>::operator()(const orvane::PlexCredentials& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::PlaylistSource>::operator()(const orvane::PlaylistSource& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

namespace {
// Absent stays absent, while a text of blanks becomes present but empty, so the two remain
// distinct after decoding.
std::optional<std::string> trimmedIfPresent(std::optional<std::string> s) {
    if (s) *s = trimmed(*s);
    return s;
}
}  // namespace

void XtreamCredentials::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("serverUrl", serverUrl);
    c.encode("username", username);
    c.encode("password", password);
}

XtreamCredentials XtreamCredentials::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    // Going through the constructor applies the same trimming as for values passed in by code.
    return XtreamCredentials(c.decode<std::string>("serverUrl"), c.decode<std::string>("username"),
                             c.decode<std::string>("password"));
}

void PlexCredentials::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("serverUrl", serverUrl);
    c.encode("token", token);
}

PlexCredentials PlexCredentials::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    PlexCredentials v;
    // This type has no trimming constructor, so a record filled in by hand keeps its outer blanks;
    // only decoding removes them.
    v.serverUrl = trimmed(c.decode<std::string>("serverUrl"));
    v.token = trimmed(c.decode<std::string>("token"));
    return v;
}

void PlaylistSource::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("name", name);
    c.encode("type", type);
    c.encodeIfPresent("url", url);
    c.encodeIfPresent("username", username);
    c.encodeIfPresent("password", password);
    c.encodeIfPresent("epgUrl", epgUrl);
    c.encode("isActive", isActive);
    c.encodeIfPresent("lastUpdated", lastUpdated);
    c.encodeIfPresent("selectedLibraryIds", selectedLibraryIds);
}

// The id, name, type and active flag are read as required, and the rest may be absent. Library ids
// are taken exactly as stored, without trimming, and an absent list stays distinct from an empty
// one.
PlaylistSource PlaylistSource::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    PlaylistSource v;
    v.id = c.decode<foundation::UUID>("id");
    v.name = trimmed(c.decode<std::string>("name"));
    v.type = c.decode<PlaylistSourceType>("type");
    v.url = trimmedIfPresent(c.decodeIfPresent<std::string>("url"));
    v.username = trimmedIfPresent(c.decodeIfPresent<std::string>("username"));
    v.password = trimmedIfPresent(c.decodeIfPresent<std::string>("password"));
    v.epgUrl = trimmedIfPresent(c.decodeIfPresent<std::string>("epgUrl"));
    v.isActive = c.decode<bool>("isActive");
    v.lastUpdated = c.decodeIfPresent<foundation::Date>("lastUpdated");
    v.selectedLibraryIds = c.decodeIfPresent<std::vector<std::string>>("selectedLibraryIds");
    return v;
}

void PlaylistData::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("channels", channels);
    c.encode("categories", categories);
    c.encode("source", source);
    c.encodeIfPresent("epgUrl", epgUrl);
    c.encode("lastUpdated", lastUpdated);
    c.encode("version", version);
}

// Texts are kept as stored here. The version is read but not compared with currentVersion, so a
// caller that cares about it has to check. The categories come from the document too and are not
// recomputed from the channels.
PlaylistData PlaylistData::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    PlaylistData v;
    v.channels = c.decode<std::vector<Channel>>("channels");
    v.categories = c.decode<std::vector<std::string>>("categories");
    v.source = c.decode<std::string>("source");
    v.epgUrl = c.decodeIfPresent<std::string>("epgUrl");
    v.lastUpdated = c.decode<foundation::Date>("lastUpdated");
    v.version = c.decode<std::string>("version");
    return v;
}

}  // namespace orvane
