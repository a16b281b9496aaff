// Guide data for rows that come on screen: queued, loaded in small batches after a short delay,
// with an in-flight set and a per-channel cooldown so that scrolling does not repeat reads.

#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
// Sleeps, ignoring a cancellation (the load checks for it itself), then loads the queued rows.
dispatch::Task<void> loadVisibleAfter(std::weak_ptr<LiveTVViewModel> weak, dispatch::Duration delay) {
    // The model is held only weakly, so a waiting load does not keep it alive. A cancelled sleep
    // still goes on to the load, because that is where visibleEPGLoadTask is cleared; leaving
    // early would keep the handle set and block later scheduling.
    try {
        co_await dispatch::sleep(delay);
    } catch (const dispatch::CancellationError&) {
    }
    if (auto self = weak.lock()) co_await self->loadPendingVisibleEPG();
}
}  // namespace

void LiveTVViewModel::channelDidBecomeVisible(const Channel& channel) {
    auto now = dispatch::clock().wallNow();
    // A programme ending exactly now still counts as current, since the comparison is strict.
    bool needs = !channel.nextProgram || !channel.currentProgram || channel.currentProgram->endTime < now;
    if (!needs) return;
    if (channel.epgId && !channel.epgId->empty()) {
        if (channelsWithoutEPGIdDuringGuide.count(channel.id) || inFlightVisibleEPGChannelIds.count(channel.id)) return;
        // The cooldown runs from when the id was last taken into a batch, not from when its load
        // finished.
        if (auto it = lastVisibleEPGFetchAt.find(channel.id);
            it != lastVisibleEPGFetchAt.end() && now.timeIntervalSince(it->second) < visibleEPGFetchCooldown)
            return;
        pendingVisibleChannelIds.insert(channel.id);
        scheduleVisibleEPGLoad();
    } else if (isGuideSessionActive) {
        // Once noted here, the channel is turned away above even if it later arrives with a guide
        // id, for as long as it stays in the set.
        channelsWithoutEPGIdDuringGuide.insert(channel.id);
    }
}

void LiveTVViewModel::scheduleVisibleEPGLoad() {
    // One task serves the whole queue: rows that appear during its delay or its load just join the
    // pending ids.
    if (visibleEPGLoadTask) return;
    auto delay = 200ms;
    if (auto selected = *selectedCategory.snapshot(); selected && !categoriesWithEPG.count(selected->title))
        delay = 50ms;
    visibleEPGLoadTask = dispatch::spawn(dispatch::mainExecutor(), loadVisibleAfter(weak_from_this(), delay));
}

dispatch::Task<void> LiveTVViewModel::loadPendingVisibleEPG() {
    auto self = shared_from_this();
    if (dispatch::isCancelled() || pendingVisibleChannelIds.empty()) {
        visibleEPGLoadTask.reset();
        co_return;
    }
    // Ids are copied out first because erasing from the set while looping over it would invalidate
    // the iterator.
    std::vector<foundation::UUID> taken;
    for (const auto& id : pendingVisibleChannelIds) {
        if (taken.size() == static_cast<std::size_t>(visibleEPGBatchLimit)) break;
        taken.push_back(id);
    }
    auto now = dispatch::clock().wallNow();
    // Marked before the suspension below, so a row shown again during the load is not queued
    // twice.
    for (const auto& id : taken) {
        pendingVisibleChannelIds.erase(id);
        inFlightVisibleEPGChannelIds.insert(id);
        lastVisibleEPGFetchAt[id] = now;
    }
    std::vector<Channel> list;
    auto fresh = dispatch::clock().wallNow();
    // Channels are looked up again, as their guide data may have arrived during the delay.
    for (const auto& id : taken)
        if (auto ch = visibleChannelNeedingGuide(id, fresh)) list.push_back(*ch);
    if (!list.empty()) {
        logger_->debug("[EPG] 🔍 Loading EPG for " + std::to_string(list.size()) + " visible channels");
        (void)co_await refreshPrograms(std::move(list), ProgramRefreshTrigger::channelBrowser);
    }
    for (const auto& id : taken) inFlightVisibleEPGChannelIds.erase(id);
    // Leftovers and rows queued during the load get another batch after 80ms. With a limit of 10,
    // 25 ids would go as 10, 10 and 5.
    if (!dispatch::isCancelled() && !pendingVisibleChannelIds.empty()) {
        visibleEPGLoadTask = dispatch::spawn(dispatch::mainExecutor(), loadVisibleAfter(weak_from_this(), 80ms));
    } else {
        visibleEPGLoadTask.reset();
    }
}

std::optional<Channel> LiveTVViewModel::visibleChannelNeedingGuide(const foundation::UUID& id,
                                                                   foundation::Date now) const {
    auto ch = channelWithId(id);
    if (!ch || !ch->epgId) return std::nullopt;
    if (!ch->currentProgram || !ch->nextProgram || channelNeedsGuideRefresh(*ch, now)) return ch;
    return std::nullopt;
}

}  // namespace orvane
