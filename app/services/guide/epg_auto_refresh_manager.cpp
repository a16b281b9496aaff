/*
 * Keeps the programme guide fresh by downloading its sources one after another from a repeating
 * timer, with a retry half an hour after a failure. startAutoRefresh saves the interval and URLs
 * and arms the timer; a tick runs refreshPass, which calls runEPGUpdate for one URL at a time.
 * Pausing keeps the saved values so that resuming can rebuild the timer, while stopping clears
 * them. The coroutines hop back to the main executor after database, download and tracker work,
 * before they touch the shared state again. isUpdating admits one run at a time.
 */
#include "app/services/guide/epg_auto_refresh_manager.h"

#include <cmath>
#include <cstdio>

#include "app/services/foundation/background_process_tracker.h"
#include "app/services/guide/guide_download_messages.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/redaction.h"

namespace orvane {
namespace {

// Formats in UTC, to match the fixed "+0000", and drops fractions of a second.
std::string dateText(const std::optional<foundation::Date>& d) {
    if (!d) return "unknown";
    std::time_t t = static_cast<std::time_t>(d->timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

std::string oneDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

dispatch::Duration seconds(double s) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(s));
}

}  // namespace

// A null database means the shared one; the other collaborators may be null and are tested before
// use. The update service is built from the epgDatabase_ member because the parameter may have
// been moved from by then, so that member must be declared before epgUpdateService_.
EPGAutoRefreshManager::EPGAutoRefreshManager(std::shared_ptr<EPGDatabase> database,
                                             std::shared_ptr<EPGSourceManaging> sources,
                                             std::shared_ptr<EPGSourceRecording> sourceRecorder,
                                             std::shared_ptr<GuideToastPresenting> toasts)
    : epgDatabase_(database ? std::move(database) : EPGDatabase::shared()),
      sources_(std::move(sources)),
      sourceRecorder_(std::move(sourceRecorder)),
      toasts_(std::move(toasts)),
      epgUpdateService_(std::make_shared<EPGUpdateService>(epgDatabase_)) {}

// A task that a timer has already spawned holds a weak pointer, so it ends quietly if it starts
// after this.
EPGAutoRefreshManager::~EPGAutoRefreshManager() {
    if (updateTimer_) updateTimer_->invalidate();
    if (failureRetryTimer_) failureRetryTimer_->invalidate();
}

// NaN compares false with everything and would slip past the minimum test alone, so non-finite
// values are caught first.
double EPGAutoRefreshManager::clampInterval(double interval) {
    if (!std::isfinite(interval) || interval < minimumInterval) return minimumInterval;
    return interval;
}

// The list is returned by value, so callers can search it after the lock is released.
std::vector<EPGSourceConfiguration> EPGAutoRefreshManager::registeredSources() {
    if (!sources_) return {};
    std::lock_guard lock(sources_->cacheLock());
    return sources_->loadSources();
}

// The URLs are awaited in turn because runEPGUpdate turns away a call made while another run is
// active. Positions count from 1 and are passed for batches only: three URLs run as 1, 2 and 3 of
// 3, while a single URL gets no position or count.
dispatch::Task<void> EPGAutoRefreshManager::refreshPass(std::optional<std::string> first,
                                                        std::vector<std::string> rest) {
    std::int64_t n = 1 + static_cast<std::int64_t>(rest.size());
    auto idx = [&](std::int64_t k) { return n > 1 ? std::optional<std::int64_t>(k) : std::nullopt; };
    auto count = n > 1 ? std::optional<std::int64_t>(n) : std::nullopt;
    co_await runEPGUpdate(first, false, idx(1), count);
    for (std::size_t k = 0; k < rest.size(); ++k)
        co_await runEPGUpdate(rest[k], false, idx(static_cast<std::int64_t>(k) + 2), count);
}

// Replaces whatever schedule and pending retry existed. It does not download anything itself; the
// first refresh comes one full interval later.
dispatch::Task<void> EPGAutoRefreshManager::startAutoRefresh(std::vector<std::string> urls, double interval) {
    interval = clampInterval(interval);
    if (updateTimer_) updateTimer_->invalidate();
    if (failureRetryTimer_) failureRetryTimer_->invalidate();
    failureRetryTimer_.reset();
    // These saved values are what resuming, restarting and the failure retry rebuild the schedule
    // from.
    savedTimerInterval_ = interval;
    savedEPGURL_ = urls.empty() ? std::nullopt : std::optional<std::string>(urls.front());
    savedAdditionalEPGURLs_ =
        urls.empty() ? std::vector<std::string>{} : std::vector<std::string>(urls.begin() + 1, urls.end());
    nextUpdateDate = dispatch::clock().wallNow() + interval;
    // The manager owns the timer, so a strong pointer in the callback would keep both alive for
    // good. It also means the manager must be owned by a shared_ptr, or the weak pointer is empty
    // and the ticks do nothing.
    std::weak_ptr<EPGAutoRefreshManager> weak = weak_from_this();
    // The timer gets its own copies, so a change of URLs takes effect by arming a new timer.
    auto first = savedEPGURL_;
    auto rest = savedAdditionalEPGURLs_;
    updateTimer_ =
        dispatch::Timer::scheduledTimer(seconds(interval), true, dispatch::mainExecutor(), [weak, first, rest] {
            // The timer callback cannot await, so it spawns a coroutine; the locked pointer then
            // keeps the manager alive for the whole pass.
            dispatch::spawn(dispatch::mainExecutor(), [weak, first, rest]() -> dispatch::Task<void> {
                if (auto self = weak.lock()) co_await self->refreshPass(first, rest);
            });
        });
    logger_.info("[EPG] ✅ EPG auto-refresh scheduled for %ld URL(s). Next update at: %s",
                 static_cast<long>(urls.size()), dateText(nextUpdateDate.get()));
    co_return;
}

// Clearing the saved interval is what sets this apart from a pause: resuming and restarting then
// do nothing until startAutoRefresh is called again.
void EPGAutoRefreshManager::stopAutoRefresh() {
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
    if (failureRetryTimer_) failureRetryTimer_->invalidate();
    failureRetryTimer_.reset();
    nextUpdateDate = std::nullopt;
    savedTimerInterval_.reset();
    savedEPGURL_.reset();
    savedAdditionalEPGURLs_.clear();
}

// The interval is taken from the live timer and the URLs stay saved. A pending failure retry is
// left in place.
void EPGAutoRefreshManager::pauseForBackground() {
    if (!updateTimer_) return;
    savedTimerInterval_ = std::chrono::duration<double>(updateTimer_->timeInterval()).count();
    updateTimer_->invalidate();
    updateTimer_.reset();
    logger_.info("[EPG] ⏸️ EPG auto-refresh paused for background/sleep");
}

dispatch::Task<void> EPGAutoRefreshManager::resumeFromBackground() {
    // A timer that still exists means nothing was paused, and without a saved interval and URL
    // there is nothing to rebuild.
    if (!savedTimerInterval_ || !savedEPGURL_ || updateTimer_) co_return;
    double interval = *savedTimerInterval_;
    auto first = savedEPGURL_;
    auto rest = savedAdditionalEPGURLs_;
    // An overdue refresh runs to its end before the timer is armed, so the next interval counts
    // from then and not from the wake-up.
    if (co_await needsUpdate(interval)) {
        logger_.info("[EPG] ⏰ EPG refresh is overdue after wake - triggering immediate update for %ld URL(s)",
                     static_cast<long>(1 + rest.size()));
        co_await refreshPass(first, rest);
    }
    std::vector<std::string> urls{*first};
    urls.insert(urls.end(), rest.begin(), rest.end());
    co_await startAutoRefresh(urls, interval);
    logger_.info("[EPG] ▶️ EPG auto-refresh resumed from background/sleep");
}

// The saved interval is kept and the new URL replaces the whole list, additional ones included.
// Without a URL the timer is still armed, but runEPGUpdate turns its ticks down.
dispatch::Task<void> EPGAutoRefreshManager::restartAutoRefreshWithURL(std::optional<std::string> url) {
    if (!savedTimerInterval_) co_return;
    logger_.info("[EPG] 🔄 Restarting auto-refresh timer with new EPG URL");
    std::vector<std::string> urls;
    if (url) urls.push_back(*url);
    co_await startAutoRefresh(urls, *savedTimerInterval_);
}

// With no saved interval this does nothing, so it cannot bring back a schedule that has been
// stopped.
dispatch::Task<void> EPGAutoRefreshManager::restartAutoRefreshWithURLs(std::vector<std::string> urls) {
    if (!savedTimerInterval_) co_return;
    logger_.info("[EPG] 🔄 Restarting auto-refresh timer with %ld EPG URL(s)", static_cast<long>(urls.size()));
    co_await startAutoRefresh(urls, *savedTimerInterval_);
}

dispatch::Task<void> EPGAutoRefreshManager::restartAutoRefresh(std::vector<std::string> urls) {
    co_await restartAutoRefreshWithURLs(std::move(urls));
}

// There is one retry timer, so a newer failure takes the place of an earlier one that is still
// waiting.
void EPGAutoRefreshManager::scheduleFailureRetry(std::optional<std::string> url) {
    if (failureRetryTimer_) failureRetryTimer_->invalidate();
    auto retryAt = dispatch::clock().wallNow() + 1800.0;
    // The published date now shows the retry, though the repeating timer keeps its own rhythm.
    nextUpdateDate = retryAt;
    std::weak_ptr<EPGAutoRefreshManager> weak = weak_from_this();
    failureRetryTimer_ =
        dispatch::Timer::scheduledTimer(std::chrono::seconds(1800), false, dispatch::mainExecutor(), [weak, url] {
            dispatch::spawn(dispatch::mainExecutor(), [weak, url]() -> dispatch::Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                self->logger_.info("[EPG] 🔄 Retrying EPG update after previous failure...");
                // The URL is retried by itself, so it carries no batch position.
                co_await self->runEPGUpdate(url, false, std::nullopt, std::nullopt);
                // A stop during the retry clears the saved interval, and then no schedule is set
                // up again.
                if (self->savedTimerInterval_ && self->lastUpdateDate.get()) {
                    // The whole saved schedule comes back, not only the retried URL.
                    std::vector<std::string> urls;
                    if (self->savedEPGURL_) urls.push_back(*self->savedEPGURL_);
                    urls.insert(urls.end(), self->savedAdditionalEPGURLs_.begin(), self->savedAdditionalEPGURLs_.end());
                    // With no URLs saved, the retried one alone makes up the schedule.
                    if (urls.empty() && url) urls.push_back(*url);
                    co_await self->startAutoRefresh(urls, *self->savedTimerInterval_);
                }
            });
        });
    logger_.info("[EPG] ⏰ EPG retry scheduled in 30 minutes (at %s)", dateText(retryAt));
}

