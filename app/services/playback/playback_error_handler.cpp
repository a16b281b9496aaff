/*
 * Turns a playback failure into a recovery action: a retry, a retry with fallback or an error
 * message. handlePlaybackError() first brings the channel's retry count up to date, then has
 * analyze() sort the exception into a category with a base delay, and finally weighs the two. The
 * count, the time of the last error and the time playback started are kept in maps under the same
 * retryKey(), and they are touched only after the coroutine has moved onto the actor.
 * playbackDidStart() supplies the start time that a later failure uses to decide whether earlier
 * retries still count.
 */
#include "app/services/playback/playback_error_handler.h"

#include <algorithm>
#include <cmath>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

using Category = PlaybackErrorHandler::ErrorCategory;
using Severity = PlaybackErrorHandler::ErrorSeverity;
using Analysis = PlaybackErrorHandler::ErrorAnalysis;

// The result for whatever the analyzers do not recognize. It is retryable, so an unfamiliar
// failure uses up the retries before the user sees an error.
constexpr Analysis kUnknown{Category::unknown, Severity::medium, true, 1.0};

// A failure that a retry would not help. The zero delay is not used for a wait, because
// handlePlaybackError() returns before it computes one.
Analysis fixed(Category c, Severity s) { return {c, s, false, 0.0}; }
// The delay is the base for the first retry; handlePlaybackError() multiplies it for later ones.
Analysis retryable(Category c, Severity s, double delay) { return {c, s, true, delay}; }

// Maps the system player's codes; a code not listed is treated as unknown and so retried. The base
// delay differs by code: -11804 starts at 3.0, which with the default configuration gives waits of
// 3, 6 and 12. The severity does not influence the retry decision, it only appears in the log.
Analysis analyzeAVError(int code) {
    switch (code) {
        case -11801:
            return fixed(Category::resourceExhausted, Severity::high);
        case -11802:
            return kUnknown;
        case -11803:
            return retryable(Category::configurationError, Severity::medium, 1.0);
        case -11804:
            return retryable(Category::resourceUnavailable, Severity::high, 3.0);
        case -11805:
            return retryable(Category::noData, Severity::medium, 2.0);
        case -11806:
            return retryable(Category::configurationError, Severity::low, 1.0);
        case -11807:
            return fixed(Category::resourceExhausted, Severity::high);
        case -11808:
            return retryable(Category::hardwareError, Severity::high, 4.0);
        case -11809:
            return retryable(Category::streamChanged, Severity::medium, 1.0);
        case -11810:
            return fixed(Category::streamEnded, Severity::low);
        case -11811:
            return fixed(Category::resourceExhausted, Severity::medium);
        case -11812:
            return retryable(Category::streamInterrupted, Severity::medium, 2.0);
        case -11813:
            return fixed(Category::formatError, Severity::medium);
        default:
            return kUnknown;
    }
}

// Unlike the other analyzers, this one falls back to the network category and not to unknown. An
// unlisted URL error can therefore lead to a retry with fallback from the second retry on.
Analysis analyzeURLError(int code) {
    using U = foundation::URLError;
    switch (code) {
        case U::timedOut:
            return retryable(Category::timeout, Severity::medium, 2.0);
        case U::cannotFindHost:
        case U::cannotConnectToHost:
            return retryable(Category::network, Severity::high, 3.0);
        case U::networkConnectionLost:
            return retryable(Category::network, Severity::high, 2.0);
        case U::notConnectedToInternet:
            return retryable(Category::network, Severity::critical, 4.0);
        case U::badURL:
            return fixed(Category::invalidStream, Severity::high);
        case U::unsupportedURL:
            return fixed(Category::formatError, Severity::high);
        // A cancelled load is not started again, but handlePlaybackError() still answers with an
        // error message, the one for userCancelled.
        case U::cancelled:
            return fixed(Category::userCancelled, Severity::low);
        case U::badServerResponse:
            return retryable(Category::serverError, Severity::medium, 2.0);
        case U::userCancelledAuthentication:
            return fixed(Category::authentication, Severity::medium);
        case U::userAuthenticationRequired:
            return fixed(Category::authentication, Severity::high);
        default:
            return retryable(Category::network, Severity::medium, 1.0);
    }
}

