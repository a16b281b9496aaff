/*
 * Builds the playlist errors, renders their user-facing text and decides which of them deserve a
 * report. The factories here create the object from its case, store the payload and then call
 * finish(), which writes the description into what_; errorDescription() and what() later just read
 * that string. Recovery suggestions are worked out on each call instead, from the payload, the
 * wrapped exception or a fixed table. Reporting is decided by the case alone except for
 * serverError, which looks at the status, and loadingFailed, which passes the question to the
 * exception it wraps, possibly another error of this type.
 */
#include "app/services/playlist/multi_playlist_error.h"

#include <array>
#include <utility>

#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/error.h"

namespace orvane {

namespace {

using C = MultiPlaylistError::Case;

// The length comes from caseCount, so a surplus row fails to compile, but a missing one does not:
// the tail is zero-filled and pairs the first enumerator with an empty name. A new case therefore
// needs an enumerator, a higher caseCount, a row here and a branch in finish().
constexpr std::array<std::pair<C, std::string_view>, MultiPlaylistError::caseCount> kCaseNames{{
    {C::playlistNotFound, "playlistNotFound"},
    {C::invalidConfiguration, "invalidConfiguration"},
    {C::duplicatePlaylistName, "duplicatePlaylistName"},
    {C::invalidURL, "invalidURL"},
    {C::invalidCredentials, "invalidCredentials"},
    {C::loadingFailed, "loadingFailed"},
    {C::networkError, "networkError"},
    {C::authenticationFailed, "authenticationFailed"},
    {C::timeoutError, "timeoutError"},
    {C::serverError, "serverError"},
    {C::validationFailed, "validationFailed"},
    {C::parsingError, "parsingError"},
    {C::formatError, "formatError"},
    {C::activePlaylistNotSet, "activePlaylistNotSet"},
    {C::playlistNotLoaded, "playlistNotLoaded"},
    {C::epgSourceNotFound, "epgSourceNotFound"},
    {C::epgRefreshFailed, "epgRefreshFailed"},
    {C::epgParsingError, "epgParsingError"},
    {C::storageError, "storageError"},
    {C::migrationError, "migrationError"},
    {C::cacheError, "cacheError"},
    {C::permissionDenied, "permissionDenied"},
    {C::systemError, "systemError"},
    {C::noPlaylistsConfigured, "noPlaylistsConfigured"},
    {C::insufficientStorage, "insufficientStorage"},
}};

// The suggestion of every case whose suggestion is one fixed text.
constexpr std::array<std::pair<C, std::string_view>, 21> kFixedSuggestions{{
    {C::playlistNotFound,
     "The playlist may have been deleted. Please refresh the playlist list or add a new playlist."},
    {C::invalidConfiguration,
     "Please check your playlist configuration and ensure all required fields are filled correctly."},
    {C::duplicatePlaylistName, "Please choose a different name for your playlist."},
    {C::invalidURL, "Please check the URL format and ensure it's accessible."},
    {C::invalidCredentials, "Please verify your username and password are correct."},
    {C::networkError, "Check your internet connection and try again."},
    {C::authenticationFailed,
     "Please verify your credentials and try again. Contact your provider if the issue persists."},
    {C::timeoutError, "The operation took too long. Check your connection and try again."},
    {C::validationFailed, "Please correct the highlighted errors and try again."},
    {C::parsingError, "The playlist format may be invalid. Please check with your provider."},
    {C::formatError, "The playlist format is not supported. Please use M3U or Xtream Codes format."},
    {C::playlistNotLoaded, "Please refresh the playlist or check your connection."},
    {C::epgSourceNotFound, "The EPG source may have been removed. Please refresh the EPG sources list."},
    {C::epgRefreshFailed, "Check the EPG URL and your internet connection. Try refreshing manually."},
    {C::epgParsingError, "The EPG format may be invalid. Please check with your provider."},
    {C::storageError, "Please restart the app or clear cache if the problem persists."},
    {C::migrationError, "Please restart the app. If the issue persists, you may need to reconfigure your playlists."},
    {C::cacheError, "Try clearing the cache in Settings or restart the app."},
    {C::permissionDenied, "Please check app permissions in system settings."},
    {C::systemError, "Please restart the app or contact support if the problem persists."},
    {C::noPlaylistsConfigured, "Go to Settings > Playlist Management to add your first playlist."},
}};

// Used on three paths of loadingSuggestion(): no wrapped error, an IPTVError that has no
// suggestion of its own, and an exception of another type.
constexpr std::string_view kLoadingFallbackSuggestion =
    "Check your internet connection and playlist URL. Try refreshing the playlist.";

// Shortens an id to the first block of its text form, e.g. "E621E1F8". An absent id gives an empty
// string, which happens while the constructor runs finish() before the id is stored.
std::string id8(const std::optional<foundation::UUID>& id) {
    return id ? id->uuidString().substr(0, 8) : std::string();
}

// The separator goes in front of every message but the first, so A, B and C become "A, B, C". With
// no findings the result is empty and the description ends right after its colon and space.
std::string joinedMessages(const std::vector<MultiPlaylistValidationError>& findings) {
    std::string out;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) out += ", ";
        out += findings[i].message;
    }
    return out;
}

