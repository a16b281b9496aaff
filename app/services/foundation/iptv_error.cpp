/*
 * Builds the app's error values and derives their texts, identifiers and reporting decision from
 * one table indexed by case. Each factory creates a value, fills in the payload its case uses and
 * calls finish() again, which stores the description in what_. The text functions branch on the
 * row's shape first and on the case itself for composite rows; the reporting decision uses its own
 * column in the same way. For a wrapped exception, the description and, for a platform error, a
 * typed copy are taken at construction, and the later checks read those without rethrowing.
 */
#include "app/services/foundation/iptv_error.h"

#include <algorithm>

#include "platform/network/http_url_response.h"

namespace orvane {
namespace {

using Case = IPTVError::Case;

// How a case builds its description from its payload.
enum class Shape {
    fixed,      // the description stands alone
    text,       // prefix + the text payload
    wrapped,    // prefix + the wrapped error's localized description
    composite,  // built by its own rule below
};

// `conditional` means the case alone does not decide: isReportable() then looks at the payload.
enum class Reported { no, yes, conditional };

// One table row. It holds what depends on the case alone; anything that needs a payload is added
// by the member functions.
struct CaseInfo {
    Case errorCase;
    // Also the beginning of the text that id() returns.
    std::string_view name;
    Shape shape;
    std::string_view description;  // the whole text (fixed) or its prefix
    std::string_view suggestion;
    Reported reported;
    // xtreamAuthenticationFailed leaves this empty as well, because failureReason() builds its
    // text from the status code or the message.
    std::string_view failureReason;  // empty: none (or, for networkError, the wrapped description)
};

// Suggestions shared by several rows. The views point at string literals, which live as long as
// the program.
constexpr std::string_view kRestart = "Try restarting the app or contact support if the problem persists.";
constexpr std::string_view kConnection = "Check your internet connection and try again.";
constexpr std::string_view kPlaylist = "Verify your playlist URL and format.";
constexpr std::string_view kStream = "Try selecting a different channel or check the stream URL.";
constexpr std::string_view kClearCache = "Clear app cache and reload data.";
constexpr std::string_view kSettings = "Check your settings and credentials.";
constexpr std::string_view kXtream = "Verify your Xtream Codes server details and credentials.";
constexpr std::string_view kEPGSource = "Check your EPG URL and try a different source.";

// A row's position must equal the numeric value of its case, because info() indexes the table
// directly. Prefixes end in ": " since the payload is appended as it is: invalidURL with "abc"
// reads "Invalid URL: abc". Composite rows leave the description empty because errorDescription()
// writes their whole text.
constexpr std::array<CaseInfo, IPTVError::caseCount> kCases{{
    {Case::networkError, "networkError", Shape::wrapped, "Network error: ", kConnection, Reported::conditional, ""},
    {Case::networkTimeout, "networkTimeout", Shape::fixed, "Network request timed out", kConnection, Reported::no,
     "The request took too long to complete"},
    {Case::networkUnavailable, "networkUnavailable", Shape::fixed, "Network is unavailable", kConnection, Reported::no,
     "No internet connection available"},
    {Case::invalidURL, "invalidURL", Shape::text, "Invalid URL: ", "Verify the URL format and try again.",
     Reported::yes, ""},
    {Case::parseError, "parseError", Shape::composite, "", kPlaylist, Reported::yes, ""},
    {Case::invalidM3UFormat, "invalidM3UFormat", Shape::text, "Invalid M3U format: ", kPlaylist, Reported::yes, ""},
    {Case::invalidEPGFormat, "invalidEPGFormat", Shape::text, "Invalid EPG format: ", kEPGSource, Reported::yes, ""},
    {Case::missingRequiredData, "missingRequiredData", Shape::text, "Missing required data: ", kRestart, Reported::yes,
     ""},
    {Case::streamError, "streamError", Shape::wrapped, "Stream error: ", kStream, Reported::yes, ""},
    {Case::streamUnavailable, "streamUnavailable", Shape::text, "Stream unavailable for channel: ", kStream,
     Reported::yes, ""},
    {Case::streamFormatUnsupported, "streamFormatUnsupported", Shape::text, "Unsupported stream format: ", kRestart,
     Reported::yes, ""},
    {Case::streamAuthenticationFailed, "streamAuthenticationFailed", Shape::fixed, "Stream authentication failed",
     "Check your credentials and subscription status.", Reported::no, "Invalid username or password"},
    {Case::streamGeoblocked, "streamGeoblocked", Shape::fixed, "Stream is geographically blocked",
     "Use a VPN or try a different stream source.", Reported::no, "Content is not available in your region"},
    {Case::cacheError, "cacheError", Shape::wrapped, "Cache error: ", kClearCache, Reported::no, ""},
    {Case::cacheCorrupted, "cacheCorrupted", Shape::text, "Cache corrupted: ", kClearCache, Reported::no,
     "Cached data has become invalid"},
    {Case::cacheExpired, "cacheExpired", Shape::fixed, "Cache has expired", "Refresh the data to update the cache.",
     Reported::no, ""},
    {Case::cacheFull, "cacheFull", Shape::fixed, "Cache storage is full",
     "Clear some cached data or free up storage space.", Reported::no, ""},
    {Case::cachePermissionDenied, "cachePermissionDenied", Shape::fixed, "Permission denied for cache access", kRestart,
     Reported::no, ""},
    {Case::configurationError, "configurationError", Shape::text, "Configuration error: ", kSettings, Reported::yes,
     ""},
    {Case::missingConfiguration, "missingConfiguration", Shape::text,
     "Missing configuration: ", "Complete the required configuration in settings.", Reported::yes, ""},
    {Case::invalidCredentials, "invalidCredentials", Shape::fixed, "Invalid credentials provided", kSettings,
     Reported::no, ""},
    {Case::configurationCorrupted, "configurationCorrupted", Shape::fixed, "Configuration data is corrupted", kRestart,
     Reported::yes, "Settings have become corrupted"},
    {Case::missingCredentials, "missingCredentials", Shape::fixed, "Missing required credentials",
     "Provide the required credentials in settings.", Reported::no, ""},
    {Case::xtreamAPIError, "xtreamAPIError", Shape::composite, "", kXtream, Reported::conditional, ""},
    {Case::xtreamAuthenticationFailed, "xtreamAuthenticationFailed", Shape::composite, "", kXtream, Reported::no, ""},
    {Case::xtreamInvalidResponse, "xtreamInvalidResponse", Shape::composite, "", kRestart, Reported::conditional, ""},
    {Case::xtreamRateLimited, "xtreamRateLimited", Shape::composite, "", kRestart, Reported::no, ""},
    {Case::xtreamServerUnavailable, "xtreamServerUnavailable", Shape::fixed, "Xtream Codes server is unavailable",
     "Try again later or contact your IPTV provider.", Reported::no, ""},
    {Case::plexAPIError, "plexAPIError", Shape::text,
     "Plex API error: ", "Verify your Plex server connection and try again.", Reported::yes, ""},
    {Case::plexAuthenticationFailed, "plexAuthenticationFailed", Shape::text,
     "Plex authentication failed: ", "Check your Plex token and server URL in settings.", Reported::no, ""},
    {Case::plexLibraryNotFound, "plexLibraryNotFound", Shape::composite, "",
     "The selected Plex library was not found. Please refresh your library selection in settings.", Reported::yes, ""},
    {Case::embyAPIError, "embyAPIError", Shape::text,
     "Emby API error: ", "Verify your Emby server connection and try again.", Reported::yes, ""},
    {Case::embyAuthenticationFailed, "embyAuthenticationFailed", Shape::text,
     "Emby authentication failed: ", "Check your Emby credentials and server URL in settings.", Reported::no, ""},
    {Case::jellyfinAPIError, "jellyfinAPIError", Shape::text,
     "Jellyfin API error: ", "Verify your Jellyfin server connection and try again.", Reported::yes, ""},
    {Case::jellyfinAuthenticationFailed, "jellyfinAuthenticationFailed", Shape::text,
     "Jellyfin authentication failed: ", "Check your Jellyfin credentials and server URL in settings.", Reported::no,
     ""},
    {Case::epgLoadFailed, "epgLoadFailed", Shape::text,
     "IPTVError EPG loading failed: ", "Check your EPG URL or try again later.", Reported::yes, ""},
    {Case::epgParseFailed, "epgParseFailed", Shape::text, "EPG parsing failed: ", kEPGSource, Reported::yes, ""},
    {Case::epgDataCorrupted, "epgDataCorrupted", Shape::fixed, "EPG data is corrupted", kRestart, Reported::yes, ""},
    {Case::epgTooLarge, "epgTooLarge", Shape::fixed, "EPG data is too large to process",
     "Try using a smaller EPG file or contact your provider.", Reported::yes, "EPG file exceeds maximum size limit"},
    {Case::invalidStreamURL, "invalidStreamURL", Shape::text,
     "Invalid stream URL: ", "Check the stream URL format and try again.", Reported::yes, ""},
    {Case::invalidContentType, "invalidContentType", Shape::text,
     "Invalid content type: ", "Verify the content type and try again.", Reported::yes, ""},
    {Case::unknown, "unknown", Shape::wrapped, "Unknown error: ", kRestart, Reported::yes, ""},
    {Case::permissionDenied, "permissionDenied", Shape::text,
     "Permission denied for: ", "Grant the necessary permissions in Settings.", Reported::yes, ""},
    {Case::operationCancelled, "operationCancelled", Shape::fixed, "Operation was cancelled",
     "The operation was cancelled by the user.", Reported::no, ""},
    {Case::insufficientStorage, "insufficientStorage", Shape::fixed, "Insufficient storage space",
     "Free up storage space on your device.", Reported::yes, ""},
}};

// Runs at compile time. If rows 1 and 2 were swapped, index 1 would hold a case of value 2 and the
// build would stop. A row missing at the end is caught too: the array fills it with zeros, so its
// case has value 0, which does not match its index.
constexpr bool tableInCaseOrder() {
    for (std::size_t i = 0; i < kCases.size(); ++i)
        if (static_cast<std::size_t>(kCases[i].errorCase) != i) return false;
    return true;
}
static_assert(tableInCaseOrder(), "the case table must list every case in declaration order");

// A direct index instead of a search, which the order asserted above makes possible; `c` must be
// one of the declared cases.
const CaseInfo& info(Case c) { return kCases[static_cast<std::size_t>(c)]; }

// Each word (separated by white space) with its first letter upper-cased and the rest lower-cased.
std::string capitalizedWords(std::string_view text) {
    std::string out(text);
    bool atWordStart = true;
    for (char& ch : out) {
        // std::toupper and std::tolower need a value in the unsigned char range; a plain char may
        // be negative.
        unsigned char u = static_cast<unsigned char>(ch);
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r') {
            atWordStart = true;
            continue;
        }
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are copied unchanged,
        // though they still count as the start of a word. "not found" becomes "Not Found", while
        // "non-empty" becomes "Non-empty" because a hyphen does not separate words.
        if (u < 0x80) ch = static_cast<char>(atWordStart ? std::toupper(u) : std::tolower(u));
        atWordStart = false;
    }
    return out;
}

std::string httpStatusText(std::int64_t code) {
    // Both codes share one fixed word; other codes take the library's status text with its words
    // capitalised.
    if (code == 401 || code == 403) return "Unauthorized";
    return capitalizedWords(network::HTTPURLResponse::localizedString(static_cast<int>(code)));
}

// An empty text counts as missing, so callers fall back to their general wording.
bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

// Swift's rendering of a text inside a value description: quoted, with quotes and backslashes escaped.
std::string quotedText(std::string_view text) {
    // The text a"b comes out as "a\"b". Other characters, line breaks included, are copied as they
    // are.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Because a present text is quoted, the text "nil" renders as Optional("nil") and cannot be
// confused with an absent one.
std::string optionalText(const std::optional<std::string>& s) {
    return s ? "Optional(" + quotedText(*s) + ")" : std::string("nil");
}

std::string optionalNumber(const std::optional<std::int64_t>& n) {
    return n ? "Optional(" + std::to_string(*n) + ")" : std::string("nil");
}

bool isOneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// Calling finish() here gives cases without a payload their final text at once.
IPTVError::IPTVError(Case c) : case_(c) { finish(); }

// what_ is a snapshot and does not follow later changes to the payload, so a factory has to call
// this after its last assignment.
void IPTVError::finish() { what_ = errorDescription().value_or(std::string(caseName())); }

// The constructor has already built what_ with an empty text, for example "Invalid URL: "; the
// second finish() turns it into "Invalid URL: abc".
IPTVError IPTVError::withText(Case c, std::string text) {
    IPTVError e(c);
    e.text_ = std::move(text);
    e.finish();
    return e;
}

// `described` must be the exception that `error` holds, or an equal one. Passing it separately
// spares a rethrow where the caller already has the object at hand.
IPTVError IPTVError::wrapping(Case c, std::exception_ptr error, const std::exception& described) {
    IPTVError e(c);
    auto w = std::make_shared<Wrapped>();
    w->error = std::move(error);
    // Taken now, so that the description functions can use it later without rethrowing.
    w->description = localizedDescriptionOf(described);
    // Keeps domain and code readable later on. For other exception types platformError stays
    // unset, and wrappedPlatformError() returns null.
    if (auto* platform = dynamic_cast<const foundation::Error*>(&described)) w->platformError = *platform;
    // Held through a shared pointer, so copies of this error share one payload.
    e.wrapped_ = std::move(w);
    e.finish();
    return e;
}

// An exception_ptr does not reveal its object, so it is rethrown here to get at the std::exception
// inside.
IPTVError IPTVError::wrapping(Case c, std::exception_ptr error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& described) {
            // `error` is copied and not moved: `described` may refer to the very object it keeps
            // alive.
            return wrapping(c, error, described);
        } catch (...) {
        }
    }
    // Reached for a null pointer and for thrown objects that do not derive from std::exception.
    // Such errors carry no platform error.
    IPTVError e(c);
    auto w = std::make_shared<Wrapped>();
    w->error = std::move(error);
    // Goes through `w`, because `error` was moved from on the line above.
    w->description = localizedDescriptionOf(w->error);
    e.wrapped_ = std::move(w);
    e.finish();
    return e;
}