// Maps the app's own errors. Of the two retryable cases, networkError can lead to a fallback,
// while streamError becomes playbackFailure and gets plain retries only.
Analysis analyzeIPTVError(const IPTVError& error) {
    using C = IPTVError::Case;
    switch (error.errorCase()) {
        case C::networkError:
            return retryable(Category::network, Severity::high, 2.0);
        case C::streamError:
            return retryable(Category::playbackFailure, Severity::high, 2.0);
        case C::streamUnavailable:
            return fixed(Category::invalidStream, Severity::high);
        case C::streamFormatUnsupported:
            return fixed(Category::formatError, Severity::high);
        case C::streamAuthenticationFailed:
            return fixed(Category::authentication, Severity::high);
        case C::streamGeoblocked:
            return fixed(Category::accessDenied, Severity::high);
        default:
            return kUnknown;
    }
}

// Last resort for errors known only by their text, which is lower-cased first so that "Network"
// and "network" match alike.
Analysis analyzeDescription(const std::string& description) {
    const auto text = foundation::lowercased(description);
    // The order of the checks decides mixed texts: "Connection timeout" is classed as network with
    // a delay of 1.0, while "Request timeout" reaches the next check and gets 2.0.
    if (text.find("network") != std::string::npos || text.find("connection") != std::string::npos)
        return retryable(Category::network, Severity::high, 1.0);
    if (text.find("timeout") != std::string::npos) return retryable(Category::timeout, Severity::medium, 2.0);
    return kUnknown;
}

// Text for the log. The null case is answered here, so localizedDescriptionOf() is only called
// with a real exception.
std::string describe(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    return localizedDescriptionOf(error);
}

}  // namespace

// Built on first use, which the language makes thread-safe. Callers of shared() work on the same
// retry counts, whereas an instance from make() starts with its own.
const std::shared_ptr<PlaybackErrorHandler>& PlaybackErrorHandler::shared() {
    static const std::shared_ptr<PlaybackErrorHandler> instance = make();
    return instance;
}

// Combines the channel's id with its stream URL, so a channel that is given a new URL starts with
// a fresh count, while a mere change of name keeps the old one.
std::string PlaybackErrorHandler::retryKey(const Channel& channel) {
    return channel.id.uuidString() + "_" + channel.streamUrl;
}

// Rethrows the stored exception to recover its type. The handlers are tried in order, so the
// specific types must stay ahead of std::exception, which would otherwise take any of them derived
// from it and leave only the text to go by.
PlaybackErrorHandler::ErrorAnalysis PlaybackErrorHandler::analyze(const std::exception_ptr& error) {
    if (!error) return kUnknown;
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Error& e) {
        // The domain is compared before the code, since a number has a meaning only within its
        // domain. Errors from other domains are judged by their text.
        if (e.domain() == kAVFoundationErrorDomain) return analyzeAVError(e.code());
        if (e.domain() == foundation::URLError::errorDomain) return analyzeURLError(e.code());
        return analyzeDescription(e.localizedDescription());
    } catch (const IPTVError& e) {
        return analyzeIPTVError(e);
    } catch (const std::exception& e) {
        return analyzeDescription(localizedDescriptionOf(e));
    } catch (...) {
        // Reached for thrown values that are not exceptions of the types above, such as an int.
        return kUnknown;
    }
}

// The channel is taken by value because the coroutine may suspend before it uses it, and a
// reference could dangle by then. A second report overwrites the first, so the sustained interval
// runs from the latest start.
dispatch::Task<void> PlaybackErrorHandler::playbackDidStart(Channel channel) {
    // Moves onto the actor's executor. Without this step the map could be changed while another
    // call is reading it.
    co_await isolated();
    playingSince_[retryKey(channel)] = dispatch::clock().wallNow();
}

