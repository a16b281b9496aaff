// Guide start-up, per-category programme loads, the guide notifications, and writing loaded
// programmes into the channel list as one patch.

#include <algorithm>
#include <cstdio>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/url.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
// Fills channel rows with their current and next programmes. Category loads and the data-updated
// handler pass channels to refreshPrograms, which queries the guide by epgId and stages the result
// in pendingEPGPatch; a delayed task then writes everything gathered there into the channel list
// through applyEPGPatch. The sets and times kept per category decide whether it is queried again,
// so a forced reload has to clear them first. Coroutines that work across suspensions hold a
// shared_ptr to the view model, while the notification handlers hold weak ones.
std::optional<std::string> titleOf(const std::optional<Category>& c) {
    if (!c) return std::nullopt;
    return c->title;
}
std::string oneDecimal(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}
// As a double prints: 20 is "20.0", 12.5 is "12.5".
std::string doubleText(double v) {
    char buffer[32];
    // A value equal to its own truncation is whole and gets one fixed decimal; %g alone would
    // print 20 without the ".0".
    if (v == static_cast<double>(static_cast<std::int64_t>(v))) {
        std::snprintf(buffer, sizeof buffer, "%.1f", v);
    } else {
        std::snprintf(buffer, sizeof buffer, "%g", v);
    }
    return buffer;
}
}  // namespace

// With a current programme only its end matters; the start of the next one is consulted only when
// there is no current one. The exact boundary counts as stale. A channel with neither programme is
// not stale here, so callers that care about empty rows must test for them separately.
bool LiveTVViewModel::programsAreStale(const Channel& channel, foundation::Date at) {
    if (channel.currentProgram) return channel.currentProgram->endTime <= at;
    if (channel.nextProgram) return channel.nextProgram->startTime <= at;
    return false;
}

// Decides whether a trigger may run now and records the run when it says yes. Each trigger has its
// own time and category, and a category that differs from the recorded one passes whatever the
// throttle. A refusal leaves the time untouched, so repeated calls cannot push the next permitted
// run further away. With a throttle of 30, a run at 0 s blocks one at 29 s and lets one at 30 s
// through.
bool LiveTVViewModel::shouldRunProgramRefresh(ProgramRefreshTrigger trigger, const std::optional<std::string>& category,
                                              double throttle) {
    auto now = dispatch::clock().wallNow();
    auto raw = std::string(toRaw(trigger));
    if (category) {
        auto it = lastProgramRefreshCategoryByTrigger.find(trigger);
        if (it == lastProgramRefreshCategoryByTrigger.end() || it->second != *category) {
            lastProgramRefreshCategoryByTrigger[trigger] = *category;
            lastProgramRefreshByTrigger[trigger] = now;
            logger_->debug("[EPG] 📺 New category '" + *category + "' detected for " + raw +
                           " refresh – bypassing throttle.");
            return true;
        }
    }
    // A throttle of zero or less switches the time check off, but the run is still recorded below.
    if (throttle > 0) {
        if (auto it = lastProgramRefreshByTrigger.find(trigger); it != lastProgramRefreshByTrigger.end()) {
            double elapsed = now.timeIntervalSince(it->second);
            if (elapsed < throttle) {
                logger_->debug("[EPG] ⏱️ Skipping " + raw + " refresh – last run was " + oneDecimal(elapsed) +
                               "s ago (throttle=" + doubleText(throttle) + "s).");
                return false;
            }
        }
    }
    lastProgramRefreshByTrigger[trigger] = now;
    if (category) lastProgramRefreshCategoryByTrigger[trigger] = *category;
    return true;
}

// Starts the guide service at most once: the stored task blocks a second start and is also what
// refreshPrograms waits on. The URL comes from the first active source, then currentEPGURLString,
// then the configuration. If the chosen text does not parse, no task is stored and a later call
// can try again.
void LiveTVViewModel::initializeEPGFromResolvedURL() {
    if (epgInitializationTask) return;
    std::optional<std::string> url;
    if (appState_) {
        auto urls = appState_->activeEPGSourceURLs();
        if (!urls.empty()) url = urls.front();
    }
    if (!url && currentEPGURLString && !currentEPGURLString->empty()) url = currentEPGURLString;
    if (!url && appState_ && !appState_->configuration.get().epgUrl.empty())
        url = appState_->configuration.get().epgUrl;
    auto parsed = url ? foundation::URL::fromString(*url) : std::nullopt;
    if (!parsed) {
        logger_->info("[EPG] No valid EPG URL resolved; skipping EPG initialization.");
        return;
    }
    logger_->info("[EPG] 🚀 Initializing EPG from resolved URL: " + *url);
    auto self = shared_from_this();
    epgInitializationTask = dispatch::spawn(dispatch::mainExecutor(), [self, u = *parsed]() -> dispatch::Task<void> {
        co_await self->epg_->initialize(u);
        self->logger_->info("[EPG] ✅ FastEPGService initialization completed");
    });
    isLoadingEPG = false;
}

