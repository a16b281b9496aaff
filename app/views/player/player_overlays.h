#pragma once

#include <string>

#include "app/services/playback/playback_error_handler.h"
#include "app/services/playback/player_configuration.h"
#include "app/services/playback/stream_info.h"
#include "platform/ui/view.h"

namespace orvane {

// The informing cards a player host lays over the picture: the error card once the attempts ran
// out, and the retry card while it waits before the next attempt. Neither has buttons.
ui::AnyView ErrorOverlayView(PlaybackErrorMessage errorMessage);
ui::AnyView RetryOverlayView(std::string message);

// A card centred over a player of `playerWidth` points, never wider than 70 % of it.
ui::AnyView placedOverPlayer(ui::AnyView card, double playerWidth);

}  // namespace orvane
