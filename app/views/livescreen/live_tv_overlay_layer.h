#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/services/foundation/sidebar_tab.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/livescreen/live_tv_overlay_layer_views.h"
#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The layer over the live picture: the player overlay of the playing channel or the browsing
// menus (by the coordinator's overlay state), the sports overlay, and the engine's retry or
// failure card. It only chooses what to show and wires callbacks. Main thread only.
struct LiveTVOverlayLayerView {
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    ui::ObservedObject<LiveTVViewModel> viewModel;
    LiveTVFocusBinding focusedElement;
    ui::Binding<SidebarTab> currentTab;
    ui::Binding<bool> showSidebar;
    ui::Binding<Category> activeCategory;
    std::string focusNamespace;
    std::string overlayNamespace;
    ui::State<bool> menuOverlayNowPlayingVisible{true};
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    std::function<void()> showMenusAndStartTimer;  // carried for the creator
    std::function<void()> focusOnNextChannel;      // carried for the creator
    std::function<void()> onNextChannel;
    std::function<void()> onPreviousChannel;
    std::function<void()> onMinimalOverlayDismissed;
    std::function<void()> onMinimalOverlayShowChannels;
    std::function<void()> onNowPlayingCardSelect;
    std::function<void()> onBack;
    std::function<void()> onToggleFullscreen;
    bool isPortraitInline = false;
    std::function<void()> onCustomPictureInPicture;
    bool isFullscreen = false;
    ui::ObservedObject<MultiviewManager> multiviewManager;
    std::function<void(const Channel&)> onAddToMultiview;
    std::function<void()> onShowRecents;                   // carried for the creator
    std::shared_ptr<ProgramReminderScheduling> reminders;  // handed to the browsing menus
    // Not observed: the container re-renders on the controller's changes and rebuilds this layer.
    std::shared_ptr<LGPLLiveTVPlayerController> liveTVController;
    ui::Environment<LiveTVOverlayLayerViewsKey> views;

    // Whether an engine card has something to report.
    bool isEngineStatusShown() const;
    // Paused, or playing more than a minute behind the live edge of the timeshift window.
    bool isBehindLive() const;
    void dismissOverlay(bool fromMinimal) const;
    void dismissEngineFailure() const;
    void togglePlayPause() const;
    void showNowPlaying() const;
    void switchToSportChannel(const SportEvent& event, const std::vector<MatchedChannel>& matches,
                              const Channel& channel) const;
    // The sports overlay's open-in-multiview action, or none when it is not offered.
    std::function<bool(const Channel&)> makeOpenInMultiview() const;

    ui::AnyView body() const;

private:
    ui::AnyView mainOverlay() const;
    ui::AnyView sportsLayer() const;
    ui::AnyView engineStatusCard() const;
};

}  // namespace orvane
