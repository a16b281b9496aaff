/*
 * Checks the texts, suggestions and reporting decisions of MultiPlaylistError through tables of
 * expected values. The first test goes through the cases one by one with exact strings, the second
 * varies the error wrapped by loadingFailed, and the third nests loadingFailed in itself. The
 * helpers at the top build the inputs they share: a fixed id, validation findings and URL-loading
 * exceptions.
 */
#include "app/services/playlist/multi_playlist_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/error.h"

namespace orvane {
namespace {

using E = MultiPlaylistError;

// Parsed from lower case, while the expected texts contain "E621E1F8", so the rows with an id also
// pin the upper-case output and the cut after eight characters.
const foundation::UUID kId = *foundation::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

// The messages are the part that reaches the description, so the id, field and code are filled
// with placeholders. An empty list is not needed here, since the rows for that pass {} directly.
std::vector<MultiPlaylistValidationError> findings(std::initializer_list<const char*> messages) {
    std::vector<MultiPlaylistValidationError> out;
    for (const char* m : messages) out.push_back({foundation::UUID(), "name", m, std::nullopt});
    return out;
}

// Wraps the error in an exception_ptr without throwing it in the test, which is the form
// loadingFailed() stores.
std::exception_ptr urlError(int code) { return std::make_exception_ptr(foundation::makeURLError(code)); }

// One error with everything expected of it. The description serves for both errorDescription() and
// what(), which must agree.
struct Row {
    const char* label;
    E error;
    const char* description;
    const char* suggestion;
    bool reportable;
};

// Has at least one row for each enumerator, so a new case should get its row here. Wording is
// compared exactly, and a changed text in the implementation has to be changed here too.
TEST(MultiPlaylistErrorTest, DescriptionsSuggestionsAndReporting) {
    // A standard exception belongs to none of the app's error types. Wrapped in loadingFailed it
    // therefore takes the fallback suggestion and is reported, while its what() text shows up as
    // the cause in the description.
    const std::exception_ptr plain = std::make_exception_ptr(std::runtime_error("disk on fire"));
    // serverError has six rows because its answers depend on the status: 499 and 500 sit on either
    // side of the limit, 401 and 403 are the unreported exceptions below it, 404 is an ordinary
    // client error and -1 shows that negative values count as below 500. The empty findings rows
    // fix the trailing space after the colon.
    const Row rows[] = {
        {"not found", E::playlistNotFound(kId), "Playlist not found (ID: E621E1F8)",
         "The playlist may have been deleted. Please refresh the playlist list or add a new playlist.", true},
        {"invalid config empty", E::invalidConfiguration({}), "Invalid playlist configuration: ",
         "Please check your playlist configuration and ensure all required fields are filled correctly.", false},
        {"duplicate", E::duplicatePlaylistName("Sports"), "A playlist named 'Sports' already exists",
         "Please choose a different name for your playlist.", false},
        {"url", E::invalidURL("ht!tp"), "Invalid URL: ht!tp", "Please check the URL format and ensure it's accessible.",
         false},
        {"credentials", E::invalidCredentials("bad"), "Invalid credentials: bad",
         "Please verify your username and password are correct.", false},
        {"loading plain", E::loadingFailed(kId, plain), "Failed to load playlist (ID: E621E1F8): disk on fire",
         "Check your internet connection and playlist URL. Try refreshing the playlist.", true},
        {"network", E::networkError("down"), "Network error: down", "Check your internet connection and try again.",
         false},
        {"auth", E::authenticationFailed("no"), "Authentication failed: no",
         "Please verify your credentials and try again. Contact your provider if the issue persists.", false},
        {"timeout", E::timeoutError("slow"), "Operation timed out: slow",
         "The operation took too long. Check your connection and try again.", false},
        {"server 499", E::serverError(499, "odd"), "Server error (499): odd",
         "Please check your request and try again.", true},
        {"server 404", E::serverError(404, "gone"), "Server error (404): gone",
         "Please check your request and try again.", true},
        {"server 401", E::serverError(401, "who"), "Server error (401): who",
         "Please check your request and try again.", false},
        {"server 403", E::serverError(403, "no"), "Server error (403): no", "Please check your request and try again.",
         false},
        {"server 500", E::serverError(500, "boom"), "Server error (500): boom",
         "Server is experiencing issues. Please try again later.", false},
        {"server negative", E::serverError(-1, "x"), "Server error (-1): x", "Please check your request and try again.",
         true},
        {"validation three", E::validationFailed(findings({"A", "B", "C"})), "Validation failed: A, B, C",
         "Please correct the highlighted errors and try again.", false},
        {"validation empty", E::validationFailed({}),
         "Validation failed: ", "Please correct the highlighted errors and try again.", false},
        {"parsing", E::parsingError("M3U", plain), "Parsing error in M3U: disk on fire",
         "The playlist format may be invalid. Please check with your provider.", true},
        {"format", E::formatError("xml"), "Format error: xml",
         "The playlist format is not supported. Please use M3U or Xtream Codes format.", true},
        {"not set vod", E::activePlaylistNotSet(E::PlaylistType::vod), "No active VOD playlist selected",
         "Go to Settings > Active Playlists to select a VOD playlist.", true},
        {"not set live", E::activePlaylistNotSet(E::PlaylistType::liveTV), "No active Live TV playlist selected",
         "Go to Settings > Active Playlists to select a Live TV playlist.", true},
        {"not loaded", E::playlistNotLoaded(kId), "Playlist not loaded (ID: E621E1F8)",
         "Please refresh the playlist or check your connection.", true},
        {"epg source", E::epgSourceNotFound(kId), "EPG source not found (ID: E621E1F8)",
         "The EPG source may have been removed. Please refresh the EPG sources list.", false},
        {"epg refresh", E::epgRefreshFailed("Guide", plain), "EPG refresh failed for 'Guide': disk on fire",
         "Check the EPG URL and your internet connection. Try refreshing manually.", false},
        {"epg parsing", E::epgParsingError("bad"), "EPG parsing error: bad",
         "The EPG format may be invalid. Please check with your provider.", false},
        {"storage", E::storageError("locked"), "Storage error: locked",
         "Please restart the app or clear cache if the problem persists.", false},
        {"migration", E::migrationError("m"), "Migration error: m",
         "Please restart the app. If the issue persists, you may need to reconfigure your playlists.", true},
        {"cache", E::cacheError("c"), "Cache error: c", "Try clearing the cache in Settings or restart the app.",
         false},
        {"permission", E::permissionDenied("p"), "Permission denied for: p",
         "Please check app permissions in system settings.", false},
        {"system", E::systemError("s"), "System error: s",
         "Please restart the app or contact support if the problem persists.", true},
        {"none configured", E::noPlaylistsConfigured(), "No playlists configured",
         "Go to Settings > Playlist Management to add your first playlist.", true},
        {"storage space", E::insufficientStorage(), "Insufficient storage space",
         "Free up storage space on your device or clear app cache.", false},
    };
    for (const auto& row : rows) {
        // Adds the row's label to a failure message, since all rows share the same assertion
        // lines.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        // what() returns a char pointer, so the contents must be compared; EXPECT_EQ would compare
        // addresses.
        EXPECT_STREQ(row.error.what(), row.description);
        // An absent suggestion would not equal the text, so this also proves that each row's error
        // has one.
        EXPECT_EQ(row.error.recoverySuggestion(), row.suggestion);
        EXPECT_EQ(row.error.isReportable(), row.reportable);
        // The class does not override failureReason(), and the inherited answer is expected to be
        // empty for every case.
        EXPECT_FALSE(row.error.failureReason().has_value());
    }
}

// Keeps the outer case fixed and changes the cause, which exercises the type dispatch in both
// loadingSuggestion() and isReportablePlaylistFailure().
TEST(MultiPlaylistErrorTest, LoadingFailedAsksTheWrappedError) {
    struct Case {
        const char* label;
        std::exception_ptr underlying;
        bool reportable;
        // Null means the suggestion is not checked in that row.
        const char* suggestion;
    };
    // Takes the error by value as IPTVError, so the stored exception has exactly that type and
    // matches the IPTVError catch clause.
    const auto iptv = [](IPTVError e) { return std::make_exception_ptr(e); };
    // The six connection codes must stay quiet, while badServerResponse shows that the URL-loading
    // domain alone does not silence an error. The suggestions also differ by type: a URL error for
    // no connection gets the general fallback text, but IPTVError::networkTimeout gets the shorter
    // connection advice. The last two rows wrap the class in itself, one reportable and one not.
    const Case cases[] = {
        {"not connected", urlError(foundation::URLError::notConnectedToInternet), false,
         "Check your internet connection and playlist URL. Try refreshing the playlist."},
        {"lost", urlError(foundation::URLError::networkConnectionLost), false, nullptr},
        {"timed out", urlError(foundation::URLError::timedOut), false, nullptr},
        {"cannot connect", urlError(foundation::URLError::cannotConnectToHost), false, nullptr},
        {"dns", urlError(foundation::URLError::dnsLookupFailed), false, nullptr},
        {"cancelled", urlError(foundation::URLError::cancelled), false, nullptr},
        {"bad server response", urlError(foundation::URLError::badServerResponse), true, nullptr},
        {"iptv auth", iptv(IPTVError::xtreamAuthenticationFailed(401, std::nullopt)), false,
         "Please verify your Xtream Codes username and password are correct. Contact your IPTV provider if the "
         "issue persists."},
        {"iptv invalid response", iptv(IPTVError::xtreamInvalidResponse("Type mismatch at x")), true,
         "The server returned an unexpected response. Please verify your server URL is correct."},
        {"iptv unavailable", iptv(IPTVError::xtreamServerUnavailable()), false,
         "The Xtream Codes server is unavailable. Please try again later or contact your IPTV provider."},
        {"iptv missing credentials", iptv(IPTVError::missingCredentials()), false,
         "Please verify your credentials are correct."},
        {"iptv timeout", iptv(IPTVError::networkTimeout()), false, "Check your internet connection and try again."},
        {"own not found", std::make_exception_ptr(E::playlistNotFound(kId)), true, nullptr},
        {"own storage", std::make_exception_ptr(E::storageError("x")), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An exception_ptr argument selects the plain overload; the template accepts only types
        // derived from std::exception and would wrap the value itself.
        const E error = E::loadingFailed(kId, c.underlying);
        EXPECT_EQ(error.isReportable(), c.reportable);
        // The guard is needed because comparing a string with a null char pointer is undefined.
        if (c.suggestion) {
            EXPECT_EQ(error.recoverySuggestion(), c.suggestion);
        }
    }
}

// Wraps an IPTVError twice, so the question must pass through two loadingFailed layers before it
// is answered.
TEST(MultiPlaylistErrorTest, NestedLoadingFailedFollowsTheInnermostError) {
    // One code from the quiet list and one outside it, to try the chain with different network
    // errors.
    for (int code : {foundation::URLError::timedOut, foundation::URLError::badServerResponse}) {
        const IPTVError network = IPTVError::networkError(foundation::makeURLError(code));
        const E inner = E::loadingFailed(kId, std::make_exception_ptr(network));
        const E outer = E::loadingFailed(kId, std::make_exception_ptr(inner));
        // The expected value comes from the innermost error itself, so the test checks that the
        // layers pass its answer on unchanged and does not repeat the rules of IPTVError. The code
        // is printed on failure to tell the two rounds apart.
        EXPECT_EQ(outer.isReportable(), network.isReportable()) << code;
    }
    // The innermost pointer is null here. Building both layers already asks for a description of
    // that missing cause, so the test shows that construction gets through and the outer error
    // keeps its case.
    const E outer = E::loadingFailed(kId, std::make_exception_ptr(E::loadingFailed(kId, std::exception_ptr())));
    EXPECT_EQ(outer.caseName(), "loadingFailed");
}

}  // namespace
}  // namespace orvane