// There is no further suspension after the first co_await, so the count is read, judged and raised
// without another call coming in between. With the default configuration, three lost connections
// in quick succession give retry after 2, then fallback after 4 and after 8; the fourth ends in
// the error message.
dispatch::Task<PlaybackRecoveryAction> PlaybackErrorHandler::handlePlaybackError(std::exception_ptr error,
                                                                                 Channel channel) {
    co_await isolated();
    logger_.error("Handling playback error for channel %s: %s", channel.name, describe(error));
    const auto key = retryKey(channel);
    const auto now = dispatch::clock().wallNow();

    // The gap is measured from the previous error, not from the first, so a stream that fails
    // every 200 seconds does not reach the 300-second limit. A gap of exactly 300 seconds does not
    // reset the count either.
    if (auto it = lastErrorTimes_.find(key);
        it != lastErrorTimes_.end() && now.timeIntervalSince(it->second) > configuration_.resetInterval) {
        retryAttempts_[key] = 0;
        logger_.info("Reset retry count for channel %s due to time interval", channel.name);
    }
    // Retries that led to lasting playback are forgiven; a stream that fails again soon after it
    // started keeps counting.
    if (auto it = playingSince_.find(key); it != playingSince_.end()) {
        // Exactly 30 seconds is already enough here. Looking up the count may insert a zero, which
        // means the same as having no entry.
        if (now.timeIntervalSince(it->second) >= configuration_.sustainedPlaybackInterval && retryAttempts_[key] > 0) {
            retryAttempts_[key] = 0;
            logger_.info("Reset retry count for channel %s after sustained playback", channel.name);
        }
        // Removed even if playback was too short, so that one start report serves one failure. If
        // it stayed, a stream that started once and then kept failing would count as sustained as
        // soon as 30 seconds had passed.
        playingSince_.erase(it);
    }
    // Must come after the interval check above, which would otherwise compare this error with
    // itself and find no gap.
    lastErrorTimes_[key] = now;
    // The number of retries already granted, not counting the one that may be granted below.
    const int attempts = retryAttempts_.count(key) ? retryAttempts_[key] : 0;

    const auto analysis = analyze(error);
    logger_.info("Error analysis for %s: %s, severity: %s", channel.name, title(analysis.category),
                 title(analysis.severity));

    // Tested before the limit, so a permanent failure gets its specific message even when the
    // retries are used up. The count is left as it is.
    if (!analysis.isRetryable) co_return PlaybackRecoveryAction::showError(message(analysis.category, channel.name));
    // The count stays at the limit, so further retryable failures give this message again until
    // one of the two resets above applies.
    if (attempts >= configuration_.maxRetries) {
        PlaybackErrorMessage m{"Maximum Retries Exceeded",
                               "Unable to play " + channel.name + " after " + std::to_string(attempts) +
                                   " attempts. The stream may be permanently unavailable.",
                               {"Try a different channel", "Check your network connection",
                                "Try a different player engine in Settings > Player Settings",
                                "Contact your IPTV provider", "Try again later", "Refresh your playlist"},
                               false,
                               attempts,
                               configuration_.maxRetries};
        co_return PlaybackRecoveryAction::showError(std::move(m));
    }
    // Grows exponentially from the category's base: 3.0 gives 3, 6 and 12 for counts of 0, 1 and
    // 2. The largest base in the analyzers is 4.0, which reaches 16, so the cap of 30 takes effect
    // only with a higher limit, multiplier or base.
    const double delay =
        std::min(analysis.baseDelay * std::pow(configuration_.backoffMultiplier, attempts), configuration_.maxDelay);
    // Raised when the retry is handed out, not when it is carried out, so the next failure sees it
    // as used.
    retryAttempts_[key] = attempts + 1;
    // The first retry is a plain one. From the second on, the category of the current failure
    // decides, and earlier categories are not remembered: a timeout after two network errors gets
    // a plain retry.
    const bool fallback =
        attempts >= 1 && (analysis.category == Category::network || analysis.category == Category::serverError ||
                          analysis.category == Category::streamInterrupted);
    // Attempts are numbered from 1 and match the count just stored.
    co_return fallback ? PlaybackRecoveryAction::retryWithFallback(delay, attempts + 1)
                       : PlaybackRecoveryAction::retry(delay, attempts + 1);
}

