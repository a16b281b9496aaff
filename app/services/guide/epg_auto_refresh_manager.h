#pragma once

// Keeps the guide fresh: a refresh schedule (interval and guide URLs) on a repeating timer of the
// dispatch clock, paused in the background and caught up on return, a retry 30 minutes after a
// failed run, and the freshness test. One update run of one guide URL, with its toasts and
// bookkeeping, is performEPGUpdate.
//
// Main thread only: every member is called there, its timers fire there, and its tasks resume there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/foundation/epg_collaborators.h"
#include "app/services/guide/epg_database.h"
#include "app/services/guide/epg_update_service.h"
#include "app/services/guide/guide_collaborators.h"
#include "platform/combine/published.h"
#include "platform/dispatch/timer.h"
#include "platform/oslog/logger.h"

namespace orvane {

inline constexpr const char* epgDataUpdatedNotification = "com.Orvane.epgDataUpdated";

class EPGAutoRefreshManager : public EPGAutoRefreshManaging,
                              public std::enable_shared_from_this<EPGAutoRefreshManager> {
public:
    // Intervals below this (and zero or negative ones) would make a tight timer; they are raised
    // to it.
    static constexpr double minimumInterval = 900;

    EPGAutoRefreshManager(std::shared_ptr<EPGDatabase> database, std::shared_ptr<EPGSourceManaging> sources,
                          std::shared_ptr<EPGSourceRecording> sourceRecorder,
                          std::shared_ptr<GuideToastPresenting> toasts);
    ~EPGAutoRefreshManager() override;

    combine::Published<bool> isUpdating{false};
    combine::Published<std::optional<foundation::Date>> lastUpdateDate;
    combine::Published<std::optional<foundation::Date>> nextUpdateDate;

    dispatch::Task<void> loadLastUpdateDate();
    dispatch::Task<void> startAutoRefresh(std::vector<std::string> urls, double interval);
    void stopAutoRefresh();
    void pauseForBackground();
    dispatch::Task<void> resumeFromBackground();
    dispatch::Task<void> restartAutoRefreshWithURL(std::optional<std::string> url);
    dispatch::Task<void> restartAutoRefreshWithURLs(std::vector<std::string> urls);
    dispatch::Task<bool> needsUpdate(double interval);
    void scheduleFailureRetry(std::optional<std::string> url);
    // One update run; true when it took place (whether it worked or not), false when refused.
    dispatch::Task<bool> runEPGUpdate(std::optional<std::string> url, bool isManual,
                                      std::optional<std::int64_t> sourceIndex, std::optional<std::int64_t> sourceCount);

    // EPGAutoRefreshManaging: the same run for callers that ignore its outcome.
    dispatch::Task<void> performEPGUpdate(std::optional<std::string> url, bool manual,
                                          std::optional<std::int64_t> batchPosition,
                                          std::optional<std::int64_t> batchSize) override;
    dispatch::Task<void> restartAutoRefresh(std::vector<std::string> urls) override;

    std::optional<double> savedTimerInterval() const { return savedTimerInterval_; }
    const std::optional<std::string>& savedEPGURL() const { return savedEPGURL_; }
    const std::vector<std::string>& savedAdditionalEPGURLs() const { return savedAdditionalEPGURLs_; }
    bool hasUpdateTimer() const { return updateTimer_ != nullptr; }
    bool hasFailureRetry() const { return failureRetryTimer_ != nullptr && failureRetryTimer_->isValid(); }
    const std::optional<UpdateProgress>& latestProgress() const { return latestProgress_; }
    EPGUpdateService& updateService() { return *epgUpdateService_; }

private:
    dispatch::Task<void> refreshPass(std::optional<std::string> first, std::vector<std::string> rest);
    void recordSourceResult(const std::string& url, const std::optional<std::string>& error);
    std::vector<EPGSourceConfiguration> registeredSources();
    static double clampInterval(double interval);

    oslog::Logger logger_{"com.Orvane.epg", "AutoRefresh"};
    std::shared_ptr<EPGDatabase> epgDatabase_;
    std::shared_ptr<EPGSourceManaging> sources_;
    std::shared_ptr<EPGSourceRecording> sourceRecorder_;
    std::shared_ptr<GuideToastPresenting> toasts_;
    std::shared_ptr<EPGUpdateService> epgUpdateService_;
    std::shared_ptr<dispatch::Timer> updateTimer_;
    std::optional<double> savedTimerInterval_;
    std::optional<std::string> savedEPGURL_;
    std::vector<std::string> savedAdditionalEPGURLs_;
    std::optional<UpdateProgress> latestProgress_;
    std::shared_ptr<dispatch::Timer> failureRetryTimer_;
};

}  // namespace orvane
