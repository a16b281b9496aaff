#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/views/player/video_player_engine_details.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The VOD values the host hands on unchanged; their owners define them.
struct VODContent;
struct VODLoadingArtwork;
struct StremioFallbackStream;
struct VODStreamChoices;

inline constexpr const char* vodPlaybackDidStart = "com.orvane.vodPlaybackDidStart";
inline constexpr const char* vodPlaybackDidEnd = "com.orvane.vodPlaybackDidEnd";

// Everything the VOD player view receives from the host, in the host's order.
struct VODPlayerInputs {
    std::shared_ptr<const VODContent> content;
    bool resumeFromProgress = false;
    std::shared_ptr<const VODContent> nextEpisode;
    std::function<void()> onBack;
    std::function<void(const VODContent&)> onPlayNextEpisode;
    std::shared_ptr<const VODLoadingArtwork> loadingArtwork;
    std::function<std::optional<std::shared_ptr<const StremioFallbackStream>>()> onRequestNextStream;
    std::shared_ptr<const VODStreamChoices> streams;
};

// The two VOD paths: the in-app engine's controller, or the engine library's.
enum class VODPlayerPath { orvanix, veyra };

// The full-screen VOD player: reads the engine setting and builds the player view over the in-app
// engine's controller (setting orvanix) or the engine library's (every other setting), passing
// every input through. The two paths are two view identities, so a change of path builds the
// player (and its controller) anew while re-renders keep it.
struct VODVideoPlayerView {
    VODPlayerInputs inputs;
    ui::ObservedObject<PlayerEngineSetting> playerConfiguration;

    static VODPlayerPath pathFor(VideoPlayerEngine engine);
    // Installs the builder of each path's player view (the engine bridge and the in-app engine
    // install theirs); a path without one shows that it cannot play.
    static void setPlayerViewBuilder(VODPlayerPath path, std::function<ui::AnyView(const VODPlayerInputs&)> build);

    ui::AnyView body() const;
};

}  // namespace orvane