// The parameter type ensures that a platform error is recorded, so the code-based checks below
// have something to read. The exception pointer gets its own copy, and the caller's object need
// not outlive the call.
IPTVError IPTVError::networkError(const foundation::Error& urlLoadingError) {
    return wrapping(Case::networkError, std::make_exception_ptr(urlLoadingError), urlLoadingError);
}

IPTVError IPTVError::parseError(std::string message, std::optional<std::string> context) {
    IPTVError e(Case::parseError);
    e.text_ = std::move(message);
    // The context is kept apart from the message because its mere presence selects the "Parse
    // error in ..." wording.
    e.optionalText_ = std::move(context);
    e.finish();
    return e;
}

IPTVError IPTVError::xtreamAPIError(std::string message, std::optional<std::int64_t> code) {
    IPTVError e(Case::xtreamAPIError);
    e.text_ = std::move(message);
    // The meaning of number_ depends on the case: an API code here, an HTTP status for
    // xtreamAuthenticationFailed and a wait in seconds for xtreamRateLimited.
    e.number_ = code;
    e.finish();
    return e;
}

IPTVError IPTVError::xtreamAuthenticationFailed(std::optional<std::int64_t> statusCode,
                                                std::optional<std::string> message) {
    IPTVError e(Case::xtreamAuthenticationFailed);
    e.number_ = statusCode;
    e.optionalText_ = std::move(message);
    e.finish();
    return e;
}

