/*
 * Raises and clears the player error, changing the error value and the alert flag together and
 * logging each change.
 */
#include "app/views/player/video_player_state.h"

namespace orvane {

VideoPlayerState::~VideoPlayerState() {
    if (retryTimer) retryTimer->cancel();
}

void VideoPlayerState::setError(PlaybackErrorMessage message) {
    // Copied first, because the log line still needs both texts after message is moved away.
    const std::string title = message.title;
    const std::string description = message.description;
    currentError = std::move(message);
    showErrorAlert = true;
    logger.error("Player error: %s - %s", title, description);
}

void VideoPlayerState::clearError() {
    currentError = std::nullopt;
    showErrorAlert = false;
    logger.info("Player error cleared");
}

}  // namespace orvane
