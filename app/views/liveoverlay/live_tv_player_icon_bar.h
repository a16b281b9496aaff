#pragma once

#include <functional>
#include <memory>

#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The row of round icons over the live picture; each opens a menu (audio, subtitles, aspect ratio,
// zoom, player preferences). It keeps no state: zoom and aspect come from the coordinator, the
// tracks from the playing engine's controller.
struct LiveTVPlayerIconBar {
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    std::shared_ptr<LGPLLiveTVPlayerController> liveTVController;  // none: no audio or subtitle menus
    std::function<void()> onPressed;

    ui::AnyView body() const;
};

}  // namespace orvane
