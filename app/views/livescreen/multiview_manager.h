#pragma once

#include <memory>

#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"

namespace orvane {

// Posted when multiview ends with a slot to resume; user info "channelToResume" holds its `Channel`.
inline constexpr const char* multiviewExitedNotification = "multiviewExited";

// The shared multiview state; while `isMultiviewActive` the live screen shows the multiview screen
// in place of its playback container.
class MultiviewManager final : public combine::ObservableObject {
public:
    static std::shared_ptr<MultiviewManager> shared();

    combine::Published<bool> isMultiviewActive{this, false};
};

}  // namespace orvane