// The views point to string literals, so they stay valid for as long as the program runs. There is
// no default label, which lets compilers warn about a category added without a title; the return
// after the switch covers values outside the enumeration.
std::string_view PlaybackErrorHandler::title(ErrorCategory category) {
    switch (category) {
        case Category::network:
            return "Network Error";
        case Category::timeout:
            return "Timeout";
        case Category::invalidStream:
            return "Invalid Stream";
        case Category::formatError:
            return "Format Error";
        case Category::codecError:
            return "Codec Error";
        case Category::authentication:
            return "Authentication Error";
        case Category::accessDenied:
            return "Access Denied";
        case Category::serverError:
            return "Server Error";
        case Category::resourceExhausted:
            return "Resource Exhausted";
        case Category::resourceUnavailable:
            return "Resource Unavailable";
        case Category::streamInterrupted:
            return "Stream Interrupted";
        case Category::streamChanged:
            return "Stream Changed";
        case Category::streamEnded:
            return "Stream Ended";
        case Category::hardwareError:
            return "Hardware Error";
        case Category::configurationError:
            return "Configuration Error";
        case Category::noData:
            return "No Data";
        case Category::playbackFailure:
            return "Playback Failure";
        case Category::userCancelled:
            return "User Cancelled";
        case Category::unknown:
            return "Unknown Error";
    }
    return "Unknown Error";
}

// Follows the same pattern as the category titles, with "Medium" for a value outside the
// enumeration.
std::string_view PlaybackErrorHandler::title(ErrorSeverity severity) {
    switch (severity) {
        case Severity::low:
            return "Low";
        case Severity::medium:
            return "Medium";
        case Severity::high:
            return "High";
        case Severity::critical:
            return "Critical";
    }
    return "Medium";
}

