// Background, wake and return to the foreground: the programme timer pauses and resumes, a
// watchdog notices a suspended process, and the rows on screen are resynced from the guide store.

#include <cmath>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/timer.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
// Brings the guide rows up to date after the app was in the background or its process was
// suspended. detectWake infers a suspension from the gap between two checks, while
// handleReturnToForeground weighs the time away against the state of the rows. Both resume the
// programme timer, stamp lastForegroundResyncAt and schedule resyncVisibleEPG, which loads,
// applies and measures again until enough rows are current. That stamp stops the foreground path
// from repeating a resync begun less than five seconds earlier.
foundation::Date now() { return dispatch::clock().wallNow(); }
std::string wholeSeconds(double s) { return std::to_string(static_cast<std::int64_t>(s)); }
// The start is inclusive and the end exclusive, so at the moment of a handover only the later
// programme is on air. An empty slot is never on air.
bool airsAt(const BoxedOptional<EPGProgram>& p, foundation::Date at) {
    return p && p->startTime <= at && at < p->endTime;
}
}  // namespace

void LiveTVViewModel::noteEnteredBackground(bool pauseTimer) {
    // Only the first entry is stamped; a repeated call would otherwise shorten the measured
    // absence.
    if (!didEnterBackgroundAt) didEnterBackgroundAt = now();
    if (pauseTimer && programRefreshTimer) {
        programRefreshTimer->invalidate();
        // The empty pointer is what allows resumeProgramRefreshTimer to start a new timer.
        programRefreshTimer.reset();
        logger_->info("[EPG] ⏸️ Program refresh timer paused (entered background)");
    }
}

void LiveTVViewModel::resumeProgramRefreshTimer() {
    if (programRefreshTimer) return;
    startProgramRefreshTimer();
    logger_->info("[EPG] ▶️ Program refresh timer resumed from background/sleep");
}

// The repeating timer stands still while the process is suspended, and that shows up as a long gap
// at the next check. The two app notifications run the same check, so a wake can be noticed before
// the next tick. The time is stamped here so that the first firing already has something to
// compare with.
void LiveTVViewModel::startWakeWatchdog() {
    if (wakeWatchdogTimer) return;
    lastWakeWatchdogTick = now();
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    wakeWatchdogTimer = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(wakeWatchdogInterval)), true,
        dispatch::mainExecutor(), [weak] {
            // The work goes to a task of its own, so the view model is never released inside the
            // timer's own firing.
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                if (auto self = weak.lock()) self->detectWake("watchdog");
                co_return;
            });
        });
    for (const char* name : {applicationDidBecomeActiveNotification, applicationWillEnterForegroundNotification}) {
        // Making one side a std::string compares the text; two plain character pointers would be
        // compared by address.
        std::string source =
            name == std::string(applicationDidBecomeActiveNotification) ? "didBecomeActive" : "willEnterForeground";
        lifecycleObservers_.push_back(center().addObserver(name, [weak, source](const foundation::Notification&) {
            dispatch::mainExecutor().enqueue([weak, source] {
                if (auto self = weak.lock()) self->detectWake(source);
            });
        }));
    }
}

void LiveTVViewModel::detectWake(const std::string& source) {
    auto at = now();
    auto previous = lastWakeWatchdogTick;
    // Moved forward on each call, whatever the source, so one suspension is reported once even if
    // the timer and a notification both follow the wake.
    lastWakeWatchdogTick = at;
    if (!previous) return;
    double gap = at.timeIntervalSince(*previous);
    if (gap < wakeWatchdogGapThreshold) return;
    logger_->info("[EPG] ⏰ Wake detected via " + source + " – process was suspended for " + wholeSeconds(gap) + "s");
    lastDetectedWakeAt = at;
    resumeProgramRefreshTimer();
    // With the absence cleared and the resync stamped, a handleReturnToForeground arriving within
    // five seconds does not start a second resync.
    didEnterBackgroundAt.reset();
    lastForegroundResyncAt = at;
    scheduleForegroundResync("wake after " + wholeSeconds(gap) + "s suspend", 3);
    if (appState_) appState_->refreshEPGIfDue(std::nullopt);
}

