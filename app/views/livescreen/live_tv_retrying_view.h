#pragma once

#include <string>

#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/ui/view.h"

namespace orvane {

// The card over the live picture while the engine reconnects: a spinner, "Reconnecting…", the
// attempt count and the engine's reason. Touches pass through it to the views below.
struct LiveTVRetryingView {
    LGPLLiveTVPlayerController::EngineRetry retry;

    // "Attempt 2 of 3".
    static std::string attemptText(const LGPLLiveTVPlayerController::EngineRetry& retry);

    ui::AnyView body() const;
};

}  // namespace orvane
