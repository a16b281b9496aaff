#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/services/foundation/sidebar_tab.h"
#include "app/services/livetv/live_tv_types.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// What the overlay layer hands the player overlay of the playing channel.
class ProgramReminderScheduling;

struct LiveTVOverlayLayerPlayerInputs {
    std::shared_ptr<LiveTVPlaybackCoordinator> playbackCoordinator;
    Channel channel;
    std::optional<StreamInfo> streamInfo;
    std::optional<foundation::UUID> currentStreamChannelId;
    ui::Binding<bool> isVisible;
    std::function<void()> onDismiss;
    std::function<void()> onBack;
    std::function<void()> onShowChannels;
    std::function<void()> onToggleFullscreen;
    bool isPortraitInline = false;
    std::function<void()> onCustomPictureInPicture;
    bool isFullscreen = false;
    std::function<void()> onNextChannel;
    std::function<void()> onPreviousChannel;
    std::shared_ptr<MultiviewManager> multiviewManager;
    std::function<void(const Channel&)> onAddToMultiview;
    std::function<void(const Channel&)> onSelectChannel;
    std::vector<Channel> allChannels;
    std::vector<MatchedChannel> sportMatchedChannels;
    std::optional<SportEvent> currentSportEvent;
    std::shared_ptr<LGPLLiveTVPlayerController> liveTVController;
    // The screen's brightness when the overlay is built (its brightness control starts there).
    double screenBrightness = 0.5;
};

// What the overlay layer hands the overlay with the browsing menus.
struct LiveTVOverlayLayerMenusInputs {
    ui::Binding<SidebarTab> currentTab;
    ui::Binding<bool> showSidebar;
    LiveTVFocusBinding focusedElement;
    ui::Binding<bool> nowPlayingOverlayVisible;
    ui::Binding<Category> activeCategory;
    std::shared_ptr<LiveTVViewModel> viewModel;
    std::string focusNamespace;
    std::string overlayNamespace;
    bool isPlaying = false;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    std::function<void()> onNowPlayingCardSelect;
    std::function<void()> onBack;
    ui::Binding<SidebarTab> selection;
    std::shared_ptr<MultiviewManager> multiviewManager;
    bool isBrowsingMode = false;
    std::function<void()> onCloseGuide;
    std::function<void()> onGuideOpened;
    std::shared_ptr<ProgramReminderScheduling> reminders;  // the browse panel's; none: no reminders
};

// What the overlay layer hands the sports overlay over live video.
struct LiveTVOverlayLayerSportsInputs {
    bool isVideoFullscreen = false;
    bool isCovered = false;
    bool isPortraitInline = false;
    bool isBehindLive = false;
    std::optional<Channel> currentChannel;
    std::function<std::vector<Channel>()> channels;
    std::function<void(const SportEvent&, const std::vector<MatchedChannel>&, const Channel&)> onSwitch;
    std::function<bool(const Channel&)> onOpenInMultiview;  // absent when not offered
    std::function<void()> onTogglePlayPause;
    std::function<void()> onShowNowPlaying;
    std::function<void()> onReturnFocusToVideo;
};

// The views the overlay layer places: the player overlay, the menus overlay and the sports
// overlay. `standard()` is the live player overlay and the live menus; the sports overlay is a plain
// drawn view until the sports feature lands. Tests replace any of
// them.
struct LiveTVOverlayLayerViews {
    std::function<ui::AnyView(const LiveTVOverlayLayerPlayerInputs&)> playerOverlay;
    std::function<ui::AnyView(const LiveTVOverlayLayerMenusInputs&)> menusOverlay;
    std::function<ui::AnyView(const LiveTVOverlayLayerSportsInputs&)> sportsOverlay;

    static LiveTVOverlayLayerViews standard();
    // The plain drawn player and menus overlays (what the layer's own tests look at).
    static ui::AnyView drawnPlayerOverlay(const LiveTVOverlayLayerPlayerInputs& inputs);
    static ui::AnyView drawnMenusOverlay(const LiveTVOverlayLayerMenusInputs& inputs);
};

struct LiveTVOverlayLayerViewsKey {
    using Value = LiveTVOverlayLayerViews;
    static Value defaultValue() { return LiveTVOverlayLayerViews::standard(); }
};

}  // namespace orvane