// An absence that reaches the threshold is reason enough for a resync. A shorter one, or none
// recorded, needs rows that look stale.
void LiveTVViewModel::handleReturnToForeground() {
    resumeProgramRefreshTimer();
    auto awaySince = didEnterBackgroundAt;
    didEnterBackgroundAt.reset();
    bool stale = visibleRowsLookStale();
    auto at = now();
    std::string reason;
    if (awaySince) {
        double away = at.timeIntervalSince(*awaySince);
        if (away >= foregroundRefreshStalenessThreshold) {
            reason = "away " + wholeSeconds(away) + "s";
        } else if (stale) {
            reason = "stale rows on screen";
        } else {
            logger_->debug("[EPG] EPG foreground refresh skipped – away " + wholeSeconds(away) +
                           "s, rows look current");
            return;
        }
    } else if (stale) {
        reason = "stale rows on screen";
    } else {
        logger_->debug("[EPG] EPG foreground refresh skipped – away n/a, rows look current");
        return;
    }
    if (lastForegroundResyncAt && at.timeIntervalSince(*lastForegroundResyncAt) < 5.0) {
        logger_->debug("[EPG] Foreground resync already kicked off moments ago – skipping duplicate");
        return;
    }
    lastForegroundResyncAt = at;
    logger_->info("[EPG] 🔄 Returned to foreground (" + reason + ") – resyncing visible EPG");
    scheduleForegroundResync(reason, 3);
}

// Takes the selected category, or the first 60 channels when it is empty, and cuts that to the
// limit. The selected channel is added after the cut, so the result can hold one row more than the
// limit.
std::vector<Channel> LiveTVViewModel::visibleResyncChannels() const {
    std::vector<Channel> scope = selectedCategoryChannels.get();
    if (scope.empty()) {
        auto list = channels.snapshot();
        scope.assign(list->begin(),
                     list->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(60, list->size())));
    }
    if (scope.size() > static_cast<std::size_t>(visibleResyncChannelLimit)) scope.resize(visibleResyncChannelLimit);
    if (auto selected = *selectedChannel.snapshot()) {
        bool present = false;
        for (const auto& c : scope) present = present || c.id == selected->id;
        if (!present) {
            if (auto stored = channelWithId(selected->id)) scope.push_back(*stored);
        }
    }
    return scope;
}

// A row is stale when neither of its programmes is on air, which includes a row with no
// programmes. Each one is looked up in the stored list again, so a patch just applied counts; the
// copy passed in serves only when the channel is no longer stored.
std::size_t LiveTVViewModel::countStaleRows(const std::vector<Channel>& list) const {
    auto at = now();
    std::size_t stale = 0;
    for (const auto& ch : list) {
        if (!ch.epgId || ch.epgId->empty()) continue;
        auto stored = channelWithId(ch.id);
        const Channel& row = stored ? *stored : ch;
        if (!airsAt(row.currentProgram, at) && !airsAt(row.nextProgram, at)) ++stale;
    }
    return stale;
}

bool LiveTVViewModel::visibleRowsLookStale() const {
    std::vector<Channel> withGuide;
    for (auto& ch : visibleResyncChannels())
        if (ch.epgId && !ch.epgId->empty()) withGuide.push_back(ch);
    // Fewer than three rows are too few to judge by, and returning here also rules out a division
    // by zero. Of 4 rows, 2 stale gives 0.5 and is accepted, while 3 gives 0.75 and counts as
    // stale.
    if (withGuide.size() < 3) return false;
    return static_cast<double>(countStaleRows(withGuide)) / static_cast<double>(withGuide.size()) > 0.5;
}

void LiveTVViewModel::scheduleForegroundResync(const std::string& reason, int maxAttempts) {
    // A newer request replaces the running one, which stops at its next cancellation check.
    if (epgForegroundResyncTask) epgForegroundResyncTask->cancel();
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    epgForegroundResyncTask =
        dispatch::spawn(dispatch::mainExecutor(), [weak, reason, maxAttempts]() -> dispatch::Task<void> {
            if (auto self = weak.lock()) {
                co_await self->resyncVisibleEPG(reason, maxAttempts);
                self->epgForegroundResyncTask.reset();
            }
        });
}