IPTVError IPTVError::xtreamInvalidResponse(std::optional<std::string> reason) {
    IPTVError e(Case::xtreamInvalidResponse);
    e.optionalText_ = std::move(reason);
    e.finish();
    return e;
}

IPTVError IPTVError::xtreamRateLimited(std::optional<std::int64_t> retryAfter) {
    IPTVError e(Case::xtreamRateLimited);
    e.number_ = retryAfter;
    e.finish();
    return e;
}

// The view points into the static table, so it stays valid after this error is gone.
std::string_view IPTVError::caseName() const { return info(case_).name; }

std::exception_ptr IPTVError::wrappedError() const { return wrapped_ ? wrapped_->error : nullptr; }

// The pointer leads into the shared payload: it must not be used once this error and its copies
// are gone. Null means nothing was wrapped or the wrapped exception was of another type.
const foundation::Error* IPTVError::wrappedPlatformError() const {
    return wrapped_ && wrapped_->platformError ? &*wrapped_->platformError : nullptr;
}

std::optional<std::string> IPTVError::errorDescription() const {
    const CaseInfo& c = info(case_);
    // Three shapes are answered from the table and one payload; composite rows leave this switch
    // for their own rule below.
    switch (c.shape) {
        case Shape::fixed:
            return std::string(c.description);
        case Shape::text:
            return std::string(c.description) + text_;
        case Shape::wrapped:
            // The null test is needed even for the wrapping factories, since the constructor calls
            // this function through finish() before wrapped_ is set.
            return std::string(c.description) + (wrapped_ ? wrapped_->description : std::string());
        case Shape::composite:
            break;
    }
    switch (case_) {
        case Case::parseError:
            if (optionalText_) return "Parse error in " + *optionalText_ + ": " + text_;
            return "Parse error: " + text_;
        case Case::xtreamAPIError:
            // Code 500 with the text "down" gives "Xtream API error (500): down".
            if (number_) return "Xtream API error (" + std::to_string(*number_) + "): " + text_;
            return "Xtream API error: " + text_;
        case Case::xtreamAuthenticationFailed:
            // A status code takes precedence over a bare message. 401 without a message reads "401
            // Unauthorized - Check your username and password and try again."; a non-empty message
            // replaces the part after the dash.
            if (number_) {
                return std::to_string(*number_) + " " + httpStatusText(*number_) + " - " +
                       (hasText(optionalText_) ? *optionalText_ : "Check your username and password and try again.");
            }
            if (hasText(optionalText_)) return "Xtream Codes authentication failed: " + *optionalText_;
            return "Xtream Codes authentication failed";
        case Case::xtreamInvalidResponse:
            if (optionalText_) return "Invalid response from Xtream Codes server: " + *optionalText_;
            return "Invalid response from Xtream Codes server";
        case Case::xtreamRateLimited:
            if (number_) return "Rate limited by server. Please wait " + std::to_string(*number_) + " seconds.";
            return "Rate limited by server. Please try again later.";
        case Case::plexLibraryNotFound:
            // The 404 is fixed wording and does not come from number_; text_ holds the library
            // key.
            return "Plex library '" + text_ + "' not found (404) on server. It may have been deleted or moved.";
        // The six composite cases are handled above. A new composite row without a branch of its
        // own would land here and return its table description, which is empty for the present
        // ones.
        default:
            return std::string(c.description);
    }
}

