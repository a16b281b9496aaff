#pragma once

#include <memory>

#include "platform/combine/published.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

// Whether the player overlay's menu is showing. Main thread only.
class OverlayState final : public combine::ObservableObject {
public:
    combine::Published<bool> isMenuVisible{this, false};
};

// Whether an on-demand player is on screen, following the in-app engine's VOD player view's start
// and end notifications (posted on any thread, applied on the main run loop). There is no
// counting: the last notification decides. Main thread only.
class PlaybackActivity final : public combine::ObservableObject, public std::enable_shared_from_this<PlaybackActivity> {
public:
    static constexpr const char* didStartNotification = "com.orvane.vodPlaybackDidStart";
    static constexpr const char* didEndNotification = "com.orvane.vodPlaybackDidEnd";

    static const std::shared_ptr<PlaybackActivity>& shared();
    // A listening instance (tests make their own).
    static std::shared_ptr<PlaybackActivity> make();

    const combine::Published<bool>& isActive() const { return isActive_; }

private:
    PlaybackActivity() = default;
    void apply(bool active);

    combine::Published<bool> isActive_{this, false};
    foundation::NotificationCenter::ObserverToken startToken_;
    foundation::NotificationCenter::ObserverToken endToken_;
};

}  // namespace orvane
