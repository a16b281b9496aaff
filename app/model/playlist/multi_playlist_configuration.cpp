/*
 * Builds a configured playlist from its name, kind and connection details, answers questions about
 * it (same source, display name, Live TV or VOD) and converts it to JSON and to a PlaylistSource.
 * Texts are trimmed on construction and on decoding, so later comparisons can mostly take them as
 * they stand. Some rules look at the type and others at the case held in the connection details,
 * so the two must match, with silo using the Jellyfin case. The refresh interval comes from one
 * process-wide reader guarded by a mutex. Install that reader before building or decoding
 * playlists, or they take the default.
 */
#include "app/model/playlist/multi_playlist_configuration.h"

#include <mutex>

#include "app/model/playlist/model_hashing.h"
#include "app/model/playlist/model_text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_components.h"
#include "platform/security/digest.h"

namespace orvane {

// --- Kinds ---

bool isJellyfinFamily(MultiPlaylistSourceType type) {
    return type == MultiPlaylistSourceType::jellyfin || type == MultiPlaylistSourceType::silo;
}

// Answers for the kind alone. Silo gives false here although isJellyfinFamily counts it with
// Jellyfin, so the two functions can't stand in for each other. For stremio, the member function
// of the same name decides before it would ask this one.
bool supportsLiveTV(MultiPlaylistSourceType type) {
    return type != MultiPlaylistSourceType::stremio && type != MultiPlaylistSourceType::silo;
}

PlaylistSourceType toPlaylistSourceType(MultiPlaylistSourceType type) {
    // The switch has no default label, so a compiler can warn when a new kind is added without a
    // mapping. The return after it serves just values outside the enumerators.
    switch (type) {
        case MultiPlaylistSourceType::m3u:
            return PlaylistSourceType::m3u;
        case MultiPlaylistSourceType::xtreamCodes:
            return PlaylistSourceType::xtreamCodes;
        case MultiPlaylistSourceType::plex:
            return PlaylistSourceType::plex;
        case MultiPlaylistSourceType::emby:
            return PlaylistSourceType::emby;
        case MultiPlaylistSourceType::stremio:
            return PlaylistSourceType::stremio;
        case MultiPlaylistSourceType::jellyfin:
            return PlaylistSourceType::jellyfin;
        case MultiPlaylistSourceType::silo:
            return PlaylistSourceType::silo;
    }
    return PlaylistSourceType::m3u;
}

// --- Connection details ---

bool PlaylistConnectionDetails::M3U::operator==(const M3U& o) const { return textEqual(url, o.url); }
// Texts are compared by canonical equivalence, not byte by byte: an "é" stored as one code point
// equals "e" followed by a combining accent, while "Ann" and "ann" differ. The output format must
// match too, and an unset format differs from either set one.
bool PlaylistConnectionDetails::XtreamCodes::operator==(const XtreamCodes& o) const {
    return textEqual(serverUrl, o.serverUrl) && textEqual(username, o.username) && textEqual(password, o.password) &&
           outputFormat == o.outputFormat;
}
bool PlaylistConnectionDetails::Plex::operator==(const Plex& o) const {
    return textEqual(serverUrl, o.serverUrl) && textEqual(token, o.token) &&
           modelEqual(selectedLibraryIds, o.selectedLibraryIds);
}
bool PlaylistConnectionDetails::Emby::operator==(const Emby& o) const {
    return textEqual(serverUrl, o.serverUrl) && textEqual(token, o.token) && textEqual(userId, o.userId) &&
           modelEqual(selectedLibraryIds, o.selectedLibraryIds);
}
bool PlaylistConnectionDetails::Stremio::operator==(const Stremio& o) const {
    return textEqual(manifestUrl, o.manifestUrl);
}
bool PlaylistConnectionDetails::Jellyfin::operator==(const Jellyfin& o) const {
    return textEqual(serverUrl, o.serverUrl) && textEqual(token, o.token) && textEqual(userId, o.userId) &&
           modelEqual(selectedLibraryIds, o.selectedLibraryIds);
}

PlaylistConnectionDetails PlaylistConnectionDetails::trimmingWhitespace() const {
    // The lambda names its return type because std::visit needs the same type from every
    // alternative, while the branches build different structs.
    return std::visit(
        [](const auto& c) -> PlaylistConnectionDetails {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, M3U>) {
                return M3U{trimmed(c.url)};
            } else if constexpr (std::is_same_v<T, XtreamCodes>) {
                return XtreamCodes{trimmed(c.serverUrl), trimmed(c.username), trimmed(c.password), c.outputFormat};
            } else if constexpr (std::is_same_v<T, Plex>) {
                return Plex{trimmed(c.serverUrl), trimmed(c.token), c.selectedLibraryIds};
            } else if constexpr (std::is_same_v<T, Emby>) {
                return Emby{trimmed(c.serverUrl), trimmed(c.token), trimmed(c.userId), c.selectedLibraryIds};
            } else if constexpr (std::is_same_v<T, Stremio>) {
                return Stremio{trimmed(c.manifestUrl)};
            } else {
                // The last branch takes whatever the tests above leave, which is Jellyfin. A new
                // variant case needs its own branch before this one.
                return Jellyfin{trimmed(c.serverUrl), trimmed(c.token), trimmed(c.userId), c.selectedLibraryIds};
            }
        },
        value_);
}

