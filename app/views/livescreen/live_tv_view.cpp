// The Live TV screen root: what it owns, what it hands the playback container, and the handlers
// that tie playback to the screen's appearance, its observed state, the tab and the app-wide
// notifications.

#include "app/views/livescreen/live_tv_view.h"

#include <any>
#include <memory>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/reminder_manager.h"
#include "app/services/playback/playback_activity.h"
#include "app/views/design/catchup_video_player_view.h"
#include "app/views/design/theme.h"
#include "app/views/livescreen/live_tv_container_system.h"
#include "app/views/livetv/category_browse_panel.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/ui/animation.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/navigation.h"
#include "platform/ui/preferences.h"
#include "platform/ui/shapes.h"
#include "platform/ui/stacks.h"
#include "platform/ui/style.h"

namespace orvane {

namespace {

// The switch has no default, so a compiler can warn when a new source type lacks a badge. The
// final return serves a value outside the listed ones.
const char* sourceBadge(MultiPlaylistSourceType type) {
    switch (type) {
        case MultiPlaylistSourceType::m3u:
            return "M3U";
        case MultiPlaylistSourceType::xtreamCodes:
            return "XTREAM";
        case MultiPlaylistSourceType::plex:
            return "PLEX";
        case MultiPlaylistSourceType::emby:
            return "EMBY";
        case MultiPlaylistSourceType::stremio:
            return "ADDON";
        case MultiPlaylistSourceType::jellyfin:
            return "JELLYFIN";
        case MultiPlaylistSourceType::silo:
            return "SILO";
    }
    return "M3U";
}

// The built-in default palette, whatever theme the user chose.
const OrvaneThemePalette& defaultPalette() {
    static const OrvaneThemePalette palette(OrvaneTheme::themeForKey(std::string("default")));
    return palette;
}

// Runs a notification's handler on the main executor, where the screen's state lives.
void onMain(std::function<void()> job) {
    // On the main thread the job has finished when this returns. From another thread it runs
    // later, so a job must own copies of what it uses.
    if (ui::detail::onMainThread()) {
        job();
    } else {
        dispatch::mainExecutor().enqueue(std::move(job));
    }
}

// No channel and a channel without a current programme both give nullopt, so moving between two
// channels that lack programme data does not count as a programme change.
std::optional<foundation::UUID> programmeId(const std::optional<Channel>& channel) {
    if (!channel || !channel->currentProgram) return std::nullopt;
    return channel->currentProgram->id;
}

// Watching the id alone means that an event whose other details change does not fire the change
// handler.
std::optional<std::string> eventId(const std::optional<SportEvent>& event) {
    if (!event) return std::nullopt;
    return event->id;
}

}  // namespace

// ---- helpers ----

const IPTVLogger& LiveTVView::log() const { return logger ? *logger : IPTVLogger::shared(); }

// An injected centre wins over the app's default one. Observers are added through this method, so
// posts meant for this screen must go to the same centre.
foundation::NotificationCenter& LiveTVView::center() const {
    return notificationCenter ? *notificationCenter : foundation::NotificationCenter::defaultCenter();
}

// The environment's object is preferred over the one passed in. The result can be null, and
// callers check it.
std::shared_ptr<EnhancedIPTVAppState> LiveTVView::appState() const {
    if (appStateObject.isPresent()) return appStateObject.get();
    return appStateInput;
}

// A screen built without an engine setting counts as using veyra, which matters to
// handleMultiviewActiveChange.
VideoPlayerEngine LiveTVView::configuredEngine() const {
    return playerConfiguration.get() ? playerConfiguration->playerEngine.get() : VideoPlayerEngine::veyra;
}

// ---- the screen root ----

std::optional<ActivePlaylistDisplay> LiveTVView::activePlaylistDisplay() const {
    // The order decides which source is named: the current playlist, then a configured M3U
    // address, then Xtream details. With both an M3U address and a full Xtream login stored, the
    // M3U one is shown; an Xtream login with an empty password gives nothing.
    const auto state = appState();
    if (!state) return std::nullopt;
    if (const auto playlist = state->currentLiveTVPlaylist.get())
        return ActivePlaylistDisplay{playlist->name, sourceBadge(playlist->type)};
    const auto configuration = state->configuration.get();
    if (!configuration.m3uUrl.empty())
        return ActivePlaylistDisplay{hostLabel(configuration.m3uUrl, "M3U Playlist"), "M3U"};
    if (!configuration.xtreamUrl.empty() && !configuration.xtreamUsername.empty() &&
        !configuration.xtreamPassword.empty())
        return ActivePlaylistDisplay{hostLabel(configuration.xtreamUrl, "Xtream Codes"), "XTREAM"};
    return std::nullopt;
}

LiveTVPlaybackContainerIOS LiveTVView::makePlaybackContainer() const {
    // The closures below run after this method has returned, so they hold a copy of the view
    // rather than a pointer to it. The handlers are const and write through state handles and
    // shared objects, which is why a copy can act for the screen.
    const auto view = *this;
    LiveTVPlaybackContainerIOS container{
        viewModel,
        ui::ObservedObject<LiveTVPlaybackCoordinator>(playbackCoordinator.get()),
    };
    container.focusedElement = std::make_shared<const LiveTVFocusState>(focusedElement);
    container.currentTab = currentTab;
    container.showSidebar = showSidebar;
    container.activeCategory = activeCategory.binding();
    container.isInEPGMode = isInEPGMode.binding();
    container.triggerEPGBack = triggerEPGBack.binding();
    container.isOnboarding = isOnboarding;
    container.activePlaylistDisplay = activePlaylistDisplay();
    container.focusNamespace = focusNamespace;
    container.overlayNamespace = overlayNamespace;
    container.handleProgramSelect = [view](const EPGProgram& p, const Channel& c) { view.handleProgramSelect(p, c); };
    container.selectChannel = [view](const Channel& c) { view.selectChannel(c, false, false); };
    container.enterEPGMode = [view] { view.enterEPGMode(); };
    container.exitEPGMode = [view] { view.exitEPGMode(); };
    container.focusOnNextChannel = [view] { view.focusOnNextChannel(); };
    // The step is +1 for the next channel and -1 for the previous one.
    container.onNextChannel = [view] { view.quickChannelSwitch(1, false); };
    container.onPreviousChannel = [view] { view.quickChannelSwitch(-1, false); };
    container.showMenusAndStartTimer = [view] { view.showMenusAndStartTimer(); };
    container.onMinimalOverlayDismissed = [view] { view.focusVideoPlayerIfShowing(); };
    container.onMinimalOverlayShowChannels = [view] { view.handleMinimalOverlayShowChannels(); };
    container.onVideoSelect = [view] { view.handleVideoSelect(); };
    container.onNowPlayingCardSelect = [view] { view.handleNowPlayingCardSelect(); };
    container.onBack = [view] { view.handleBack(); };
    container.onPlaybackReady = [view] { view.handlePlaybackReady(); };
    container.multiviewManager = ui::ObservedObject<MultiviewManager>(multiviewManager.get());
    container.userPreferences = userPreferences;
    container.reminders = ProgramReminderScheduling::over(reminderManager);
    return container;
}

// The model's flag picks the way out: back to the sports hub if playback is to return there,
// otherwise to browsing.
void LiveTVView::handleBack() const {
    if (model().returnsToSportsHub.get()) {
        returnToSportsHub();
    } else {
        exitPlaybackToBrowse();
    }
}

// Hides the cover before dropping its content. If the cover is still asked for in between or
// afterwards, catchupCover answers with an empty view. The change of the flag also runs
// handleShowCatchupPlayerChange, which clears isCatchupPlaying.
void LiveTVView::closeCatchupPlayer() const {
    showCatchupPlayer.set(false);
    catchupContent.set(nullptr);
}

ui::AnyView LiveTVView::catchupCover() const {
    const auto content = catchupContent.get();
    if (!content) return ui::EmptyView();
    const auto view = *this;
    CatchupVideoPlayerView<PlayerEngineSetting> player;
    player.content = content;
    // Catch-up starts without looking up saved progress.
    player.resumeFromProgress = false;
    player.onBack = [view] { view.closeCatchupPlayer(); };
    // A screen built without the engine setting plays catch-up on the default engine's controller.
    static const auto fallback = std::make_shared<PlayerEngineSetting>();
    player.playerConfiguration = playerConfiguration.get() ? playerConfiguration.get() : fallback;
    // An empty host in this screen's environment is replaced by the default one, and the choice is
    // then set on the player's own environment.
    auto host = vodPlayerHost.get();
    if (!host) host = defaultCatchupPlayerHost();
    return immersivePlayback(ui::AnyView(player).environment<VODPlayerHostKey>(host), true)
        .accessibilityIdentifier("liveTV.catchupPlayer");
}

void LiveTVView::handleVideoFillsScreen(bool fills) const {
    // body reads this state, so it is written only when the value differs; a repeated report from
    // the preference causes no write.
    if (videoFillsScreen.get() != fills) videoFillsScreen.set(fills);
}

// Builds the screen from the inside out: the playback layer, its bars and sports handlers, the
// background, then the change handlers and subscriptions. Values read here, such as showVideo, are
// what the onChange calls compare from one pass to the next, so a handler depends on its value
// being read in body.
ui::AnyView LiveTVView::body() const {
    const auto view = *this;
    auto& c = coordinator();
    auto& m = model();
    const bool multiviewActive = multiviewManager->isMultiviewActive.get();

    // While multiview is active the playback container is left out of the tree and a plain black
    // layer takes its place; it is built again once multiview ends.
    ui::AnyView playbackLayer =
        multiviewActive
            ? ui::ZStack({ui::ColorView(ui::Color::black())}).accessibilityIdentifier("liveTV.multiview").zIndex(1)
            : ui::Group({ui::AnyView(makePlaybackContainer())})
                  .animation(ui::Animation::easeInOut(0.35), c.overlayState.get())
                  .animation(ui::Animation::easeInOut(0.35), c.showVideo.get())
                  .animation(ui::Animation::easeInOut(0.4), isInEPGMode.get())
                  .animation(ui::Animation::easeInOut(0.15), m.hasLoadedEPG.get());

    // One copy of the selection serves both the programme check and the selection handler below,
    // so both compare the same channel in a pass.
    const auto selected = *m.selectedChannel.snapshot();
    ui::AnyView playbackStack = ui::ZStack({playbackLayer})
                                    .environmentObject(sportsOverlay.get())
                                    .onChange(eventId(*m.currentSportEvent.snapshot()),
                                              [view](const std::optional<std::string>&) { view.syncSportsOverlay(); })
                                    .onChange(programmeId(selected), [view](const std::optional<foundation::UUID>&) {
                                        // A programme change on the same channel also comes here,
                                        // so the overlay and the detection follow the schedule
                                        // without a new selection.
                                        view.syncSportsOverlay();
                                        view.refreshSportsDetection();
                                    });

    // The two bars follow different rules. In guide mode with no video the tab bar is hidden while
    // the navigation bar stays automatic; with isVideoPlaying set but the picture not filling the
    // screen, it is the other way round.
    const bool hideTabBar = videoFillsScreen.get() || multiviewActive || isInEPGMode.get();
    const bool hideNavigationBar = isVideoPlaying.get() || multiviewActive;
    playbackStack =
        playbackStack
            .toolbar(hideTabBar ? ui::Visibility::hidden : ui::Visibility::visible, ui::ToolbarPlacement::tabBar)
            .toolbar(hideNavigationBar ? ui::Visibility::hidden : ui::Visibility::automatic,
                     ui::ToolbarPlacement::navigationBar)
            .onPreferenceChange<LiveTVVideoFillsScreenKey>(
                [view](const bool& fills) { view.handleVideoFillsScreen(fills); });
    playbackStack = immersivePlayback(playbackStack, videoFillsScreen.get() || multiviewActive);

    const auto& palette = defaultPalette();
    ui::AnyView root =
        ui::ZStack(
            ui::Alignment::topLeading(),
            {ui::Rectangle()
                 .fill(ui::LinearGradient{ui::Gradient(std::vector<ui::Color>{palette.pageBase, palette.pageGlow}),
                                          ui::UnitPoint::bottomTrailing(), ui::UnitPoint::topLeading()})
                 .ignoresSafeArea(),
             playbackStack})
            .frame(ui::FlexFrame{
                .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});

    // The screen's own events, in the order they are attached.
    root =
        ui::task(root,
                 [view]() -> dispatch::Task<void> {
                     // The work is synchronous; the co_return is there because the task needs a
                     // coroutine.
                     view.runFirstAppearance();
                     co_return;
                 })
            .onChange(m.pendingChannelFromHome.get(),
                      [view](const std::optional<Channel>& channel) { view.handlePendingChannelFromHome(channel); })
            .onChange(c.showVideo.get(), [view](const bool& show) { view.handleShowVideoChange(show); })
            .onChange(c.isPlaying.get(), [view](const bool&) { view.handleIsPlayingChange(); })
            .onChange(selected,
                      [view](const std::optional<Channel>& old, const std::optional<Channel>& now) {
                          // The previous channel is passed along with the new one, so the handler
                          // can tell a first selection, a switch and a stop apart.
                          view.handleSelectedChannelChange(old, now);
                      })
            .onChange(m.categoriesWithRecent.snapshot(),
                      [view](const std::shared_ptr<const std::vector<Category>>& list) {
                          view.reconcileActiveCategory(*list);
                      })
            .onChange(m.isLoadingChannels.get(),
                      [view](const bool& loading) { view.handleLoadingChannelsChange(loading); })
            .onChange(m.recentChannels.snapshot(),
                      [view](const std::shared_ptr<const std::vector<Channel>>&) { view.refreshRecentsCategory(); })
            .onChange(showSidebar.get(), [view](const bool& visible) { view.handleSidebarChange(visible); })
            .onChange(c.overlayState.get(), [view](const LiveTVOverlayState& s) { view.handleOverlayStateChange(s); })
            .onChange(focusedElement.get(),
                      [view](const std::optional<FocusableElement>& old, const std::optional<FocusableElement>& now) {
                          view.handleFocusChange(old, now);
                      })
            .onDisappear([view] { view.stopPlayback("disappeared"); })
            .fullScreenCover(showCatchupPlayer.binding(), [view] { return view.catchupCover(); })
            .onChange(showCatchupPlayer.get(),
                      [view](const bool& showing) { view.handleShowCatchupPlayerChange(showing); })
            .onChange(multiviewActive, [view](const bool& active) { view.handleMultiviewActiveChange(active); })
            .onChange(*scenePhase, [view](const ui::ScenePhase& phase) { view.handleScenePhaseChange(phase); })
            .onChange(currentTab.get(), [view](const SidebarTab& tab) { view.handleTabChange(tab); });

    // App-wide notifications, heard while the screen is shown.
    root = ui::task(
        root, ui::TaskStarter([view]() -> ui::TaskHandle {
            auto& centre = view.center();
            // The tokens sit in a shared vector so that the handle returned below can own them
            // after this starter has ended.
            auto tokens = std::make_shared<std::vector<foundation::NotificationCenter::ObserverToken>>();
            tokens->push_back(centre.addObserver(liveTVResetNotification, [view](const foundation::Notification&) {
                onMain([view] { view.handleResetNotification(); });
            }));
            tokens->push_back(centre.addObserver(
                liveTVCarPlayPlaybackStartedNotification,
                [view](const foundation::Notification&) { onMain([view] { view.handleCarPlayPlaybackStarted(); }); }));
            tokens->push_back(centre.addObserver(
                multiviewExitedNotification,
                [view](const foundation::Notification& n) { onMain([view, n] { view.handleMultiviewExited(n); }); }));
            tokens->push_back(
                centre.addObserver(liveTVNowPlayingStepChannelNotification, [view](const foundation::Notification& n) {
                    // The notification is captured by value because the queued job may run after
                    // the post has returned.
                    onMain([view, n] { view.handleStepChannelNotification(n); });
                }));
            // Clearing the tokens ends the observation when the task is cancelled. Without it the
            // old observers would stay beside those added at the next appearance, and one post
            // would be handled twice.
            return ui::TaskHandle{[tokens] { tokens->clear(); }};
        }));
    if (reminderManager) {
        // The current request on appearing, then every new one.
        // Delivered inside the set, before the value is stored: handled on the next turn, so that
        // the request read is the one published and clearing it sticks.
        root = root.onReceive(reminderManager->pendingWatchNow.publisher(),
                              [view](const std::optional<ReminderWatchNowIntent>& request) {
                                  // An empty request, such as the one published when the request
                                  // is cleared, queues nothing.
                                  if (request)
                                      dispatch::mainExecutor().enqueue([view] { view.handleReminderWatchNow(); });
                              });
    }
    if (const auto state = appState()) {
        root = root.onReceive(state->pendingDeepLink.publisher(), [view](const std::optional<AppDeepLink>& link) {
            // The link is copied into the job, unlike the reminder above, whose handler takes no
            // argument. Empty links are skipped here too.
            if (link) dispatch::mainExecutor().enqueue([view, link = *link] { view.handleLiveTVDeepLink(link); });
        });
    }
    return root;
}

// ---- lifecycle and events ----

void LiveTVView::runFirstAppearance() const {
    // Setup comes first, as the later steps select channels and read the lists. The rest picks up
    // what was already waiting before the screen appeared, since the change handlers react to
    // changes.
    performInitialSetup();
    auto& m = model();
    if (auto home = m.pendingChannelFromHome.get()) {
        // Cleared before the selection, so the same request is not taken a second time;
        // handlePendingChannelFromHome ignores the empty value.
        m.pendingChannelFromHome = std::nullopt;
        selectChannel(*home, true, false);
    }
    // An empty title means that no category has been chosen yet. With no categories loaded either,
    // the choice is left to the handler that watches the list.
    if (activeCategory->title.empty()) {
        const auto categories = m.categoriesWithRecent.get();
        if (!categories.empty()) reconcileActiveCategory(categories);
    }
    auto& c = coordinator();
    // Resumes a mini player that the model marks as playing while the coordinator is stopped. With
    // the full picture shown, or playback already on, nothing changes.
    if (!c.showVideo.get() && m.miniPlayerChannel.get() && m.miniPlayerIsPlaying.get() && !c.isPlaying.get())
        c.setPlaying(true);
    if (!m.channels.snapshot()->empty() && c.showVideo.get()) m.validateEPGData();
}

// Full stop for the live stream. The selection is cleared last, so whatever reacts to it finds
// playback off and the video hidden. The reason goes into the log line alone.
void LiveTVView::stopPlayback(const std::string& reason) const {
    auto& c = coordinator();
    c.cancelMenuTimer();
    model().endGuideSession();
    c.setPlaying(false);
    c.setShowVideo(false, false);
    model().selectedChannel = std::nullopt;
    log().info("LiveTVView " + reason + " - stopped playback");
}

void LiveTVView::handlePendingChannelFromHome(const std::optional<Channel>& channel) const {
    if (!channel) return;
    // The empty value brings this handler round once more, and the check above ends it there.
    // Going through empty also lets the same channel be requested twice in a row.
    model().pendingChannelFromHome = std::nullopt;
    selectChannel(*channel, true, false);
}

// Takes showVideo, not the new isPlaying value: pausing with the picture up leaves isVideoPlaying
// true, so the navigation bar stays hidden.
void LiveTVView::handleIsPlayingChange() const { isVideoPlaying.set(coordinator().showVideo.get()); }

void LiveTVView::handleLoadingChannelsChange(bool loading) const {
    // Focus moves when loading has finished, a category is active and nothing holds focus, so a
    // user's own position is not taken away.
    if (loading || activeCategory->title.empty() || focusedElement.get()) return;
    setFocus(FocusableElement::category(activeCategory->title));
}

void LiveTVView::handleSidebarChange(bool visible) const {
    if (!visible) setFocus(FocusableElement::category(activeCategory->title));
}

void LiveTVView::handleShowCatchupPlayerChange(bool showing) const {
    // The flag goes up before the live stream is closed, so the model already knows of catch-up
    // while that happens. When catch-up ends the flag is cleared and this handler does not restart
    // the live stream.
    model().isCatchupPlaying = showing;
    if (!showing) return;
    closeMiniPlayer();  // the live stream stops: mini window, selection, playback and its session
    log().info("Paused live stream playback for catchup player");
}

void LiveTVView::handleMultiviewActiveChange(bool active) const {
    if (active) {
        // The sports session is handed over before any engine is stopped.
        carrySportsSessionIntoMultiview();
        const auto engine = configuredEngine();
        // With veyra or orvanix the coordinator is left as it is. Any other engine is stopped and
        // its video hidden, so that its sound does not play over multiview.
        if (engine != VideoPlayerEngine::veyra && engine != VideoPlayerEngine::orvanix) {
            coordinator().setPlaying(false);
            coordinator().setShowVideo(false, false);
            log().info("Entering multiview - stopped main player to prevent audio overlap");
        }
        return;
    }
    // On the way out the multiview session is ended first, then the overlay is brought in line
    // with the live screen again.
    sportsOverlay->endMultiview();
    syncSportsOverlay();
}

void LiveTVView::handleScenePhaseChange(ui::ScenePhase phase) const {
    auto& m = model();
    // Phase changes before setup are ignored, as there is nothing to save or restore yet.
    if (!m.isSetup) return;
    switch (phase) {
        case ui::ScenePhase::background:
            // The argument tells a real move to the background from a mere loss of focus. Going
            // inactive and then to the background calls this with false and then with true.
            m.noteEnteredBackground(true);
            break;
        case ui::ScenePhase::inactive:
            m.noteEnteredBackground(false);
            break;
        case ui::ScenePhase::active:
            m.handleReturnToForeground();
            break;
    }
}

// Coming to the live tab asks for a guide refresh if one is due and leaves playback alone. Moving
// to any other tab ends playback and returns the screen to browsing.
void LiveTVView::handleTabChange(SidebarTab tab) const {
    if (tab == SidebarTab::liveTV) {
        if (auto state = appState()) state->refreshEPGIfDue(std::nullopt);
        return;
    }
    exitPlaybackToBrowse();
}

void LiveTVView::handleResetNotification() const {
    if (isVideoShowing()) exitPlaybackToBrowse();
}

void LiveTVView::handleCarPlayPlaybackStarted() const {
    coordinator().setPlaying(false);
    coordinator().setShowVideo(false, false);
    // Set directly because handleIsPlayingChange runs when isPlaying changes: if the stream was
    // already paused, stopping it again would not bring that call.
    isVideoPlaying.set(false);
}

void LiveTVView::handleMultiviewExited(const foundation::Notification& notification) const {
    const Channel* channel = nullptr;
    // The pointer form of any_cast gives null for a value of another type, so a missing key and a
    // wrong type both count as no channel to resume.
    if (auto it = notification.userInfo.find("channelToResume"); it != notification.userInfo.end())
        channel = std::any_cast<Channel>(&it->second);
    auto& c = coordinator();
    if (!channel) {
        c.setPlaying(false);
        c.setShowVideo(false, false);
        exitPlaybackToBrowse();
        return;
    }
    // Copied out because the pointer leads into the notification's own data.
    const Channel resumed = *channel;
    log().info("Leaving multiview - resuming channel: " + resumed.name);
    if (const auto event = sportsOverlay->multiviewEvent(resumed)) {
        // The matched channels are stored before the event, as the change of the event is what
        // runs syncSportsOverlay. Both are in place before the channel is selected.
        model().currentSportMatchedChannels = sportsOverlay->matchedChannels(*event, resumed);
        model().currentSportEvent = *event;
    }
    selectChannel(resumed, false, false);
    // Entering multiview may have stopped playback and hidden the video, depending on the engine,
    // so both are switched on again explicitly.
    c.setPlaying(true);
    c.setShowVideo(true, false);
    // Focus is requested 100 ms later rather than in this turn, because body leaves the playback
    // container out while multiview is active and the player must be in the tree to take focus.
    // The job owns its copy of the view.
    auto view = *this;
    (void)dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::milliseconds(100),
                               [view] { view.setFocus(FocusableElement::videoPlayer()); });
}

}  // namespace orvane
