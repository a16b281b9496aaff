/*
 * Checks one configured playlist and gathers all findings instead of stopping at the first. The
 * name comes first, then the fields of whichever connection details are held, then the guide
 * address and the refresh interval; this order is the order of the returned lists. Errors decide
 * validity, warnings do not.
 */
#include "app/model/playlist/playlist_validation.h"

#include "app/model/playlist/model_text.h"
#include "platform/foundation/url.h"

namespace orvane {

namespace {

bool isBlank(const std::string& s) { return trimmed(s).empty(); }
// Parsed as stored: an address with surrounding blanks does not parse.
bool parses(const std::string& s) { return foundation::URL::fromString(s).has_value(); }

// Accumulates findings in call order, so moving a check moves its entry in the result.
struct Findings {
    PlaylistValidationResult result;
    void error(const char* field, const char* message) { result.errors.emplace_back(field, message); }
    void warning(const char* field, const char* message) { result.warnings.emplace_back(field, message); }

    // A server address, then the credentials that go with it; an address finding does not stop
    // the credential checks.
    void server(const std::string& address, const char* required, const char* invalid) {
        // The blank test comes first so that a missing address yields one finding, the required
        // one, and not an invalid-format error as well.
        if (isBlank(address))
            error("serverUrl", required);
        else if (!parses(address))
            error("serverUrl", invalid);
    }
    void required(const std::string& value, const char* field, const char* message) {
        if (isBlank(value)) error(field, message);
    }
};

}  // namespace

PlaylistValidationResult validatePlaylistConfiguration(const MultiPlaylistConfiguration& configuration) {
    using D = PlaylistConnectionDetails;
    Findings f;
    const auto& c = configuration;

    if (isBlank(c.name)) f.error("name", "Playlist name is required");
    // Counts characters, not bytes: 100 letters with a combining accent take 300 bytes and still
    // pass.
    if (characterCount(c.name) > 100) f.error("name", "Playlist name must be 100 characters or less");

    // The branch follows the details actually held, not the playlist's declared type, so a Silo
    // playlist carrying Jellyfin details gets the Jellyfin checks.
    if (auto m = c.connectionDetails.get<D::M3U>()) {
        if (isBlank(m->url))
            f.error("url", "M3U URL is required");
        else if (!parses(m->url))
            f.error("url", "Invalid M3U URL format");
        else if (!lowercased(m->url).starts_with("http"))
            f.warning("url", "URL should use HTTP or HTTPS protocol");
    } else if (auto x = c.connectionDetails.get<D::XtreamCodes>()) {
        f.server(x->serverUrl, "Server URL is required", "Invalid server URL format");
        f.required(x->username, "username", "Username is required");
        f.required(x->password, "password", "Password is required");
    } else if (auto p = c.connectionDetails.get<D::Plex>()) {
        f.server(p->serverUrl, "Plex server URL is required", "Invalid Plex server URL format");
        f.required(p->token, "token", "Plex authentication token is required");
    } else if (auto e = c.connectionDetails.get<D::Emby>()) {
        f.server(e->serverUrl, "Emby server URL is required", "Invalid Emby server URL format");
        f.required(e->token, "token", "Emby authentication token is required");
        f.required(e->userId, "userId", "Emby user ID is required");
    } else if (auto s = c.connectionDetails.get<D::Stremio>()) {
        if (isBlank(s->manifestUrl))
            f.error("manifestUrl", "Addon manifest URL is required");
        else if (!parses(s->manifestUrl))
            f.error("manifestUrl", "Invalid addon manifest URL format");
    } else if (auto j = c.connectionDetails.get<D::Jellyfin>()) {
        f.server(j->serverUrl, "Jellyfin server URL is required", "Invalid Jellyfin server URL format");
        f.required(j->token, "token", "Jellyfin authentication token is required");
        f.required(j->userId, "userId", "Jellyfin user ID is required");
    }

    // The guide address is optional, so an absent or blank one passes without a finding.
    if (c.epgUrl && !isBlank(*c.epgUrl) && !parses(*c.epgUrl)) f.error("epgUrl", "Invalid EPG URL format");

    // Seconds; both limits are themselves accepted. 1800 and 700000 each draw a warning, 3600 and
    // 604800 none.
    if (c.refreshInterval < 3600)
        f.warning("refreshInterval", "Refresh interval less than 1 hour may impact performance");
    if (c.refreshInterval > 604800)
        f.warning("refreshInterval", "Refresh interval greater than 1 week may result in stale data");

    // Must follow the last check, since a later error would leave the flag stale.
    f.result.isValid = f.result.errors.empty();
    // A member of a local is not moved implicitly; without std::move both lists would be copied.
    return std::move(f.result);
}

}  // namespace orvane
