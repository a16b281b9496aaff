/*
 * Builds the texts shown for guide updates: toast titles, progress lines, byte counts and error
 * messages. The functions keep no state. A failure is first judged by its type, and if that does
 * not settle it, by searching its description for known words and codes; both routes share
 * forStatus() so that a code reads the same either way.
 */
#include "app/services/guide/guide_download_messages.h"

#include <cstdio>

namespace orvane {
namespace {

// Numbering needs both values and at least two sources, so a single source shows the plain title
// and not "1 of 1".
bool indexed(std::optional<std::int64_t> i, std::optional<std::int64_t> n) { return i && n && *n >= 2; }

std::pair<std::string, std::string> forStatus(std::int64_t code) {
    switch (code) {
        case 401:
            return {"401 - Unauthorized", "Your IPTV subscription may have expired."};
        case 403:
            return {"403 - Access Forbidden", "Access to EPG has been denied. Check your sub status."};
        case 404:
            return {"404 - EPG Not Found", "Has your IPTV subscription expired?"};
        case 429:
            return {"429 - Download Limit", "The EPG provider is limiting downloads. Try again later."};
        default:
            return {"HTTP Error " + std::to_string(code),
                    "Failed to download EPG. Status code: " + std::to_string(code)};
    }
}

}  // namespace

// Uses steps of 1000. Values below 10 in their unit keep one decimal and larger ones none: 1234
// gives "1.2 KB" and 12345678 gives "12 MB".
std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = -1;
    // The early return guarantees at least one pass, so u is a valid index afterwards. It stops at
    // TB, and larger values just show more digits.
    while (v >= 1000 && u < 3) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buf;
}

std::string updateToastTitle(std::optional<std::int64_t> i, std::optional<std::int64_t> n) {
    if (!indexed(i, n)) return "Updating EPG";
    return "Updating EPG " + std::to_string(*i) + " of " + std::to_string(*n);
}

std::string successToastTitle(std::optional<std::int64_t> i, std::optional<std::int64_t> n) {
    if (!indexed(i, n)) return "EPG Updated Successfully";
    return "EPG " + std::to_string(*i) + " of " + std::to_string(*n) + " Updated";
}

// Without any programmes there is no message at all, and the toast shows its title alone.
std::optional<std::string> successToastMessage(const UpdateProgress& p) {
    if (p.programsProcessed < 1) return std::nullopt;
    return std::to_string(p.channelsProcessed) + " channels \u00B7 " + std::to_string(p.programsProcessed) +
           " programmes";
}

std::string progressPhrase(const UpdateProgress& p) {
    switch (p.currentStep) {
        case UpdateStep::downloading:
            if (p.bytesExpected)
                return "Downloading " + formatByteCount(p.bytesReceived) + " of " + formatByteCount(*p.bytesExpected);
            return "Downloading " + formatByteCount(p.bytesReceived);
        case UpdateStep::parsing:
            return "Reading " + formatByteCount(p.bytesReceived) + " of guide data";
        case UpdateStep::validating:
        case UpdateStep::comparing:
            return "Saving " + std::to_string(p.channelsProcessed) + " channels";
        case UpdateStep::storing:
        case UpdateStep::indexing:
            // An estimate that is absent or zero is left out, which avoids "of 0".
            if (p.totalEstimated && *p.totalEstimated >= 1)
                return "Saving " + std::to_string(p.programsProcessed) + " of " + std::to_string(*p.totalEstimated) +
                       " programmes";
            return "Saving " + std::to_string(p.programsProcessed) + " programmes";
        case UpdateStep::cleanup:
            return "Tidying up";
    }
    return {};
}

std::pair<std::string, std::string> downloadErrorMessage(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and goes on to the text checks, as do errors of other
        // types or kinds.
        if (error) std::rethrow_exception(error);
    } catch (const EPGUpdateError& e) {
        if (e.kind() == EPGUpdateError::Case::httpError) {
            auto pair = forStatus(e.statusCode());
            // A detail carried by the error replaces the standard message; the title stays.
            if (e.detail() && !e.detail()->empty()) pair.second = *e.detail();
            return pair;
        }
    } catch (...) {
    }
    std::string d = describeError(error);
    auto has = [&](const char* s) { return d.find(s) != std::string::npos; };
    // The order counts: a description containing both 404 and 401 is reported as 404.
    if (has("404")) return forStatus(404);
    if (has("401")) return forStatus(401);
    if (has("403")) return forStatus(403);
    if (has("httpError")) {
        // Takes the first run of digits, so "httpError 503" gives "HTTP Error 503".
        auto at = d.find_first_of("0123456789");
        if (at == std::string::npos) return {"EPG Download Error", d};
        auto end = d.find_first_not_of("0123456789", at);
        std::string digits = d.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Eighteen digits always fit a 64-bit integer, so std::stoll below cannot overflow and
        // throw.
        if (digits.size() > 18) return {"EPG Download Error", d};
        std::string n = std::to_string(std::stoll(digits));
        return {"HTTP Error " + n, "Failed to download EPG. Status code: " + n};
    }
    if (has("Network") || has("network"))
        return {"Network Error", "Unable to connect to EPG server. Check your internet connection."};
    if (has("Timeout") || has("timeout")) return {"Download Timeout", "EPG download took too long. Try again later."};
    return {"EPG Update Failed", d};
}

}  // namespace orvane
