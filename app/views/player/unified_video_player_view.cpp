/*
 * Chooses the host view for an engine and hands it the caller's bindings and callbacks. The
 * override and the configured engine are first resolved into one choice; its hosted engine then
 * leads to the system player, the libvlc host or an error card. The result is stacked under an
 * identity, and a scene-phase handler on that stack writes the playing state back through the
 * caller's binding.
 */
#include "app/views/player/unified_video_player_view.h"

#include <limits>

#include "app/views/player/enhanced_av_player_view.h"
#include "app/views/player/player_overlays.h"
#include "app/views/player/vlc_player_wrapper_view.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();
}

std::string UnifiedVideoPlayerView::hostIdentity(VideoPlayerEngine engine) {
    switch (engine) {
        case VideoPlayerEngine::avPlayer:
            return "avplayer-AVPlayer";
        case VideoPlayerEngine::vlcPlayer:
            return "vlcplayer-VLCPlayer";
        case VideoPlayerEngine::orvanix:
            return "orvanix-OrvanixPlayer";
        case VideoPlayerEngine::veyra:
            return "veyra-" + std::string(toRaw(engine));
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

std::optional<bool> UnifiedVideoPlayerView::playingAfterScenePhase(
    ScenePhase phase, const std::shared_ptr<LGPLLiveTVPlayerController>& controller) {
    switch (phase) {
        case ScenePhase::background:
            // While picture in picture is active the picture is still on show in the background,
            // so the playing state is left alone. The controller and its callback may both be
            // unset, and then playback stops.
            if (controller && controller->enginePiPIsActive && controller->enginePiPIsActive()) return std::nullopt;
            return false;
        case ScenePhase::active:
            return true;
        case ScenePhase::inactive:
            return std::nullopt;
    }
    return std::nullopt;
}

AnyView UnifiedVideoPlayerView::body() const {
    const PlayerEngineChoice choice = choosePlayerEngine(playerEngineOverride, playerConfiguration->playerEngine.get());
    noteEngineSubstitution(choice);

    AnyView host;
    if (choice.hosted == VideoPlayerEngine::avPlayer) {
        EnhancedAVPlayerView av;
        av.channel = channel;
        av.isPlaying = isPlaying;
        av.showOverlay = showOverlay;
        // The menu state belongs to this view, while the playing and overlay bindings are the
        // caller's.
        av.showCustomMenu = showCustomMenu.binding();
        av.onPlaybackReady = onPlaybackReady;
        av.isMuted = isMuted;
        av.onExternalPause = onExternalPause;
        host = AnyView(std::move(av));
    } else if (auto reason = VLCPlayerWrapperView::engineUnavailableReason()) {
        host = ZStack({Rectangle().fill(Color::black()).ignoresSafeArea(),
                       placedOverPlayer(ErrorOverlayView({"Player Unavailable",
                                                          "The libvlc player could not start: " + *reason + ".",
                                                          {"Install the Debian packages libvlc5 and vlc-plugin-base"},
                                                          false,
                                                          0,
                                                          0}),
                                        800)});
    } else {
        VLCPlayerWrapperView vlc;
        vlc.channel = channel;
        vlc.isPlaying = isPlaying;
        vlc.showOverlay = showOverlay;
        vlc.playbackSessionId = playbackSessionId;
        vlc.onPlaybackReady = onPlaybackReady;
        vlc.isMuted = isMuted;
        vlc.controller = liveTVController;
        vlc.onExternalPause = onExternalPause;
        vlc.onExternalPlay = nullptr;  // the libvlc host is not given the external-play callback
        vlc.timeshiftAllowed = timeshiftAllowed;
        host = AnyView(std::move(vlc));
    }
    // The change handler runs after body has returned, so it captures copies instead of this view.
    auto playing = isPlaying;
    auto controller = liveTVController;
    // The identity follows the requested engine, not the hosted one: moving between two engines
    // that share a host still changes it and so replaces the host.
    return ZStack({host.frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded})
                       .id(ID(hostIdentity(choice.requested)))})
        .onChange(*scenePhase, [playing, controller](const ScenePhase& phase) {
            if (auto value = playingAfterScenePhase(phase, controller)) playing.set(*value);
        });
}

}  // namespace orvane
