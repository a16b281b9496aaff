// When the programmes on screen are refreshed: the periodic timer, requests from the screens with
// a throttle per trigger, the player overlay's timer, the guide session, and the initial guide load.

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
// Decides when programme data is refreshed and for which channels. Timers, screens and the guide
// session all end in the same two steps: first the channel being watched, then rows of the
// selected category whose programme has run out. The flag isRefreshingEPG keeps the general and
// the overlay refresh from overlapping, and is tested and set without a suspension in between.
// Repeating timers hold the model weakly, while running coroutines hold it strongly. Patches
// staged during a guide session are applied when a session starts or ends, so cancelling the
// delayed apply task does not lose them.
std::optional<std::string> titleOf(const std::optional<Category>& c) {
    if (!c) return std::nullopt;
    return c->title;
}
std::string label(ProgramRefreshTrigger t) { return std::string(toRaw(t)); }
}  // namespace

// Calling this while the timer exists changes nothing, so the current interval is not restarted.
void LiveTVViewModel::startProgramRefreshTimer() {
    if (programRefreshTimer) return;
    // A strong pointer here would form a cycle, because the model owns the timer and the timer
    // owns this closure.
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    programRefreshTimer = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(programRefreshInterval)), true,
        dispatch::mainExecutor(), [weak] {
            if (weak.expired()) return;
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                // The locked pointer lives until the awaited tick finishes, so the model cannot go
                // away halfway through.
                if (auto self = weak.lock()) co_await self->handleProgramRefreshTick();
            });
        });
}

void LiveTVViewModel::stopProgramRefreshTimer() {
    if (programRefreshTimer) programRefreshTimer->invalidate();
    // Must be emptied as well as invalidated, since the start method returns early while a timer
    // is stored.
    programRefreshTimer.reset();
}

dispatch::Task<void> LiveTVViewModel::handleProgramRefreshTick() {
    auto self = shared_from_this();
    // A load replaces the channels, so a tick during one is dropped, not postponed; the next tick
    // tries again.
    if (isLoadingData.get() || isLoadingChannels.get()) {
        logger_->info("[EPG] Skipping timed program refresh as data is loading.");
        co_return;
    }
    co_await refreshPrograms(ProgramRefreshTrigger::timer);
}

bool LiveTVViewModel::canRefreshPrograms() const {
    return selectedCategory.snapshot()->has_value() && !channels.snapshot()->empty();
}

void LiveTVViewModel::requestProgramRefresh(ProgramRefreshTrigger trigger, double throttle) {
    // Tested before the throttle, so a request with no category or no channels never reaches the
    // throttle check.
    if (!canRefreshPrograms()) return;
    if (!shouldRunProgramRefresh(trigger, titleOf(*selectedCategory.snapshot()), throttle)) return;
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak, trigger]() -> dispatch::Task<void> {
        if (auto self = weak.lock()) co_await self->refreshPrograms(trigger);
    });
}

// Chooses what to refresh; the overload that takes a channel list does the fetching. A call that
// arrives while another refresh runs is dropped, not queued.
dispatch::Task<void> LiveTVViewModel::refreshPrograms(ProgramRefreshTrigger trigger) {
    auto self = shared_from_this();
    if (isRefreshingEPG) {
        logger_->debug("[EPG][" + label(trigger) + "] EPG refresh already in progress, skipping");
        co_return;
    }
    // Every return added below this line has to clear the flag again, or later refreshes would be
    // skipped as already in progress.
    isRefreshingEPG = true;
    if (channels.snapshot()->empty()) {
        isRefreshingEPG = false;
        co_return;
    }
    if (auto selected = *selectedChannel.snapshot()) {
        logger_->debug("[EPG][" + label(trigger) + "] Active streaming: '" + selected->name + "'");
        // The selection is looked up again by id so that the programme times come from the stored
        // channel. If the channel has left the list, this step is skipped.
        if (auto stored = channelWithId(selected->id)) co_await refreshStreamingChannelPrograms(*stored, trigger);
    }
    if (selectedCategory.snapshot()->has_value()) {
        // No value means the whole category. The cap applies only when nothing is streaming.
        std::optional<std::size_t> limit;
        if (!currentStreamChannelId.snapshot()->has_value()) limit = nonStreamingProgramRefreshLimit;
        co_await refreshExpiredProgramSlots(trigger, limit);
    } else {
        logger_->debug("[EPG][" + label(trigger) + "] No active stream and no selected category, skipping refresh.");
    }
    isRefreshingEPG = false;
}

