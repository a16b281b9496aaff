/*
 * Pins down what IPTVError shows to users and what it decides about itself, by comparing the
 * values its factories build with tables of expected results. One shared table holds a sample of
 * each case; it drives the text test and is built afresh for the check that ids are distinct.
 * Smaller local tables cover the branches inside a case, such as absent against empty payloads and
 * status code ranges. The last tests follow wrapped errors back out to their original type. The
 * tests share no mutable state, so they can run in any order.
 */
#include "app/services/foundation/iptv_error.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/codable.h"

namespace orvane {
namespace {

using foundation::URLError;

// Gives a platform error of the URL-loading kind for a code. The kind matters as much as the
// number: NetworkConnectivity shows that the same number under another domain is not treated as a
// connection failure.
foundation::Error urlError(int code) { return foundation::makeURLError(code); }

// One expected row for a case. Description and suggestion are plain strings because each case must
// have both, while the reason is optional because only nine cases carry one.
struct DescriptionCase {
    IPTVError error;
    std::string description;
    std::string suggestion;
    std::optional<std::string> reason;
};

// Every case once, with the texts users see.
std::vector<DescriptionCase> allCases() {
    // Taken from the platform rather than spelled out, so the expected text follows the platform's
    // wording for this code. The dereference relies on a description existing for timedOut.
    const std::string timedOut = std::string(*URLError::description(URLError::timedOut));
    // This and the next strings are suggestions that several cases share. A change of wording in
    // one of them therefore has to be made for the whole group, or the row of the case that
    // differs needs its own literal.
    const std::string restart = "Try restarting the app or contact support if the problem persists.";
    const std::string connection = "Check your internet connection and try again.";
    const std::string playlist = "Verify your playlist URL and format.";
    const std::string stream = "Try selecting a different channel or check the stream URL.";
    const std::string clearCache = "Clear app cache and reload data.";
    const std::string settings = "Check your settings and credentials.";
    const std::string xtream = "Verify your Xtream Codes server details and credentials.";
    const std::string epgSource = "Check your EPG URL and try a different source.";
    // Carries a debug text, "No value for id", that must not reach the user: the cacheError row
    // expects the general sentence about missing data instead.
    const foundation::DecodingError decoding =
        foundation::DecodingError::keyNotFound(foundation::CodingKey::key("id"), {}, "No value for id");
    // Each row reads error, description, suggestion, reason, and a trailing {} means no reason at
    // all, which is different from an empty one. For example, parseError("bad line", "EXTINF")
    // must give "Parse error in EXTINF: bad line", the playlist suggestion and no reason. In the
    // xtreamAuthenticationFailed row the server's message "expired" is expected twice, at the end
    // of the description and alone as the reason.
    return {
        {IPTVError::networkError(urlError(URLError::timedOut)), "Network error: " + timedOut, connection, timedOut},
        {IPTVError::networkTimeout(), "Network request timed out", connection, "The request took too long to complete"},
        {IPTVError::networkUnavailable(), "Network is unavailable", connection, "No internet connection available"},
        {IPTVError::invalidURL("ht tp://x"), "Invalid URL: ht tp://x", "Verify the URL format and try again.", {}},
        {IPTVError::parseError("bad line", "EXTINF"), "Parse error in EXTINF: bad line", playlist, {}},
        {IPTVError::invalidM3UFormat("no header"), "Invalid M3U format: no header", playlist, {}},
        {IPTVError::invalidEPGFormat("no tv"), "Invalid EPG format: no tv", epgSource, {}},
        {IPTVError::missingRequiredData("name"), "Missing required data: name", restart, {}},
        {IPTVError::streamError(urlError(URLError::badServerResponse)),
         "Stream error: " + std::string(*URLError::description(URLError::badServerResponse)),
         stream,
         {}},
        {IPTVError::streamUnavailable("BBC One"), "Stream unavailable for channel: BBC One", stream, {}},
        {IPTVError::streamFormatUnsupported("rtmp"), "Unsupported stream format: rtmp", restart, {}},
        {IPTVError::streamAuthenticationFailed(), "Stream authentication failed",
         "Check your credentials and subscription status.", "Invalid username or password"},
        {IPTVError::streamGeoblocked(), "Stream is geographically blocked",
         "Use a VPN or try a different stream source.", "Content is not available in your region"},
        {IPTVError::cacheError(decoding),
         "Cache error: The data couldn’t be read because it is missing.",
         clearCache,
         {}},
        {IPTVError::cacheCorrupted("index"), "Cache corrupted: index", clearCache, "Cached data has become invalid"},
        {IPTVError::cacheExpired(), "Cache has expired", "Refresh the data to update the cache.", {}},
        {IPTVError::cacheFull(), "Cache storage is full", "Clear some cached data or free up storage space.", {}},
        {IPTVError::cachePermissionDenied(), "Permission denied for cache access", restart, {}},
        {IPTVError::configurationError("no url"), "Configuration error: no url", settings, {}},
        {IPTVError::missingConfiguration("guide"),
         "Missing configuration: guide",
         "Complete the required configuration in settings.",
         {}},
        {IPTVError::invalidCredentials(), "Invalid credentials provided", settings, {}},
        {IPTVError::configurationCorrupted(), "Configuration data is corrupted", restart,
         "Settings have become corrupted"},
        {IPTVError::missingCredentials(),
         "Missing required credentials",
         "Provide the required credentials in settings.",
         {}},
        {IPTVError::xtreamAPIError("boom", 500), "Xtream API error (500): boom", xtream, {}},
        {IPTVError::xtreamAuthenticationFailed(std::nullopt, "expired"), "Xtream Codes authentication failed: expired",
         xtream, "expired"},
        {IPTVError::xtreamInvalidResponse("HTML page"),
         "Invalid response from Xtream Codes server: HTML page",
         restart,
         {}},
        {IPTVError::xtreamRateLimited(30), "Rate limited by server. Please wait 30 seconds.", restart, {}},
        {IPTVError::xtreamServerUnavailable(),
         "Xtream Codes server is unavailable",
         "Try again later or contact your IPTV provider.",
         {}},
        {IPTVError::plexAPIError("401"),
         "Plex API error: 401",
         "Verify your Plex server connection and try again.",
         {}},
        {IPTVError::plexAuthenticationFailed("bad token"),
         "Plex authentication failed: bad token",
         "Check your Plex token and server URL in settings.",
         {}},
        {IPTVError::plexLibraryNotFound("12"),
         "Plex library '12' not found (404) on server. It may have been deleted or moved.",
         "The selected Plex library was not found. Please refresh your library selection in settings.",
         {}},
        {IPTVError::embyAPIError("x"), "Emby API error: x", "Verify your Emby server connection and try again.", {}},
        {IPTVError::embyAuthenticationFailed("y"),
         "Emby authentication failed: y",
         "Check your Emby credentials and server URL in settings.",
         {}},
        {IPTVError::jellyfinAPIError("x"),
         "Jellyfin API error: x",
         "Verify your Jellyfin server connection and try again.",
         {}},
        {IPTVError::jellyfinAuthenticationFailed("y"),
         "Jellyfin authentication failed: y",
         "Check your Jellyfin credentials and server URL in settings.",
         {}},
        {IPTVError::epgLoadFailed("404"),
         "IPTVError EPG loading failed: 404",
         "Check your EPG URL or try again later.",
         {}},
        {IPTVError::epgParseFailed("bad xml"), "EPG parsing failed: bad xml", epgSource, {}},
        {IPTVError::epgDataCorrupted(), "EPG data is corrupted", restart, {}},
        {IPTVError::epgTooLarge(), "EPG data is too large to process",
         "Try using a smaller EPG file or contact your provider.", "EPG file exceeds maximum size limit"},
        {IPTVError::invalidStreamURL("x"), "Invalid stream URL: x", "Check the stream URL format and try again.", {}},
        {IPTVError::invalidContentType("text/html"),
         "Invalid content type: text/html",
         "Verify the content type and try again.",
         {}},
        {IPTVError::unknown(std::runtime_error("disk on fire")), "Unknown error: disk on fire", restart, {}},
        {IPTVError::permissionDenied("camera"),
         "Permission denied for: camera",
         "Grant the necessary permissions in Settings.",
         {}},
        {IPTVError::operationCancelled(), "Operation was cancelled", "The operation was cancelled by the user.", {}},
        {IPTVError::insufficientStorage(), "Insufficient storage space", "Free up storage space on your device.", {}},
    };
}

// Size and distinctness together prove coverage: caseCount rows with caseCount different cases
// leave no room for a repeat. A new case needs its enumerator, a higher caseCount and a row in the
// table; if its reason is set, the expected nine changes too.
TEST(IPTVErrorTest, EveryCaseHasItsDescriptionSuggestionAndReason) {
    auto cases = allCases();
    // Fatal, because the per-row checks say little about coverage once the table has the wrong
    // length.
    ASSERT_EQ(cases.size(), IPTVError::caseCount);
    std::set<IPTVError::Case> seen;
    int withReason = 0;
    for (const auto& c : cases) {
        // Names the case in any failure below, since the loop would otherwise report the same
        // source line for each row.
        SCOPED_TRACE(std::string(c.error.caseName()));
        seen.insert(c.error.errorCase());
        // Comparing an optional with a string fails when the optional is empty, so this also
        // proves that a description is present.
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // Compares characters, not pointers. Code that catches a plain std::exception sees only
        // what(), so it must give the same text as the description.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
        EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion);
        // Both sides are optional here, so a case without a reason must return nothing; an empty
        // string would fail.
        EXPECT_EQ(c.error.failureReason(), c.reason);
        EXPECT_FALSE(c.error.shouldPresentAlert());
        if (c.error.failureReason()) ++withReason;
    }
    // A set drops repeats: 45 rows with one case listed twice would leave 44 entries and fail
    // here.
    EXPECT_EQ(seen.size(), IPTVError::caseCount);
    // the nine cases with a reason
    EXPECT_EQ(withReason, 9);
}

// Covers the variants of cases whose text depends on which payloads are present; the shared table
// holds just one variant of each.
TEST(IPTVErrorTest, CompositeDescriptions) {
    struct Row {
        IPTVError error;
        std::string description;
        std::optional<std::string> reason;
    };
    // Empty and absent payloads are not treated alike everywhere. For parseError an empty context
    // still counts as present and gives "Parse error in : m", while an absent one gives "Parse
    // error: m". For xtreamAuthenticationFailed an empty message counts as absent, so 403 with ""
    // falls back to the general advice. A wait of 0 seconds is a real value and is printed, unlike
    // a missing one.
    const Row rows[] = {
        {IPTVError::parseError("m", std::string()), "Parse error in : m", {}},
        {IPTVError::parseError("m"), "Parse error: m", {}},
        {IPTVError::xtreamAPIError("m"), "Xtream API error: m", {}},
        {IPTVError::xtreamAPIError("m", -3), "Xtream API error (-3): m", {}},
        {IPTVError::xtreamAuthenticationFailed(403, std::string()),
         "403 Unauthorized - Check your username and password and try again.", "403 Unauthorized"},
        {IPTVError::xtreamAuthenticationFailed(401, "Account expired"), "401 Unauthorized - Account expired",
         "401 Unauthorized"},
        // other codes take the platform's phrase, each word capitalised
        {IPTVError::xtreamAuthenticationFailed(404, std::nullopt),
         "404 Not Found - Check your username and password and try again.", "404 Not Found"},
        {IPTVError::xtreamAuthenticationFailed(500, "x"), "500 Internal Server Error - x", "500 Internal Server Error"},
        {IPTVError::xtreamAuthenticationFailed(std::nullopt, std::string()), "Xtream Codes authentication failed",
         "Check your Xtream Codes credentials"},
        {IPTVError::xtreamAuthenticationFailed(std::nullopt, std::nullopt), "Xtream Codes authentication failed",
         "Check your Xtream Codes credentials"},
        {IPTVError::xtreamInvalidResponse(std::nullopt), "Invalid response from Xtream Codes server", {}},
        {IPTVError::xtreamRateLimited(0), "Rate limited by server. Please wait 0 seconds.", {}},
        {IPTVError::xtreamRateLimited(std::nullopt), "Rate limited by server. Please try again later.", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(row.error.errorDescription(), row.description);
        EXPECT_EQ(row.error.failureReason(), row.reason);
    }
}

// Fixes which errors reach the crash reporter, including cases where the payload, not the case
// alone, decides.
TEST(IPTVErrorTest, ReportableTable) {
    struct Row {
        IPTVError error;
        bool reportable;
    };
    // The xtreamAPIError rows mark the edges: 400, 403 and 404 are not reported but 405 and 410
    // are; 500 and 599 are not but 600 is; a missing code is. For xtreamInvalidResponse the reason
    // text decides and letter case counts: "Type mismatch at items" is reported, "type mismatch at
    // items" is not. For networkError the wrapped code decides, so two certificate errors can
    // differ.
    const Row rows[] = {
        {IPTVError::networkError(urlError(URLError::timedOut)), false},
        {IPTVError::networkError(urlError(URLError::notConnectedToInternet)), false},
        {IPTVError::networkError(urlError(URLError::cancelled)), false},
        {IPTVError::networkError(urlError(URLError::serverCertificateUntrusted)), false},
        {IPTVError::networkError(urlError(URLError::dataNotAllowed)), false},
        {IPTVError::networkError(urlError(URLError::badServerResponse)), true},
        {IPTVError::networkError(urlError(URLError::serverCertificateHasBadDate)), true},
        {IPTVError::networkTimeout(), false},
        {IPTVError::networkUnavailable(), false},
        {IPTVError::xtreamAPIError("m", 403), false},
        {IPTVError::xtreamAPIError("m", 400), false},
        {IPTVError::xtreamAPIError("m", 404), false},
        {IPTVError::xtreamAPIError("m", 405), true},
        {IPTVError::xtreamAPIError("m", 410), true},
        {IPTVError::xtreamAPIError("m", 204), false},
        {IPTVError::xtreamAPIError("m", 500), false},
        {IPTVError::xtreamAPIError("m", 599), false},
        {IPTVError::xtreamAPIError("m", 600), true},
        {IPTVError::xtreamAPIError("m"), true},
        {IPTVError::xtreamInvalidResponse(std::nullopt), false},
        {IPTVError::xtreamInvalidResponse("type mismatch at items"), false},
        {IPTVError::xtreamInvalidResponse("Type mismatch at items"), true},
        {IPTVError::xtreamInvalidResponse("typeMismatch(Swift.Int)"), true},
        {IPTVError::xtreamAuthenticationFailed(401, std::nullopt), false},
        {IPTVError::xtreamRateLimited(5), false},
        {IPTVError::cacheError(std::runtime_error("x")), false},
        {IPTVError::configurationCorrupted(), true},
        {IPTVError::unknown(std::runtime_error("x")), true},
        {IPTVError::insufficientStorage(), true},
        {IPTVError::operationCancelled(), false},
        {IPTVError::plexLibraryNotFound("1"), true},
        {IPTVError::epgTooLarge(), true},
    };
    for (const auto& row : rows) {
        // The id includes the payload, so it tells apart rows of the same case, such as the many
        // xtreamAPIError ones; the case name would not.
        SCOPED_TRACE(row.error.id());
        EXPECT_EQ(row.error.isReportable(), row.reportable);
    }
}

// The answer comes from the URL-loading code, whether the platform error arrives bare or inside a
// networkError.
TEST(IPTVErrorTest, NetworkConnectivity) {
    EXPECT_TRUE(IPTVError::isNetworkConnectivityError(IPTVError::networkError(urlError(URLError::timedOut))));
    EXPECT_TRUE(IPTVError::isNetworkConnectivityError(urlError(URLError::cannotFindHost)));
    EXPECT_TRUE(IPTVError::isNetworkConnectivityError(urlError(URLError::networkConnectionLost)));
    EXPECT_FALSE(IPTVError::isNetworkConnectivityError(urlError(URLError::badURL)));
    // False despite the name: networkTimeout and networkUnavailable wrap no URL-loading error, so
    // there is no code to match.
    EXPECT_FALSE(IPTVError::isNetworkConnectivityError(IPTVError::networkTimeout()));
    EXPECT_FALSE(IPTVError::isNetworkConnectivityError(IPTVError::networkUnavailable()));
    // The message mentions a timeout, but wording is not evidence; only a matching code counts.
    EXPECT_FALSE(IPTVError::isNetworkConnectivityError(std::runtime_error("timed out")));
    // a file error with the same number is no URL-loading error
    EXPECT_FALSE(IPTVError::isNetworkConnectivityError(foundation::Error("NSCocoaErrorDomain", URLError::timedOut)));
    // Uses the exception_ptr overload, which must look through two layers: the pointer, then the
    // networkError around the platform error.
    EXPECT_TRUE(IPTVError::isNetworkConnectivityError(
        std::make_exception_ptr(IPTVError::networkError(urlError(URLError::notConnectedToInternet)))));
}

// Ids must be equal for equal values and differ when the case or the payload differs, including an
// empty against an absent payload.
TEST(IPTVErrorTest, IdsAgreeForEqualValuesAndDifferAcrossCases) {
    EXPECT_EQ(IPTVError::invalidURL("a").id(), IPTVError::invalidURL("a").id());
    EXPECT_NE(IPTVError::invalidURL("a").id(), IPTVError::invalidURL("b").id());
    EXPECT_NE(IPTVError::invalidURL("a").id(), IPTVError::invalidStreamURL("a").id());
    EXPECT_NE(IPTVError::parseError("a", std::string()).id(), IPTVError::parseError("a").id());
    EXPECT_NE(IPTVError::xtreamRateLimited(0).id(), IPTVError::xtreamRateLimited(std::nullopt).id());
    // Without a payload the id is the bare case name, with no separator or suffix.
    EXPECT_EQ(IPTVError::networkTimeout().id(), "networkTimeout");
    EXPECT_EQ(IPTVError::networkError(urlError(URLError::timedOut)).id(),
              IPTVError::networkError(urlError(URLError::timedOut)).id());
    EXPECT_NE(IPTVError::networkError(urlError(URLError::timedOut)).id(),
              IPTVError::networkError(urlError(URLError::cancelled)).id());
    // Some rows share a payload, such as "x" for both embyAPIError and jellyfinAPIError, so the
    // ids stay distinct only if the case name is part of them.
    std::set<std::string> ids;
    for (const auto& c : allCases()) ids.insert(c.error.id());
    EXPECT_EQ(ids.size(), IPTVError::caseCount);
}

// Wrapping must keep the error's concrete type, not just its text.
TEST(IPTVErrorTest, WrappedErrorIsTheValueItself) {
    // The template deduces IPTVError as the wrapped type, so make_exception_ptr copies the whole
    // object. Going through a std::exception reference would slice it, and the catch below would
    // no longer match.
    IPTVError e = IPTVError::unknown(IPTVError::invalidURL("x"));
    EXPECT_EQ(e.errorDescription(), "Unknown error: Invalid URL: x");
    try {
        // Rethrowing is the way to look inside an exception_ptr. It needs a non-null pointer,
        // which holds here because unknown wraps an error.
        std::rethrow_exception(e.wrappedError());
    } catch (const IPTVError& inner) {
        EXPECT_EQ(inner.errorCase(), IPTVError::Case::invalidURL);
    }
    IPTVError net = IPTVError::networkError(urlError(URLError::timedOut));
    // Fatal, since the next line dereferences the pointer; it is null when the wrapped error is
    // not a platform error.
    ASSERT_NE(net.wrappedPlatformError(), nullptr);
    EXPECT_EQ(net.wrappedPlatformError()->code(), URLError::timedOut);
}

}  // namespace
}  // namespace orvane
