#pragma once

#include <functional>

#include "app/services/playback/playback_error_handler.h"
#include "platform/ui/view.h"

namespace orvane {

// The engine's failure card over live video: the playback error view with "TV Guide" as its
// dismiss button.
ui::AnyView liveTVOverlayLayerFailureCard(const PlaybackErrorMessage& error, std::function<void()> onRetry,
                                          std::function<void()> onDismiss);

}  // namespace orvane
