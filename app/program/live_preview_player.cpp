#include "app/program/live_preview_player.h"

#include "app/views/player/lgpl_live_tv_player_controller.h"
#include "app/views/player/unified_video_player_view.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui.h"

namespace orvane {

namespace {

// Keeps the playing and overlay state of one playback, as the live screen would.
struct LivePreviewPlayerView {
    Channel channel;
    std::shared_ptr<PlayerEngineSetting> setting;
    std::shared_ptr<LGPLLiveTVPlayerController> controller;
    ui::State<bool> playing{true};
    ui::State<bool> overlay{false};

    ui::AnyView body() const {
        UnifiedVideoPlayerView view;
        view.channel = channel;
        view.isPlaying = playing.binding();
        view.showOverlay = overlay.binding();
        view.sessionKey = std::string("orvanix.live.primary");
        view.playerConfiguration = setting;
        view.liveTVController = controller;
        return ui::AnyView(std::move(view));
    }
};

}  // namespace

ChannelPlayerBuilder livePreviewPlayer(std::shared_ptr<PlayerEngineSetting> setting) {
    if (!setting)
        setting = std::make_shared<PlayerEngineSetting>(
            PlayerEngineSetting::fromStored(foundation::UserDefaults::standard().string("playerEngine")));
    auto controller = LGPLLiveTVPlayerController::make();
    return [setting, controller](const Channel& channel) -> ui::AnyView {
        // A channel of its own identity: choosing another channel builds a fresh player.
        return ui::AnyView(LivePreviewPlayerView{channel, setting, controller}).id(ui::ID(channel.id.uuidString()));
    };
}

}  // namespace orvane