void PlaylistConnectionDetails::hashInto(Hasher& h) const {
    // The case position goes in first, because Emby and Jellyfin hold the same four fields. With
    // equal texts they still feed different sequences, starting with 3 and 5, just as the variant
    // comparison treats them as unequal.
    h.combine(static_cast<std::int64_t>(value_.index()));
    std::visit(
        [&h](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Each branch must feed no field that the case's operator== ignores, otherwise two
            // equal values could hash differently and be lost in a hash table.
            if constexpr (std::is_same_v<T, M3U>) {
                h.combine(c.url);
            } else if constexpr (std::is_same_v<T, XtreamCodes>) {
                h.combine(c.serverUrl);
                h.combine(c.username);
                h.combine(c.password);
                h.combine(c.outputFormat);
            } else if constexpr (std::is_same_v<T, Plex>) {
                h.combine(c.serverUrl);
                h.combine(c.token);
                h.combine(c.selectedLibraryIds);
            } else if constexpr (std::is_same_v<T, Stremio>) {
                h.combine(c.manifestUrl);
            } else {  // Emby, Jellyfin
                h.combine(c.serverUrl);
                h.combine(c.token);
                h.combine(c.userId);
                h.combine(c.selectedLibraryIds);
            }
        },
        value_);
}

// --- App-wide refresh interval ---

namespace {

// A function-local static is created on first use, and that creation is thread-safe, so the lock
// works even if another file's static initialisation calls in early.
std::mutex& refreshReaderMutex() {
    static std::mutex m;
    return m;
}

// Shared by the setter and the getter below. Touch the returned reference just while holding
// refreshReaderMutex().
std::function<double()>& refreshReader() {
    static std::function<double()> reader;
    return reader;
}

}  // namespace

// Replaces the reader installed before. Passing an empty function brings the default interval
// back.
void setPlaylistRefreshIntervalReader(std::function<double()> reader) {
    std::lock_guard lock(refreshReaderMutex());
    refreshReader() = std::move(reader);
}

double currentPlaylistRefreshInterval() {
    // Works on a copy, so a concurrent setter can't destroy the function while it runs. In return,
    // a reader that has just been replaced may still be called once after the setter has returned.
    std::function<double()> reader;
    {
        std::lock_guard lock(refreshReaderMutex());
        reader = refreshReader();
    }
    // Called outside the lock: the reader may take locks of its own.
    return reader ? reader() : defaultPlaylistRefreshInterval;
}

// --- Configured playlist ---