std::optional<std::string> IPTVError::failureReason() const {
    switch (case_) {
        case Case::networkError:
            // The same text as in errorDescription() but without its "Network error: " prefix.
            return wrapped_ ? wrapped_->description : std::string();
        case Case::xtreamAuthenticationFailed:
            // The message is left out here even when there is one: 403 with any message gives just
            // "403 Unauthorized".
            if (number_) return std::to_string(*number_) + " " + httpStatusText(*number_);
            if (hasText(optionalText_)) return *optionalText_;
            return std::string("Check your Xtream Codes credentials");
        default: {
            std::string_view reason = info(case_).failureReason;
            // An empty table cell means there is no reason, and callers get nullopt instead of an
            // empty text.
            if (reason.empty()) return std::nullopt;
            return std::string(reason);
        }
    }
}

// Every row has a suggestion, so the result always holds a value.
std::optional<std::string> IPTVError::recoverySuggestion() const { return std::string(info(case_).suggestion); }

// Renders the case name with its payload, so two errors of the same case with equal payload texts
// get the same id. Without a payload the id is the bare name, such as cacheFull; with one it looks
// like invalidURL("abc").
std::string IPTVError::id() const {
    std::string name(caseName());
    switch (info(case_).shape) {
        case Shape::fixed:
            return name;
        case Shape::text:
            // These three cases put a label before their text, as in
            // plexAuthenticationFailed(message: "expired"). The label is part of the id, so
            // dropping it would change the ids of these errors.
            if (case_ == Case::plexAuthenticationFailed || case_ == Case::embyAuthenticationFailed ||
                case_ == Case::jellyfinAuthenticationFailed)
                return name + "(message: " + quotedText(text_) + ")";
            return name + "(" + quotedText(text_) + ")";
        case Shape::wrapped: {
            std::string rendered;
            // A platform error is identified by domain, code and text: domain D, code 5 and text
            // "x" give networkError(Error Domain=D Code=5 "x"). Any other wrapped exception
            // contributes its quoted description alone.
            if (const foundation::Error* p = wrappedPlatformError())
                rendered = "Error Domain=" + p->domain() + " Code=" + std::to_string(p->code()) + " " +
                           quotedText(p->localizedDescription());
            else
                rendered = quotedText(wrapped_ ? wrapped_->description : std::string());
            return name + "(" + rendered + ")";
        }
        case Shape::composite:
            break;
    }
    // Absent payloads are written out as nil instead of being skipped, so xtreamAPIError with
    // "down" gives either ("down", code: nil) or ("down", code: Optional(500)) after the name.
    switch (case_) {
        case Case::parseError:
            return name + "(" + quotedText(text_) + ", context: " + optionalText(optionalText_) + ")";
        case Case::xtreamAPIError:
            return name + "(" + quotedText(text_) + ", code: " + optionalNumber(number_) + ")";
        case Case::xtreamAuthenticationFailed:
            return name + "(statusCode: " + optionalNumber(number_) + ", message: " + optionalText(optionalText_) + ")";
        case Case::xtreamInvalidResponse:
            return name + "(reason: " + optionalText(optionalText_) + ")";
        case Case::xtreamRateLimited:
            return name + "(retryAfter: " + optionalNumber(number_) + ")";
        case Case::plexLibraryNotFound:
            return name + "(libraryKey: " + quotedText(text_) + ")";
        default:
            return name;
    }
}

