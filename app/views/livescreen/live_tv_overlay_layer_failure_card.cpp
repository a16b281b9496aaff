/*
 * Builds the error card for a live channel by moving both callbacks into the playback error view,
 * which gets "TV Guide" and a list symbol for its dismiss button.
 */
#include "app/views/livescreen/live_tv_overlay_layer_failure_card.h"

#include <string>

#include "app/views/player/playback_error_view.h"

namespace orvane {

ui::AnyView liveTVOverlayLayerFailureCard(const PlaybackErrorMessage& error, std::function<void()> onRetry,
                                          std::function<void()> onDismiss) {
    return ui::AnyView(PlaybackErrorView(error, std::move(onRetry), std::move(onDismiss), nullptr, "TV Guide",
                                         std::string("list.bullet")));
}

}  // namespace orvane
