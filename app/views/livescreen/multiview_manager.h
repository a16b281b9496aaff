#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/views/livescreen/live_tv_view_session_stores.h"
#include "platform/combine/published.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

// Posted when multiview ends with a slot to resume; user info "channelToResume" holds its `Channel`.
inline constexpr const char* multiviewExitedNotification = "multiviewExited";

// One stream of the multiview grid and the live session it plays under.
struct MultiviewStreamSlot {
    Channel channel;
    std::string sessionKey;
    bool operator==(const MultiviewStreamSlot& o) const {
        return channel.id == o.channel.id && sessionKey == o.sessionKey;
    }
};

// The shared multiview state; while `isMultiviewActive` the live screen shows the multiview screen
// in place of its playback container. Main thread only.
class MultiviewManager final : public combine::ObservableObject, public std::enable_shared_from_this<MultiviewManager> {
public:
    static constexpr std::size_t maxSlots = 4;
    // How long the grid animates into the kept slot before multiview ends.
    static constexpr double collapseDelay = 0.42;

    static std::shared_ptr<MultiviewManager> shared();
    ~MultiviewManager() override;

    combine::Published<bool> isMultiviewActive{this, false};
    combine::Published<std::vector<MultiviewStreamSlot>> slots{this, {}};
    // The slot a collapse keeps (the first one when none or out of range).
    std::optional<std::size_t> primarySlotIndex;
    // The engines' session stores, to end the streams a collapse drops and hand the kept one over.
    LiveTVLiveSessionStores sessionStores;
    foundation::NotificationCenter* notificationCenter = nullptr;  // the default centre when null

    void addStream(const Channel& channel);
    void collapseToFullScreen();
    void exitMultiview(const std::optional<Channel>& resuming, const std::optional<std::string>& sessionKey);
    bool isCollapsing() const { return pendingCollapse_.has_value(); }

private:
    std::optional<dispatch::WorkItem> pendingCollapse_;
};

}  // namespace orvane