bool IPTVError::isReportable() const {
    // The table settles the plain yes and no rows; the three conditional ones are decided from
    // their payload below.
    switch (info(case_).reported) {
        case Reported::yes:
            return true;
        case Reported::no:
            return false;
        case Reported::conditional:
            break;
    }
    using U = foundation::URLError;
    switch (case_) {
        case Case::networkError: {
            const foundation::Error* e = wrappedPlatformError();
            // Without a platform error there is no code to judge by. `unknown` is not in the list
            // below, so such an error is reported.
            int code = e ? e->code() : U::unknown;
            // The listed codes are the ones not reported: lost or refused connections, unusable
            // addresses, failed secure connections and cancelled requests.
            return !isOneOf(code, {U::notConnectedToInternet, U::networkConnectionLost, U::timedOut,
                                   U::cannotConnectToHost, U::dnsLookupFailed, U::badURL, U::unsupportedURL,
                                   U::cannotFindHost, U::dataNotAllowed, U::internationalRoamingOff, U::callIsActive,
                                   U::secureConnectionFailed, U::serverCertificateUntrusted, U::cancelled});
        }
        case Case::xtreamAPIError:
            if (!number_) return true;
            // Not reported are 204, 400 to 404 and 500 to 599. Codes between or beyond these
            // ranges, such as 405, 429 or 600, are.
            return !(*number_ == 204 || (*number_ >= 400 && *number_ <= 404) || (*number_ >= 500 && *number_ <= 599));
        case Case::xtreamInvalidResponse:
            // A response error without a reason is not reported.
            if (!optionalText_) return false;
            // The search is case-sensitive and accepts both spellings anywhere in the reason:
            // "Type mismatch for id" is reported, "empty body" is not.
            return optionalText_->find("Type mismatch") != std::string::npos ||
                   optionalText_->find("typeMismatch") != std::string::npos;
        // A row newly marked conditional but given no rule here is reported.
        default:
            return true;
    }
}

