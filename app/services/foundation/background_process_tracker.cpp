/*
 * Keeps a table of background work in progress and reports each start and end to the crash
 * reporter as a breadcrumb. Starting a process returns a token that the caller must hand back to
 * end it. Both steps first move onto the actor, then change the table, rebuild the cached list of
 * running jobs and leave the breadcrumb.
 */
#include "app/services/foundation/background_process_tracker.h"

#include <cstdio>

#include "app/services/foundation/crash_reporter.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/date_formatter.h"

namespace orvane {
namespace {

constexpr const char* kBreadcrumbCategory = "background_process";

std::string twoDecimals(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

// Goes through the dispatch clock, so an installed virtual clock also governs start times and
// durations.
foundation::Date now() { return dispatch::clock().wallNow(); }

}  // namespace

BackgroundProcessTracker& BackgroundProcessTracker::shared() {
    static BackgroundProcessTracker tracker;
    return tracker;
}

BackgroundProcessTracker::BackgroundProcessTracker(std::shared_ptr<CrashReporter> reporter)
    : Actor("com.orvane.background-process-tracker"), reporter_(std::move(reporter)) {}

// The shared reporter is looked up at each use when none was given to the constructor.
std::shared_ptr<CrashReporter> BackgroundProcessTracker::reporter() const {
    return reporter_ ? reporter_ : CrashReporter::shared();
}

dispatch::Task<ProcessTrackingToken> BackgroundProcessTracker::startProcess(
    std::string name, Category category, std::map<std::string, std::string> metadata) {
    // The table may be touched only after this hop; the parameters are taken by value so they
    // survive the suspension.
    co_await isolated();
    foundation::UUID id;
    // Keyed by id rather than name, so runs with the same name can overlap.
    activeProcesses_[id] = TrackedProcess{name, category, now(), metadata};
    updateSyncCache();

    Breadcrumb crumb;
    crumb.level = BreadcrumbLevel::info;
    crumb.category = kBreadcrumbCategory;
    crumb.message = "Started: " + name;
    crumb.data["process_category"] = std::string(toRaw(category));
    crumb.data["process_id"] = id.uuidString();
    // Copied last and unprefixed, so a metadata key such as "process_id" replaces the value set
    // above.
    for (const auto& [key, value] : metadata) crumb.data[key] = value;
    reporter()->addBreadcrumb(crumb);
    co_return ProcessTrackingToken{id};
}

dispatch::Task<void> BackgroundProcessTracker::endProcess(ProcessTrackingToken token) {
    co_await isolated();
    auto it = activeProcesses_.find(token.id);
    // An unknown or already ended token is ignored and leaves no breadcrumb.
    if (it == activeProcesses_.end()) co_return;
    // Moved out before the erase, which destroys the entry.
    TrackedProcess process = std::move(it->second);
    activeProcesses_.erase(it);
    updateSyncCache();

    Breadcrumb crumb;
    crumb.level = BreadcrumbLevel::info;
    crumb.category = kBreadcrumbCategory;
    crumb.message = "Completed: " + process.name;
    crumb.data["process_category"] = std::string(toRaw(process.category));
    crumb.data["duration_seconds"] = twoDecimals(now().timeIntervalSince(process.startTime));
    reporter()->addBreadcrumb(crumb);
}

void BackgroundProcessTracker::updateSyncCache() {
    foundation::ISO8601DateFormatter formatter;
    // Read once so that all durations end at the same instant. They are not live: they stay as
    // computed until the next start or end.
    foundation::Date at = now();
    std::vector<std::map<std::string, std::string>> jobs;
    jobs.reserve(activeProcesses_.size());
    for (const auto& [id, process] : activeProcesses_) {
        std::map<std::string, std::string> job{
            {"name", process.name},
            {"category", std::string(toRaw(process.category))},
            {"duration_seconds", twoDecimals(at.timeIntervalSince(process.startTime))},
            {"start_time", formatter.string(process.startTime)},
        };
        // The prefix keeps a metadata key "name" from overwriting the process name; it becomes
        // "meta_name".
        for (const auto& [key, value] : process.metadata) job["meta_" + key] = value;
        jobs.push_back(std::move(job));
    }
    syncCache_.replace(std::move(jobs));
}

}  // namespace orvane
