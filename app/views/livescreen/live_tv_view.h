#pragma once

// The Live TV tab's root: it owns the playback coordinator, the sports bar state and the screen's
// view state, hands them to the playback container (or shows the multiview grid while multiview
// runs), and carries the screen's operations: what plays, what the overlay shows and where focus
// goes. A value-type view: its closures hold copies, whose state is the same state storage.
//
// Main thread only. The coordinator publishes its changes one main-queue turn after each call, so
// within one operation the coordinator still reads as it was before the operation's own requests.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/services/foundation/app_deep_link.h"
#include "app/services/foundation/focusable_element.h"
#include "app/services/foundation/sidebar_tab.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/views/design/catchup_video_player_view.h"
#include "app/views/design/layout_modifiers.h"
#include "app/views/design/vod_poster_collaborators.h"
#include "app/views/livescreen/live_tv_playback_container.h"
#include "app/views/livescreen/live_tv_view_session_stores.h"
#include "app/views/livescreen/live_tv_view_sports_overlay.h"
#include "app/views/livescreen/multiview_manager.h"
#include "app/views/livescreen/user_preferences_manager.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/player/video_player_engine_details.h"
#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/uuid.h"
#include "platform/oslog/logger.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class EnhancedIPTVAppState;
class IPTVLogger;
class OverlayState;
class ReminderManager;

// App-wide notifications the live screen follows.
inline constexpr const char* liveTVResetNotification = "com.Orvane.resetLiveTV";
inline constexpr const char* liveTVCarPlayPlaybackStartedNotification = "carPlayPlaybackStarted";
inline constexpr const char* liveTVNowPlayingStepChannelNotification = "orvaneNowPlayingStepChannel";

struct LiveTVView {
    // The screen's input and overlay decisions.
    static oslog::Logger makeVideoInputLogger() { return oslog::Logger("com.Orvane", "LiveTVVideoInput"); }
    static constexpr double menuAutoHideInterval = 7.0;
    static constexpr double minimalOverlayGraceSeconds = 0.24;

    // ---- injected ----
    ui::EnvironmentObject<EnhancedIPTVAppState> appStateObject;
    ui::Environment<ui::ScenePhaseKey> scenePhase;
    ui::Environment<OrvaneTabIsActiveKey> tabIsActive;
    ui::Environment<VODPlayerHostKey> vodPlayerHost;  // the app's VOD player host when none is given
    ui::ObservedObject<LiveTVViewModel> viewModel;
    // ---- owned ----
    ui::StateObject<LiveTVPlaybackCoordinator> playbackCoordinator{
        std::function<std::shared_ptr<LiveTVPlaybackCoordinator>()>(
            [] { return LiveTVPlaybackCoordinator::make(menuAutoHideInterval); })};
    ui::StateObject<LiveTVScreenSportsOverlay> sportsOverlay;
    ui::ObservedObject<OverlayState> overlayState;
    ui::ObservedObject<PlayerEngineSetting> playerConfiguration;
    ui::ObservedObject<UserPreferencesManager> userPreferences{UserPreferencesManager::shared()};
    LiveTVFocusState focusedElement;
    ui::Binding<SidebarTab> currentTab;
    ui::Binding<bool> showSidebar;
    ui::Binding<bool> isVideoPlaying;
    bool isOnboarding = false;
    ui::State<std::optional<foundation::UUID>> lastChannelFocused;
    ui::State<bool> isInEPGMode{false};
    ui::State<bool> videoFillsScreen{false};
    ui::State<bool> triggerEPGBack{false};
    ui::State<Category> activeCategory;
    ui::State<std::optional<FocusableElement>> previousFocusedElement;
    std::string focusNamespace = "liveTV.focus";
    std::string overlayNamespace = "liveTV.overlay";
    oslog::Logger videoInputLogger = makeVideoInputLogger();
    ui::State<std::optional<foundation::Date>> minimalOverlayGraceDeadline;
    ui::State<std::optional<std::vector<Channel>>> surfingChannelList;
    ui::State<std::optional<Channel>> recallChannel;
    ui::State<bool> recallIsReturn{false};
    ui::State<std::shared_ptr<const VODContent>> catchupContent;
    ui::State<bool> showCatchupPlayer{false};
    ui::StateObject<MultiviewManager> multiviewManager{
        std::function<std::shared_ptr<MultiviewManager>()>([] { return MultiviewManager::shared(); })};

    // ---- collaborators the program supplies (tests hand in their own) ----
    // The app state when the environment holds none.
    std::shared_ptr<EnhancedIPTVAppState> appStateInput;
    std::shared_ptr<ReminderManager> reminderManager;
    LiveTVLiveSessionStores sessionStores;
    foundation::NotificationCenter* notificationCenter = nullptr;  // the default centre when null
    const IPTVLogger* logger = nullptr;                            // the shared logger when null

    ui::AnyView body() const;

    // ---- the screen root ----
    std::shared_ptr<EnhancedIPTVAppState> appState() const;
    std::optional<ActivePlaylistDisplay> activePlaylistDisplay() const;
    LiveTVPlaybackContainerIOS makePlaybackContainer() const;
    ui::AnyView catchupCover() const;
    void closeCatchupPlayer() const;
    void handleVideoFillsScreen(bool fills) const;

