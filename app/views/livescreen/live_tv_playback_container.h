#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/services/foundation/sidebar_tab.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livescreen/user_preferences_manager.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "app/views/player/mini_player_support.h"
#include "platform/ui/environment.h"
#include "platform/ui/geometry.h"
#include "platform/ui/preferences.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class ProgramReminderScheduling;

// Whether the live video fills the screen (the root hides the tab bar and the system overlays).
struct LiveTVVideoFillsScreenKey {
    using Value = bool;
    static Value defaultValue() { return false; }
    static void reduce(Value& value, Value next) { value = value || next; }
};

// The name and source badge of the playlist the guide lists show ("M3U", "XTREAM", ...).
struct ActivePlaylistDisplay {
    std::string name;
    std::string type;
    bool operator==(const ActivePlaylistDisplay&) const = default;
};

// The playback area of the live screen: the guide list, the video layer, the overlay layer and the
// mini-player window, laid out for the player's geometry. Created by the screen root with its view
// model, coordinator, bindings and actions.
struct LiveTVPlaybackContainerIOS {
    enum class PlayerGeometry { mini, fullscreen, portraitInline, hidden };

    ui::ObservedObject<LiveTVViewModel> viewModel;
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    ui::StateObject<LGPLLiveTVPlayerController> liveTVController{
        std::function<std::shared_ptr<LGPLLiveTVPlayerController>()>(
            [] { return LGPLLiveTVPlayerController::make(); })};
    LiveTVFocusBinding focusedElement;
    ui::Binding<SidebarTab> currentTab;
    ui::Binding<bool> showSidebar;
    ui::Binding<Category> activeCategory;
    ui::Binding<bool> isInEPGMode;
    ui::Binding<bool> triggerEPGBack;
    bool isOnboarding = false;
    std::optional<ActivePlaylistDisplay> activePlaylistDisplay;
    std::string focusNamespace;
    std::string overlayNamespace;

    std::function<void(const EPGProgram&, const Channel&)> handleProgramSelect;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    std::function<void()> exitEPGMode;
    std::function<void()> focusOnNextChannel;
    std::function<void()> onNextChannel;
    std::function<void()> onPreviousChannel;
    std::function<void()> showMenusAndStartTimer;
    std::function<void()> onMinimalOverlayDismissed;
    std::function<void()> onMinimalOverlayShowChannels;
    std::function<void()> onVideoSelect;
    std::function<void()> onNowPlayingCardSelect;
    std::function<void()> onBack;  // optional
    std::function<void()> onPlaybackReady;

    ui::ObservedObject<MultiviewManager> multiviewManager;
    // The programme reminders the channel rows offer, in the list and in the menus over the video.
    std::shared_ptr<ProgramReminderScheduling> reminders;
    ui::Environment<ui::VerticalSizeClassKey> verticalSizeClass;
    ui::Environment<ui::HorizontalSizeClassKey> horizontalSizeClass;
    ui::ObservedObject<UserPreferencesManager> userPreferences;
    ui::StateObject<MiniPlayerWindowModel> miniWindow;
    ui::State<ui::Size> containerSize{ui::Size{0, 0}};
    ui::State<bool> isAppFullscreen{false};

    // The live session every playback of this screen runs on.
    static constexpr const char* primarySessionKey = "orvanix.live.primary";
    static const char* geometryName(PlayerGeometry geometry);

    // Derived afresh on every render from published and view state; never stored.
    bool isPortraitLayout() const;
    bool miniPlayerSupported() const;
    PlayerGeometry playerGeometry() const;
    std::optional<Channel> displayedChannel() const;
    // Whether the video fills the screen (LiveTVVideoFillsScreenKey).
    bool videoFillsScreen() const;
    bool shouldCollapseToMiniOnBack() const;

    // The actions handed to the layers and the chrome.
    void collapseToMiniPlayer() const;
    void closeMiniPlayer() const;
    void reselectDisplayedChannel() const;
    void handleBack() const;
    std::function<void()> toggleFullscreenAction() const;
    std::function<void()> collapseToMiniAction() const;
    void returnFromSystemPiP() const;
    void forwardPlaybackReady() const;
    void addToMultiview(const Channel& channel) const;
    void syncPlayingWithMiniPlayer() const;
    void syncMiniChannelWithSelection() const;

    ui::AnyView body() const;
};

}  // namespace orvane
