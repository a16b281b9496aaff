#pragma once

// Shared by the overlay's tests: a virtual clock, the coordinator and controller the overlay
// reads, and a way to put the controller's timeshift window at a given age.

#include <memory>
#include <string>

#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/date.h"

namespace orvane::testing {

struct OverlayCollaborators {
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(5.0);
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();

    // A recording that started `elapsed` seconds ago, keeping `retention` seconds, playing at
    // `position`.
    void timeshift(double elapsed, double position, double retention = 1800) const {
        controller->updateTimeshift(true, dispatch::clock().wallNow() - elapsed, retention);
        controller->timeshiftPosition = position;
    }
    void playing(bool value) const {
        coordinator->setPlaying(value);
        dispatch::mainExecutor().drain();
    }
};

}  // namespace orvane::testing