MultiPlaylistConfiguration::MultiPlaylistConfiguration(std::optional<foundation::UUID> id, std::string_view name,
                                                       MultiPlaylistSourceType type,
                                                       const PlaylistConnectionDetails& connectionDetails,
                                                       std::optional<std::string> epgUrl, bool isActive,
                                                       bool autoRefresh, bool isResellerManaged)
    : id(id ? *id : foundation::UUID()),
      name(trimmed(name)),
      type(type),
      connectionDetails(connectionDetails.trimmingWhitespace()),
      epgUrl(epgUrl ? std::optional<std::string>(trimmed(*epgUrl)) : std::nullopt),
      isActive(isActive),
      autoRefresh(autoRefresh),
      isResellerManaged(isResellerManaged),
      refreshInterval(currentPlaylistRefreshInterval()),
      createdAt(foundation::Date::now()),
      editorPreferences(PlaylistEditorPreferences::empty()) {}

std::string MultiPlaylistConfiguration::normalizedIdentityURL(std::string_view address) {
    const std::string s = lowercased(trimmed(address));
    auto components = foundation::URLComponents::fromString(s);
    // Text that can't be split into URL parts still gives a usable key: its trimmed, lower-cased
    // form.
    if (!components) return s;
    // Scheme and host are lower-case already, since the whole text is.
    const std::string& path = components->percentEncodedPath();
    // The size test leaves a path of just "/" alone. One slash at most is removed, so "/list//"
    // becomes "/list/".
    if (path.size() > 1 && path.back() == '/') components->setPercentEncodedPath(path.substr(0, path.size() - 1));
    auto text = components->string();
    // Lower-cases again in case rebuilding the address brings in capital letters. If no text can
    // be built from the parts, the form from before the split is used.
    return lowercased(text ? *text : s);
}

std::string MultiPlaylistConfiguration::sourceIdentityKey() const {
    using D = PlaylistConnectionDetails;
    const auto& d = connectionDetails;
    if (auto c = d.get<D::M3U>()) return "m3u|" + normalizedIdentityURL(c->url);
    if (auto c = d.get<D::XtreamCodes>())
        return "xtream|" + normalizedIdentityURL(c->serverUrl) + "|" + trimmed(lowercased(c->username));
    if (auto c = d.get<D::Plex>()) return "plex|" + normalizedIdentityURL(c->serverUrl);
    if (auto c = d.get<D::Emby>()) return "emby|" + normalizedIdentityURL(c->serverUrl);
    if (auto c = d.get<D::Stremio>()) return "stremio|" + normalizedIdentityURL(c->manifestUrl);
    // The five other cases have returned by now, so the pointer is used without a test. Silo
    // shares this case, and just the type can tell it from Jellyfin.
    auto c = d.get<D::Jellyfin>();
    return std::string(type == MultiPlaylistSourceType::silo ? "silo" : "jellyfin") + "|" +
           normalizedIdentityURL(c->serverUrl);
}

// Fits the six cases into three slots. Plex, Emby and Jellyfin put their token in the password
// slot, and the last two put the user id in the username slot. M3U and Stremio fill the url alone.
MultiPlaylistConfiguration::SourceCredentials MultiPlaylistConfiguration::sourceCredentials() const {
    using D = PlaylistConnectionDetails;
    const auto& d = connectionDetails;
    if (auto c = d.get<D::M3U>()) return {c->url, std::nullopt, std::nullopt};
    if (auto c = d.get<D::XtreamCodes>()) return {c->serverUrl, c->username, c->password};
    if (auto c = d.get<D::Plex>()) return {c->serverUrl, std::nullopt, c->token};
    if (auto c = d.get<D::Emby>()) return {c->serverUrl, c->userId, c->token};
    if (auto c = d.get<D::Stremio>()) return {c->manifestUrl, std::nullopt, std::nullopt};
    auto c = d.get<D::Jellyfin>();
    return {c->serverUrl, c->userId, c->token};
}

