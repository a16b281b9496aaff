/*
 * Turns the coordinator's state into a player view and the wrapper around it. body makes the
 * player through makePlayerView, passes it to the host from the environment if there is one, then
 * sets opacity, focus and hit testing from showVideo. Without a channel a clear area of the same
 * size stands in.
 */
#include "app/views/livescreen/live_tv_video_layer.h"

#include <limits>

#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float kVideoUnbounded = std::numeric_limits<Float>::infinity();

// The configured engine, read once from the settings the player settings screen writes.
const std::shared_ptr<PlayerEngineSetting>& liveVideoLayerEngineSetting() {
    // The stored value is read on the first call and the same setting object is handed out
    // afterwards, so a later write to the defaults is not read again here.
    static const auto setting = std::make_shared<PlayerEngineSetting>(
        PlayerEngineSetting::fromStored(foundation::UserDefaults::standard().string("playerEngine")));
    return setting;
}

}  // namespace

UnifiedVideoPlayerView LiveTVVideoLayerView::makePlayerView(const Channel& playing) const {
    auto coordinator = playbackCoordinator.get();
    UnifiedVideoPlayerView view;
    view.channel = playing;
    // Reads follow the coordinator live and writes go through setPlaying, so the player does not
    // change isPlaying behind the coordinator's back.
    view.isPlaying = Binding<bool>([coordinator] { return coordinator->isPlaying.get(); },
                                   [coordinator](bool value) { coordinator->setPlaying(value); });
    view.showOverlay = Binding<bool>::constant(false);
    view.playbackSessionId = coordinator->currentPlaybackSessionId.get();
    view.sessionKey = sessionKey;
    view.onPlaybackReady = onPlaybackReady;
    view.liveTVController = liveTVController;
    // Timeshift follows showVideo alone, so a mini picture with showVideo off plays without it.
    view.timeshiftAllowed = coordinator->showVideo.get();
    view.playerConfiguration = liveVideoLayerEngineSetting();
    return view;
}

// With showVideo off, a mini presentation still gives 1.0 and the full layer gives 0.0.
double LiveTVVideoLayerView::opacity() const {
    if (playbackCoordinator->showVideo.get()) return 1.0;
    return isMiniPresentation ? 1.0 : 0.0;
}

AnyView LiveTVVideoLayerView::body() const {
    const FlexFrame fill{.maxWidth = kVideoUnbounded, .maxHeight = kVideoUnbounded};
    AnyView content;
    if (channel) {
        const UnifiedVideoPlayerView player = makePlayerView(*channel);
        AnyView host = *playerHost ? (*playerHost)(player) : AnyView(player);
        const bool shown = playbackCoordinator->showVideo.get();
        auto select = onVideoSelect;
        // The player itself takes no touches; the filled content shape around it does, so a tap
        // anywhere on the picture reaches the gesture. With showVideo off, taps fall through to
        // whatever lies behind.
        content =
            ZStack(Alignment::center(), {host.allowsHitTesting(false).frame(fill).contentShape(Rectangle()).clipped()})
                .opacity(opacity())
                .allowsHitTesting(shown)
                .focusable(shown)
                .onTapGesture([select] {
                    if (select) select();
                })
                // Space (or a remote's play/pause) over the bare picture plays and pauses it too.
                .onPlayPauseCommand([coordinator = playbackCoordinator.get()] {
                    coordinator->setPlaying(!coordinator->isPlaying.get());
                })
                .accessibilityIdentifier("liveVideo.player");
    } else {
        content = ColorView(Color::clear())
                      .frame(fill)
                      .contentShape(Rectangle())
                      .clipped()
                      .accessibilityIdentifier("liveVideo.empty");
    }
    return ZStack(Alignment::center(), {content}).frame(fill);
}

}  // namespace orvane
