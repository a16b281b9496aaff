#pragma once

#include <functional>
#include <memory>

#include "app/services/foundation/video_player_engine.h"
#include "platform/combine/published.h"
#include "platform/ui/environment.h"
#include "platform/ui/shapes.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

struct VODContent;  // the VOD model's title value

// The playback controller a VOD player is built with: the engine library's, or the in-app
// engine's.
enum class VODPlaybackControllerKind { veyraVOD, orvanixVOD };

// What the app's full VOD player is built from. A catch-up programme has no next episode, no
// loading artwork, no next-stream request and no stream choices.
struct VODPlayerRequest {
    VODPlaybackControllerKind controller = VODPlaybackControllerKind::orvanixVOD;
    std::shared_ptr<const VODContent> content;
    bool resumeFromProgress = false;
    std::function<void()> onBack;
    std::shared_ptr<combine::ObservableObject> playerConfiguration;
    std::shared_ptr<const VODContent> nextEpisode;
};

// Builds the VOD player view for a request; the player host implements it and puts itself in the
// environment. The player owns its controller and its state, which start at their defaults.
class VODPlayerHost {
public:
    virtual ~VODPlayerHost() = default;
    virtual ui::AnyView makeVODPlayer(const VODPlayerRequest& request) = 0;
};

struct VODPlayerHostKey {
    using Value = std::shared_ptr<VODPlayerHost>;
    static Value defaultValue() { return nullptr; }
};

// Plays a catch-up programme in the full VOD player, with the controller picked from the engine
// setting: the engine library's for `veyra`, the in-app engine's for every other engine. A change
// of the setting while shown swaps the player (and its controller). `Configuration` is the
// observable player configuration with a published `playerEngine`.
template <class Configuration>
struct CatchupVideoPlayerView {
    std::shared_ptr<const VODContent> content;
    bool resumeFromProgress = false;
    std::function<void()> onBack;
    ui::ObservedObject<Configuration> playerConfiguration;
    ui::Environment<VODPlayerHostKey> host;

    static VODPlaybackControllerKind controllerFor(VideoPlayerEngine engine) {
        return engine == VideoPlayerEngine::veyra ? VODPlaybackControllerKind::veyraVOD
                                                  : VODPlaybackControllerKind::orvanixVOD;
    }

    ui::AnyView body() const {
        const auto kind = controllerFor(playerConfiguration->playerEngine.get());
        auto player = [this](VODPlaybackControllerKind k) -> ui::AnyView {
            auto h = host.get();
            if (!h) return ui::ColorView(ui::Color::black());  // no player host in this process
            return h->makeVODPlayer(
                VODPlayerRequest{k, content, resumeFromProgress, onBack, playerConfiguration.get(), nullptr});
        };
        // Two branches of one condition: switching engines builds the other player anew.
        return ui::If(
            kind == VODPlaybackControllerKind::veyraVOD, [&] { return player(VODPlaybackControllerKind::veyraVOD); },
            [&] { return player(VODPlaybackControllerKind::orvanixVOD); });
    }
};

}  // namespace orvane
