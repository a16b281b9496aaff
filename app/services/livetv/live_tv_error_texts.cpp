// The texts shown in place of the channel list when a load fails.

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"

namespace orvane {

namespace {
// Turns a caught exception into text for the user by trying dynamic casts, from the structured
// error types down to a plain description. The exception_ptr overload rethrows to recover the
// object and passes whatever derives from std::exception to the other overload. Each matching
// branch returns, so the order of the casts decides the wording for an object that fits more than
// one.
const std::string missingDataASCII = "The data couldn't be read because it is missing";
// The platform's own wording has a typographic apostrophe.
const std::string missingDataPlatform = "The data couldn\u2019t be read because it is missing";
}  // namespace

std::string LiveTVViewModel::loadErrorMessage(const std::exception& error) {
    using foundation::DecodingError;
    if (const auto* d = dynamic_cast<const DecodingError*>(&error)) {
        const std::string& context = d->debugDescription();
        switch (d->kind()) {
            case DecodingError::Kind::typeMismatch:
                return "Data type mismatch (expected " + d->typeName() + "): " + context +
                       "\n\nThe playlist format may have changed.";
            case DecodingError::Kind::valueNotFound:
                return "Missing value (expected " + d->typeName() + "): " + context +
                       "\n\nThe playlist data is incomplete.";
            case DecodingError::Kind::keyNotFound:
                // The key may be absent; the quotes then stay empty and the rest of the text is
                // unchanged.
                return "Missing required field '" + (d->key() ? d->key()->stringValue : std::string()) +
                       "': " + context + "\n\nThe playlist may be incomplete or using an unsupported format.";
            case DecodingError::Kind::dataCorrupted:
                return "Data corruption detected: " + context +
                       "\n\nThe playlist data may be corrupted or in an unexpected format.";
        }
        // Reached only when the kind matches none of the four cases above, since each of them
        // returns.
        return "Decoding error: " + d->localizedDescription();
    }
    // The code is read only once the domain matches, because the same number can mean something
    // else in another domain. A foundation::Error from a different domain falls through to the
    // checks below.
    if (const auto* e = dynamic_cast<const foundation::Error*>(&error);
        e && e->domain() == foundation::URLError::errorDomain) {
        switch (e->code()) {
            case foundation::URLError::notConnectedToInternet:
                return "No internet connection.\n\nPlease check your network settings and try again.";
            case foundation::URLError::timedOut:
                return "Connection timed out.\n\nThe server took too long to respond. Please try again.";
            case foundation::URLError::cannotFindHost:
                return "Cannot find server.\n\nThe playlist URL may be incorrect or the server is offline.";
            case foundation::URLError::cannotConnectToHost:
                return "Cannot connect to server.\n\nThe server may be down or blocking connections.";
            case foundation::URLError::badURL:
                return "Invalid URL.\n\nThe playlist URL is malformed. Please check your configuration.";
            case foundation::URLError::unsupportedURL:
                return "Unsupported URL.\n\nThe URL scheme is not supported.";
            default:
                return "Network error: " + e->localizedDescription();
        }
    }
    if (const auto* m = dynamic_cast<const MultiPlaylistError*>(&error)) {
        auto text = m->errorDescription().value_or("A multi-playlist error occurred.");
        // The suggestion is optional and follows after a blank line; without it the description,
        // or its fallback, stands alone.
        if (auto suggestion = m->recoverySuggestion()) text += "\n\n" + *suggestion;
        return text;
    }
    if (const auto* i = dynamic_cast<const IPTVError*>(&error))
        return i->errorDescription().value_or("An unknown IPTV error occurred.");
    // Nothing more specific matched. The description is searched rather than compared, so extra
    // words around the phrase do no harm, and both spellings are tried because the two apostrophes
    // are different bytes.
    auto description = localizedDescriptionOf(error);
    if (description.find(missingDataASCII) != std::string::npos ||
        description.find(missingDataPlatform) != std::string::npos)
        return "Playlist data is missing or corrupted.\n\nThe cached data may be invalid. Try refreshing the "
               "playlist or clearing the cache in Settings.";
    return description;
}

// A null pointer skips the rethrow and leaves the try block normally, so it gets the same final
// sentence as a thrown value that does not derive from std::exception.
std::string LiveTVViewModel::loadErrorMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return loadErrorMessage(e);
    } catch (...) {
    }
    return "An unknown error occurred.";
}

}  // namespace orvane