// Does not wait for the load; it queues runInitialGuideLoad on the main executor and completes.
// The weak pointer is locked only when that task runs, so a queued load does not keep the view
// model alive.
dispatch::Task<void> LiveTVViewModel::startInitialGuideLoad() {
    hasLoadedEPG = false;
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        if (auto self = weak.lock()) co_await self->runInitialGuideLoad();
    });
    co_return;
}

bool LiveTVViewModel::categoryNeedsGuideLoad(const std::string& title) const {
    if (!categoriesWithEPG.count(title)) return true;
    // channelsForCategory cannot be called on a const object, hence the cast.
    auto list = const_cast<LiveTVViewModel*>(this)->channelsForCategory(title);
    auto now = dispatch::clock().wallNow();
    // Only the leading rows are checked because loadEPGForCategory loads no more than this many;
    // rows beyond them would make the category look stale again and again. One stale row is
    // enough.
    for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(categoryEPGInitialBatchSize); ++i)
        if (programsAreStale(list[i], now)) return true;
    return false;
}

// Queries the guide for the given channels and stages what it finds. True means that a patch was
// staged, not that the rows already show it: the write follows after the delay in
// scheduleEPGPatchApply.
dispatch::Task<bool> LiveTVViewModel::refreshPrograms(std::vector<Channel> list, ProgramRefreshTrigger trigger) {
    auto self = shared_from_this();
    if (epgInitializationTask) {
        // A guide start-up that hangs must not hold every refresh (and the flags they keep) forever.
        auto init = *epgInitializationTask;
        // The handle is passed as an argument rather than captured, because parameters are copied
        // into the coroutine frame while the captures of a temporary lambda are gone once the
        // lambda is destroyed.
        bool started = co_await withLoadTimeout(
            guideStartupWaitSeconds, "FastEPGService.initialize",
            [](dispatch::TaskHandle<void> h) -> dispatch::Task<void> { co_await h.value(); }(init));
        if (!started) logger_->warning("[EPG] Guide start-up still running; refreshing from what the guide holds");
    }
    // The vector keeps each epgId once, in the order first seen, and the map collects the channels
    // that share it. Two channels with the same epgId cost one lookup, and both receive the
    // result.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<foundation::UUID>> idsByEPGId;
    for (const auto& ch : list) {
        if (!ch.epgId || ch.epgId->empty()) continue;
        auto [it, inserted] = idsByEPGId.try_emplace(*ch.epgId);
        if (inserted) order.push_back(*ch.epgId);
        it->second.push_back(ch.id);
    }
    if (idsByEPGId.empty()) co_return false;
    std::vector<foundation::UUID> sources;
    if (appState_) sources = appState_->activeEPGSourceIDs();
    GuidePatch patch;
    // Batches hold up to 50 ids, so 120 distinct ids are queried as 50, 50 and 20. Cancellation
    // stops further queries, yet what has been found so far is still staged, unlike in
    // loadCurrentAndNextPrograms.
    for (std::size_t start = 0; start < order.size(); start += 50) {
        if (dispatch::isCancelled()) break;
        std::vector<std::string> batch(order.begin() + static_cast<std::ptrdiff_t>(start),
                                       order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), start + 50)));
        auto found = co_await epg_->batchCurrentAndNext(batch, sources);
        for (const auto& [epgId, pair] : found) {
            // An answer without programmes stays out of the patch, so it cannot wipe what a row
            // already shows.
            if (!pair.current && !pair.next) continue;
            auto it = idsByEPGId.find(epgId);
            if (it == idsByEPGId.end()) continue;
            for (const auto& id : it->second) patch[id] = ProgramPair{pair.current, pair.next};
        }
        co_await dispatch::yield();
    }
    if (patch.empty()) logger_->info("[EPG] 📊 No EPG updates to apply");
    co_return stageEPGPatch(patch, trigger);
}

