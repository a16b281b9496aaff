#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/model/playlist/channel.h"
#include "app/views/player/lgpl_live_tv_player_controller.h"
#include "app/views/player/vlc_live_engine.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The libvlc host: the channel's picture in the app's own video surface, the host's wishes
// (play or pause, mute, a new playback session) forwarded to its engine, the engine's retry and
// error cards over the picture, and teardown when it goes. Main executor only.
struct VLCPlayerWrapperView {
    Channel channel;
    ui::Binding<bool> isPlaying;
    ui::Binding<bool> showOverlay;
    std::optional<foundation::UUID> playbackSessionId;
    std::function<void()> onPlaybackReady;
    bool isMuted = false;
    std::shared_ptr<LGPLLiveTVPlayerController> controller;
    std::function<void()> onExternalPause;
    std::function<void()> onExternalPlay;
    bool timeshiftAllowed = true;
    ui::StateObject<VLCLiveEngine> engine{[] { return makeEngine(); }};

    // What every libvlc host's engine is made with (the program and tests set it before any host
    // shows); by default the app's shared libvlc instance and configuration.
    static void setEngineCollaborators(std::function<VLCLiveEngineCollaborators()> make);
    static std::shared_ptr<VLCLiveEngine> makeEngine();
    // Why no libvlc host can play here (libvlc cannot start), or none.
    static std::optional<std::string> engineUnavailableReason();
    // The last engine a host made (tests and the start-up benchmark look at it).
    static std::weak_ptr<VLCLiveEngine> lastEngine();

    void syncEngine() const;
    ui::AnyView body() const;
};

}  // namespace orvane
