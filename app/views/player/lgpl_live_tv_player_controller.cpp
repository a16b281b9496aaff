#include "app/views/player/lgpl_live_tv_player_controller.h"

namespace orvane {

std::string caseName(VideoZoomMode mode) {
    switch (mode) {
        case VideoZoomMode::normal:
            return "normal";
        case VideoZoomMode::zoom:
            return "zoom";
        case VideoZoomMode::stretch:
            return "stretch";
    }
    return "normal";
}

std::string caseName(VideoAspectRatioMode mode) {
    switch (mode) {
        case VideoAspectRatioMode::automatic:
            return "auto";
        case VideoAspectRatioMode::sixteenNine:
            return "sixteenNine";
        case VideoAspectRatioMode::twentyOneNine:
            return "twentyOneNine";
        case VideoAspectRatioMode::fourThree:
            return "fourThree";
    }
    return "auto";
}

void LGPLLiveTVPlayerController::togglePiP() {
    if (enginePiPToggle) enginePiPToggle();
}

void LGPLLiveTVPlayerController::updateTimeshift(bool active, std::optional<foundation::Date> startedAt,
                                                 double retention) {
    if (isTimeshiftActive.get() != active) isTimeshiftActive = active;
    if (timeshiftStartedAt.get() != startedAt) timeshiftStartedAt = startedAt;
    if (active) {
        if (timeshiftRetention != retention) timeshiftRetention = retention;
    } else if (timeshiftPosition.get() != 0) {
        timeshiftPosition = 0;
    }
}

}  // namespace orvane