// Accepts a URL loading error itself or an IPTVError of case networkError that wraps one, and then
// decides by its code. Everything else is no connectivity error.
bool IPTVError::isNetworkConnectivityError(const std::exception& error) {
    const foundation::Error* urlError = nullptr;
    if (auto* platform = dynamic_cast<const foundation::Error*>(&error)) {
        // Codes have meaning only within their domain; the same number from another domain must
        // not match.
        if (platform->domain() == foundation::URLError::errorDomain) urlError = platform;
    } else if (auto* app = dynamic_cast<const IPTVError*>(&error)) {
        // Only networkError is unwrapped: a streamError around the same timeout gives false.
        if (app->errorCase() == Case::networkError) urlError = app->wrappedPlatformError();
    }
    if (!urlError) return false;
    using U = foundation::URLError;
    // Narrower than the list in isReportable(): a cancelled request or an untrusted certificate is
    // not reported there, yet does not count as a connectivity problem here.
    return isOneOf(urlError->code(), {U::cannotConnectToHost, U::cannotFindHost, U::dnsLookupFailed, U::timedOut,
                                      U::networkConnectionLost, U::notConnectedToInternet});
}

bool IPTVError::isNetworkConnectivityError(const std::exception_ptr& error) {
    // std::rethrow_exception must not be given a null pointer, so this test has to come first.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The overload runs inside the handler, while the exception is certain to be alive, and
        // only a bool leaves it.
        return isNetworkConnectivityError(e);
    } catch (...) {
        // Thrown objects that do not derive from std::exception carry no code to examine.
        return false;
    }
}

}  // namespace orvane