PlaylistSource MultiPlaylistConfiguration::toPlaylistSource() const {
    using D = PlaylistConnectionDetails;
    // Keeps "not set" apart from "set but empty": nullopt stays nullopt, and a text of blanks
    // becomes an empty string.
    auto trimmedIfPresent = [](const std::optional<std::string>& s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        return trimmed(*s);
    };
    const auto credentials = sourceCredentials();
    PlaylistSource source;
    source.id = id;
    // Trims once more although the constructor did so, because the fields are public and may have
    // been assigned since.
    source.name = trimmed(name);
    source.type = toPlaylistSourceType(type);
    source.url = trimmedIfPresent(credentials.url);
    source.username = trimmedIfPresent(credentials.username);
    source.password = trimmedIfPresent(credentials.password);
    source.epgUrl = trimmedIfPresent(epgUrl);
    source.isActive = isActive;
    source.lastUpdated = lastUpdated;
    // At most one of these three tests matches, since the details hold one case. For M3U, Xtream
    // and Stremio the source keeps its initial library selection.
    if (auto c = connectionDetails.get<D::Plex>()) source.selectedLibraryIds = c->selectedLibraryIds;
    if (auto c = connectionDetails.get<D::Emby>()) source.selectedLibraryIds = c->selectedLibraryIds;
    if (auto c = connectionDetails.get<D::Jellyfin>()) source.selectedLibraryIds = c->selectedLibraryIds;
    return source;
}

// The id depends on the exact address, with no trimming or case folding here, so even an extra
// slash gives another id. Changing the namespace prefix would change every derived id, and
// isStremioLiveTVPlaylist() would stop recognising playlists saved under the old ones.
foundation::UUID MultiPlaylistConfiguration::stableStremioLiveTVID(std::string_view manifestAddress) {
    std::string input(stremioLiveTVIDNamespace);
    input.append(manifestAddress);
    // The digest's bytes are the identifier's bytes as they stand (no version or variant bits),
    // so every device derives the same id for the same add-on.
    const foundation::Data digest = security::md5(input);
    // An MD5 digest has sixteen bytes, as many as a UUID, so the loop fills the whole array. The
    // double bound keeps it inside both buffers.
    foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < digest.size(); ++i) bytes[i] = digest[i];
    return foundation::UUID(bytes);
}

// Compares the address exactly, so it relies on the trimming done at construction and decoding.
// The type and the name play no part.
bool MultiPlaylistConfiguration::isStremioAddonsPlaylist() const {
    auto c = connectionDetails.get<PlaylistConnectionDetails::Stremio>();
    return c && c->manifestUrl == stremioAddonsURL;
}

// No stored flag marks such a playlist; it is recognised because its id equals the one derived
// from its own manifest address. Code that creates one must pass that id, and editing the address
// without renewing the id turns it into an ordinary add-on playlist. The pseudo address is
// excluded first.
bool MultiPlaylistConfiguration::isStremioLiveTVPlaylist() const {
    auto c = connectionDetails.get<PlaylistConnectionDetails::Stremio>();
    return c && c->manifestUrl != stremioAddonsURL && id == stableStremioLiveTVID(c->manifestUrl);
}

bool MultiPlaylistConfiguration::supportsLiveTV() const {
    // The namespace qualifier is needed, because inside the class the plain name would find this
    // member function instead of the free one.
    if (type != MultiPlaylistSourceType::stremio) return orvane::supportsLiveTV(type);
    if (isStremioAddonsPlaylist()) return false;
    if (isStremioLiveTVPlaylist()) return true;
    // Any other add-on playlist counts as Live TV once its statistics show a channel. Without
    // statistics the answer is no.
    return statistics && statistics->channelCount > 0;
}

// An M3U list gets the benefit of the doubt until it has statistics. After that it needs at least
// one movie or show: 500 channels with 0 movies and 0 shows give false. For the other kinds, just
// the Live TV playlist of an add-on is refused.
bool MultiPlaylistConfiguration::supportsVOD() const {
    if (type == MultiPlaylistSourceType::m3u)
        return !statistics || statistics->movieCount >= 1 || statistics->tvShowCount >= 1;
    return !isStremioLiveTVPlaylist();
}

