/*
 * Picks one of two installed builders by the engine setting at each render and hands it the
 * inputs, or shows an error card when that path has none. The builders sit in a process-wide array
 * guarded by a mutex. The resulting view gets an identity named after the path, which is what
 * separates a change of path from a plain re-render.
 */
#include "app/views/player/vod_video_player_view.h"

#include <array>
#include <mutex>

#include "app/views/player/playback_error_view.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
std::mutex gLock;
// Indexed by the numeric value of VODPlayerPath, so a further path needs a larger array.
std::array<std::function<AnyView(const VODPlayerInputs&)>, 2>& builders() {
    static std::array<std::function<AnyView(const VODPlayerInputs&)>, 2> b;
    return b;
}
}  // namespace

VODPlayerPath VODVideoPlayerView::pathFor(VideoPlayerEngine engine) {
    return engine == VideoPlayerEngine::orvanix ? VODPlayerPath::orvanix : VODPlayerPath::veyra;
}

void VODVideoPlayerView::setPlayerViewBuilder(VODPlayerPath path,
                                              std::function<AnyView(const VODPlayerInputs&)> build) {
    std::lock_guard guard(gLock);
    builders()[static_cast<std::size_t>(path)] = std::move(build);
}

AnyView VODVideoPlayerView::body() const {
    const VODPlayerPath path = pathFor(playerConfiguration->playerEngine.get());
    std::function<AnyView(const VODPlayerInputs&)> build;
    {
        std::lock_guard guard(gLock);
        // Copied out so that the builder runs unlocked and may itself install builders.
        build = builders()[static_cast<std::size_t>(path)];
    }
    AnyView player;
    if (build) {
        player = build(inputs);
    } else {
        auto back = inputs.onBack;
        player = AnyView(PlaybackErrorView(
            {"Player Unavailable", "This build has no player for films and episodes yet.", {}, false, 0, 0}, nullptr,
            [back] {
                if (back) back();
            },
            nullptr, "Close", std::nullopt));
    }
    return player.id(ID(path == VODPlayerPath::orvanix ? "vod-orvanix" : "vod-veyra"));
}

}  // namespace orvane