// Loads guide data for the leading channels of a category once a chain of checks has passed: the
// service is initialised, the category is not already loaded and current, no load for it is
// running, and its cooldown is over. The title enters categoriesWithEPG only if something was
// staged, so an empty answer leaves the category open to another attempt.
dispatch::Task<void> LiveTVViewModel::loadEPGForCategory(std::string title) {
    auto self = shared_from_this();
    co_await epg_->awaitReady();
    if (!co_await epg_->isInitialized()) {
        logger_->debug("[EPG] 📦 EPG database failed to initialize, skipping load for: " + title);
        co_return;
    }
    if (categoriesWithEPG.count(title) && !categoryNeedsGuideLoad(title)) {
        bool recentMissing = false;
        // categoryNeedsGuideLoad does not treat rows without programmes as stale. For recents that
        // is not enough, so one channel with an epgId and no programmes lets the load go ahead.
        if (title == recentsCategoryTitle) {
            for (const auto& ch : channelsForCategory(title))
                if (ch.epgId && !ch.epgId->empty() && !ch.currentProgram && !ch.nextProgram) recentMissing = true;
        }
        if (!recentMissing) {
            logger_->debug("[EPG] 📦 Category " + title + " EPG already loaded, skipping");
            co_return;
        }
    }
    if (categoriesCurrentlyLoadingEPG.count(title)) {
        logger_->debug("[EPG] 📦 EPG already loading for category: " + title + ", skipping duplicate request");
        co_return;
    }
    auto now = dispatch::clock().wallNow();
    // The cooldown runs from the last attempt, successful or not. A caller that must load at once
    // erases the entry first, as reloadSelectedCategoryGuide does.
    if (auto it = lastEPGCheckTime.find(title);
        it != lastEPGCheckTime.end() && now.timeIntervalSince(it->second) < epgCheckCooldown) {
        logger_->debug("[EPG] ⏱️ Skipping EPG load for " + title + " due to cooldown");
        co_return;
    }
    lastEPGCheckTime[title] = now;
    if (dispatch::isCancelled()) co_return;
    // The cancellation check comes before this insert and so has nothing to undo. Both exits below
    // erase the title again; one that did not would leave the category marked as loading, and
    // later requests would be skipped as duplicates.
    categoriesCurrentlyLoadingEPG.insert(title);
    logger_->info("[EPG] 📦 Loading EPG data for category: " + title);
    auto list = channelsForCategory(title);
    if (list.empty()) {
        categoriesCurrentlyLoadingEPG.erase(title);
        co_return;
    }
    // The size test is needed because resize on a shorter list would pad it with
    // default-constructed channels.
    if (list.size() > static_cast<std::size_t>(categoryEPGInitialBatchSize)) list.resize(categoryEPGInitialBatchSize);
    bool staged = co_await refreshPrograms(std::move(list), ProgramRefreshTrigger::manual);
    if (staged) {
        categoriesWithEPG.insert(title);
        logger_->info("[EPG] Initial EPG batch loaded for category: " + title);
    } else {
        logger_->info("[EPG] EPG initial batch empty for " + title + " — not caching, will retry on next focus/select");
    }
    categoriesCurrentlyLoadingEPG.erase(title);
}

// Data updates go through a two-second debouncer, so a burst of notifications leads to one reload
// after it settles; the ready notification is acted on without that wait. Both handlers move to
// the main executor before touching the view model, and their weak captures keep the registrations
// from prolonging its life.
void LiveTVViewModel::observeEPGNotifications() {
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    auto debouncer = std::make_shared<dispatch::Debouncer>(std::chrono::seconds(2), dispatch::mainExecutor());
    notificationObservers_.push_back(
        center().addObserver(epgDataUpdatedNotification, [weak, debouncer](const foundation::Notification&) {
            debouncer->call([weak] {
                (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                    if (auto self = weak.lock()) co_await self->handleEPGDataUpdated();
                });
            });
        }));
    notificationObservers_.push_back(
        center().addObserver(epgServiceReadyNotification, [weak](const foundation::Notification&) {
            dispatch::mainExecutor().enqueue([weak] {
                (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                    if (auto self = weak.lock()) co_await self->reloadSelectedCategoryGuide();
                });
            });
        }));
}

dispatch::Task<void> LiveTVViewModel::reloadSelectedCategoryGuide() {
    auto self = shared_from_this();
    if (channels.snapshot()->empty()) co_return;
    // New guide data can affect any category, so all the marks go. Categories not reloaded below
    // are queried the next time they are loaded.
    categoriesWithEPG.clear();
    bool recentSelected = false;
    if (auto title = titleOf(*selectedCategory.snapshot())) {
        lastEPGCheckTime.erase(*title);
        co_await forceReloadCategoryGuide(*title);
        recentSelected = titleOf(*selectedCategory.snapshot()) == std::optional<std::string>(recentsCategoryTitle);
    }
    // Recents get a reload of their own only when they are not the selected category, which avoids
    // querying them twice.
    if (!recentSelected && !recentChannels.snapshot()->empty()) {
        lastEPGCheckTime.erase(recentsCategoryTitle);
        co_await forceReloadCategoryGuide(recentsCategoryTitle);
    }
}

