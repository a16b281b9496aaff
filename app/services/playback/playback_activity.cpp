/*
 * Turns a start and an end notification into one published flag. The observers registered by
 * make() run wherever a notification is posted and only queue the change; apply() then runs on the
 * main executor, sets the flag and logs it.
 */
#include "app/services/playback/playback_activity.h"

#include <string>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/executor.h"

namespace orvane {

const std::shared_ptr<PlaybackActivity>& PlaybackActivity::shared() {
    static const std::shared_ptr<PlaybackActivity> instance = make();
    return instance;
}

std::shared_ptr<PlaybackActivity> PlaybackActivity::make() {
    std::shared_ptr<PlaybackActivity> activity(new PlaybackActivity());
    // Both the observers and the queued blocks hold weak references, so neither keeps an instance
    // alive, and a change that arrives after its destruction is dropped.
    std::weak_ptr<PlaybackActivity> weak = activity;
    auto listen = [weak](bool active) {
        return [weak, active](const foundation::Notification&) {
            dispatch::mainExecutor().enqueue([weak, active] {
                if (auto self = weak.lock()) self->apply(active);
            });
        };
    };
    auto& center = foundation::NotificationCenter::defaultCenter();
    activity->startToken_ = center.addObserver(std::string(didStartNotification), listen(true));
    activity->endToken_ = center.addObserver(std::string(didEndNotification), listen(false));
    return activity;
}

void PlaybackActivity::apply(bool active) {
    // Repeated notifications of one kind neither publish nor log again.
    if (isActive_.get() == active) return;
    isActive_.set(active);
    IPTVLogger::shared().info(std::string("PlaybackActivity: a player is ") + (active ? "on screen" : "gone"));
}

}  // namespace orvane