// Wider than isAddonManaged(): media servers count by their kind alone, while a stremio playlist
// must be the add-ons playlist or a derived Live TV one.
bool MultiPlaylistConfiguration::isServerOrAddonManaged() const {
    switch (type) {
        case MultiPlaylistSourceType::m3u:
        case MultiPlaylistSourceType::xtreamCodes:
            return false;
        case MultiPlaylistSourceType::plex:
        case MultiPlaylistSourceType::emby:
        case MultiPlaylistSourceType::jellyfin:
        case MultiPlaylistSourceType::silo:
            return true;
        case MultiPlaylistSourceType::stremio:
            return isStremioAddonsPlaylist() || isStremioLiveTVPlaylist();
    }
    return false;
}

bool MultiPlaylistConfiguration::isAddonManaged() const {
    return isStremioAddonsPlaylist() || isStremioLiveTVPlaylist();
}

// Gives nullopt both for text that isn't a URL and for a URL without a host. An empty host counts
// as missing, so displayName() moves on to its next choice instead of showing a blank.
std::optional<std::string> MultiPlaylistConfiguration::host(std::string_view address) {
    auto url = foundation::URL::fromString(address);
    if (!url) return std::nullopt;
    auto h = url->host();
    if (!h || h->empty()) return std::nullopt;
    return h;
}

std::string MultiPlaylistConfiguration::displayName() const {
    using D = PlaylistConnectionDetails;
    const std::string t = trimmed(name);
    // A name starting with "http" in any letter case is taken for a pasted address and passed over
    // for now.
    if (!t.empty() && !lowercased(t).starts_with("http")) return t;
    // M3U and Xtream details aren't consulted here, so those kinds go straight on to the host in
    // the name.
    std::optional<std::string> serverHost;
    if (auto c = connectionDetails.get<D::Plex>()) serverHost = host(c->serverUrl);
    if (auto c = connectionDetails.get<D::Emby>()) serverHost = host(c->serverUrl);
    if (auto c = connectionDetails.get<D::Jellyfin>()) serverHost = host(c->serverUrl);
    if (auto c = connectionDetails.get<D::Stremio>()) serverHost = host(c->manifestUrl);
    if (serverHost) return *serverHost;
    if (auto nameHost = host(t)) return *nameHost;
    switch (type) {
        case MultiPlaylistSourceType::m3u:
            // A non-empty name arrives here if it starts with "http" but yields no host, and it is
            // then shown unchanged.
            return t.empty() ? "Playlist" : t;
        case MultiPlaylistSourceType::xtreamCodes:
            return "Xtream Server";
        case MultiPlaylistSourceType::plex:
            return "Plex Library";
        case MultiPlaylistSourceType::emby:
            return "Emby Library";
        case MultiPlaylistSourceType::stremio:
            return "Addon";
        case MultiPlaylistSourceType::jellyfin:
            return "Jellyfin Library";
        case MultiPlaylistSourceType::silo:
            return "Silo Library";
    }
    return t;
}

// Leaves out createdAt, lastUpdated, statistics and lastLoadError, which operator== does compare.
// An empty result thus means that no setting differs, not that the two values are equal.
std::vector<std::string> MultiPlaylistConfiguration::changedFields(const MultiPlaylistConfiguration& o) const {
    std::vector<std::string> changed;
    auto note = [&changed](bool same, const char* field) {
        if (!same) changed.emplace_back(field);
    };
    note(id == o.id, "id");
    note(modelEqual(name, o.name), "name");
    note(type == o.type, "type");
    note(connectionDetails == o.connectionDetails, "connectionDetails");
    note(modelEqual(epgUrl, o.epgUrl), "epgUrl");
    note(modelEqual(embeddedEpgUrl, o.embeddedEpgUrl), "embeddedEpgUrl");
    note(isActive == o.isActive, "isActive");
    note(autoRefresh == o.autoRefresh, "autoRefresh");
    note(isResellerManaged == o.isResellerManaged, "isResellerManaged");
    note(refreshInterval == o.refreshInterval, "refreshInterval");
    note(editorPreferences == o.editorPreferences, "editorPreferences");
    return changed;
}

