#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oslog/logger.h"

namespace orvane {

class IPTVError;
class PerformanceTimer;

// The app's logging front end: one unified-log logger per area under the subsystem
// "com.Orvane.iptv", and fixed line shapes for errors, cache events, navigation and timing. All
// state is fixed at construction, so it is called from any thread without locks.
class IPTVLogger {
public:
    enum class Category { general, network, parsing, streaming, cache, epg, ui, performance, error };

    // The one logger of the process; its verbose switch is read once from the standard defaults
    // ("OrvaneVerboseLogging", false when absent).
    static IPTVLogger& shared();

    // A logger with a given verbose switch (tests build their own).
    explicit IPTVLogger(bool verboseEnabled);

    const std::string subsystem = "com.Orvane.iptv";
    const oslog::Logger networkLogger;
    const oslog::Logger parsingLogger;
    const oslog::Logger streamingLogger;
    const oslog::Logger cacheLogger;
    const oslog::Logger epgLogger;
    const oslog::Logger uiLogger;
    const oslog::Logger performanceLogger;
    const oslog::Logger errorLogger;
    const oslog::Logger generalLogger;

    const oslog::Logger& logger(Category category) const;

    // The verbose switch of this logger.
    bool verboseEnabled() const { return verbose_; }
    bool isVerboseLoggingEnabled() const { return verbose_; }
    // The process-wide switch as the shared logger reads it.
    static bool readVerboseSwitch();

    // ---- generic calls ----
    // The message unchanged, at info.
    void info(std::string_view message, Category category = Category::general) const;
    template <std::invocable F>
    void info(F&& build, Category category = Category::general) const {
        if (logger(category).isEnabled(oslog::Level::info)) info(std::string_view(std::string(build())), category);
    }
    // "⚠️ " + message, at error.
    void warning(std::string_view message, Category category = Category::general) const;
    void logWarning(std::string_view message, Category category = Category::general) const {
        warning(message, category);
    }
    template <std::invocable F>
    void logWarning(F&& build, Category category = Category::general) const {
        warning(std::string_view(std::string(build())), category);
    }
    // "🔍 " + message, at debug.
    void debug(std::string_view message, Category category = Category::general) const;
    template <std::invocable F>
    void debug(F&& build, Category category = Category::general) const {
        if (logger(category).isEnabled(oslog::Level::debug)) debug(std::string_view(std::string(build())), category);
    }
    // As debug, only while the verbose switch is on; the message is not built otherwise.
    template <std::invocable F>
    void verbose(F&& build, Category category = Category::general) const {
        if (verbose_) debug(std::string_view(std::string(build())), category);
    }
    void verbose(std::string_view message, Category category = Category::general) const {
        if (verbose_) debug(message, category);
    }
    template <std::invocable F>
    void verboseDebugLog(F&& build, Category category = Category::general) const {
        verbose(std::forward<F>(build), category);
    }

    // ---- fixed shapes ----
    void logError(const IPTVError& error, const std::optional<std::string>& context = std::nullopt) const;
    void logErrorMessage(std::string_view message) const;
    void logCacheStore(std::string_view key, std::string_view type, std::int64_t size) const;
    void logCacheError(std::string_view operation, const std::exception& error) const;
    void logCacheEviction(std::string_view key, std::string_view type, std::string_view reason) const;
    std::unique_ptr<PerformanceTimer> startPerformanceTracking(std::string operation) const;
    void logNavigation(std::string_view from, std::string_view to) const;
    void logChannelNavigation(const std::optional<std::string>& from, std::string_view to) const;
    void logChannelSwitch(const std::optional<std::string>& from, std::string_view to) const {
        logChannelNavigation(from, to);
    }
    void logUIError(std::string_view component, std::string_view message) const;

    // ---- portal client lines (general category) ----
    void logRetry(double delay) const;
    void logRateLimitWait(double seconds) const;
    void logResponsePreview(std::string_view text) const;
    void logDecodeSuccess(std::string_view endpoint) const;
    void logUndecodableResponse(std::string_view text) const;
    void logEmptyVODResponse() const;
    void logVODResponseMessage(std::string_view message) const;
    void logVODResponseObject() const;
    void logVODSingleItem() const;
    void logEmptyVODCategoriesResponse() const;
    void logVODCategoriesObject() const;
    void logEmptyArrayAsNoData(std::string_view endpoint) const;
    void logConnectionRejected(std::string_view endpoint) const;
    void logRateLimited(std::string_view endpoint, std::optional<std::int64_t> retryAfter) const;

    // ---- verbose traces ----
    void logCandidatesRecomputed(std::int64_t count, std::uint64_t revision,
                                 Category category = Category::general) const;
    void logTrackDecision(std::string_view kind, const std::vector<std::string>& reasons,
                          Category category = Category::streaming) const;

private:
    bool verbose_;
};

// Times one operation and logs its duration on the "Performance" logger: stop() at info, and the
// release of the timer at debug ("(auto)"), whether or not stop() was called. Time comes from the
// dispatch clock, so tests run it on a virtual clock.
class PerformanceTimer {
public:
    PerformanceTimer(std::string operation, oslog::Logger logger);
    ~PerformanceTimer();
    PerformanceTimer(const PerformanceTimer&) = delete;
    PerformanceTimer& operator=(const PerformanceTimer&) = delete;

    // Logs "⏱️ Performance - <operation>: <seconds>s" and returns the elapsed seconds.
    double stop();

    const std::string operation;
    const double startTime;  // absolute seconds when timing started
    const oslog::Logger logger;

private:
    double elapsed() const;
};

// For log lines only: a stream URL with its account masked. The path is cut at "/" with empty
// pieces dropped; with more than two pieces the second is replaced by "••••", with more than three
// the third as well (kind/user/password/file). A path of three pieces has its user name and password
// either in front of a stream id (user/password/1234) or behind a kind (play/user/password): those
// two are masked. The path is written back as "/" and the pieces (repeated and trailing slashes
// go), and the values of "username" and "password" query items are masked too.
// Text that is not a URL comes back unchanged.
std::string redactURLCredentials(std::string_view urlText);

}  // namespace orvane