// Decides in stages: an unreadable database means no update, no recorded update means yes, and an
// age of at least the interval means yes. A guide that is recent enough is then still refreshed if
// too few channels have a programme on now.
dispatch::Task<bool> EPGAutoRefreshManager::needsUpdate(double interval) {
    std::optional<foundation::Date> last;
    std::string failure;
    try {
        co_await epgDatabase_->openDatabase();
        last = co_await epgDatabase_->readSync(&EPGDatabase::latestSourceUpdate);
    } catch (const std::exception& e) {
        // The error is kept as text and dealt with below, because co_await is not allowed inside a
        // catch block and the hop to the main executor comes first.
        failure = e.what();
    }
    co_await dispatch::hop(dispatch::mainExecutor());
    if (!failure.empty()) {
        logger_.error("[EPG] Failed to check EPG update time: %s", failure);
        co_return false;
    }
    if (!last) {
        logger_.info("[EPG] ✅ EPG has never been updated, update needed");
        co_return true;
    }
    auto now = dispatch::clock().wallNow();
    double elapsed = now - *last;
    if (interval <= elapsed) {
        logger_.info("[EPG] ✅ EPG needs update: last updated %s days ago, interval is %s days",
                     oneDecimal(elapsed / 86400), oneDecimal(interval / 86400));
        co_return true;
    }
    std::int64_t airing = 10, channels = 0;
    try {
        // The same instant serves for the age and for the coverage count.
        airing = co_await epgDatabase_->readSync([now](sqlite3* c) { return EPGDatabase::airingChannelCount(c, now); });
    } catch (...) {
        airing = 10;
    }
    try {
        channels = co_await epgDatabase_->readSync(&EPGDatabase::channelCount);
    } catch (...) {
        channels = 0;
    }
    co_await dispatch::hop(dispatch::mainExecutor());
    // At least 1, to avoid dividing by zero. An empty guide then gives 0 / 1 = 0, which forces a
    // refresh.
    std::int64_t total = std::max<std::int64_t>(channels, 1);
    double ratio = static_cast<double>(airing) / static_cast<double>(total);
    // With 500 channels, 45 on air give 0.09 and force a refresh, while 50 give 0.1 and do not.
    if (ratio < 0.1) {
        logger_.info(
            "[EPG] ⚠️ EPG download is recent but only %ld/%ld channels have current programs (%ld%% coverage) — "
            "forcing refresh",
            static_cast<long>(airing), static_cast<long>(total), static_cast<long>(ratio * 100));
        co_return true;
    }
    logger_.info(
        "[EPG] ⏭️ Not updating EPG as last updated on %s which was %s days ago (less than set interval of %s days, "
        "%s days remaining)",
        dateText(last), oneDecimal(elapsed / 86400), oneDecimal(interval / 86400),
        oneDecimal((interval - elapsed) / 86400));
    co_return false;
}