// Gets a random id on each call, so the playlist is recognised by its pseudo address and not by
// its id. It starts inactive but with automatic refresh on.
MultiPlaylistConfiguration MultiPlaylistConfiguration::stremioAddonsSource(std::string_view name) {
    return MultiPlaylistConfiguration(std::nullopt, name, MultiPlaylistSourceType::stremio,
                                      PlaylistConnectionDetails::stremio(std::string(stremioAddonsURL)), std::nullopt,
                                      /*isActive=*/false, /*autoRefresh=*/true, /*isResellerManaged=*/false);
}

std::string MultiPlaylistConfiguration::stremioAddonsSourceName(bool rezurSignedIn) {
    // The chosen word is the lookup key for the localized text, so renaming it here also needs a
    // change in the string tables.
    return foundation::Bundle::main().localizedString(rezurSignedIn ? "Rezur" : "Addons");
}

// Equality and hashing both go through fields(), which keeps them in step: a member added there
// reaches both. The constructor, changedFields(), encode() and decode() name their fields one by
// one and must be extended by hand.
bool MultiPlaylistConfiguration::operator==(const MultiPlaylistConfiguration& o) const {
    return modelEqualFields(fields(), o.fields());
}
void MultiPlaylistConfiguration::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

// Lets the details serve as a key in unordered containers. Because of noexcept, an exception
// thrown while hashing would end the program.
std::size_t std::hash<orvane::PlaylistConnectionDetails>::operator()(
    const orvane::PlaylistConnectionDetails& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::MultiPlaylistConfiguration>::operator()(
    const orvane::MultiPlaylistConfiguration& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

void PlaylistConnectionDetails::encode(foundation::Encoder& encoder) const {
    auto outer = encoder.container();
    // The case name becomes the single outer key, as in {"m3u":{"url":"..."}}. Emby and Jellyfin
    // write the same inner keys, so this name is what tells them apart when read back.
    auto c = outer.nestedContainer(caseName());
    std::visit(
        [&c](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, M3U>) {
                c.encode("url", v.url);
            } else if constexpr (std::is_same_v<T, XtreamCodes>) {
                c.encode("serverUrl", v.serverUrl);
                c.encode("username", v.username);
                c.encode("password", v.password);
                // An unset format leaves the key out, and decode() turns the missing key back into
                // an unset format.
                c.encodeIfPresent("outputFormat", v.outputFormat);
            } else if constexpr (std::is_same_v<T, Plex>) {
                c.encode("serverUrl", v.serverUrl);
                c.encode("token", v.token);
                c.encode("selectedLibraryIds", v.selectedLibraryIds);
            } else if constexpr (std::is_same_v<T, Stremio>) {
                c.encode("manifestUrl", v.manifestUrl);
            } else {  // Emby, Jellyfin
                c.encode("serverUrl", v.serverUrl);
                c.encode("token", v.token);
                c.encode("userId", v.userId);
                c.encode("selectedLibraryIds", v.selectedLibraryIds);
            }
        },
        value_);
}

PlaylistConnectionDetails PlaylistConnectionDetails::decode(foundation::Decoder& decoder) {
    auto outer = decoder.container();
    // Scans the keys before reading any value. Unknown keys are ignored, so {"m3u":{...},"note":1}
    // is accepted, while an object with no known case name or with two of them is rejected.
    std::optional<std::size_t> found;
    int known = 0;
    for (const auto& key : outer.allKeys()) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            if (key == caseNames[i]) {
                found = i;
                ++known;
            }
        }
    }
    if (known != 1)
        throw foundation::DecodingError::typeMismatch("PlaylistConnectionDetails", decoder.codingPath(),
                                                      "Invalid number of keys found, expected one.");
    // found is set here, because known is exactly 1 past the check above.
    auto c = outer.nestedContainer(caseNames[*found]);
    using Strings = std::vector<std::string>;
    // The numbers are positions in caseNames, which must keep the order of the variant's
    // alternatives, since caseName() looks up the name by the variant's index. Reordering one
    // means changing the others and this switch. The default label is position 5, jellyfin.
    switch (*found) {
        case 0:
            return M3U{c.decode<std::string>("url")};
        case 1:
            return XtreamCodes{c.decode<std::string>("serverUrl"), c.decode<std::string>("username"),
                               c.decode<std::string>("password"),
                               c.decodeIfPresent<XtreamOutputFormat>("outputFormat")};
        case 2:
            return Plex{c.decode<std::string>("serverUrl"), c.decode<std::string>("token"),
                        c.decode<Strings>("selectedLibraryIds")};
        case 3:
            return Emby{c.decode<std::string>("serverUrl"), c.decode<std::string>("token"),
                        c.decode<std::string>("userId"), c.decode<Strings>("selectedLibraryIds")};
        case 4:
            return Stremio{c.decode<std::string>("manifestUrl")};
        default:
            return Jellyfin{c.decode<std::string>("serverUrl"), c.decode<std::string>("token"),
                            c.decode<std::string>("userId"), c.decode<Strings>("selectedLibraryIds")};
    }
}

