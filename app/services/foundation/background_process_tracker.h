#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/playlist/raw_values.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/locked.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class CrashReporter;

// The key of one running job in the tracker; the caller hands it back to end the job.
struct ProcessTrackingToken {
    foundation::UUID id;
    bool operator==(const ProcessTrackingToken&) const = default;
};

// A copy of the running jobs that any thread can read without waiting for the tracker: one
// dictionary per job ("name", "category", "duration_seconds", "start_time", "meta_<key>").
class SyncProcessCache {
public:
    std::vector<std::map<std::string, std::string>> snapshot() const { return cache_.get(); }
    void replace(std::vector<std::map<std::string, std::string>> jobs) { cache_.set(std::move(jobs)); }

private:
    dispatch::Locked<std::vector<std::map<std::string, std::string>>> cache_;
};

// A register of the long-running jobs in progress (catalogue loads, guide downloads, sync passes),
// leaving a crash-reporter breadcrumb when each starts and ends so a crash report shows what ran.
class BackgroundProcessTracker : public dispatch::Actor {
public:
    enum class Category { epg, playlist, vod, imageCache, cloudSync, apiClient, database };

    struct TrackedProcess {
        std::string name;
        Category category;
        foundation::Date startTime;
        std::map<std::string, std::string> metadata;
    };

    static BackgroundProcessTracker& shared();

    // Breadcrumbs go to `reporter`, or to the installed crash reporter when none is given.
    explicit BackgroundProcessTracker(std::shared_ptr<CrashReporter> reporter = nullptr);

    dispatch::Task<ProcessTrackingToken> startProcess(std::string name, Category category,
                                                      std::map<std::string, std::string> metadata = {});
    // An unknown (or already ended) token is ignored.
    dispatch::Task<void> endProcess(ProcessTrackingToken token);

    const SyncProcessCache& syncCache() const { return syncCache_; }

private:
    void updateSyncCache();
    std::shared_ptr<CrashReporter> reporter() const;

    std::shared_ptr<CrashReporter> reporter_;
    std::unordered_map<foundation::UUID, TrackedProcess> activeProcesses_;
    SyncProcessCache syncCache_;
};

template <>
struct RawValues<BackgroundProcessTracker::Category> {
    using C = BackgroundProcessTracker::Category;
    static constexpr std::string_view typeName = "Category";
    static constexpr std::array<std::pair<C, std::string_view>, 7> table{{
        {C::epg, "EPG"},
        {C::playlist, "Playlist"},
        {C::vod, "VOD"},
        {C::imageCache, "ImageCache"},
        {C::cloudSync, "CloudSync"},
        {C::apiClient, "APIClient"},
        {C::database, "Database"},
    }};
};

}  // namespace orvane
