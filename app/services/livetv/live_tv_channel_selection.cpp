// Tuning a channel: the selection, its current and next programme shortly afterwards, the stream
// description the engine announces for it, and the recent channels after sustained playback.

#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"

namespace orvane {

using namespace std::chrono_literals;

// Publishes the selection straight away and returns without waiting for guide data. The programmes
// arrive later through applySelectedChannelPrograms, run by the task started at the end.
dispatch::Task<void> LiveTVViewModel::selectChannel(Channel channel) {
    auto self = shared_from_this();
    logger_->info("LiveTVViewModel: Selecting channel " + channel.name);
    // These tasks belong to the channel being left. Without cancelling them, its 15 second
    // countdown and guide lookup would keep running beside those of the new channel.
    for (auto* task : {&focusDebounceTask, &pendingRecentChannelTask, &selectedChannelEPGTask}) {
        if (*task) (*task)->cancel();
        task->reset();
    }
    // The old name has to be read before the assignment below replaces it; it stays empty for a
    // first selection.
    std::optional<std::string> previous;
    if (auto old = *selectedChannel.snapshot()) previous = old->name;
    selectedChannel = channel;
    logger_->logChannelSwitch(previous, channel.name);
    if (!channel.epgId) co_return;
    std::weak_ptr<LiveTVViewModel> weak = self;
    FastEPGService* service = epg_;
    // The 900 ms delay keeps fast zapping off the guide service: a switch after 300 ms cancels
    // this task before it has asked for anything. The view model is held weakly, so a pending
    // lookup does not keep it alive, while the service is a plain pointer and has to outlive the
    // task.
    selectedChannelEPGTask = dispatch::spawn(
        dispatch::mainExecutor(), [weak, service, epgId = *channel.epgId, id = channel.id]() -> dispatch::Task<void> {
            try {
                co_await dispatch::sleep(900ms);
            } catch (const dispatch::CancellationError&) {
            }
            // The handler above swallows the cancelled sleep, so this check is what ends the task.
            // The same check after the lookup drops a result that arrives too late.
            if (dispatch::isCancelled()) co_return;
            auto found = co_await service->currentAndNext(epgId);
            if (dispatch::isCancelled()) co_return;
            if (auto s = weak.lock()) s->applySelectedChannelPrograms(ProgramPair{found.current, found.next}, id);
        });
}

// Writes the programmes to both copies of the channel, the one in the list and the selected one,
// so that they agree. A result for a channel that is no longer selected is dropped.
void LiveTVViewModel::applySelectedChannelPrograms(const ProgramPair& pair, const foundation::UUID& channelId) {
    auto selected = *selectedChannel.snapshot();
    if (!selected || selected->id != channelId) return;
    auto list = channels.snapshot();
    auto it = channelIndexMap.find(channelId);
    // The index is kept apart from the list, so the position is checked against this snapshot
    // before it is used.
    if (it == channelIndexMap.end() || it->second >= list->size()) return;
    const Channel& stored = (*list)[it->second];
    std::optional<EPGProgram> current =
        stored.currentProgram ? std::optional<EPGProgram>(*stored.currentProgram) : std::nullopt;
    std::optional<EPGProgram> next = stored.nextProgram ? std::optional<EPGProgram>(*stored.nextProgram) : std::nullopt;
    // An unchanged pair ends here, which saves copying the whole list and publishing it again.
    if (current == pair.current && next == pair.next) return;
    auto copy = *list;
    Channel& updated = copy[it->second];
    updated.currentProgram = pair.current;
    updated.nextProgram = pair.next;
    Channel result = updated;
    channels = std::move(copy);
    // The selection is read again after the list has been assigned, and replaced only if it is
    // still this channel.
    if (auto now = *selectedChannel.snapshot(); now && now->id == channelId) selectedChannel = result;
}

void LiveTVViewModel::observeStreamInfoUpdates() {
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    // The callback captures a weak pointer, since a strong one stored in the view model's own
    // observer list would keep it alive. The pointer is locked on the main loop, just before use.
    notificationObservers_.push_back(
        center().addObserver(streamInfoUpdatedNotification, [weak](const foundation::Notification& n) {
            // Posted on any thread; handled on the main loop.
            dispatch::mainExecutor().enqueue([weak, n] {
                if (auto self = weak.lock()) self->handleStreamInfo(n);
            });
        }));
}

void LiveTVViewModel::handleStreamInfo(const foundation::Notification& notification) {
    auto info = notification.userInfo.find("streamInfo");
    auto channel = notification.userInfo.find("channelId");
    if (info == notification.userInfo.end() || channel == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null on a type mismatch, so a payload of another type is
    // ignored instead of throwing.
    const auto* stream = std::any_cast<StreamInfo>(&info->second);
    const auto* id = std::any_cast<foundation::UUID>(&channel->second);
    if (!stream || !id) return;
    auto selected = *selectedChannel.snapshot();
    if (!selected || selected->id != *id) return;
    // The id is stored before the stream description, so code reacting to the new description
    // already finds the channel it belongs to.
    currentStreamChannelId = *id;
    currentStreamInfo = *stream;
}

// Starts the 15 second countdown, or starts it over if one is running. It does nothing without a
// selection or when this channel was the last one marked. Because one id is remembered, playing A,
// then B, then A for 15 seconds each adds A again.
void LiveTVViewModel::startSustainedPlaybackTracking() {
    auto selected = *selectedChannel.snapshot();
    if (!selected) return;
    if (lastRecentChannelMarkedReadyId == selected->id) return;
    if (pendingRecentChannelTask) pendingRecentChannelTask->cancel();
    pendingRecentChannelTask.reset();
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    pendingRecentChannelTask =
        dispatch::spawn(dispatch::mainExecutor(), [weak, channel = *selected]() -> dispatch::Task<void> {
            try {
                co_await dispatch::sleep(15s);
            } catch (const dispatch::CancellationError&) {
                co_return;
            }
            if (dispatch::isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            auto now = *self->selectedChannel.snapshot();
            // The selection may have changed during the wait, so it must still be the channel the
            // countdown began with. The entry added is the copy taken at the start, without
            // programmes that arrived since.
            if (!now || now->id != channel.id) co_return;
            self->lastRecentChannelMarkedReadyId = channel.id;
            self->logger_->info("LiveTVViewModel: Sustained playback achieved (15s), adding to recents: " +
                                channel.name);
            self->recent_->addRecentChannel(channel);
        });
}

}  // namespace orvane
