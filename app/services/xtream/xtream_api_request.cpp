// The generic player-API request: pacing per server, retries with back-off, the status table,
// decoding and the rescue of odd bodies that portals send instead of the expected JSON.

#include <algorithm>
#include <chrono>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/xtream/lenient_decoding.h"
#include "app/services/xtream/xtream_codes_client.h"
#include "app/services/xtream/xtream_failure_text.h"
#include "app/services/xtream/xtream_http_body.h"
#include "app/services/xtream/xtream_rate_limiter.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/error.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"
#include "platform/network/url_session.h"

namespace orvane {

namespace {

constexpr std::size_t kPreviewBytes = 500;
constexpr std::size_t kDumpBytes = 2000;
constexpr std::size_t kReasonPreviewBytes = 100;
constexpr std::size_t kBlankTestBytes = 64;
// Only bodies below this size are parsed a second time after the expected decoding has failed,
// which bounds the extra time and memory spent on a large broken answer.
constexpr std::size_t kSecondLookLimit = 1'000'000;

// The actions whose result is a list, for which an HTTP 204 can stand for "no entries". The vector
// is built on the first call and then shared.
const std::vector<std::string_view>& listActions() {
    static const std::vector<std::string_view> actions{"get_live_streams", "get_live_categories",
                                                       "get_vod_streams",  "get_vod_categories",
                                                       "get_series",       "get_series_categories"};
    return actions;
}

bool isListAction(std::string_view action) {
    const auto& actions = listActions();
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// A body of at most 64 bytes, each a space, tab, line feed or carriage return (the empty body too).
bool isBlank(std::string_view body) {
    if (body.size() > kBlankTestBytes) return false;
    return std::all_of(body.begin(), body.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Turns each byte into the code point of the same value, so any bytes at all give valid UTF-8 for
// an error message. Byte 0xE9 becomes "é", which takes two bytes, so 100 bytes of body can grow to
// 200. Reading as unsigned char matters: a signed char would make 0xE9 negative before the cast.
std::string latin1Preview(std::string_view body, std::size_t count) {
    std::string out;
    for (unsigned char byte : body.substr(0, count)) foundation::appendUTF8(out, static_cast<char32_t>(byte));
    return out;
}

foundation::JSONDecoder catalogueDecoder() {
    foundation::JSONDecoder decoder;
    // Dates in the portal's answers are read as numbers of seconds since 1970.
    decoder.dateDecodingStrategy = foundation::DateDecodingStrategy::secondsSince1970();
    return decoder;
}

// A failure of one attempt that decoding raised: the body came and will not change on a retry.
struct UndecodableBody {
    // The error the caller finally sees. performRequest unwraps it and notes that the body was at
    // fault, which stops the retries whatever case the error has.
    IPTVError error;
};

dispatch::Duration seconds(double value) {
    // Going through a duration of double keeps fractions, so 1.5 is not cut to 1 second before the
    // conversion.
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

void XtreamCodesClient::decodeAPIBody(const std::string& action, const std::string& body,
                                      const XtreamResultDecoding& decoding) {
    std::string_view preview = std::string_view(body).substr(0, kPreviewBytes);
    if (foundation::isValidUTF8(preview)) logger_.logResponsePreview(preview);

    const foundation::JSONDecoder decoder = catalogueDecoder();
    std::string reason;
    try {
        decoding.decode(decoder, body);
        logger_.logDecodeSuccess(action);
        return;
    } catch (const foundation::DecodingError& error) {
        logger_.logUIError("XtreamCodesClient",
                           "❌ JSON decoding failed for endpoint " + action + ": " + error.description());
        // The reason is only kept here, not thrown, because a rescue below may still succeed; it
        // is used in the last throw of the method.
        reason = requestDecodingReason(error);
    } catch (const std::exception& error) {
        logger_.logUIError("XtreamCodesClient", "❌ JSON decoding failed for endpoint " + action + ": " + error.what());
        reason = "Failed to decode " + action + " response";
    }

    std::string_view dump = std::string_view(body).substr(0, kDumpBytes);
    logger_.logUndecodableResponse(foundation::isValidUTF8(dump) ? dump : std::string_view("<non-utf8>"));

    const std::size_t byteCount = body.size();
    const bool blank = isBlank(body);
    std::optional<foundation::JSONValue> parsed;
    // A larger body leaves parsed empty, which skips every rescue that needs the JSON value; the
    // blank test does not depend on it.
    if (byteCount < kSecondLookLimit) parsed = foundation::JSONValue::parseIfValid(body);

    // "[]" where an object was expected: the portal has no data for this item.
    if (parsed && parsed->isArray() && parsed->size() == 0) {
        try {
            // An empty object decodes if the expected type can do without all its members, and the
            // caller then gets a record with nothing in it. If a member is required this throws,
            // and the failure is reported with code 204, which performRequest does not retry.
            decoding.decode(decoder, "{}");
        } catch (...) {
            throw UndecodableBody{IPTVError::xtreamAPIError("Server returned no data for " + action, 204)};
        }
        logger_.logEmptyArrayAsNoData(action);
        return;
    }

    // A refused connection arrives as an account object with "auth": 0.
    if (parsed && parsed->isObject()) {
        const foundation::JSONValue& user = (*parsed)["user_info"];
        const foundation::JSONValue& auth = user["auth"];
        // Only the JSON integer 0 inside a user_info object counts as a refusal. A missing "auth"
        // or the text "0" does not match and goes on to the other checks. The error carries no
        // HTTP status, since the server answered with success.
        if (user.isObject() && auth.type() == foundation::JSONValue::Type::integer && auth.int64Value() == 0) {
            logger_.logConnectionRejected(action);
            throw UndecodableBody{IPTVError::xtreamAuthenticationFailed(
                std::nullopt, std::string("Connection rejected by server (account may be in use elsewhere or has "
                                          "reached its connection limit)."))};
        }
    }

    if (action == "get_vod_streams") {
        if (blank) {
            logger_.logEmptyVODResponse();
            // The type flag guards the empty list: a decoding that expects something else cannot
            // take it, so it passes on towards the final error.
            if (decoding.isVODItemList) return decoding.keepEmptyList();
        }
        if (parsed && parsed->isObject()) {
            if (const std::string* message = (*parsed)["message"].stringValue()) {
                logger_.logVODResponseMessage(*message);
                if (decoding.isVODItemList) return decoding.keepEmptyList();
            }
            logger_.logVODResponseObject();
            if (decoding.isVODItemList) return decoding.keepEmptyList();
        }
        if (byteCount < kSecondLookLimit) {
            std::optional<XtreamVODItem> single;
            try {
                single = foundation::JSONDecoder().decode<XtreamVODItem>(body);
            } catch (...) {
            }
            if (single) {
                logger_.logVODSingleItem();
                if (decoding.isVODItemList) return decoding.keepSingleVODItem(std::move(*single));
            }
        }
    }

    // Categories get the same treatment: a blank body or an object in place of the array means no
    // categories, provided the caller asked for a category list.
    if (action == "get_vod_categories") {
        if (blank) {
            logger_.logEmptyVODCategoriesResponse();
            if (decoding.isCategoryList) return decoding.keepEmptyList();
        }
        if (parsed && parsed->isObject()) {
            logger_.logVODCategoriesObject();
            if (decoding.isCategoryList) return decoding.keepEmptyList();
        }
    }

    // The count is that of the whole body, while the text shows at most its first 100 bytes. A
    // five-byte body "oops!" gives the reason followed by "(5 bytes): oops!...".
    throw UndecodableBody{IPTVError::xtreamInvalidResponse(
        reason + " (" + std::to_string(byteCount) + " bytes): " + latin1Preview(body, kReasonPreviewBytes) + "...")};
}

// Maps the HTTP status to a result or an error. It returns true once decoding holds a result and
// throws in every other case; which errors are worth another attempt is decided in performRequest
// by case and code.
bool XtreamCodesClient::handleAPIResponse(const std::string& action, const std::string& body,
                                          const network::HTTPURLResponse& response,
                                          const XtreamResultDecoding& decoding) {
    const int status = response.statusCode();
    logger_.generalLogger.info("HTTP Response Status: " + std::to_string(status));

    // Has to come before the 2xx range, which includes 204; there the missing body would be
    // treated as a decoding failure.
    if (status == 204) {
        logger_.generalLogger.info("📝 Received HTTP 204 No Content for endpoint: " + action);
        // Both tests are needed: the action must be one that lists, and the caller's type must be
        // able to hold an empty list.
        if (isListAction(action) && decoding.isList) {
            logger_.generalLogger.info("📝 Returning empty array for list endpoint with 204 status");
            decoding.keepEmptyList();
            return true;
        }
        logger_.logErrorMessage("❌ HTTP 204 received for non-list endpoint - expected data");
        // Unlike the code-204 error for an empty array, this one does not end the call, so
        // performRequest asks again while attempts remain.
        throw IPTVError::xtreamServerUnavailable();
    }
    if (status >= 200 && status <= 299) {
        decodeAPIBody(action, body, decoding);
        return true;
    }
    if (status == 401 || status == 403) {
        // The stored account data is dropped before the throw, so it does not outlast the server's
        // refusal.
        authInfo_.reset();
        throw IPTVError::xtreamAuthenticationFailed(status, std::nullopt);
    }
    if (status == 404) throw IPTVError::xtreamAPIError("Endpoint not found: " + action, 404);
    if (status == 429) {
        std::optional<std::int64_t> retryAfter;
        // Only the form in whole seconds is read. The header may also hold an HTTP date, which
        // gives nullopt and later leads to the default wait.
        if (auto header = response.value("Retry-After")) retryAfter = parseLenientInt(*header);
        logger_.logRateLimited(action, retryAfter);
        throw IPTVError::xtreamRateLimited(retryAfter);
    }
    if (status == 451) {
        logger_.logErrorMessage("❌ HTTP 451 Unavailable For Legal Reasons for endpoint: " + action);
        throw IPTVError::xtreamAPIError("HTTP 451 - Being Rate limited", 451);
    }
    if (status >= 500 && status <= 599) throw IPTVError::xtreamServerUnavailable();
    // What is left, such as 400 or an unfollowed redirect, keeps its status as the error code.
    // performRequest ends at once only for 204, 404 and 451, so these are retried.
    throw IPTVError::xtreamAPIError("HTTP " + std::to_string(status), status);
}

// Sends both the original exception and its IPTVError form, with the attempt number to tell a
// first failure from a last one. The username is replaced by bullets and the request URL goes
// through maskedURL; keep that when adding fields.
void XtreamCodesClient::reportRequestFailure(const std::exception_ptr& error, const IPTVError& logged,
                                             const std::string& action, int attempt, const foundation::URL& url) const {
    captureWithCrashReporter(error, logged,
                             {{"endpoint", action},
                              {"server_url", credentials_.serverUrl},
                              {"username", "••••"},
                              {"attempt", attempt},
                              {"max_retries", maxRetries},
                              {"url", maskedURL(url.absoluteString())}},
                             "xtream_api_request", "xtream_api");
}

// Performs one exchange and translates just one failure: an answer above the size limit becomes an
// invalid-response error, which is not retried. Other errors pass unchanged, because
// performRequest recognises transport failures by their URLError domain.
dispatch::Task<std::pair<foundation::Data, network::HTTPURLResponse>> XtreamCodesClient::portalExchange(
    network::URLRequest request) {
    try {
        co_return co_await session_->data(std::move(request));
    } catch (const foundation::Error& error) {
        if (!error.is(foundation::URLError::errorDomain, foundation::URLError::dataLengthExceedsMaximum)) throw;
    }
    throw IPTVError::xtreamInvalidResponse(oversizeResponseReason(maximumResponseBytes));
}

// Runs the request until it succeeds, fails for good or uses up its attempts. The result reaches
// the caller through decoding, as the task itself returns nothing. The parameters are taken by
// value so that they live in the coroutine frame across every suspension.
dispatch::Task<void> XtreamCodesClient::performRequest(std::string action, std::vector<foundation::URLQueryItem> params,
                                                       XtreamResultDecoding decoding) {
    co_await isolated();

    const foundation::URL url = buildAPIURL(action, params);
    const std::string& text = url.absoluteString();
    // Checked before the loop, so such a URL costs neither a rate-limiter slot nor a retry.
    if (text.find("localhost") != std::string::npos || text.find("127.0.0.1") != std::string::npos)
        throw IPTVError::xtreamAPIError(
            "Invalid server URL: localhost detected. Please configure proper Xtream server URL.");

    const auto limiter = XtreamRateLimiter::limiter(credentials_.serverUrl);

    // The loop has no end condition; it is left by co_return or a throw. Counting starts at 1 and
    // maxRetries is the total number of attempts, so a value of 3 means at most three requests,
    // not one plus three.
    for (int attempt = 1;; ++attempt) {
        // The failure is stored and dealt with after the try block, because co_await is not
        // allowed inside a catch handler and a retry has to sleep.
        std::exception_ptr failure;
        bool undecodable = false;
        try {
            logger_.generalLogger.info("API request attempt " + std::to_string(attempt) + "/" +
                                       std::to_string(maxRetries) + " for endpoint: " + action);
            logger_.generalLogger.info("Request URL: " + maskedURL(text));
            // Built anew for each attempt, since it is moved into the exchange. It comes before
            // the wait for a slot, so an exception here leaves no slot to give back.
            network::URLRequest request = makeRequest(url);

            co_await limiter->waitForSlot();
            std::optional<std::pair<foundation::Data, network::HTTPURLResponse>> exchange;
            std::exception_ptr transferFailure;
            try {
                exchange = co_await portalExchange(std::move(request));
            } catch (...) {
                // Held back for the moment: the slot must be released after a failed exchange too,
                // and that release has to be awaited outside the handler.
                transferFailure = std::current_exception();
            }
            // The slot covers the network exchange only.
            co_await limiter->releaseSlot();
            co_await isolated();
            // Comes after the release; thrown earlier, it would keep the slot occupied and hold up
            // later requests to this server.
            if (transferFailure) std::rethrow_exception(transferFailure);

            const std::string body = decodedResponseBody(exchange->first, exchange->second, maximumResponseBytes);
            try {
                if (handleAPIResponse(action, body, exchange->second, decoding)) co_return;
            } catch (UndecodableBody& wrapped) {
                undecodable = true;
                // Thrown from inside the inner handler, this lands in the outer catch, so from
                // here on the error is treated as a plain IPTVError and the flag alone remembers
                // where it came from.
                throw wrapped.error;
            }
        } catch (...) {
            failure = std::current_exception();
        }

        IPTVError logged = asIPTVError(failure);
        logger_.logError(logged);
        // Runs for each failed attempt, also for one that a later attempt makes good.
        if (logged.isReportable()) reportRequestFailure(failure, logged, action, attempt, url);

        // Transport failures end the call at once.
        bool isIPTVError = false;
        try {
            // Thrown again only to sort it by its original type, which the converted error no
            // longer shows. A throw inside one of these handlers leaves the whole call, as
            // handlers of the same try do not catch it. A foundation error of another domain falls
            // through and may be retried.
            std::rethrow_exception(failure);
        } catch (const foundation::Error& error) {
            if (error.domain() == foundation::URLError::errorDomain) {
                if (error.code() == foundation::URLError::cannotConnectToHost)
                    throw IPTVError::xtreamAPIError(
                        "Cannot connect to Xtream server. Please check server URL and network connection.");
                throw IPTVError::networkError(error);
            }
        } catch (const IPTVError&) {
            isIPTVError = true;
        } catch (...) {
        }

        if (isIPTVError) {
            const auto errorCase = logged.errorCase();
            if (errorCase == IPTVError::Case::xtreamAPIError && logged.code() &&
                (*logged.code() == 204 || *logged.code() == 404 || *logged.code() == 451))
                throw logged;
            // Covers both 401 or 403 and the account object with "auth" 0; the same credentials
            // would be refused again.
            if (errorCase == IPTVError::Case::xtreamAuthenticationFailed) throw logged;
            // The body arrived and did not decode (or was too large): asking again would fetch the
            // same bytes.
            if (undecodable || errorCase == IPTVError::Case::xtreamInvalidResponse) throw logged;

            if (errorCase == IPTVError::Case::xtreamRateLimited) {
                if (attempt >= maxRetries) throw logged;
                std::int64_t wait = defaultRateLimitWaitSeconds;
                // A missing or negative value keeps the default wait, while 0 is accepted and
                // leads to an immediate retry.
                if (auto asked = logged.retryAfter(); asked && *asked >= 0) wait = *asked;
                // Logged before wait is overwritten, so the message still shows what the server
                // asked for. If the cap were 60, a header of "120" would be logged as 120 and
                // waited for as 60.
                if (wait > maxRateLimitWaitSeconds) {
                    logger_.generalLogger.info("Rate limited: Retry-After of " + std::to_string(wait) +
                                               " seconds is capped at " + std::to_string(maxRateLimitWaitSeconds) +
                                               " seconds, waiting " + std::to_string(maxRateLimitWaitSeconds) +
                                               " seconds before retry...");
                    wait = maxRateLimitWaitSeconds;
                }
                logger_.logRateLimitWait(static_cast<double>(wait));
                co_await dispatch::sleep(std::chrono::seconds(wait));
                // Skips the general back-off below, so the two waits do not add up.
                continue;
            }
        }

        if (attempt < maxRetries) {
            // The delay grows with the attempt: with a retryDelay of 2 and three attempts, the
            // waits are 2 and 4 seconds, and the third failure is thrown without a wait.
            const double delay = attempt * retryDelay;
            logger_.logRetry(delay);
            co_await dispatch::sleep(seconds(delay));
            continue;
        }
        // With the attempts used up, an IPTVError goes out as it is, and other failures are
        // wrapped with their own description so that callers still get an IPTVError.
        if (isIPTVError) throw logged;
        throw IPTVError::xtreamAPIError("API request failed: " + localizedDescriptionOf(failure));
    }
}

}  // namespace orvane
