// The multiview grid's slots: adding streams (four at most, each channel once), collapsing to the
// kept slot and handing its running session to the main live player.

#include <chrono>

#include "app/views/livescreen/multiview_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/uuid.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

const oslog::Logger& multiviewLog() {
    static const oslog::Logger log("com.Orvane.multiview", "MultiviewManager");
    return log;
}

}  // namespace

// Cancels a collapse still waiting on its timer. The callback holds only a weak reference, so it
// does not keep the manager alive.
MultiviewManager::~MultiviewManager() {
    if (pendingCollapse_) pendingCollapse_->cancel();
}

void MultiviewManager::addStream(const Channel& channel) {
    auto list = slots.get();
    // Checked before the duplicate test, so a full grid reports the limit even for a channel it
    // already shows.
    if (list.size() >= maxSlots) {
        multiviewLog().info("Cannot add stream - maximum slots (" + std::to_string(maxSlots) + ") reached");
        return;
    }
    for (const auto& slot : list)
        if (slot.channel.id == channel.id) {
            multiviewLog().info("Channel " + channel.name + " already in multiview");
            return;
        }
    // The random part gives each slot its own session key, even when a channel is added again
    // later.
    list.push_back(MultiviewStreamSlot{channel, "orvanix.multiview." + foundation::UUID::random().uuidString()});
    const auto position = list.size() - 1;
    slots = list;
    // One stream alone does not activate multiview; the second does, after the new slot list has
    // been published.
    if (list.size() >= 2 && !isMultiviewActive.get()) {
        isMultiviewActive = true;
        multiviewLog().info("Multiview activated with " + std::to_string(list.size()) + " streams");
    }
    multiviewLog().info("Added stream '" + channel.name + "' at position " + std::to_string(position));
}

void MultiviewManager::collapseToFullScreen() {
    // A collapse is already waiting, so a repeated request must not end sessions or start a second
    // timer.
    if (pendingCollapse_) return;
    const auto list = slots.get();
    if (list.empty()) {
        exitMultiview(std::nullopt, std::nullopt);
        return;
    }
    // Falls back to slot 0 when no primary is set or its index is out of range, as with index 3
    // and two slots.
    const std::size_t kept = primarySlotIndex && *primarySlotIndex < list.size() ? *primarySlotIndex : 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i != kept) sessionStores.endSession(list[i].sessionKey);
    // Copied, because the slots may change before the delayed exit runs.
    const MultiviewStreamSlot slot = list[kept];
    multiviewLog().info("Collapsing to full screen with '" + slot.channel.name + "'");
    std::weak_ptr<MultiviewManager> weak = weak_from_this();
    pendingCollapse_ = dispatch::asyncAfter(
        dispatch::mainExecutor(), std::chrono::milliseconds(static_cast<int>(collapseDelay * 1000)), [weak, slot] {
            if (auto self = weak.lock()) {
                // Dropped first, so that exitMultiview does not try to cancel the timer that is
                // calling it.
                self->pendingCollapse_.reset();
                self->exitMultiview(slot.channel, slot.sessionKey);
            }
        });
}

void MultiviewManager::exitMultiview(const std::optional<Channel>& resuming,
                                     const std::optional<std::string>& sessionKey) {
    if (pendingCollapse_) pendingCollapse_->cancel();
    pendingCollapse_.reset();
    // The session moves before the slots are emptied and the notification is posted, so observers
    // find it under the primary key already.
    if (sessionKey && *sessionKey != liveTVPrimarySessionKey)
        sessionStores.moveSession(*sessionKey, liveTVPrimarySessionKey);
    slots = std::vector<MultiviewStreamSlot>{};
    primarySlotIndex.reset();
    if (isMultiviewActive.get()) isMultiviewActive = false;
    multiviewLog().info("Exited multiview mode");
    // Without a channel to resume, the grid closes and no notification is posted.
    if (!resuming) return;
    auto& centre = notificationCenter ? *notificationCenter : foundation::NotificationCenter::defaultCenter();
    centre.post(multiviewExitedNotification, nullptr, {{"channelToResume", *resuming}});
}

}  // namespace orvane