// With no recorded update, or after a failed read, the published date keeps its value.
dispatch::Task<void> EPGAutoRefreshManager::loadLastUpdateDate() {
    std::optional<foundation::Date> last;
    std::string failure;
    try {
        co_await epgDatabase_->openDatabase();
        last = co_await epgDatabase_->readSync(&EPGDatabase::latestSourceUpdate);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    co_await dispatch::hop(dispatch::mainExecutor());
    if (!failure.empty())
        logger_.error("[EPG] Failed to fetch last EPG update time: %s", failure);
    else if (last)
        lastUpdateDate = last;
}

// Sources are matched by the exact URL text. An error leaves lastRefreshed at the last success,
// and a success clears the old error.
void EPGAutoRefreshManager::recordSourceResult(const std::string& url, const std::optional<std::string>& error) {
    auto list = registeredSources();
    auto it = std::find_if(list.begin(), list.end(), [&](const EPGSourceConfiguration& s) { return s.url == url; });
    if (it == list.end()) {
        logger_.debug("[EPG] No EPG source found for URL %s to update timestamp", url);
        return;
    }
    // The list is a local copy, so the change has no effect until the recorder is given the
    // altered entry.
    EPGSourceConfiguration copy = *it;
    if (error) {
        copy.lastError = *error;
        logger_.info("[EPG] ⚠️ Recorded error on EPG source '%s': %s", copy.name, *error);
    } else {
        copy.lastRefreshed = dispatch::clock().wallNow();
        copy.lastError.reset();
        logger_.info("[EPG] ✅ Updated EPG source '%s' lastRefreshed timestamp", copy.name);
    }
    if (sourceRecorder_) sourceRecorder_->updateSource(copy);
}

dispatch::Task<void> EPGAutoRefreshManager::performEPGUpdate(std::optional<std::string> url, bool manual,
                                                             std::optional<std::int64_t> batchPosition,
                                                             std::optional<std::int64_t> batchSize) {
    // The result is dropped, so callers of this method do not learn whether the run was turned
    // away.
    co_await runEPGUpdate(std::move(url), manual, batchPosition, batchSize);
}

// Returns false when the run is turned away and true once it has been carried out, even if the
// download failed; a failure is reported through the toast, the source record and the retry.
dispatch::Task<bool> EPGAutoRefreshManager::runEPGUpdate(std::optional<std::string> url, bool isManual,
                                                         std::optional<std::int64_t> sourceIndex,
                                                         std::optional<std::int64_t> sourceCount) {
    auto self = shared_from_this();  // the run keeps its manager
    if (isUpdating.get()) {
        logger_.error("[EPG] ⚠️ EPG update already in progress, skipping.");
        co_return false;
    }
    std::optional<foundation::URL> parsed = url && !url->empty() ? foundation::URL::fromString(*url) : std::nullopt;
    // Both parts are needed, so a bare "guide.xml" is turned away before any state changes.
    if (!parsed || !parsed->scheme() || !parsed->host()) {
        logger_.error("[EPG] ⚠️ No valid EPG URL configured, skipping update.");
        co_return false;
    }
    // Set before the first co_await, so another call on the main executor cannot slip in between
    // the test and this line. The early returns are all above it, and database and download errors
    // are held in failure so that the flow still reaches the reset at the end.
    isUpdating = true;
    // The log redacts credentials in URLs itself.
    logger_.info("[EPG] 🔄 Starting EPG download from: %s", *url);
    std::string title = updateToastTitle(sourceIndex, sourceCount);
    auto list = registeredSources();
    auto match = std::find_if(list.begin(), list.end(), [&](const EPGSourceConfiguration& s) { return s.url == *url; });
    // Falls back from the registered name to the host, and then to the full URL.
    std::string displayName = match != list.end() ? match->name : parsed->host().value_or(*url);
    std::optional<foundation::UUID> toastId;
    if (toasts_) toastId = toasts_->showLoading(title, displayName);
    // Progress left from an earlier run would otherwise make the handler drop the first reports of
    // this one.
    latestProgress_.reset();
    // Crash data never carries a guide URL's credentials.
    std::map<std::string, std::string> metadata;
    metadata["url"] = oslog::redact(*url);
    metadata["manual"] = isManual ? "true" : "false";
    auto token = co_await BackgroundProcessTracker::shared().startProcess(
        "EPG Download & Update", BackgroundProcessTracker::Category::epg, metadata);
    co_await dispatch::hop(dispatch::mainExecutor());

    // Keeps the exception itself and not its text, since both the log description and the toast
    // message are derived from it after the try blocks.
    std::exception_ptr failure;
    try {
        co_await epgDatabase_->openDatabase();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await dispatch::hop(dispatch::mainExecutor());
    // Taken after the database is open, so the logged duration leaves that step out.
    auto start = dispatch::clock().wallNow();
    if (!failure) {
        // Looked up again because the registered sources may have changed during the awaits above.
        list = registeredSources();
        match = std::find_if(list.begin(), list.end(), [&](const EPGSourceConfiguration& s) { return s.url == *url; });
        EPGSourceConfig source;
        // An unregistered URL keeps one id across runs, so its rows are replaced, not copied.
        source.id = match != list.end() ? match->id : stableSourceID(*url);
        source.name = isManual ? "Manual Refresh" : "Auto Refresh";
        source.url = *parsed;
        source.isEnabled = true;
        source.createdAt = start;
        source.allowInsecureSSL = match != list.end() && match->allowInsecureSSL;
        source.userAgent = "orvane";
        std::weak_ptr<EPGAutoRefreshManager> weak = self;
        auto toasts = toasts_;
        // The download runs in a detached job, so the handler copies what it needs and moves to
        // the main executor before it touches the manager.
        EPGUpdateService::ProgressHandler handler = [weak, toastId, title, displayName](const UpdateProgress& p) {
            dispatch::spawn(dispatch::mainExecutor(), [weak, toastId, title, displayName, p]() -> dispatch::Task<void> {
                auto me = weak.lock();
                if (!me) co_return;
                // Progress may repeat but not fall: after 0.4, a late report of 0.3 is dropped, so
                // the toast never runs backwards. The first report has to be 0 or more.
                bool accept = me->latestProgress_ ? me->latestProgress_->progress <= p.progress : p.progress >= 0;
                if (!accept) co_return;
                me->latestProgress_ = p;
                if (me->toasts_ && toastId)
                    me->toasts_->updateToast(*toastId, title, displayName + " \u00B7 " + progressPhrase(p), p.progress);
            });
        };
        auto service = epgUpdateService_;
        std::vector<EPGSourceConfig> sources{source};
        // Runs apart from the main executor at utility priority. The captured shared_ptr keeps the
        // service alive until the job ends.
        auto job = dispatch::detached(dispatch::Priority::utility,
                                      [service, sources, handler]() -> dispatch::Task<UpdateResult> {
                                          co_return co_await service->performFullUpdate(sources, handler);
                                      });
        try {
            co_await job.value();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await dispatch::hop(dispatch::mainExecutor());
    }
    if (!failure) {
        double duration = dispatch::clock().wallNow() - start;
        lastUpdateDate = dispatch::clock().wallNow();
        // With no repeating timer, as while paused, the published date is left alone.
        if (updateTimer_)
            nextUpdateDate =
                dispatch::clock().wallNow() + std::chrono::duration<double>(updateTimer_->timeInterval()).count();
        // Recorded before the notification is posted, so the recorder already has the new
        // timestamp when observers are told.
        recordSourceResult(*url, std::nullopt);
        foundation::NotificationCenter::defaultCenter().post(epgDataUpdatedNotification);
        if (toasts_ && toastId)
            toasts_->completeToast(*toastId, GuideToastPresenting::FinalType::success,
                                   successToastTitle(sourceIndex, sourceCount),
                                   latestProgress_ ? successToastMessage(*latestProgress_) : std::nullopt, 4);
        logger_.info("[EPG] ✅ EPG download completed in %ss from: %s", oneDecimal(duration), *url);
    } else {
        std::string description = describeError(failure);
        logger_.error("[EPG] ❌%s", description);
        recordSourceResult(*url, description);
        auto [t, m] = downloadErrorMessage(failure);
        if (toasts_ && toastId) toasts_->completeToast(*toastId, GuideToastPresenting::FinalType::error, t, m, 10);
        // Manual runs are retried as well, since isManual is not looked at here.
        scheduleFailureRetry(url);
    }
    co_await BackgroundProcessTracker::shared().endProcess(token);
    co_await dispatch::hop(dispatch::mainExecutor());
    // Lowered after the tracker has closed the process, so the next URL of a pass starts once this
    // run is fully finished.
    isUpdating = false;
    co_return true;
}

}  // namespace orvane