// Reloads the selected category first, then refreshes a wider set of rows. isRefreshingEPG stays
// set across the second await, so a further notification arriving meanwhile stops after its
// category reload.
dispatch::Task<void> LiveTVViewModel::handleEPGDataUpdated() {
    auto self = shared_from_this();
    co_await reloadSelectedCategoryGuide();
    auto list = channels.snapshot();
    if (list->empty()) co_return;
    if (isRefreshingEPG) {
        logger_->debug("[EPG] EPG refresh already in progress, skipping notification-triggered refresh");
        co_return;
    }
    isRefreshingEPG = true;
    bool streaming = hasActiveStream();
    if (streaming) {
        logger_->info("[EPG] EPG update received during streaming; performing background refresh of visible channels.");
    } else {
        logger_->info(
            "[EPG] EPG data updated notification received. Refreshing program info for selected category channels.");
        toasts_->showInfo("Refreshing program guide...", std::nullopt, 3);
    }
    // The scope is the selected category, or the first 20 channels when that list is empty. The
    // limit is applied only while nothing is streaming.
    auto scope = selectedCategoryChannels.get();
    if (scope.empty())
        scope.assign(list->begin(),
                     list->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(20, list->size())));
    if (!streaming && scope.size() > static_cast<std::size_t>(nonStreamingProgramRefreshLimit))
        scope.resize(nonStreamingProgramRefreshLimit);
    // Added after the trimming so the cut cannot remove it. The row is looked up in the stored
    // list, and a selected channel no longer found there is left out.
    if (auto selected = *selectedChannel.snapshot()) {
        bool inScope = std::any_of(scope.begin(), scope.end(), [&](const Channel& c) { return c.id == selected->id; });
        if (!inScope) {
            if (auto current = channelWithId(selected->id)) scope.push_back(*current);
        }
    }
    bool changed = co_await refreshPrograms(std::move(scope), ProgramRefreshTrigger::epgNotification);
    logger_->info(changed ? "[EPG] Successfully refreshed program info for visible channels."
                          : "[EPG] No program info changes detected after EPG refresh.");
    isRefreshingEPG = false;
}

// Starts a refresh when more than a fifth of the sampled channels that have an epgId carry no
// programme. Of 10 such channels, 2 missing gives 0.2 and passes, while 3 gives 0.3 and triggers.
void LiveTVViewModel::validateEPGData() {
    if (isLoadingEPG.get() || channels.snapshot()->empty()) return;
    auto candidates = selectedCategoryChannels.get();
    if (candidates.size() > static_cast<std::size_t>(nonStreamingProgramRefreshLimit))
        candidates.resize(nonStreamingProgramRefreshLimit);
    std::size_t examined = 0, missing = 0;
    for (const auto& ch : candidates) {
        if (!ch.epgId || ch.epgId->empty()) continue;
        ++examined;
        if (!ch.currentProgram && !ch.nextProgram) ++missing;
    }
    // Besides having nothing to judge, this keeps the division below from dividing by zero.
    if (examined == 0) return;
    if (missing > 0 && static_cast<double>(missing) / static_cast<double>(examined) > 0.2) {
        logger_->info("[EPG] 🧐 EPG Validation: Found " + std::to_string(missing) + "/" + std::to_string(examined) +
                      " channels missing program data. Triggering refresh.");
        auto self = shared_from_this();
        (void)dispatch::spawn(dispatch::mainExecutor(), [self, candidates]() -> dispatch::Task<void> {
            (void)co_await self->refreshPrograms(candidates, ProgramRefreshTrigger::channelBrowser);
        });
    } else {
        logger_->info("[EPG] ✅ EPG Validation: Data looks healthy.");
    }
}

// ---- patches ----

bool LiveTVViewModel::stageEPGPatch(const GuidePatch& patch, ProgramRefreshTrigger trigger) {
    if (patch.empty()) return false;
    // A newer pair replaces one still waiting for the same channel, so only the latest result
    // reaches the row.
    for (const auto& [id, pair] : patch) pendingEPGPatch[id] = pair;
    scheduleEPGPatchApply(trigger);
    return true;
}