// An exception_ptr cannot be inspected directly, so the error is rethrown and sorted by the catch
// clauses. IPTVError gets advice by case; a nested MultiPlaylistError ends in the catch-all, so
// its own suggestion is not used.
std::string loadingSuggestion(const std::exception_ptr& underlying) {
    // Must come before the rethrow, because std::rethrow_exception requires a non-null pointer.
    if (!underlying) return std::string(kLoadingFallbackSuggestion);
    try {
        std::rethrow_exception(underlying);
    } catch (const IPTVError& e) {
        using I = IPTVError::Case;
        switch (e.errorCase()) {
            case I::networkError:
            case I::networkTimeout:
            case I::networkUnavailable:
                return "Check your internet connection and try again.";
            case I::xtreamAuthenticationFailed:
                return "Please verify your Xtream Codes username and password are correct. Contact your IPTV "
                       "provider if the issue persists.";
            case I::xtreamInvalidResponse:
                return "The server returned an unexpected response. Please verify your server URL is correct.";
            case I::streamAuthenticationFailed:
            case I::invalidCredentials:
            case I::missingCredentials:
                return "Please verify your credentials are correct.";
            case I::xtreamServerUnavailable:
                return "The Xtream Codes server is unavailable. Please try again later or contact your IPTV "
                       "provider.";
            default:
                // Cases not listed above speak for themselves, so a new IPTVError case works here
                // without a change unless it needs playlist-specific wording.
                return e.recoverySuggestion().value_or(std::string(kLoadingFallbackSuggestion));
        }
    } catch (...) {
        return std::string(kLoadingFallbackSuggestion);
    }
}