// The key names are the stored format and must match those in decode(). Unset optionals are left
// out instead of being written as empty values.
void MultiPlaylistConfiguration::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("name", name);
    c.encode("type", type);
    c.encode("connectionDetails", connectionDetails);
    c.encodeIfPresent("epgUrl", epgUrl);
    c.encodeIfPresent("embeddedEpgUrl", embeddedEpgUrl);
    c.encode("isActive", isActive);
    c.encode("autoRefresh", autoRefresh);
    c.encode("isResellerManaged", isResellerManaged);
    // Every written form carries the app-wide interval of the moment it was written.
    c.encode("refreshInterval", currentPlaylistRefreshInterval());
    c.encode("createdAt", createdAt);
    c.encodeIfPresent("lastUpdated", lastUpdated);
    c.encodeIfPresent("statistics", statistics);
    c.encode("editorPreferences", editorPreferences);
    c.encodeIfPresent("lastLoadError", lastLoadError);
}

// The id, name, type and connectionDetails are required, and a missing one makes decoding fail.
// The remaining fields fall back to a default or stay unset, so shorter stored forms still load.
MultiPlaylistConfiguration MultiPlaylistConfiguration::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    auto trimmedIfPresent = [](std::optional<std::string> s) {
        if (s) *s = trimmed(*s);
        return s;
    };
    MultiPlaylistConfiguration v;
    v.id = c.decode<foundation::UUID>("id");
    v.name = trimmed(c.decode<std::string>("name"));
    v.type = c.decode<MultiPlaylistSourceType>("type");
    // Trims as the public constructor does, because this path goes through the private default
    // constructor, which does no trimming.
    v.connectionDetails = c.decode<PlaylistConnectionDetails>("connectionDetails").trimmingWhitespace();
    v.epgUrl = trimmedIfPresent(c.decodeIfPresent<std::string>("epgUrl"));
    v.embeddedEpgUrl = trimmedIfPresent(c.decodeIfPresent<std::string>("embeddedEpgUrl"));
    v.isActive = c.decodeIfPresent<bool>("isActive").value_or(true);
    v.autoRefresh = c.decodeIfPresent<bool>("autoRefresh").value_or(true);
    v.isResellerManaged = c.decodeIfPresent<bool>("isResellerManaged").value_or(false);
    // The stored number must be a number, but the app-wide interval replaces it.
    (void)c.decodeIfPresent<double>("refreshInterval");
    v.refreshInterval = currentPlaylistRefreshInterval();
    // With no stored creation date the current time is used, so decoding the same data twice can
    // give two values that compare unequal.
    v.createdAt = c.decodeIfPresent<foundation::Date>("createdAt").value_or(foundation::Date::now());
    v.lastUpdated = c.decodeIfPresent<foundation::Date>("lastUpdated");
    v.statistics = c.decodeIfPresent<MultiPlaylistStatistics>("statistics");
    v.editorPreferences =
        c.decodeIfPresent<PlaylistEditorPreferences>("editorPreferences").value_or(PlaylistEditorPreferences::empty());
    // Taken over as stored, without the trimming that the name and the guide addresses get.
    v.lastLoadError = c.decodeIfPresent<std::string>("lastLoadError");
    return v;
}

}  // namespace orvane