dispatch::Task<void> LiveTVViewModel::refreshExpiredProgramSlots(ProgramRefreshTrigger trigger,
                                                                 std::optional<std::size_t> limit) {
    auto self = shared_from_this();
    auto shown = selectedCategoryChannels.get();
    // Keeps the rows at the top of the list. With a limit of 50, a category of 80 channels is
    // checked for its first 50 only.
    if (limit && shown.size() > *limit) shown.resize(*limit);
    auto now = dispatch::clock().wallNow();
    std::vector<Channel> expired;
    // A slot counts as expired when it has no current programme or when that programme ended
    // strictly before now. One ending at 20:00:00 is still kept at 20:00:00 and is collected a
    // second later.
    for (const auto& ch : shown)
        if (!ch.currentProgram || ch.currentProgram->endTime < now) expired.push_back(ch);
    if (expired.empty()) {
        logger_->debug("[EPG] 📊 No expired programs - skipping DB query");
        co_return;
    }
    logger_->info("[EPG] 📊 Refreshing " + std::to_string(expired.size()) + " expired program slots");
    (void)co_await refreshPrograms(std::move(expired), trigger);
}

dispatch::Task<void> LiveTVViewModel::refreshStreamingChannelPrograms(Channel channel, ProgramRefreshTrigger trigger) {
    auto self = shared_from_this();
    // Uses the same expiry rule as the category rows, so a channel whose programme is still
    // running costs no query.
    if (channel.currentProgram && !(channel.currentProgram->endTime < dispatch::clock().wallNow())) co_return;
    std::vector<Channel> one;
    one.push_back(std::move(channel));
    (void)co_await refreshPrograms(std::move(one), trigger);
}

// ---- the player overlay ----

void LiveTVViewModel::startOverlayEPGRefreshTimer() {
    // Unlike the general timer, a second start replaces the running one and begins a new interval.
    if (overlayEPGRefreshTimer) overlayEPGRefreshTimer->invalidate();
    logger_->info("[EPG] ⏱️ Starting overlay EPG refresh timer (interval: 90.0s)");
    // The one-off first refresh holds the model strongly for its short life; the repeating timer
    // further down gets a weak pointer.
    auto self = shared_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [self]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(600ms);
        } catch (const dispatch::CancellationError&) {
            co_return;
        }
        // Read after the 600 ms pause, so a guide session that began during the pause also counts
        // and the same rows are not refreshed twice.
        if (self->lastGuideSessionRefreshAt &&
            dispatch::clock().wallNow().timeIntervalSince(*self->lastGuideSessionRefreshAt) <
                guideSessionInitialRefreshSuppressWindow) {
            self->logger_->debug(
                "[EPG] ⏱️ Skipping initial overlay refresh - guide session already refreshed recently");
            co_return;
        }
        co_await self->refreshOverlayPrograms();
    });
    std::weak_ptr<LiveTVViewModel> weak = self;
    overlayEPGRefreshTimer = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(overlayEPGRefreshInterval)), true,
        dispatch::mainExecutor(), [weak] {
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                if (auto s = weak.lock()) co_await s->handleOverlayRefreshTick();
            });
        });
}

void LiveTVViewModel::stopOverlayEPGRefreshTimer() {
    if (overlayEPGRefreshTimer) overlayEPGRefreshTimer->invalidate();
    overlayEPGRefreshTimer.reset();
    logger_->info("[EPG] ⏹️ Overlay EPG refresh timer stopped");
}

dispatch::Task<void> LiveTVViewModel::handleOverlayRefreshTick() {
    auto self = shared_from_this();
    // Checks the refresh flag too, so a tick that meets a running refresh is logged once here and
    // goes no further.
    if (isLoadingData.get() || isLoadingChannels.get() || isRefreshingEPG) {
        logger_->debug("[EPG] Skipping overlay EPG refresh - data operations in progress");
        co_return;
    }
    co_await refreshOverlayPrograms();
}

// Follows the same steps as the general refresh, but under the overlay trigger and without a row
// limit, whether or not something is streaming.
dispatch::Task<void> LiveTVViewModel::refreshOverlayPrograms() {
    auto self = shared_from_this();
    if (isRefreshingEPG) {
        logger_->debug("[EPG][Overlay] EPG refresh already in progress, skipping");
        co_return;
    }
    // Shared with the general refresh, so whichever starts first makes the other skip.
    isRefreshingEPG = true;
    if (channels.snapshot()->empty()) {
        isRefreshingEPG = false;
        co_return;
    }
    if (auto selected = *selectedChannel.snapshot()) {
        logger_->debug("[EPG][Overlay] Active streaming: '" + selected->name + "'");
        if (auto stored = channelWithId(selected->id))
            co_await refreshStreamingChannelPrograms(*stored, ProgramRefreshTrigger::overlayMenus);
    }
    if (selectedCategory.snapshot()->has_value()) {
        co_await refreshExpiredProgramSlots(ProgramRefreshTrigger::overlayMenus, std::nullopt);
    } else {
        logger_->debug("[EPG][Overlay] No selected category, skipping refresh.");
    }
    isRefreshingEPG = false;
}