// Loads and measures in passes, at least one even if maxAttempts is zero or less. It stops once no
// more than half of the rows with an epgId are stale. The pause is 3 s after the first pass and 10
// s after later ones, so three passes wait 13 s in total.
dispatch::Task<void> LiveTVViewModel::resyncVisibleEPG(std::string reason, int maxAttempts) {
    auto self = shared_from_this();
    const int attempts = std::max(1, maxAttempts);
    for (int k = 0;; ++k) {
        if (dispatch::isCancelled() || channels.snapshot()->empty()) co_return;
        co_await epg_->awaitReady();
        if (dispatch::isCancelled()) co_return;
        // With the loaded marks and check times left in place, loadEPGForCategory could skip a
        // category on the strength of what was known before the suspension.
        categoriesWithEPG.clear();
        lastEPGCheckTime.clear();
        lastVisibleEPGFetchAt.clear();
        channelsWithoutEPGIdDuringGuide.clear();
        auto scope = visibleResyncChannels();
        if (scope.empty()) co_return;
        // Read before the move below, after which the size of the vector can no longer be relied
        // on.
        auto scopeCount = scope.size();
        auto applied = co_await loadCurrentAndNextPrograms(std::move(scope));
        if (dispatch::isCancelled()) co_return;
        // The scope is built again because the selection may have changed during the load.
        std::vector<Channel> fresh;
        for (auto& ch : visibleResyncChannels())
            if (ch.epgId && !ch.epgId->empty()) fresh.push_back(ch);
        auto stillStale = countStaleRows(fresh);
        bool current = fresh.empty() || static_cast<double>(stillStale) / static_cast<double>(fresh.size()) <= 0.5;
        logger_->info("[EPG] 🔁 Resync (" + reason + ") attempt " + std::to_string(k + 1) + "/" +
                      std::to_string(maxAttempts) + " – scope=" + std::to_string(scopeCount) +
                      " applied=" + std::to_string(applied) + " stillStale=" + std::to_string(stillStale) + "/" +
                      std::to_string(fresh.size()));
        if (stillStale == 0 || current || k + 1 == attempts) co_return;
        try {
            co_await dispatch::sleep(k == 0 ? 3s : 10s);
        } catch (const dispatch::CancellationError&) {
            co_return;
        }
    }
}

// Gathers and batches like refreshPrograms but applies the patch at once, so the caller can count
// stale rows straight afterwards. The result is the number of channels in the patch, which may
// exceed the rows changed, or 0 if none changed. Cancellation discards what was found.
dispatch::Task<std::size_t> LiveTVViewModel::loadCurrentAndNextPrograms(std::vector<Channel> list) {
    auto self = shared_from_this();
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<foundation::UUID>> idsByEPGId;
    for (const auto& ch : list) {
        if (!ch.epgId || ch.epgId->empty()) continue;
        auto [it, inserted] = idsByEPGId.try_emplace(*ch.epgId);
        if (inserted) order.push_back(*ch.epgId);
        it->second.push_back(ch.id);
    }
    if (idsByEPGId.empty()) co_return 0;
    std::vector<foundation::UUID> sources;
    if (appState_) sources = appState_->activeEPGSourceIDs();
    GuidePatch patch;
    for (std::size_t start = 0; start < order.size(); start += 50) {
        if (dispatch::isCancelled()) co_return 0;
        std::vector<std::string> batch(order.begin() + static_cast<std::ptrdiff_t>(start),
                                       order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), start + 50)));
        auto found = co_await epg_->batchCurrentAndNext(batch, sources);
        for (const auto& [epgId, pair] : found) {
            if (!pair.current && !pair.next) continue;
            auto it = idsByEPGId.find(epgId);
            if (it == idsByEPGId.end()) continue;
            for (const auto& id : it->second) patch[id] = ProgramPair{pair.current, pair.next};
        }
        co_await dispatch::yield();
    }
    if (patch.empty() || dispatch::isCancelled()) co_return 0;
    co_return applyEPGPatch(patch, ProgramRefreshTrigger::foregroundResync) ? patch.size() : 0;
}

}  // namespace orvane
