#pragma once

#include <string>

#include "app/views/livetv/live_tv_player_controller.h"

namespace orvane {

// The player hosts share the live screen's controller; these names keep the hosts' spelling.
using EngineTrackOption = LGPLLiveTVPlayerController::EngineTrackOption;
using VideoZoomMode = LGPLLiveTVPlayerController::VideoZoomMode;
using VideoAspectRatioMode = LGPLLiveTVPlayerController::VideoAspectRatioMode;

// The case names the live screen posts in "liveTVZoomModeChanged" / "liveTVAspectRatioChanged".
std::string caseName(VideoZoomMode mode);
std::string caseName(VideoAspectRatioMode mode);

inline constexpr const char* liveTVZoomModeChanged = "liveTVZoomModeChanged";
inline constexpr const char* liveTVAspectRatioChanged = "liveTVAspectRatioChanged";
inline constexpr const char* orvaneTimeshiftSettingChanged = "orvaneTimeshiftSettingChanged";
inline constexpr const char* streamInfoUpdated = "com.Orvane.streamInfoUpdated";

}  // namespace orvane
