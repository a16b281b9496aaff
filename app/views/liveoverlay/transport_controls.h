#pragma once

#include <functional>
#include <string>

#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The round transport buttons over the live picture: pause and resume always and, while the
// engine keeps a timeshift recording, skip back and forward 15 seconds and a "LIVE" capsule that
// returns to the live edge and shows how far behind it playback is. It keeps no state; every press
// goes to the coordinator or the controller, and every touch-down is reported through onPressed.
// Main thread.
struct LiveTVTransportControlsIOS {
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    ui::ObservedObject<LGPLLiveTVPlayerController> controller;
    std::function<void()> onPressed;

    // Seconds behind the live edge, read now (may be negative right after a seek).
    double distanceBehindLive() const;
    // The capsule shows when playback trails live by more than this.
    static constexpr double liveTolerance = 6.0;
    static constexpr double skipSeconds = 15.0;

    void skipBack() const;
    void togglePlay() const;
    void skipForward() const;
    void goLive() const;

    // "m:ss" below an hour, "h:mm:ss" from there; whole seconds, halves rounded away from zero.
    static std::string formatOffset(double seconds);

    ui::AnyView body() const;

private:
    ui::AnyView roundButtonLabel(const std::string& systemImage, double size) const;
    ui::AnyView liveCapsule() const;
};

}  // namespace orvane
