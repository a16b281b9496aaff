/*
 * Keeps one shared record of what the live screen asks of the device, and passes on what others
 * can act on. Session ends go to the callback registered for their store; multiview requests go to
 * a registered entry point or to a fixed fallback. Immersive playback writes its two flags into
 * the same record, so a reader finds everything in one object.
 */
#include "app/views/livescreen/live_tv_container_system.h"

#include "app/views/livescreen/multiview_manager.h"
#include "platform/ui/lifecycle.h"

namespace orvane {

const std::shared_ptr<LiveTVContainerSystemRecorder>& LiveTVContainerSystemRecorder::shared() {
    static const auto instance = std::make_shared<LiveTVContainerSystemRecorder>();
    return instance;
}

void LiveTVContainerSystemRecorder::requestInterfaceOrientations(std::uint32_t mask) {
    orientationRequests.push_back(mask);
    orientationLock = mask;
}

void LiveTVContainerSystemRecorder::endSession(SessionStore store, const std::string& key) {
    endedSessions.push_back({store, key});
    // The end is already recorded above, even when this store has no callback; calling an empty
    // function would throw.
    const auto& end = store == SessionStore::orvanix ? orvanixEndSession : veyraEndSession;
    if (end) end(key);
}

void LiveTVContainerSystemRecorder::enterMultiview(const Channel& channel) {
    multiviewChannels.push_back(channel);
    // A registered entry point replaces the fallback, so setting the multiview flag is then left
    // to it.
    if (multiviewEnter) {
        multiviewEnter(channel);
        return;
    }
    MultiviewManager::shared()->isMultiviewActive = true;
}

bool LiveTVContainerSystemRecorder::addMultiviewStream(const Channel& channel) {
    if (multiviewAddStream) return multiviewAddStream(channel);
    return false;
}

ui::AnyView immersivePlayback(const ui::AnyView& content, bool isActive) {
    auto apply = [](bool hidden) {
        const auto& recorder = LiveTVContainerSystemRecorder::shared();
        if (recorder->isStatusBarHidden.get() != hidden) recorder->isStatusBarHidden = hidden;
        if (recorder->isHomeIndicatorHidden.get() != hidden) recorder->isHomeIndicatorHidden = hidden;
    };
    return content.onChange(isActive, std::function<void(const bool&)>([apply](const bool& on) { apply(on); }), true)
        .onDisappear([apply] { apply(false); });
}

}  // namespace orvane
