// The client's life and its sign-in.

#include "app/services/xtream/xtream_codes_client.h"

#include <ctime>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/xtream/lenient_decoding.h"
#include "app/services/xtream/xtream_failure_text.h"
#include "app/services/xtream/xtream_http_body.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/text.h"
#include "platform/network/url_session.h"

namespace orvane {

namespace {

// Fractions of a second are dropped, and the zone text is fixed because gmtime_r yields UTC: 0
// seconds gives "1970-01-01 00:00:00 +0000".
std::string utcDescription(const foundation::Date& date) {
    std::time_t seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

std::string replacingAll(std::string text, std::string_view needle, std::string_view replacement) {
    // An empty needle matches at every position, so the loop below would insert text without end.
    if (needle.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(needle, pos)) != std::string::npos) {
        text.replace(pos, needle.size(), replacement);
        // Continues after the inserted text, so a replacement that contains the needle is not
        // replaced again.
        pos += replacement.size();
    }
    return text;
}

// Rethrows the stored exception to look at its type, so the pointer must not be null. Anything
// other than a foundation::Error counts as no loading error.
bool isURLLoadingError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Error& e) {
        return e.domain() == foundation::URLError::errorDomain;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Completing the environment here lets the other methods use its services without null checks,
// even when the caller passed a partial one. The copy is const, so a later install() does not
// reach this client.
XtreamCodesClient::XtreamCodesClient(XtreamCredentials credentials, std::shared_ptr<network::URLSession> session,
                                     XtreamClientEnvironment environment)
    : Actor("com.Orvane.xtream.client"),
      credentials_(std::move(credentials)),
      session_(std::move(session)),
      logger_(IPTVLogger::shared()),
      environment_(environment.completed()) {}

XtreamCodesClient::~XtreamCodesClient() = default;

std::shared_ptr<network::URLSession> XtreamCodesClient::sharedSession() {
    // The shared session lives for the whole process; the handle only refers to it.
    return std::shared_ptr<network::URLSession>(&network::URLSession::shared(), [](network::URLSession*) {});
}

// Hands out the kept account without the checks of authenticate(), so it may have expired or have
// a status other than "Active".
dispatch::Task<std::optional<XtreamAuthInfo>> XtreamCodesClient::cachedAuthInfo() {
    co_await isolated();
    co_return authInfo_;
}

// Returns the cached account if it is still usable, else asks the portal up to maxRetries times. A
// refused account or an unusable answer ends the loop at once; other failures are tried again.
// With three attempts there are at most two waits, after the first and the second.
dispatch::Task<XtreamAuthInfo> XtreamCodesClient::authenticate() {
    co_await isolated();
    logger_.generalLogger.info("Authenticating with Xtream Codes server");

    if (authInfo_ && authInfo_->expirationDate > dispatch::clock().wallNow() && authInfo_->status == "Active") {
        logger_.generalLogger.info("Using cached authentication info");
        co_return *authInfo_;
    }

    // Built outside the try block, so an unusable server address goes straight to the caller and
    // is neither retried nor reported here.
    const foundation::URL url = buildAPIURL(std::nullopt, {});

    for (int attempt = 1;; ++attempt) {
        // Carries the error out of the catch block, since C++ allows no co_await inside a handler
        // and the retry has to wait.
        std::exception_ptr failure;
        try {
            logger_.generalLogger.info("Authentication attempt " + std::to_string(attempt) + "/" +
                                       std::to_string(maxRetries));
            auto [data, response] = co_await portalExchange(makeRequest(url));
            const int status = response.statusCode();
            // Must come before the general range check: 204 lies within 200 to 299 and would
            // otherwise go on to be decoded as a normal answer.
            if (status == 204)
                throw IPTVError::xtreamAuthenticationFailed(
                    204, std::string("Server returned 204 No Content - authentication data required"));
            if (status == 401 || status == 403) throw IPTVError::xtreamAuthenticationFailed(status, std::nullopt);
            // This and the remaining status errors are retried, unlike 204, 401 and 403 above,
            // which end the sign-in at the first attempt.
            if (status == 404) throw IPTVError::xtreamAPIError("Server endpoint not found", 404);
            if (status >= 500 && status <= 599) throw IPTVError::xtreamServerUnavailable();
            if (status < 200 || status > 299) throw IPTVError::xtreamAPIError("HTTP " + std::to_string(status), status);

            const std::string body = decodedResponseBody(data, response, maximumResponseBytes);
            XtreamAuthResponse reply;
            // The inner try logs the details of a decoding failure and turns it into an invalid
            // response, which the outer handler then treats as final.
            try {
                reply = foundation::JSONDecoder().decode<XtreamAuthResponse>(body);
            } catch (const foundation::DecodingError& error) {
                auto report = describeAuthDecodingFailure(error);
                for (const auto& line : report.lines) logger_.logErrorMessage(line);
                // A body that is not valid UTF-8 is left out of the log; the lines about the
                // decoding error are written either way.
                if (foundation::isValidUTF8(body)) {
                    // Neither half of the account goes into the log (a user name of one or two
                    // letters would blank out ordinary text, and says little on its own).
                    std::string shown =
                        credentials_.password.empty() ? body : replacingAll(body, credentials_.password, "••••");
                    if (credentials_.username.size() >= 3) shown = replacingAll(shown, credentials_.username, "••••");
                    logger_.logErrorMessage("  - Full response: " + shown);
                }
                throw IPTVError::xtreamInvalidResponse(report.reason);
            }

            if (!reply.user_info)
                throw IPTVError::xtreamInvalidResponse(
                    std::string("Server response missing user_info (account may be invalid or suspended)"));
            const XtreamUserInfo& user = *reply.user_info;
            // A portal can refuse an account in a successful HTTP answer, so the error carries no
            // status code. An empty message is treated like a missing one.
            if (user.auth != 1) {
                std::optional<std::string> message;
                if (user.message && !user.message->empty()) message = user.message;
                throw IPTVError::xtreamAuthenticationFailed(std::nullopt, message);
            }
            if (!reply.server_info)
                throw IPTVError::xtreamInvalidResponse(std::string("Server response missing server_info"));
            const XtreamServerInfo& server = *reply.server_info;

            // Reached only after both halves of the answer are present and the account is
            // accepted, so a refused sign-in leaves the clock table alone.
            environment_.serverClock->record(server.timezone, server.time_now, server.timestamp_now,
                                             credentials_.serverUrl);

            XtreamAuthInfo info;
            info.status = user.status;
            // A missing exp_date becomes 0, a date in 1970. The cache check at the top then fails,
            // and the next call asks the portal again.
            info.expirationDate =
                foundation::Date::fromTimeIntervalSince1970(static_cast<double>(user.exp_date.value_or(0)));
            // The count arrives as text; missing or unreadable text counts as 0.
            info.activeConnections = user.active_cons ? parseLenientInt(*user.active_cons).value_or(0) : 0;
            info.maxConnections = user.max_connections;
            if (user.allowed_output_formats) {
                // Keeps the portal's order and skips names other than these two, so a list of
                // "m3u8", "rtmp", "ts" gives m3u8 and ts.
                for (const auto& format : *user.allowed_output_formats) {
                    if (format == "m3u8")
                        info.allowedOutputFormats.push_back(XtreamOutputFormat::m3u8);
                    else if (format == "ts")
                        info.allowedOutputFormats.push_back(XtreamOutputFormat::ts);
                }
            }
            // Stored last, so a failed sign-in leaves the previously kept account in place.
            authInfo_ = info;
            logger_.generalLogger.info("Xtream authentication successful, expires: " +
                                       utcDescription(info.expirationDate));
            co_return info;
        } catch (...) {
            failure = std::current_exception();
        }

        // A failed attempt: log, maybe report, then stop or wait and try again.
        IPTVError logged = asIPTVError(failure);
        logger_.logError(logged);
        // Runs for each failed attempt, so one call can send up to three reports; the attempt
        // number tells them apart.
        if (logged.isReportable()) {
            captureWithCrashReporter(failure, logged,
                                     {{"server_url", credentials_.serverUrl},
                                      {"username", "••••"},
                                      {"attempt", attempt},
                                      {"max_retries", maxRetries}},
                                     "xtream_authentication", "xtream_auth");
        }
        if (logged.errorCase() == IPTVError::Case::xtreamAuthenticationFailed ||
            logged.errorCase() == IPTVError::Case::xtreamInvalidResponse)
            throw logged;

        if (attempt < maxRetries) {
            logger_.generalLogger.info("Retrying authentication in 1.0 seconds...");
            co_await dispatch::sleep(
                std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(retryDelay)));
            continue;
        }

        // After the last attempt a loading error keeps its own type for the caller, while other
        // failures are reduced to their text in an API error.
        if (isURLLoadingError(failure)) {
            try {
                std::rethrow_exception(failure);
            } catch (const foundation::Error& error) {
                throw IPTVError::networkError(error);
            }
        }
        throw IPTVError::xtreamAPIError("Authentication failed: " + localizedDescriptionOf(failure));
    }
}

}  // namespace orvane
