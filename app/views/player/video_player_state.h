/*
 * Groups what a player view observes about playback with the pair of calls that raise and clear
 * its error, and cancels a leftover retry timer on destruction.
 */
#pragma once

#include <optional>

#include "app/services/playback/playback_error_handler.h"
#include "app/services/playback/player_configuration.h"
#include "app/services/playback/stream_info.h"
#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/oslog/logger.h"

namespace orvane {

// The system-player host's observable error state: one per host, created and released with it.
// Main executor only.
class VideoPlayerState final : public combine::ObservableObject {
public:
    VideoPlayerState() = default;
    ~VideoPlayerState();

    combine::Published<bool> isPlaying{this, false};
    combine::Published<bool> isBuffering{this, false};
    combine::Published<double> currentTime{this, 0};
    combine::Published<double> duration{this, 0};
    // setError and clearError change this together with showErrorAlert; writing one alone would
    // leave an alert without a message, or the reverse.
    combine::Published<std::optional<PlaybackErrorMessage>> currentError{this, std::nullopt};
    combine::Published<bool> showErrorAlert{this, false};
    combine::Published<std::optional<StreamInfo>> streamInfo{this, std::nullopt};
    const oslog::Logger logger{"com.Orvane.video", "AudioSession"};
    // Empty while no retry has been set up; the destructor cancels whatever handle is still held
    // here.
    std::optional<dispatch::TimerHandle> retryTimer;

    void setError(PlaybackErrorMessage message);
    void clearError();
};

}  // namespace orvane
