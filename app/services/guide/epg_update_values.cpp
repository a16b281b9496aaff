/*
 * Turns the failures of an update into text for the user. Each EPGUpdateError gets its description
 * when it is made, and the ones that wrap another exception obtain the inner text from
 * describeError. That function in turn returns the finished description of an EPGUpdateError, so
 * nested errors read as a chain of prefixes.
 */
#include "app/services/guide/epg_update_values.h"

#include "app/services/guide/epg_database.h"
#include "app/services/guide/xmltv_parser.h"
#include "platform/foundation/error.h"

namespace orvane {

std::string describeError(const std::exception_ptr& e) {
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!e) return {};
    try {
        // Rethrowing lets the handlers find the real type. The first match wins, so std::exception
        // must stay below the types derived from it.
        std::rethrow_exception(e);
    } catch (const EPGUpdateError& x) {
        return x.localizedDescription();
    } catch (const EPGDatabaseError& x) {
        return x.localizedDescription();
    } catch (const XMLTVParsingError& x) {
        return x.localizedDescription();
    } catch (const foundation::Error& x) {
        return x.localizedDescription();
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Reads text_ from here on, because the parameter has been moved from. The HTTP and wrapping cases
// reach the default with an empty text, and their factories then set the description.
EPGUpdateError::EPGUpdateError(Case c, std::string text) : case_(c), text_(std::move(text)) {
    switch (c) {
        case Case::downloadFailed:
            description_ = "EPG download failed: " + text_;
            break;
        case Case::invalidResponse:
            description_ = "Invalid response: " + text_;
            break;
        case Case::validationFailed:
            description_ = "EPG validation failed: " + text_;
            break;
        case Case::databaseCorruption:
            description_ = "Database corruption detected: " + text_;
            break;
        case Case::updateInProgress:
            description_ = "An EPG update is already in progress";
            break;
        case Case::noEnabledSources:
            description_ = "No enabled EPG sources found";
            break;
        case Case::emptyResponse:
            description_ = "Empty response received";
            break;
        default:
            description_ = text_;
            break;
    }
}

// Status 503 with "busy" gives "HTTP 503: busy"; an absent or empty detail gives "HTTP error:
// 503".
EPGUpdateError EPGUpdateError::httpError(int status, std::optional<std::string> detail) {
    EPGUpdateError e(Case::httpError, {});
    e.status_ = status;
    e.detail_ = std::move(detail);
    e.description_ = e.detail_ && !e.detail_->empty() ? "HTTP " + std::to_string(status) + ": " + *e.detail_
                                                      : "HTTP error: " + std::to_string(status);
    return e;
}

// An emptyResponse wrapped as networkError reads "Network error: Empty response received". Any
// case not named in the switch gets the parsing prefix, so a new wrapping case needs its own
// branch.
EPGUpdateError EPGUpdateError::wrapping(Case c, std::exception_ptr inner) {
    EPGUpdateError e(c, {});
    e.wrapped_ = inner;
    std::string d = describeError(inner);
    switch (c) {
        case Case::databaseError:
            e.description_ = "Database error: " + d;
            break;
        case Case::networkError:
            e.description_ = "Network error: " + d;
            break;
        default:
            e.description_ = "Parsing error: " + d;
            break;
    }
    return e;
}

// The switch has no default, which lets a compiler warn when a new case lacks advice. The final
// return serves only values outside the enum.
std::string EPGUpdateError::recoverySuggestion() const {
    switch (case_) {
        case Case::downloadFailed:
        case Case::invalidResponse:
        case Case::httpError:
        case Case::emptyResponse:
            return "Check your internet connection and EPG source URLs";
        case Case::validationFailed:
            return "Check the EPG source data format and try a different source";
        case Case::databaseError:
            return "Try restarting the app or clearing EPG data";
        case Case::networkError:
            return "Check your internet connection and try again";
        case Case::parsingError:
            return "The EPG data format may be invalid. Try a different source";
        case Case::databaseCorruption:
            // Tells the user that the reset has already happened, so this case fits only once it
            // has.
            return "The database has been reset. Try the update again";
        case Case::updateInProgress:
            return "Wait for the current update to complete before starting a new one";
        case Case::noEnabledSources:
            return "Add and enable at least one EPG source in settings";
    }
    return {};
}

}  // namespace orvane
