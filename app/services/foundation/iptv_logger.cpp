/*
 * Builds the text of the app's log lines and masks account data in stream URLs. Most logging
 * methods put a string together and pass it to info, warning or debug, which add their prefix and
 * pick the logger for the category; the error, cache, UI and timing methods mostly write to their
 * own logger directly. Verbose traces go through a lambda, so their text is built only while the
 * switch is on. PerformanceTimer keeps its own logger and start time, and logs when stopped and
 * again when destroyed. redactURLCredentials stands apart as a plain text function that touches no
 * logger.
 */
#include "app/services/foundation/iptv_logger.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_format.h"

namespace orvane {
namespace {

constexpr const char* kSubsystem = "com.Orvane.iptv";
constexpr const char* kVerboseKey = "OrvaneVerboseLogging";

// The start of a timing and its end are both read here, so their difference is in seconds on one
// scale.
double absoluteNow() { return dispatch::clock().wallSecondsSinceReferenceDate(); }

// Fixes the width behind the decimal point so durations line up in the log: 1.5 becomes "1.500"
// and 0.002 stays "0.002".
std::string threeDecimals(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

}  // namespace

IPTVLogger& IPTVLogger::shared() {
    // The local static is built on the first call, and C++ guarantees that once even when threads
    // race for it. The switch is read at that moment, so a later change of the default does not
    // reach this instance.
    static IPTVLogger logger(readVerboseSwitch());
    return logger;
}

// Reads the defaults on every call, unlike verboseEnabled(), which reports the value a logger was
// built with.
bool IPTVLogger::readVerboseSwitch() {
    auto value = foundation::UserDefaults::standard().object(kVerboseKey);
    // An absent key ends here as false, before any conversion to bool is asked for.
    if (!value) return false;
    return foundation::UserDefaults::standard().boolValue(kVerboseKey);
}

IPTVLogger::IPTVLogger(bool verboseEnabled)
    : networkLogger(kSubsystem, "Network"),
      parsingLogger(kSubsystem, "Parsing"),
      streamingLogger(kSubsystem, "Streaming"),
      cacheLogger(kSubsystem, "Cache"),
      epgLogger(kSubsystem, "EPG"),
      uiLogger(kSubsystem, "UI"),
      performanceLogger(kSubsystem, "Performance"),
      errorLogger(kSubsystem, "Error"),
      generalLogger(kSubsystem, "General"),
      verbose_(verboseEnabled) {}

// Returns a reference to a member, so it must not be kept longer than this IPTVLogger.
const oslog::Logger& IPTVLogger::logger(Category category) const {
    switch (category) {
        case Category::general:
            return generalLogger;
        case Category::network:
            return networkLogger;
        case Category::parsing:
            return parsingLogger;
        case Category::streaming:
            return streamingLogger;
        case Category::cache:
            return cacheLogger;
        case Category::epg:
            return epgLogger;
        case Category::ui:
            return uiLogger;
        case Category::performance:
            return performanceLogger;
        case Category::error:
            return errorLogger;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, which lets
    // a compiler that checks switches point out a newly added category.
    return generalLogger;
}

void IPTVLogger::info(std::string_view message, Category category) const { logger(category).info(message); }

void IPTVLogger::warning(std::string_view message, Category category) const {
    // The message is passed as an argument and not as the format, so a percent sign inside it is
    // printed as text.
    logger(category).error("⚠️ %s", message);
}

void IPTVLogger::debug(std::string_view message, Category category) const { logger(category).debug("🔍 %s", message); }

// Writes one to three lines, since the reason and the suggestion are each optional. The suggestion
// goes out at info, so a view limited to errors shows the first two lines without it.
void IPTVLogger::logError(const IPTVError& error, const std::optional<std::string>& context) const {
    // The leading space belongs to the context part: with "XtreamClient" the line starts "IPTV
    // Error in XtreamClient:", without a context "IPTV Error:".
    std::string contextPart = context ? " in " + *context : std::string();
    errorLogger.error("❌ IPTV Error%s: %s", contextPart, error.errorDescription().value_or(""));
    if (auto reason = error.failureReason()) errorLogger.error("   Reason: %s", *reason);
    if (auto suggestion = error.recoverySuggestion()) errorLogger.info("   Suggestion: %s", *suggestion);
}

void IPTVLogger::logErrorMessage(std::string_view message) const {
    errorLogger.error("❌ IPTV Error: %s", message);
    errorLogger.error(" ❌ IPTV Error  : %s", message);
}

void IPTVLogger::logCacheStore(std::string_view key, std::string_view type, std::int64_t size) const {
    cacheLogger.info("💾 Cached %s: %s - Size: %ld bytes", type, key, size);
}

void IPTVLogger::logCacheError(std::string_view operation, const std::exception& error) const {
    cacheLogger.error("❌ Cache error during %s: %s", operation, localizedDescriptionOf(error));
}

void IPTVLogger::logCacheEviction(std::string_view key, std::string_view type, std::string_view reason) const {
    cacheLogger.info("🗑️ Cache evicted %s: %s - Reason: %s", type, key, reason);
}

std::unique_ptr<PerformanceTimer> IPTVLogger::startPerformanceTracking(std::string operation) const {
    // Must come before the return below, which moves operation away. The timer reads its start
    // time in its constructor, so writing this line is not part of the measured time.
    performanceLogger.debug("⏱️ Performance tracking started: %s", operation);
    return std::make_unique<PerformanceTimer>(std::move(operation), performanceLogger);
}

void IPTVLogger::logNavigation(std::string_view from, std::string_view to) const {
    uiLogger.debug("🧭 Navigation: %s → %s", from, to);
}

void IPTVLogger::logChannelNavigation(const std::optional<std::string>& from, std::string_view to) const {
    // A missing source channel is shown as the app start. The named string keeps the text alive
    // for the string_view that logNavigation takes.
    std::string source = from ? "Channel: " + *from : std::string("App Start");
    logNavigation(source, "Channel: " + std::string(to));
}

void IPTVLogger::logUIError(std::string_view component, std::string_view message) const {
    uiLogger.error("❌ UI error in %s: %s", component, message);
}

void IPTVLogger::logRetry(double delay) const {
    info("Retrying API request in " + oslog::describe(delay) + " seconds...");
}

void IPTVLogger::logRateLimitWait(double seconds) const {
    info("Rate limited, waiting " + oslog::describe(seconds) + " seconds before retry...");
}

void IPTVLogger::logResponsePreview(std::string_view text) const {
    // The dots are added whatever the length of the text; any shortening is up to the caller.
    info("📡 Xtream API Response Preview: " + std::string(text) + "...");
}

void IPTVLogger::logDecodeSuccess(std::string_view endpoint) const {
    info("✅ Successfully decoded response for endpoint: " + std::string(endpoint));
}

void IPTVLogger::logUndecodableResponse(std::string_view text) const {
    info("🔍 Full response that failed to decode: " + std::string(text));
}

void IPTVLogger::logEmptyVODResponse() const { info("📝 VOD response is empty - returning empty array"); }

void IPTVLogger::logVODResponseMessage(std::string_view message) const {
    info("📝 VOD response contains message: " + std::string(message));
}

void IPTVLogger::logVODResponseObject() const { info("📝 VOD response is object, not array - returning empty array"); }

void IPTVLogger::logVODSingleItem() const { info("📝 VOD response is single item - converting to array"); }

void IPTVLogger::logEmptyVODCategoriesResponse() const {
    info("📝 VOD categories response is empty - returning empty array");
}

void IPTVLogger::logVODCategoriesObject() const {
    info("📝 VOD categories response is object, not array - returning empty array");
}

void IPTVLogger::logEmptyArrayAsNoData(std::string_view endpoint) const {
    warning("⚠️ " + std::string(endpoint) + " returned an empty array - treating as no data");
}

void IPTVLogger::logConnectionRejected(std::string_view endpoint) const {
    warning("⚠️ Server rejected " + std::string(endpoint) + " with auth:0 (likely max_connections limit reached)");
}

void IPTVLogger::logRateLimited(std::string_view endpoint, std::optional<std::int64_t> retryAfter) const {
    // An absent retryAfter is printed as "0s", the same text as a wait of zero.
    warning("⚠️ Rate limited (429) for endpoint: " + std::string(endpoint) +
            ". Retry-After: " + std::to_string(retryAfter.value_or(0)) + "s");
}

void IPTVLogger::logCandidatesRecomputed(std::int64_t count, std::uint64_t revision, Category category) const {
    // The lambda captures by reference, which holds because verbose either runs it before
    // returning or does not run it at all.
    verbose(
        [&] {
            return "[unifiedcontinuewatching] recomputed " + std::to_string(count) +
                   " continue-watching candidate(s) at revision " + std::to_string(revision) + ".";
        },
        category);
}

void IPTVLogger::logTrackDecision(std::string_view kind, const std::vector<std::string>& reasons,
                                  Category category) const {
    verbose(
        [&] {
            std::string joined;
            for (std::size_t i = 0; i < reasons.size(); ++i) {
                // The separator goes in front of each reason but the first, so two reasons give
                // "a; b" and an empty list leaves nothing behind "decision: ".
                if (i) joined += "; ";
                joined += reasons[i];
            }
            return "[TrackSelect] " + std::string(kind) + " decision: " + joined;
        },
        category);
}

// ---- PerformanceTimer ----

PerformanceTimer::PerformanceTimer(std::string op, oslog::Logger log)
    : operation(std::move(op)), startTime(absoluteNow()), logger(std::move(log)) {}

PerformanceTimer::~PerformanceTimer() {
    logger.debug("⏱️ Performance (auto) - %s: %ss", operation, threeDecimals(elapsed()));
}

double PerformanceTimer::elapsed() const { return absoluteNow() - startTime; }

// Leaves startTime alone, so a second call logs again with the longer time. The clock is read
// once, so the logged and the returned value agree.
double PerformanceTimer::stop() {
    double seconds = elapsed();
    logger.info("⏱️ Performance - %s: %ss", operation, threeDecimals(seconds));
    return seconds;
}

// ---- redaction ----

namespace {

// A stream id as the last path segment of an Xtream address: digits, optionally followed by a
// file extension ("1234", "1234.ts", "1234.m3u8").
bool isStreamIDSegment(std::string_view segment) {
    std::size_t i = 0;
    while (i < segment.size() && segment[i] >= '0' && segment[i] <= '9') ++i;
    // At least one leading digit is required, so "index.m3u8" fails here.
    if (i == 0) return false;
    if (i == segment.size()) return true;
    // Behind the digits only a dot with something after it may follow: "12a4.ts" and "1234." are
    // both refused.
    if (segment[i] != '.' || i + 1 == segment.size()) return false;
    for (std::size_t k = i + 1; k < segment.size(); ++k) {
        const char c = segment[k];
        // A second dot is refused too, so only one extension counts.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

constexpr std::string_view kMask = "••••";

// Folds ASCII letters only, independent of the locale, then compares the whole name: "UserName"
// matches, "username2" does not.
bool isAccountQueryName(std::string_view name) {
    auto lowered = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::string n = lowered(name);
    return n == "username" || n == "password";
}

}  // namespace

// Uses the parse only to accept the text and to get its path; the result is put together from
// urlText itself. The pieces are views into that path, so the parsed parts must stay in scope
// until the output is built.
std::string redactURLCredentials(std::string_view urlText) {
    auto parts = foundation::detail::parseURLReference(urlText);
    if (!parts) return std::string(urlText);

    // The parse keeps the path as written and it runs up to the query or fragment, so the path can
    // be rebuilt in the text itself and everything in front of it stays byte for byte.
    const std::size_t queryStart = std::min(urlText.find_first_of("?#"), urlText.size());
    const std::string_view path = parts->path;
    // Confirms that the path ends exactly where the query or fragment begins. The size test comes
    // first because the unsigned subtraction would wrap around if the path were longer; on a
    // mismatch the text comes back unchanged.
    if (path.size() > queryStart || urlText.substr(queryStart - path.size(), path.size()) != path)
        return std::string(urlText);
    const std::size_t pathStart = queryStart - path.size();

    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        // Two slashes in a row, or one at the front, give slash == start, and that empty piece is
        // dropped.
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }

    // kind/user/password/file: the second and third pieces. With three pieces the two secret ones
    // are user/password in front of a stream id, else the last two (kind/user/password).
    std::vector<bool> masked(pieces.size(), false);
    // live/alice/s3cret/1234.ts has four pieces, so 1 and 2 are masked. alice/s3cret/1234 has
    // three and ends in an id, so 0 joins 1; play/alice/s3cret does not, so 2 joins 1. One or two
    // pieces stay readable.
    if (pieces.size() > 2) masked[1] = true;
    if (pieces.size() > 3) masked[2] = true;
    if (pieces.size() == 3) masked[isStreamIDSegment(pieces[2]) ? 0 : 2] = true;

    std::string out(urlText.substr(0, pathStart));
    if (pieces.empty()) {
        out += path;
    } else {
        // A relative reference ("list.m3u", "dir/list.m3u") keeps its missing leading slash.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0 || path.front() == '/') out += '/';
            out += masked[i] ? kMask : pieces[i];
        }
    }

    // Query items that name the account ("username=...&password=..." of portal addresses).
    const std::size_t fragmentStart = std::min(urlText.find('#', queryStart), urlText.size());
    // A question mark behind a "#" belongs to the fragment; queryStart then points at the "#" and
    // the rest is copied in the else branch.
    if (queryStart < fragmentStart && urlText[queryStart] == '?') {
        out += '?';
        const std::string_view query = urlText.substr(queryStart + 1, fragmentStart - queryStart - 1);
        // Items and separators are copied in their order, so empty and repeated items survive.
        for (std::size_t start = 0; start <= query.size();) {
            std::size_t amp = query.find('&', start);
            if (amp == std::string_view::npos) amp = query.size();
            const std::string_view item = query.substr(start, amp - start);
            const std::size_t eq = item.find('=');
            const std::string_view name = item.substr(0, eq);
            // An empty value, as in "password=", has nothing to hide and is left alone. The cut is
            // at the first "=", so in "password=a=b" the mask covers "a=b".
            if (eq != std::string_view::npos && eq + 1 < item.size() && isAccountQueryName(name)) {
                out += item.substr(0, eq + 1);
                out += kMask;
            } else {
                out += item;
            }
            // The last item has no ampersand behind it, so the loop must end before one is
            // written.
            if (amp == query.size()) break;
            out += '&';
            start = amp + 1;
        }
        out += urlText.substr(fragmentStart);
    } else {
        out += urlText.substr(queryStart);
    }
    return out;
}

}  // namespace orvane