// Builds the text for one category. handlePlaybackError() uses it only for failures that are not
// retryable; a retryable one that runs out of attempts gets the message composed there instead.
PlaybackErrorMessage PlaybackErrorHandler::message(ErrorCategory category, const std::string& name) {
    // Fills the message by position, so the order of the fields in PlaybackErrorMessage must
    // match. The attempt numbers stay at zero because these messages do not follow from a retry
    // limit.
    auto make = [](std::string title, std::string description, std::vector<std::string> suggestions) {
        return PlaybackErrorMessage{std::move(title), std::move(description), std::move(suggestions), false, 0, 0};
    };
    switch (category) {
        case Category::network:
            return make("Network Connection Problem",
                        "Unable to connect to the stream server for " + name +
                            ". This could be due to network connectivity issues or server problems.",
                        {"Check your internet connection", "Try switching to a different network",
                         "Wait a moment and try again", "Try a different player engine in Settings > Player Settings",
                         "Contact your provider if the problem persists"});
        case Category::timeout:
            return make(
                "Connection Timeout", "The connection to " + name + " timed out. The server may be slow or overloaded.",
                {"Check your network speed", "Try again in a few moments", "Switch to a different quality if available",
                 "Consider using a wired connection for better stability"});
        // Covers both a malformed URL and a stream reported as unavailable, hence the wording "not
        // valid or accessible".
        case Category::invalidStream:
            return make("Invalid Stream", "The stream URL for " + name + " is not valid or accessible.",
                        {"Contact your IPTV provider", "Check if your subscription is active",
                         "Try refreshing your playlist", "Verify the channel is still available"});
        // A URL of an unsupported kind also arrives here, along with formats that the player or
        // the app rejects.
        case Category::formatError:
            return make("Unsupported Format", name + " uses a video format that is not supported on this device.",
                        {"Contact your IPTV provider about format compatibility",
                         "Check for app updates that might add support",
                         "Switch to VeyraEngine in Player Settings — it plays most formats"});
        case Category::codecError:
            return make("Video Decoding Error", "There was a problem decoding the video for " + name + ".",
                        {"Try restarting the app", "Check for system updates",
                         "Contact your provider if this continues", "Try playing a different channel first"});
        // Shared by a login the user cancelled, a login the server asks for and a stream that
        // refuses the credentials.
        case Category::authentication:
            return make("Authentication Required",
                        name + " requires authentication that couldn't be provided automatically.",
                        {"Check your account credentials", "Verify your subscription is active",
                         "Contact your IPTV provider", "Try logging out and back in"});
        // The analyzers reach this category through streamGeoblocked, which is why the text
        // mentions the region.
        case Category::accessDenied:
            return make("Access Denied", name + " is not available in your region or with your current subscription.",
                        {"Check your subscription plan", "Contact your IPTV provider", "Verify regional availability",
                         "Consider upgrading your plan if needed"});
        case Category::serverError:
            return make(
                "Server Error", "The server providing " + name + " is experiencing problems.",
                {"Wait a few minutes and try again", "Try a different channel to test connectivity",
                 "Try a different player engine in Settings > Player Settings",
                 "Contact your provider if multiple channels fail", "Check provider's status page if available"});
        // Three of the system player's codes lead here, and none of them is retried.
        case Category::resourceExhausted:
            return make("Device Resources Low", "Your device doesn't have enough resources to play " + name + ".",
                        {"Close other apps to free memory", "Restart the app",
                         "Try a lower quality stream if available", "Restart your device if problems persist"});
        case Category::resourceUnavailable:
            return make("Resource Unavailable",
                        "A required system resource for playing " + name + " is currently unavailable.",
                        {"Close other media apps", "Restart the app",
                         "Check if another app is using the audio/video system", "Restart your device if needed"});
        case Category::streamInterrupted:
            return make(
                "Stream Interrupted", "The stream for " + name + " was interrupted and couldn't recover automatically.",
                {"Check your network connection", "Try switching channels and back",
                 "Wait a moment for the stream to stabilize", "Contact your provider if interruptions continue"});
        case Category::streamChanged:
            return make("Stream Changed", "The stream configuration for " + name + " has changed.",
                        {"Try refreshing the channel", "Update your playlist if using M3U",
                         "Contact your provider about stream changes", "Check for app updates"});
        case Category::streamEnded:
            return make("Stream Ended", "The stream for " + name + " has ended.",
                        {"Try a different channel", "Check if this is a live event that has finished",
                         "Refresh your playlist", "Contact your provider if unexpected"});
        case Category::hardwareError:
            return make("Hardware Error", "A hardware-related error occurred while trying to play " + name + ".",
                        {"Restart the app", "Restart your device", "Check for system updates",
                         "Try a different video output if available"});
        case Category::configurationError:
            return make("Configuration Error", "There's a configuration problem preventing " + name + " from playing.",
                        {"Check your app settings", "Try refreshing your playlist", "Restart the app",
                         "Contact support if the problem persists"});
        case Category::noData:
            return make("No Data Available", "No video data is available for " + name + ".",
                        {"Wait a moment and try again", "Check if the channel is currently broadcasting",
                         "Try a different channel", "Contact your provider if this continues"});
        case Category::playbackFailure:
            return make("Playback Failed", "Failed to start playback for " + name + ".",
                        {"Try again in a moment", "Check your network connection",
                         "Try playing a different channel first", "Restart the app if problems continue"});
        case Category::userCancelled:
            // The one text that leaves out the channel's name.
            return make("Playback Cancelled", "Playback was cancelled by the user.",
                        {"Try playing the channel again if desired"});
        case Category::unknown:
            break;
    }
    // Reached by the unknown category, which breaks out of the switch, and by any value outside
    // the enumeration, so the function returns a usable message in each case.
    return make("Playback Error", "An unexpected error occurred while trying to play " + name + ".",
                {"Try again in a moment", "Try playing a different channel first",
                 "Restart the app if problems continue", "Contact support if this error persists"});
}

}  // namespace orvane