// ---- the guide session ----

void LiveTVViewModel::beginGuideSession(const std::optional<std::string>& categoryTitle) {
    // Only the change from inactive to active resets the bookkeeping. A repeated call keeps queued
    // and in-flight rows but still goes through the category and refresh steps.
    bool wasActive = isGuideSessionActive;
    isGuideSessionActive = true;
    if (!wasActive) {
        pendingVisibleChannelIds.clear();
        inFlightVisibleEPGChannelIds.clear();
        channelsWithoutEPGIdDuringGuide.clear();
        lastVisibleEPGFetchAt.clear();
        // The delayed apply is cancelled first, then its patch is applied directly below, so the
        // session opens with the staged programmes already in the rows.
        if (epgPatchApplyTask) epgPatchApplyTask->cancel();
        epgPatchApplyTask.reset();
        if (!pendingEPGPatch.empty()) {
            // The patch is taken out and the member cleared before applying, so the same entries
            // cannot be applied a second time.
            GuidePatch patch = std::move(pendingEPGPatch);
            pendingEPGPatch.clear();
            (void)applyEPGPatch(patch, ProgramRefreshTrigger::overlayMenus);
        }
    }
    // The title serves only as a fallback; an existing selection wins, and an unknown title leaves
    // the category unset.
    if (!selectedCategory.snapshot()->has_value() && categoryTitle) {
        if (auto it = categoryTitleMap.find(*categoryTitle); it != categoryTitleMap.end())
            selectedCategory = it->second;
    }
    auto now = dispatch::clock().wallNow();
    if (lastGuideSessionRefreshAt &&
        now.timeIntervalSince(*lastGuideSessionRefreshAt) < guideSessionInitialRefreshSuppressWindow) {
        logger_->debug("[EPG] ⏱️ Guide session refresh suppressed - recently refreshed");
        return;
    }
    // Recorded before the request, so it counts as this session's refresh even if the request
    // finds nothing to do. The overlay's first refresh reads the same time.
    lastGuideSessionRefreshAt = now;
    // Needs no throttle of its own, as the window above already spaces these requests out.
    requestProgramRefresh(ProgramRefreshTrigger::overlayMenus, 0);
}

// Does nothing without an open session. The time of the last session refresh is deliberately not
// among the values cleared, so reopening the guide quickly stays suppressed.
void LiveTVViewModel::endGuideSession() {
    if (!isGuideSessionActive) return;
    isGuideSessionActive = false;
    for (auto* task : {&visibleEPGLoadTask, &epgPatchApplyTask}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    pendingVisibleChannelIds.clear();
    inFlightVisibleEPGChannelIds.clear();
    channelsWithoutEPGIdDuringGuide.clear();
    lastVisibleEPGFetchAt.clear();
    // Updates still staged are applied now, because the task that would have applied them was just
    // cancelled.
    if (!pendingEPGPatch.empty()) {
        GuidePatch patch = std::move(pendingEPGPatch);
        pendingEPGPatch.clear();
        (void)applyEPGPatch(patch, ProgramRefreshTrigger::overlayMenus);
    }
}

// ---- the initial guide load ----

dispatch::Task<void> LiveTVViewModel::runInitialGuideLoad() {
    // Only a weak pointer is kept through the waits, so a slow guide start-up does not keep a
    // discarded model alive.
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    try {
        // A cancelled sleep does not return here; cancellation is tested before the category loads
        // below.
        co_await dispatch::sleep(300ms);
    } catch (const dispatch::CancellationError&) {
    }
    FastEPGService* service = nullptr;
    if (auto self = weak.lock()) service = self->epg_;
    if (!service) co_return;
    co_await service->awaitReady();
    bool ready = co_await service->isInitialized();
    // Locked again after the waits, because the model may have been destroyed meanwhile. From here
    // on it is held to the end.
    auto self = weak.lock();
    if (!self) co_return;
    if (ready) {
        self->logger_->info("[EPG] ✅ EPG database is ready");
    } else {
        self->logger_->logErrorMessage(
            "[EPG] ❌ EPG database failed to initialize. Program guide data will be unavailable.");
    }
    // Read after the waits, so the load uses the categories displayed now, not those present when
    // the task began.
    auto displayed = self->categoriesWithRecent.snapshot();
    if (displayed->empty() || dispatch::isCancelled()) co_return;
    const std::string first = displayed->front().title;
    co_await self->loadEPGForCategory(first);
    self->hasLoadedEPG = true;
    // The recents are loaded second, and skipped when they were already the first category, are
    // empty, or the task was cancelled in between.
    if (first != recentsCategoryTitle && !self->recentChannels.snapshot()->empty() && !dispatch::isCancelled())
        co_await self->loadEPGForCategory(recentsCategoryTitle);
}

}  // namespace orvane
