#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/playlist/channel.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "app/views/player/unified_video_player_view.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// Builds the player host from the unified player view the video layer made. Empty: the unified
// player view itself (tests put a stand-in here that records what the layer asked for).
struct LiveTVVideoLayerPlayerHostKey {
    using Value = std::function<ui::AnyView(const UnifiedVideoPlayerView&)>;
    static Value defaultValue() { return {}; }
};

// The bottom layer of the live screen: the unified player view for the playing channel, filling
// what it is given, shown, hidden and made tappable by the coordinator's showVideo. It keeps no
// state; hiding is by opacity and hit testing, so the player is updated, never rebuilt. Main
// thread only.
struct LiveTVVideoLayerView {
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    std::optional<Channel> channel;
    std::function<void()> onVideoSelect;
    std::function<void()> onFullscreenRequest;  // carried for the creator
    LiveTVFocusBinding focusedElement;          // carried for the creator
    std::function<void()> onPlaybackReady;
    std::function<void()> onShowGuide;      // carried for the creator
    std::function<bool()> onRecallChannel;  // carried for the creator
    std::function<void()> onShowRecents;    // carried for the creator
    bool isMiniPresentation = false;
    std::optional<std::string> sessionKey;
    std::shared_ptr<LGPLLiveTVPlayerController> liveTVController;
    ui::Environment<LiveTVVideoLayerPlayerHostKey> playerHost;

    // The player view for the channel, with the inputs this layer gives it.
    UnifiedVideoPlayerView makePlayerView(const Channel& playing) const;
    double opacity() const;

    ui::AnyView body() const;
};

}  // namespace orvane
