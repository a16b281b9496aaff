#include "app/shell/crash_reporting.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/services/foundation/background_process_tracker.h"
#include "app/services/foundation/memory_diagnostics.h"
#include "platform/foundation/regular_expression.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A decimal integer with nothing around it, as the platform's Int(text) reads it.
std::optional<long long> strictInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -n : n;
}

bool isNetworkNoise(const CrashEvent::Exception& e) {
    if (contains(e.type, "NSURLErrorDomain")) {
        for (const char* code : {"Code=-1001", "Code=-1003", "Code=-1004", "Code=-1005", "Code=-1006", "Code=-1009",
                                 "Code=-1020", "Code=-999"}) {
            if (contains(e.value, code)) return true;
        }
        return false;
    }
    if (!contains(e.type, "HTTPClientError")) return false;
    static const auto pattern = foundation::RegularExpression::make(R"(status code: (\d+))");
    if (pattern) {
        if (auto match = pattern->firstMatch(e.value)) {
            std::string whole = match->group(0).value_or("");
            if (whole.size() >= 3) {
                if (auto status = strictInteger(std::string_view(whole).substr(whole.size() - 3))) {
                    if (*status == 404 || (*status >= 500 && *status <= 599)) return true;
                }
            }
        }
    }
    for (const char* literal : {"status code: 404", "status code: 500", "status code: 502", "status code: 503",
                                "status code: 504", "status code: 513"}) {
        if (contains(e.value, literal)) return true;
    }
    return false;
}

std::string valueOr(const std::map<std::string, std::string>& job, const std::string& key, const char* fallback) {
    auto it = job.find(key);
    return it == job.end() ? fallback : it->second;
}

double weight(const std::map<std::string, std::string>& job) {
    std::string text = valueOr(job, "duration_seconds", "0");
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return (end && *end == '\0' && !text.empty()) ? v : 0;
}

}  // namespace

std::string crashReportJobLabel(std::string_view name) {
    // Whole words only, up to the first that holds anything but letters, digits and "-_.", so
    // "Load VOD http://user:pass@host/…" keeps "Load VOD".
    std::string label;
    std::size_t at = 0;
    while (at < name.size() && label.size() < 80) {
        std::size_t end = name.find(' ', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view word = name.substr(at, end - at);
        bool plain = std::all_of(word.begin(), word.end(), [](char ch) {
            unsigned char c = static_cast<unsigned char>(ch);
            return std::isalnum(c) || c == '-' || c == '_' || c == '.';
        });
        if (!plain) break;
        if (!word.empty()) label += (label.empty() ? "" : " ") + std::string(word);
        at = end + 1;
    }
    return label.empty() ? "unknown" : label;
}

std::optional<CrashEvent> filterCrashEvent(CrashEvent event,
                                           const std::vector<std::map<std::string, std::string>>& jobs) {
    for (const auto& e : event.exceptions)
        if (isNetworkNoise(e)) return std::nullopt;

    if (event.exceptions.empty() || !contains(event.exceptions.front().type, "App Hang")) return event;

    std::map<std::string, foundation::JSONValue> background;
    background["active_process_count"] = foundation::JSONValue(static_cast<std::int64_t>(jobs.size()));
    for (std::size_t i = 0; i < jobs.size() && i < 10; ++i) {
        const std::string prefix = "process_" + std::to_string(i);
        auto name = jobs[i].find("name");
        background[prefix + "_name"] =
            foundation::JSONValue(name == jobs[i].end() ? std::string("unknown") : crashReportJobLabel(name->second));
        background[prefix + "_category"] = foundation::JSONValue(valueOr(jobs[i], "category", "unknown"));
        background[prefix + "_duration"] = foundation::JSONValue(valueOr(jobs[i], "duration_seconds", "unknown"));
    }
    event.context["background_processes"] = std::move(background);
    event.tags["bg_process_count"] = std::to_string(jobs.size());
    if (!jobs.empty()) {
        std::size_t heaviest = 0;
        for (std::size_t i = 1; i < jobs.size(); ++i)
            if (weight(jobs[i]) > weight(jobs[heaviest])) heaviest = i;
        auto name = jobs[heaviest].find("name");
        event.tags["bg_heaviest_process"] =
            name == jobs[heaviest].end() ? std::string("unknown") : crashReportJobLabel(name->second);
        event.tags["bg_heaviest_category"] = valueOr(jobs[heaviest], "category", "unknown");
    }
    return event;
}

foundation::NotificationCenter::ObserverToken startCrashReporting(CrashReportingClient& client,
                                                                  foundation::NotificationCenter& center) {
    CrashReportingOptions options;
    options.dsn = foundation::UserDefaults::standard().string(kCrashReportingDSNKey).value_or("");
    options.debug = false;
    options.tracesSampleRate = 0.1;
    options.enableNetworkTracking = false;
    options.beforeSend = [](CrashEvent event) {
        return filterCrashEvent(std::move(event), BackgroundProcessTracker::shared().syncCache().snapshot());
    };
    client.start(std::move(options));
    std::printf("Crash reporting started, with network errors filtered out\n");
    return center.addObserver(std::string(kMemoryWarningNotification), [](const foundation::Notification&) {
        MemoryDiagnostics::addBreadcrumb("Memory warning", BreadcrumbLevel::warning, {});
    });
}

}  // namespace orvane
