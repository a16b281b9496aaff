#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/playlist/channel.h"
#include "app/views/player/lgpl_live_tv_player_controller.h"
#include "app/views/player/video_player_engine_details.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The one view through which every live picture is shown. It plays the caller's engine override,
// else the configured engine, on that engine's host; each engine's host has an identity of its
// own, so a change of engine tears the old host and its engine down. It also drops the caller's
// playing state when the app goes to the background and restores it on return.
struct UnifiedVideoPlayerView {
    Channel channel;
    ui::Binding<bool> isPlaying;
    ui::Binding<bool> showOverlay;
    std::optional<VideoPlayerEngine> playerEngineOverride;
    std::optional<foundation::UUID> playbackSessionId;
    std::optional<std::string> sessionKey;
    std::function<void()> onPlaybackReady;
    ui::ObservedObject<PlayerEngineSetting> playerConfiguration;
    ui::Environment<ui::ScenePhaseKey> scenePhase;
    ui::State<bool> showCustomMenu{false};
    std::function<void()> onExternalPause;
    std::function<void()> onExternalPlay;
    std::shared_ptr<LGPLLiveTVPlayerController> liveTVController;
    bool isMuted = false;
    bool timeshiftAllowed = true;

    // The host identity of an engine ("vlcplayer-VLCPlayer", "veyra-VeyraEngine", ...).
    static std::string hostIdentity(VideoPlayerEngine engine);
    // The scene-phase rule: what the caller's playing state becomes, or none to leave it.
    static std::optional<bool> playingAfterScenePhase(ui::ScenePhase phase,
                                                      const std::shared_ptr<LGPLLiveTVPlayerController>& controller);

    ui::AnyView body() const;
};

}  // namespace orvane
