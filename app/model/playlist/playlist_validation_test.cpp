/*
 * Runs the playlist validator over a table of configurations and compares the complete error and
 * warning lists, order included. Each row is turned into a playlist, validated, and its findings
 * flattened to text so that plain string lists can be compared. A second test covers the value
 * types around the validator: fresh ids, trimmed credentials and the error's use as an exception.
 */
#include "app/model/playlist/playlist_validation.h"

#include <gtest/gtest.h>

#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using D = PlaylistConnectionDetails;
using T = MultiPlaylistSourceType;

// Flattens each finding to "field: message" so that a mismatch prints readably, and checks the
// code on the way. EXPECT is used because the ASSERT forms work only in functions returning void.
std::vector<std::string> messages(const std::vector<ModelValidationError>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) {
        EXPECT_EQ(e.code, "validation_error");
        out.push_back(e.field + ": " + e.message);
    }
    return out;
}
std::vector<std::string> messages(const std::vector<ValidationWarning>& v) {
    std::vector<std::string> out;
    for (const auto& w : v) {
        EXPECT_EQ(w.code, "validation_warning");
        out.push_back(w.field + ": " + w.message);
    }
    return out;
}

// One table row. The trailing members have defaults so that a row can stop early, but
// initialisation is by position: a row that expects errors has to spell out name, interval and
// guide address first.
struct Case {
    const char* what;
    T type;
    D details;
    std::string name = "Valid name";
    double interval = 86400;
    std::optional<std::string> epgUrl = std::nullopt;
    std::vector<std::string> errors = {};
    std::vector<std::string> warnings = {};
};

TEST(PlaylistValidationTest, FindingsInCheckOrder) {
    const std::string hundred(100, 'a');
    // 100 user-perceived characters, each "e" plus a combining acute accent.
    std::string hundredAccented;
    // Each round adds three bytes, one for the letter and two for the accent, giving 300 bytes. A
    // limit counted in bytes or code points would reject this name.
    for (int i = 0; i < 100; ++i) hundredAccented += "e\xCC\x81";
    // A row that gives no lists expects no findings at all. Several rows sit right on a limit,
    // such as 100 characters, 3600 seconds and 604800 seconds, so changing a strict comparison to
    // an inclusive one fails here.
    const Case cases[] = {
        {"emby: blank server, empty user id",
         T::emby,
         D::emby("  ", "token", ""),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Emby server URL is required", "userId: Emby user ID is required"}},
        {"m3u: file address, short interval",
         T::m3u,
         D::m3u("file:///tmp/list.m3u"),
         "Valid name",
         1800,
         std::nullopt,
         {},
         {"url: URL should use HTTP or HTTPS protocol",
          "refreshInterval: Refresh interval less than 1 hour may impact performance"}},
        {"m3u: unparsable gets no protocol warning",
         T::m3u,
         D::m3u("not a url"),
         "Valid name",
         86400,
         std::nullopt,
         {"url: Invalid M3U URL format"}},
        {"m3u: empty", T::m3u, D::m3u(" "), "Valid name", 86400, std::nullopt, {"url: M3U URL is required"}},
        {"name of 100 characters", T::m3u, D::m3u("http://x"), hundred},
        {"name of 100 accented characters", T::m3u, D::m3u("http://x"), hundredAccented},
        {"name of 101 characters",
         T::m3u,
         D::m3u("http://x"),
         hundred + "b",
         86400,
         std::nullopt,
         {"name: Playlist name must be 100 characters or less"}},
        {"blank name", T::m3u, D::m3u("HTTPS://x"), "   ", 86400, std::nullopt, {"name: Playlist name is required"}},
        {"xtream: every field missing",
         T::xtreamCodes,
         D::xtreamCodes("", " ", ""),
         "Valid name",
         700000,
         std::nullopt,
         {"serverUrl: Server URL is required", "username: Username is required", "password: Password is required"},
         {"refreshInterval: Refresh interval greater than 1 week may result in stale data"}},
        {"xtream: bad server still checks credentials",
         T::xtreamCodes,
         D::xtreamCodes("http://bad host", "u", ""),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Invalid server URL format", "password: Password is required"}},
        {"plex",
         T::plex,
         D::plex("http://a b", ""),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Invalid Plex server URL format", "token: Plex authentication token is required"}},
        {"plex: empty",
         T::plex,
         D::plex("", "t"),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Plex server URL is required"}},
        {"addon",
         T::stremio,
         D::stremio("bad url"),
         "Valid name",
         86400,
         std::nullopt,
         {"manifestUrl: Invalid addon manifest URL format"}},
        {"addon: empty",
         T::stremio,
         D::stremio(""),
         "Valid name",
         86400,
         std::nullopt,
         {"manifestUrl: Addon manifest URL is required"}},
        {"silo uses the jellyfin rows",
         T::silo,
         D::jellyfin("", "", "u"),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Jellyfin server URL is required", "token: Jellyfin authentication token is required"}},
        {"jellyfin",
         T::jellyfin,
         D::jellyfin("x y", "t", ""),
         "Valid name",
         86400,
         std::nullopt,
         {"serverUrl: Invalid Jellyfin server URL format", "userId: Jellyfin user ID is required"}},
        {"bad guide address",
         T::m3u,
         D::m3u("http://x"),
         "Valid name",
         86400,
         std::string("http://bad guide"),
         {"epgUrl: Invalid EPG URL format"}},
        {"blank guide address is not checked", T::m3u, D::m3u("http://x"), "Valid name", 3600, std::string("   ")},
        {"one week exactly", T::m3u, D::m3u("http://x"), "Valid name", 604800},
    };
    for (const auto& c : cases) {
        // The details are passed separately from the type, which lets the Silo row carry Jellyfin
        // details. The fields the table varies are then overwritten.
        auto p = testing::makePlaylist(c.type, c.details);
        p.name = c.name;
        p.refreshInterval = c.interval;
        p.epgUrl = c.epgUrl;
        auto result = validatePlaylistConfiguration(p);
        // Comparing whole lists catches a missing, extra or reordered finding alike; the streamed
        // text names the failing row.
        EXPECT_EQ(messages(result.errors), c.errors) << c.what;
        EXPECT_EQ(messages(result.warnings), c.warnings) << c.what;
        // Derived from the expected errors alone, so the file-address row, which has two warnings
        // and no error, must still be valid.
        EXPECT_EQ(result.isValid, c.errors.empty()) << c.what;
    }
}

TEST(PlaylistValidationTest, FindingsAndRequestsGetFreshIds) {
    ModelValidationError a("name", "x");
    ModelValidationError b("name", "x");
    // Same field and same message, yet two findings: the id tells them apart.
    EXPECT_NE(a.id, b.id);
    auto playlist = *foundation::UUID::fromString("11111111-2222-3333-4444-555555555555");
    DefaultVODSelectionRequest r1(playlist, "P");
    DefaultVODSelectionRequest r2(playlist, "P");
    EXPECT_NE(r1.id, r2.id);
    VODDetectionRequest v(playlist, "P", XtreamCredentials(" h ", "u", "p"));
    // The credentials were built from " h ", so the request carries the trimmed address.
    EXPECT_EQ(v.xtreamCredentials.serverUrl, "h");
    try {
        throw ModelValidationError("epgUrl", "Invalid EPG URL format");
    } catch (const ModelValidationError& e) {
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers. The
        // text is the message alone, and the field has to be read separately.
        EXPECT_STREQ(e.what(), "Invalid EPG URL format");
        EXPECT_EQ(e.field, "epgUrl");
    }
}

}  // namespace
}  // namespace orvane