// Picks out the codes for a lost connection, an unreachable host, a timeout or a cancelled
// request. The number means nothing without its domain, so the caller compares the domain first.
bool isQuietURLLoadingCode(int code) {
    using U = foundation::URLError;
    switch (code) {
        case U::notConnectedToInternet:
        case U::networkConnectionLost:
        case U::timedOut:
        case U::cannotConnectToHost:
        case U::dnsLookupFailed:
        case U::cancelled:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Forms a recursion with isReportable(): a wrapped loadingFailed asks this function again about
// its own underlying error, one level deeper each time, until a different kind of error or a null
// pointer gives the answer.
bool isReportablePlaylistFailure(const std::exception_ptr& error) {
    // A failure with no known cause counts as reportable, the same answer as for an unknown type
    // below.
    if (!error) return true;
    try {
        std::rethrow_exception(error);
    } catch (const IPTVError& e) {
        return e.isReportable();
    } catch (const MultiPlaylistError& e) {
        return e.isReportable();
    } catch (const foundation::Error& e) {
        // Error codes are unique only within a domain, so the quiet list applies to URL-loading
        // errors alone. The same number from another domain is still reported.
        if (e.domain() == foundation::URLError::errorDomain) return !isQuietURLLoadingCode(e.code());
        return true;
    } catch (...) {
        return true;
    }
}

// The constructor has already run finish() without an id, leaving a text such as "Playlist not
// found (ID: )". The second finish() after the id is stored replaces it; the other factories here
// follow the same order for the same reason.
MultiPlaylistError MultiPlaylistError::withId(Case c, const foundation::UUID& id) {
    MultiPlaylistError e(c);
    e.id_ = id;
    e.finish();
    return e;
}

// The meaning of the text depends on the case, since finish() places it: "Sports" ends up between
// quotes for duplicatePlaylistName, while "down" follows a prefix for networkError.
MultiPlaylistError MultiPlaylistError::withText(Case c, std::string text) {
    MultiPlaylistError e(c);
    e.text_ = std::move(text);
    e.finish();
    return e;
}

// The findings stay available in full through findings(); the description uses just their
// messages, not the fields or codes.
MultiPlaylistError MultiPlaylistError::withFindings(Case c, std::vector<MultiPlaylistValidationError> findings) {
    MultiPlaylistError e(c);
    e.findings_ = std::move(findings);
    e.finish();
    return e;
}

MultiPlaylistError MultiPlaylistError::loadingFailed(const foundation::UUID& id, std::exception_ptr underlying) {
    MultiPlaylistError e(Case::loadingFailed);
    e.id_ = id;
    e.underlying_ = std::move(underlying);
    // Reads the member, not the parameter, which has been moved from by now. The description has
    // to be stored before finish(), which inserts it after the id.
    e.underlyingDescription_ = localizedDescriptionOf(e.underlying_);
    e.finish();
    return e;
}

// Any status is accepted without a range check, so -1 is kept and shows up as "Server error (-1)".
MultiPlaylistError MultiPlaylistError::serverError(std::int64_t status, std::string message) {
    MultiPlaylistError e(Case::serverError);
    e.status_ = status;
    e.text_ = std::move(message);
    e.finish();
    return e;
}

// Carries both a text and a wrapped error: "M3U" with a cause described as "disk on fire" reads
// "Parsing error in M3U: disk on fire".
MultiPlaylistError MultiPlaylistError::parsingError(std::string what, std::exception_ptr underlying) {
    MultiPlaylistError e(Case::parsingError);
    e.text_ = std::move(what);
    e.underlying_ = std::move(underlying);
    e.underlyingDescription_ = localizedDescriptionOf(e.underlying_);
    e.finish();
    return e;
}

MultiPlaylistError MultiPlaylistError::activePlaylistNotSet(PlaylistType type) {
    MultiPlaylistError e(Case::activePlaylistNotSet);
    e.playlistType_ = type;
    e.finish();
    return e;
}

// Unlike loadingFailed, the wrapped error here affects the description but neither the suggestion
// nor the reporting decision.
MultiPlaylistError MultiPlaylistError::epgRefreshFailed(std::string sourceName, std::exception_ptr underlying) {
    MultiPlaylistError e(Case::epgRefreshFailed);
    e.text_ = std::move(sourceName);
    e.underlying_ = std::move(underlying);
    e.underlyingDescription_ = localizedDescriptionOf(e.underlying_);
    e.finish();
    return e;
}

// The returned view points at a string literal in the table, so it stays valid after the error
// object is gone.
std::string_view MultiPlaylistError::caseName() const {
    for (const auto& [c, name] : kCaseNames)
        if (c == case_) return name;
    return {};
}

std::string_view MultiPlaylistError::displayWord(PlaylistType type) {
    return type == PlaylistType::liveTV ? "Live TV" : "VOD";
}

// Overwrites what_ completely, so running it twice is harmless, but it must run again after any
// payload change. The switch has no default, which lets compilers with switch warnings flag a
// forgotten enumerator; such a case would leave what_ empty.
void MultiPlaylistError::finish() {
    const std::string& s = text_;
    const std::string& err = underlyingDescription_;
    switch (case_) {
        case C::playlistNotFound:
            what_ = "Playlist not found (ID: " + id8(id_) + ")";
            break;
        case C::invalidConfiguration:
            what_ = "Invalid playlist configuration: " + joinedMessages(findings_);
            break;
        case C::duplicatePlaylistName:
            what_ = "A playlist named '" + s + "' already exists";
            break;
        case C::invalidURL:
            what_ = "Invalid URL: " + s;
            break;
        case C::invalidCredentials:
            what_ = "Invalid credentials: " + s;
            break;
        case C::loadingFailed:
            what_ = "Failed to load playlist (ID: " + id8(id_) + "): " + err;
            break;
        case C::networkError:
            what_ = "Network error: " + s;
            break;
        case C::authenticationFailed:
            what_ = "Authentication failed: " + s;
            break;
        case C::timeoutError:
            what_ = "Operation timed out: " + s;
            break;
        case C::serverError:
            // The zero stands in during the constructor's first pass, before serverError() stores
            // the status: 404 with "gone" starts as "Server error (0): " and ends as "Server error
            // (404): gone".
            what_ = "Server error (" + std::to_string(status_.value_or(0)) + "): " + s;
            break;
        case C::validationFailed:
            what_ = "Validation failed: " + joinedMessages(findings_);
            break;
        case C::parsingError:
            what_ = "Parsing error in " + s + ": " + err;
            break;
        case C::formatError:
            what_ = "Format error: " + s;
            break;
        case C::activePlaylistNotSet:
            // For a VOD error the first pass says "Live TV" because the type is still absent; the
            // pass after the assignment puts in "VOD".
            what_ = "No active " + std::string(displayWord(playlistType_.value_or(PlaylistType::liveTV))) +
                    " playlist selected";
            break;
        case C::playlistNotLoaded:
            what_ = "Playlist not loaded (ID: " + id8(id_) + ")";
            break;
        case C::epgSourceNotFound:
            what_ = "EPG source not found (ID: " + id8(id_) + ")";
            break;
        case C::epgRefreshFailed:
            what_ = "EPG refresh failed for '" + s + "': " + err;
            break;
        case C::epgParsingError:
            what_ = "EPG parsing error: " + s;
            break;
        case C::storageError:
            what_ = "Storage error: " + s;
            break;
        case C::migrationError:
            what_ = "Migration error: " + s;
            break;
        case C::cacheError:
            what_ = "Cache error: " + s;
            break;
        case C::permissionDenied:
            what_ = "Permission denied for: " + s;
            break;
        case C::systemError:
            what_ = "System error: " + s;
            break;
        case C::noPlaylistsConfigured:
            what_ = "No playlists configured";
            break;
        case C::insufficientStorage:
            what_ = "Insufficient storage space";
            break;
    }
}

// The switch takes the cases that need the payload or the wrapped error, plus insufficientStorage,
// and the remaining ones drop through to the table. For loadingFailed each call rethrows the
// wrapped exception again.
std::optional<std::string> MultiPlaylistError::recoverySuggestion() const {
    switch (case_) {
        case C::loadingFailed:
            return loadingSuggestion(underlying_);
        case C::serverError:
            // The split is at 500: 499, 404 and even -1 blame the request, 500 and above blame the
            // server.
            return status_.value_or(0) < 500 ? "Please check your request and try again."
                                             : "Server is experiencing issues. Please try again later.";
        case C::activePlaylistNotSet:
            return "Go to Settings > Active Playlists to select a " +
                   std::string(displayWord(playlistType_.value_or(PlaylistType::liveTV))) + " playlist.";
        case C::insufficientStorage:
            return "Free up storage space on your device or clear app cache.";
        default:
            break;
    }
    for (const auto& [c, text] : kFixedSuggestions)
        if (c == case_) return std::string(text);
    // Reached by a case that has neither a branch above nor a row in the table.
    return std::nullopt;
}

// A case not listed falls into the default and is not reported, so a new enumerator stays silent
// until it is added here.
bool MultiPlaylistError::isReportable() const {
    switch (case_) {
        case C::playlistNotFound:
        case C::parsingError:
        case C::formatError:
        case C::activePlaylistNotSet:
        case C::playlistNotLoaded:
        case C::migrationError:
        case C::systemError:
        case C::noPlaylistsConfigured:
            return true;
        case C::serverError: {
            const std::int64_t status = status_.value_or(0);
            // Rejected credentials (401, 403) and server-side failures (500 and up) are left out.
            // 404 and 499 are reported, and so is a negative status.
            return status < 500 && status != 401 && status != 403;
        }
        case C::loadingFailed:
            return isReportablePlaylistFailure(underlying_);
        default:
            return false;
    }
}

}  // namespace orvane