// The first call starts the wait and later ones join it, so patches staged within the 120 ms end
// up in a single write. The trigger of that first call labels the whole batch in the log.
void LiveTVViewModel::scheduleEPGPatchApply(ProgramRefreshTrigger trigger) {
    if (epgPatchApplyTask) return;
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    epgPatchApplyTask = dispatch::spawn(dispatch::mainExecutor(), [weak, trigger]() -> dispatch::Task<void> {
        // Cancelling the sleep only cuts the delay short; the staged pairs are still applied and
        // the task handle is still cleared.
        try {
            co_await dispatch::sleep(120ms);
        } catch (const dispatch::CancellationError&) {
        }
        if (auto self = weak.lock()) self->applyPendingEPGPatch(trigger);
    });
}

void LiveTVViewModel::applyPendingEPGPatch(ProgramRefreshTrigger trigger) {
    // Cleared before the early return, because scheduleEPGPatchApply starts no new task while a
    // handle is set.
    epgPatchApplyTask.reset();
    if (pendingEPGPatch.empty()) return;
    GuidePatch patch = std::move(pendingEPGPatch);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly
    // before new pairs are staged.
    pendingEPGPatch.clear();
    (void)applyEPGPatch(patch, trigger);
}

// Edits a copy of the channel list and assigns it once, so many changed rows cause one change to
// channels instead of one each. Returns true only if at least one row really differs from its
// pair.
bool LiveTVViewModel::applyEPGPatch(const GuidePatch& patch, ProgramRefreshTrigger trigger) {
    if (patch.empty()) return false;
    const auto label = std::string(toRaw(trigger));
    auto copy = *channels.snapshot();
    std::unordered_set<foundation::UUID> changed;
    std::size_t updated = 0, notFound = 0;
    for (const auto& [id, pair] : patch) {
        auto it = channelIndexMap.find(id);
        // The range test guards against an index that no longer fits the list; without it the
        // access below could read past the end of the vector.
        if (it == channelIndexMap.end() || it->second >= copy.size()) {
            ++notFound;
            continue;
        }
        Channel& ch = copy[it->second];
        // The channel keeps its programmes in another optional type, so they are unwrapped here to
        // compare with the pair by value.
        std::optional<EPGProgram> current =
            ch.currentProgram ? std::optional<EPGProgram>(*ch.currentProgram) : std::nullopt;
        std::optional<EPGProgram> next = ch.nextProgram ? std::optional<EPGProgram>(*ch.nextProgram) : std::nullopt;
        if (current == pair.current && next == pair.next) continue;
        ch.currentProgram = pair.current;
        ch.nextProgram = pair.next;
        ++updated;
        changed.insert(id);
    }
    if (notFound > 0)
        logger_->warning("[EPG] ⚠️ " + std::to_string(notFound) +
                         " channels not found in channelIndexMap - EPG updates skipped");
    if (changed.empty()) {
        logger_->info("[EPG] 📊 No channel updates needed for " + label);
        return false;
    }
    // Remains empty when no shown row changed, and the shown list is then not assigned. Changed
    // rows are copied from the edited list, which keeps the order of the shown one.
    std::optional<std::vector<Channel>> rebuilt;
    auto shown = selectedCategoryChannels.snapshot();
    if (!shown->empty()) {
        std::vector<Channel> list = *shown;
        bool replaced = false;
        for (auto& ch : list) {
            if (!changed.count(ch.id)) continue;
            auto it = channelIndexMap.find(ch.id);
            if (it == channelIndexMap.end() || it->second >= copy.size()) continue;
            ch = copy[it->second];
            replaced = true;
        }
        if (replaced) rebuilt = std::move(list);
    }
    // Held true across both assignments and the fallback refresh, so code that runs during them
    // can tell a guide patch from other changes to the lists.
    isApplyingEPGPatch = true;
    channels = std::move(copy);
    if (rebuilt) {
        selectedCategoryChannels = std::move(*rebuilt);
    } else if (selectedCategoryChannels.snapshot()->empty()) {
        refreshSelectedCategoryChannels();
    }
    isApplyingEPGPatch = false;
    // selectedChannel is a separate copy and would go on showing the old programmes. It is
    // assigned only when it differs from the stored row, which avoids a change without content.
    if (auto selected = *selectedChannel.snapshot(); selected && patch.count(selected->id)) {
        if (auto stored = channelWithId(selected->id); stored && !(*stored == *selected)) selectedChannel = *stored;
    }
    logger_->info("[EPG] ✅ Applied " + std::to_string(updated) + " EPG updates to channels array [" + label + "]");
    return true;
}

}  // namespace orvane