    // ---- lifecycle and events ----
    void runFirstAppearance() const;
    void stopPlayback(const std::string& reason) const;
    void handlePendingChannelFromHome(const std::optional<Channel>& channel) const;
    void handleIsPlayingChange() const;
    void handleLoadingChannelsChange(bool loading) const;
    void handleSidebarChange(bool visible) const;
    void handleShowCatchupPlayerChange(bool showing) const;
    void handleMultiviewActiveChange(bool active) const;
    void handleScenePhaseChange(ui::ScenePhase phase) const;
    void handleTabChange(SidebarTab tab) const;
    void handleResetNotification() const;
    void handleCarPlayPlaybackStarted() const;
    void handleBack() const;

    // ---- channel selection ----
    void selectChannel(const Channel& channel, bool fromHome, bool keepFocus) const;
    void focusVideoPlayerIfShowing() const;

    // ---- programme selection and catch-up ----
    void handleProgramSelect(const EPGProgram& program, const Channel& channel) const;
    // Plays a past programme: an Xtream server's time zone is learnt first (catch-up addresses of
    // such servers carry their start in server time), then playCatchup runs.
    void startCatchup(const EPGProgram& program, const Channel& channel) const;
    void playCatchup(const EPGProgram& program, const Channel& channel) const;
    // The full VOD player of the player hosts, for a screen whose environment names no host.
    static std::shared_ptr<VODPlayerHost> defaultCatchupPlayerHost();

    // ---- guide mode and the sports hub ----
    void enterEPGMode() const;
    void exitEPGMode() const;
    void closeMiniPlayer() const;
    void restoreChannelFocus() const;
    void returnToSportsHub() const;

    // ---- video input and overlay ----
    void handleVideoSelect() const;
    void presentOverlay() const;
    void dismissMinimalOverlay() const;
    void handleMinimalOverlayShowChannels() const;
    void showMenusAndStartTimer() const;
    void openGuideOnPlayingCategory() const;
    void handlePlaybackReady() const;
    void handleNowPlayingCardSelect() const;
    std::string overlayStateDescription() const;
    std::string currentFocusDescription() const { return focusDescription(focusedElement.get()); }
    bool isVideoShowing() const;

    // ---- reminders ----
    void handleReminderWatchNow() const;

    // ---- quick switching ----
    std::vector<Channel> surfingChannels() const;
    void quickChannelSwitch(int step, bool keepFocus) const;
    void handleStepChannelNotification(const foundation::Notification& notification) const;
    void focusOnNextChannel() const;

    // ---- exit and sports context ----
    void exitPlaybackToBrowse() const;
    void clearSportsContext() const;
    static std::string hostLabel(const std::string& address, const std::string& fallback);
    static std::string focusDescription(const std::optional<FocusableElement>& focus);

    // ---- multiview ----
    void handleMultiviewExited(const foundation::Notification& notification) const;

    // ---- set-up and channel changes ----
    void performInitialSetup() const;
    void handleSelectedChannelChange(const std::optional<Channel>& old, const std::optional<Channel>& now) const;
    void handleShowVideoChange(bool showVideo) const;

    // ---- deep links ----
    void handleLiveTVDeepLink(const AppDeepLink& link) const;
    // The channel a live link plays: the loaded one with its id, else one built from the link when
    // its address may be played, else none.
    std::optional<Channel> deepLinkedChannel(const LiveTVDeepLinkPayload& payload) const;

    // ---- categories ----
    void reconcileActiveCategory(const std::vector<Category>& categories) const;
    void refreshRecentsCategory() const;

    // ---- overlay state and focus ----
    void handleOverlayStateChange(LiveTVOverlayState state) const;
    void focusPlayingChannelInMenus() const;
    void handleFocusChange(const std::optional<FocusableElement>& old,
                           const std::optional<FocusableElement>& now) const;

    // ---- sports context ----
    void refreshSportsDetection() const;
    void syncSportsOverlay() const;
    bool selectedChannelIsMatched() const;
    void adoptCachedSportEvent(const Channel& channel) const;
    void carrySportsSessionIntoMultiview() const;
    // Detection's callbacks, bound to the view model (they may arrive after the screen has gone).
    static void applyDetectedSportEvent(LiveTVViewModel& model, const SportEvent& event,
                                        const std::vector<MatchedChannel>& matches, const Channel& detectedChannel);
    static void handleSportEventEnded(LiveTVViewModel& model, const std::string& eventId);

    // ---- helpers ----
    const IPTVLogger& log() const;
    foundation::NotificationCenter& center() const;
    LiveTVPlaybackCoordinator& coordinator() const { return *playbackCoordinator.get(); }
    LiveTVViewModel& model() const { return *viewModel.get(); }
    VideoPlayerEngine configuredEngine() const;
    void setFocus(std::optional<FocusableElement> focus) const { focusedElement.set(std::move(focus)); }
    // Categories compare by title; storing always replaces the value, so a refreshed category's
    // channels and count reach the screen.
    void setActiveCategory(Category category) const {
        activeCategory.mutate([&](Category& c) { c = std::move(category); });
    }
};

}  // namespace orvane
