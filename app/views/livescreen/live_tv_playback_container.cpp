/*
 * Lays out the live TV screen and moves one video layer between full screen, a portrait strip, a
 * floating mini window and hidden. The placement is not stored: it is worked out on each call from
 * the coordinator's video flag, the container size, the preferences and the mini player channel.
 * Actions therefore change those values, and the next `body()` follows. Change handlers at the end
 * of `body()` keep the mini player, the selection and the full screen flag in step. In guide mode
 * the full guide takes the place of the whole player stack.
 */
#include "app/views/livescreen/live_tv_playback_container.h"

#include <limits>

#include "app/views/design/swipe_pager.h"
#include "app/views/livescreen/live_tv_container_guide.h"
#include "app/views/livescreen/live_tv_container_system.h"
#include "app/views/livescreen/live_tv_overlay_layer.h"
#include "app/views/livescreen/live_tv_video_layer.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;
using Geometry = LiveTVPlaybackContainerIOS::PlayerGeometry;

namespace {

constexpr Float kContainerUnbounded = std::numeric_limits<Float>::infinity();

// The portrait strip's clip: the rectangle itself while active, otherwise one so large that
// nothing is cut off, so the clip stays in the chain in every geometry.
Shape liveTVContainerStripClip(bool isActive) {
    // The inactive clip reaches 10000 points past each side: a 400 by 300 rectangle at the origin
    // becomes 20400 by 20300, starting at -10000, -10000.
    return CustomShape("StripClip", [isActive](const Rect& r) {
        if (isActive) return Path(r);
        return Path(Rect{{r.origin.x - 10000, r.origin.y - 10000}, {r.size.width + 20000, r.size.height + 20000}});
    });
}

// Change handlers compare ids, so an update to a channel's other details, such as its current
// programme, does not set them off.
std::optional<foundation::UUID> idOf(const std::optional<Channel>& c) {
    if (!c) return std::nullopt;
    return c->id;
}

}  // namespace

// Gives the text that `body()` publishes as the video layer's accessibility value. The return
// after the switch covers values outside the enum.
const char* LiveTVPlaybackContainerIOS::geometryName(PlayerGeometry geometry) {
    switch (geometry) {
        case Geometry::mini:
            return "mini";
        case Geometry::fullscreen:
            return "fullscreen";
        case Geometry::portraitInline:
            return "portraitInline";
        case Geometry::hidden:
            return "hidden";
    }
    return "hidden";
}

// A measured size decides whenever there is one: 390 by 844 is portrait, while 844 by 390 and an
// exact square are not. While the size is still zero, the size classes stand in, and only regular
// height with compact width counts as portrait.
bool LiveTVPlaybackContainerIOS::isPortraitLayout() const {
    const Size size = *containerSize;
    if (size.width != 0 || size.height != 0) return size.width < size.height;
    return *verticalSizeClass == UserInterfaceSizeClass::regular &&
           *horizontalSizeClass == UserInterfaceSizeClass::compact;
}

bool LiveTVPlaybackContainerIOS::miniPlayerSupported() const {
    return supportsFloatingMiniPlayer(*horizontalSizeClass, *verticalSizeClass, containerSize->width);
}

// Shown video always wins over the mini player. In portrait it sits in the strip unless the user
// chose full screen; in landscape it is full screen whatever that flag says. With the video off, a
// mini window needs device support, the preference and a mini channel, and missing any of them
// means hidden.
Geometry LiveTVPlaybackContainerIOS::playerGeometry() const {
    if (playbackCoordinator->showVideo.get()) {
        if (isPortraitLayout()) return *isAppFullscreen ? Geometry::fullscreen : Geometry::portraitInline;
        return Geometry::fullscreen;
    }
    if (miniPlayerSupported() && userPreferences->useMiniPlayer.get())
        return viewModel->miniPlayerChannel.get() ? Geometry::mini : Geometry::hidden;
    return Geometry::hidden;
}

// Each geometry prefers its own channel and falls back to the other, so the picture keeps a
// channel when only one of the two is set. Hidden gives none, even if both are set.
std::optional<Channel> LiveTVPlaybackContainerIOS::displayedChannel() const {
    const auto selected = viewModel->selectedChannel.get();
    const auto mini = viewModel->miniPlayerChannel.get();
    switch (playerGeometry()) {
        case Geometry::fullscreen:
        case Geometry::portraitInline:
            return selected ? selected : mini;
        case Geometry::mini:
            return mini ? mini : selected;
        case Geometry::hidden:
            return std::nullopt;
    }
    return std::nullopt;
}

// The portrait strip and guide mode do not count as filling the screen, even though the video flag
// is on in both.
bool LiveTVPlaybackContainerIOS::videoFillsScreen() const {
    return playbackCoordinator->showVideo.get() && playerGeometry() != Geometry::portraitInline && !isInEPGMode.get();
}

// Every condition must hold, including the separate preference for collapsing on back. A channel
// opened from the sports hub never collapses, so going back takes the ordinary route.
bool LiveTVPlaybackContainerIOS::shouldCollapseToMiniOnBack() const {
    return playbackCoordinator->showVideo.get() && !viewModel->returnsToSportsHub.get() && miniPlayerSupported() &&
           userPreferences->useMiniPlayer.get() && userPreferences->miniPlayerOnBack.get() &&
           displayedChannel().has_value();
}

void LiveTVPlaybackContainerIOS::collapseToMiniPlayer() const {
    // Read before anything changes, because the answer depends on the geometry that the lines
    // below alter.
    const auto channel = displayedChannel();
    if (!channel) return;
    // With no floating window to show it in, a collapse would hide the picture while the stream
    // plays on: it is only offered while the mini player is on.
    if (!miniPlayerSupported() || !userPreferences->useMiniPlayer.get()) return;
    // Lifts any orientation limit, since the video is about to leave full screen.
    LiveTVContainerSystemRecorder::shared()->requestInterfaceOrientations(
        LiveTVContainerSystemRecorder::allOrientations);
    isAppFullscreen.set(false);
    // The mini channel is set before the video is turned off. In the other order the geometry
    // would pass through hidden, as there would be no channel for the floating window.
    viewModel->miniPlayerChannel = *channel;
    viewModel->miniPlayerIsPlaying = true;
    auto coordinator = playbackCoordinator.get();
    coordinator->cancelMenuTimer();
    // Only this change is wrapped in the spring, and it is the one that turns the geometry into
    // mini. The stream is not stopped; the same layer moves.
    withAnimation(standardSpring(), [&] { coordinator->setShowVideo(false, false); });
    coordinator->hideOverlay();
}

void LiveTVPlaybackContainerIOS::closeMiniPlayer() const {
    auto controller = liveTVController.get();
    // `togglePiP` works both ways, so it is called only while system picture in picture is active;
    // otherwise closing would start it.
    if (controller && controller->isSystemPiPActive.get()) controller->togglePiP();
    // Clearing both channels makes the geometry hidden and leaves `displayedChannel()` with
    // nothing to fall back on.
    viewModel->miniPlayerChannel = std::nullopt;
    viewModel->miniPlayerIsPlaying = false;
    viewModel->selectedChannel = std::nullopt;
    playbackCoordinator->setPlaying(false);
    auto& system = *LiveTVContainerSystemRecorder::shared();
    // The session is ended in both stores under the primary key, the same key the video layer is
    // given, so neither is left with an open session.
    system.endSession(LiveTVContainerSystemRecorder::SessionStore::orvanix, primarySessionKey);
    system.endSession(LiveTVContainerSystemRecorder::SessionStore::veyra, primarySessionKey);
}

// Serves taps on both the video and the mini window. Selecting the shown channel again goes
// through the screen's own callback, and nothing happens when no channel is shown.
void LiveTVPlaybackContainerIOS::reselectDisplayedChannel() const {
    if (auto channel = displayedChannel(); channel && selectChannel) selectChannel(*channel);
}

// Back undoes one level at a time: first portrait full screen returns to the strip, then the video
// collapses to the mini player if that is allowed, and only then does the screen's own back action
// run.
void LiveTVPlaybackContainerIOS::handleBack() const {
    if (*isAppFullscreen && isPortraitLayout()) {
        withAnimation(standardSpring(), [&] { isAppFullscreen.set(false); });
        return;
    }
    if (shouldCollapseToMiniOnBack()) {
        collapseToMiniPlayer();
        return;
    }
    // Leaving the screen also lifts the orientation limit, which the collapse above does for
    // itself.
    LiveTVContainerSystemRecorder::shared()->requestInterfaceOrientations(
        LiveTVContainerSystemRecorder::allOrientations);
    if (onBack) onBack();
}

// The result depends on the geometry at the time of the call, so it is fetched anew for each
// render. An empty function means there is nothing to toggle, as in landscape with the flag off.
std::function<void()> LiveTVPlaybackContainerIOS::toggleFullscreenAction() const {
    // The binding is copied so that the returned action does not refer to this view value.
    auto fullscreen = isAppFullscreen;
    if (playerGeometry() == Geometry::portraitInline)
        return [fullscreen] { withAnimation(standardSpring(), [&] { fullscreen.set(true); }); };
    if (*isAppFullscreen && playbackCoordinator->showVideo.get())
        return [fullscreen] { withAnimation(standardSpring(), [&] { fullscreen.set(false); }); };
    return {};
}

// Tests the same support and preference as `collapseToMiniPlayer()`, so the overlay is not handed
// an action that would return without doing anything.
std::function<void()> LiveTVPlaybackContainerIOS::collapseToMiniAction() const {
    if (!miniPlayerSupported() || !playbackCoordinator->showVideo.get() || !userPreferences->useMiniPlayer.get())
        return {};
    // The action holds a copy of the container rather than `this`, which may be gone when the
    // button is tapped.
    auto self = *this;
    return [self] { self.collapseToMiniPlayer(); };
}

void LiveTVPlaybackContainerIOS::returnFromSystemPiP() const {
    auto controller = liveTVController.get();
    if (controller && controller->isSystemPiPActive.get()) controller->togglePiP();
}

// Readiness is passed on only for the main video; a stream that becomes ready in the mini window
// is not reported.
void LiveTVPlaybackContainerIOS::forwardPlaybackReady() const {
    if (playbackCoordinator->showVideo.get() && onPlaybackReady) onPlaybackReady();
}

void LiveTVPlaybackContainerIOS::addToMultiview(const Channel& channel) const {
    LiveTVContainerSystemRecorder::shared()->enterMultiview(channel);
}

// Carries the play state one way, from the mini player to the coordinator, and only while the mini
// player is in charge: video off and a mini channel set. Equal values are not written again.
void LiveTVPlaybackContainerIOS::syncPlayingWithMiniPlayer() const {
    auto coordinator = playbackCoordinator.get();
    if (coordinator->showVideo.get() || !viewModel->miniPlayerChannel.get()) return;
    const bool wanted = viewModel->miniPlayerIsPlaying.get();
    if (coordinator->isPlaying.get() != wanted) coordinator->setPlaying(wanted);
}

// The reverse case, for when the main video is shown: a leftover mini channel follows the
// selection. With mini on A and selected B, mini becomes B, so a later fallback cannot bring A
// back. A missing mini channel is not created here.
void LiveTVPlaybackContainerIOS::syncMiniChannelWithSelection() const {
    if (!playbackCoordinator->showVideo.get()) return;
    const auto mini = viewModel->miniPlayerChannel.get();
    const auto selected = viewModel->selectedChannel.get();
    if (mini && selected && mini->id != selected->id) viewModel->miniPlayerChannel = *selected;
}

AnyView LiveTVPlaybackContainerIOS::body() const {
    // Callbacks below capture this copy, since they run after `body()` has returned.
    auto self = *this;
    auto coordinator = playbackCoordinator.get();
    const bool showVideo = coordinator->showVideo.get();
    const Geometry geometry = playerGeometry();
    const bool portraitInline = geometry == Geometry::portraitInline;
    const std::optional<Channel> displayed = displayedChannel();
    // Splits the portrait layout: with a height of 800 the strip takes 320 and the guide 480.
    const double H = containerSize->height;
    auto controller = liveTVController.get();

    std::optional<std::pair<std::string, std::string>> playlist;
    if (activePlaylistDisplay) playlist = std::make_pair(activePlaylistDisplay->name, activePlaylistDisplay->type);
    // One recipe for the channel list, used in two places that exclude each other: the whole
    // screen while no video is shown, and the area below the portrait strip.
    auto guideList = [&] {
        LiveTVContainerGuideList list{viewModel.get(), focusedElement, activeCategory, showSidebar,
                                      isOnboarding,    focusNamespace, playlist,       coordinator->isPlaying.get(),
                                      selectChannel,   enterEPGMode};
        list.reminders = reminders;
        return AnyView(std::move(list));
    };

    AnyView content;
    // In this mode neither the video layer nor the overlay is part of the view tree, and the size
    // reader is absent too, so the last measured size stays in use.
    if (isInEPGMode.get()) {
        // Copied for the closure below, which leaves the guide and then opens the sidebar; the
        // plain exit callback passed just before it does only the first.
        auto exit = exitEPGMode;
        auto sidebar = showSidebar;
        content = AnyView(LiveTVContainerFullGuide{viewModel.get(), handleProgramSelect, exitEPGMode,
                                                   [exit, sidebar] {
                                                       if (exit) exit();
                                                       sidebar.set(true);
                                                   },
                                                   triggerEPGBack})
                      .zIndex(2)
                      .transition(Transition::move(Edge::bottom).combined(Transition::opacity()));
        // The guide is wrapped in a stack so that its layer order and transition apply to it as a
        // child.
        content = ZStack(Alignment::center(), {content});
    } else {
        // The video layer keeps its place and modifier chain in every geometry; only the values change.
        LiveTVVideoLayerView video{coordinator,
                                   geometry == Geometry::hidden ? std::nullopt : displayed,
                                   onVideoSelect,
                                   [self] { self.reselectDisplayedChannel(); },
                                   focusedElement,
                                   [self] { self.forwardPlaybackReady(); },
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   geometry == Geometry::mini,
                                   std::string(primarySessionKey),
                                   controller,
                                   {}};
        // Outside portrait the height is left open rather than the frame being removed, in line
        // with the fixed chain. In the mini geometry the layer rises to 3, above the channel list
        // at 2; otherwise it stays at 0, below the overlay at 1. The spring is tied to the
        // geometry, so other changes do not trigger it.
        AnyView videoLayer =
            MiniPlayerPlacementModifier(AnyView(std::move(video)), geometry == Geometry::mini, *containerSize,
                                        miniWindow.get())
                .ignoresSafeArea(showVideo ? Edges::all() : Edges())
                .frame(std::nullopt, portraitInline ? std::optional<Float>(0.4 * H) : std::nullopt, Alignment::top())
                .clipShape(liveTVContainerStripClip(portraitInline))
                .opacity(geometry == Geometry::hidden ? 0.0 : 1.0)
                .animation(standardSpring(), geometry)
                .zIndex(geometry == Geometry::mini ? 3 : 0)
                .accessibilityValue(geometryName(geometry))
                .accessibilityIdentifier("liveContainer.video");

        LiveTVOverlayLayerView overlay;
        overlay.playbackCoordinator = coordinator;
        overlay.viewModel = viewModel.get();
        overlay.focusedElement = focusedElement;
        overlay.currentTab = currentTab;
        overlay.showSidebar = showSidebar;
        overlay.activeCategory = activeCategory;
        overlay.focusNamespace = focusNamespace;
        overlay.overlayNamespace = overlayNamespace;
        overlay.selectChannel = selectChannel;
        overlay.enterEPGMode = enterEPGMode;
        overlay.showMenusAndStartTimer = showMenusAndStartTimer;
        overlay.focusOnNextChannel = focusOnNextChannel;
        overlay.onNextChannel = onNextChannel;
        overlay.onPreviousChannel = onPreviousChannel;
        overlay.onMinimalOverlayDismissed = onMinimalOverlayDismissed;
        overlay.onMinimalOverlayShowChannels = onMinimalOverlayShowChannels;
        overlay.onNowPlayingCardSelect = onNowPlayingCardSelect;
        // Back from the overlay goes through `handleBack()`, which may leave full screen or
        // collapse the video before the screen's own callback is considered.
        overlay.onBack = [self] { self.handleBack(); };
        // Either of these two actions can be empty, and the overlay then has nothing to offer for
        // it.
        overlay.onToggleFullscreen = toggleFullscreenAction();
        overlay.isPortraitInline = portraitInline;
        overlay.onCustomPictureInPicture = collapseToMiniAction();
        overlay.isFullscreen = false;
        overlay.multiviewManager = multiviewManager.get();
        overlay.reminders = reminders;
        overlay.onAddToMultiview = [self](const Channel& c) { self.addToMultiview(c); };
        overlay.liveTVController = controller;
        // Uses the same share of the height as the video strip, so the controls cover the picture
        // and not the guide below.
        AnyView overlayLayer = AnyView(std::move(overlay))
                                   .frame(std::nullopt, portraitInline ? std::optional<Float>(0.4 * H) : std::nullopt)
                                   .clipped()
                                   .zIndex(1)
                                   .accessibilityIdentifier("liveContainer.overlay");

        std::vector<AnyView> stack;
        // Layer orders sit outside the optional children, where the stack sees them.
        stack.push_back(
            If(!portraitInline && !showVideo, [&] { return guideList().transition(Transition::opacity()); }).zIndex(2));
        stack.push_back(videoLayer);
        stack.push_back(overlayLayer);
        // The padding at the top equals the strip's height, so the guide starts exactly where the
        // video ends: 320 of padding and 480 of list for a height of 800.
        stack.push_back(If(portraitInline, [&] {
                            return guideList()
                                .frame(std::nullopt, 0.6 * H)
                                .padding(Edges(Edge::top), 0.4 * H)
                                .accessibilityIdentifier("liveContainer.portraitGuide");
                        }).zIndex(2));
        // The mini window's controls exist only in the mini geometry and sit at 4, above the video
        // at 3.
        stack.push_back(IfLet(geometry == Geometry::mini ? displayed : std::nullopt, [&](const Channel& channel) {
                            auto controllerRef = controller;
                            MiniPlayerWindowChrome chrome{channel,
                                                          [self] { self.reselectDisplayedChannel(); },
                                                          [self] { self.closeMiniPlayer(); },
                                                          miniWindow.get(),
                                                          *containerSize,
                                                          controllerRef && controllerRef->isSystemPiPActive.get(),
                                                          [self] { self.returnFromSystemPiP(); }};
                            // The controls use the same placement, size and window state as the
                            // video, which keeps the two together when the window moves.
                            return MiniPlayerPlacementModifier(AnyView(std::move(chrome)), true, *containerSize,
                                                               miniWindow.get())
                                .transition(Transition::opacity())
                                .accessibilityIdentifier("liveContainer.miniChrome");
                        }).zIndex(4));

        auto size = containerSize;
        // Sits in the background, so it measures the stack without taking part in its layout. The
        // first size is stored on appearing and later ones on change, such as after a rotation;
        // `isPortraitLayout()` and the strip heights depend on it.
        AnyView reader = GeometryReader([size](const GeometryProxy& proxy) {
            const Size measured = proxy.size;
            return ColorView(Color::clear())
                .onAppear([size, measured] { size.set(measured); })
                .onChange(measured, [size](const Size& now) { size.set(now); });
        });
        AnyView playerStack = ZStack(Alignment::top(), stack)
                                  .background(reader)
                                  .zIndex(0)
                                  .transition(Transition::opacity())
                                  .animation(Animation::easeInOut(0.3), showVideo);

        // Both backgrounds are at -1, below the player stack at 0. The black one is present only
        // while the main video is shown.
        content = ZStack(
            Alignment::center(),
            {liveTVContainerBackground(!showVideo).zIndex(-1),
             If(showVideo,
                [] {
                    return ColorView(Color::black()).ignoresSafeArea().accessibilityIdentifier("liveContainer.black");
                })
                 .zIndex(-1),
             playerStack});
    }

    const bool miniSupported = miniPlayerSupported();
    // These modifiers wrap whichever content was chosen, so the syncing goes on in guide mode as
    // well.
    return content.preference<LiveTVVideoFillsScreenKey>(videoFillsScreen())
        .onAppear([self] { self.syncPlayingWithMiniPlayer(); })
        .onChange(viewModel->miniPlayerIsPlaying.get(), [self](const bool&) { self.syncPlayingWithMiniPlayer(); })
        .onChange(idOf(viewModel->miniPlayerChannel.get()),
                  [self](const std::optional<foundation::UUID>&) { self.syncPlayingWithMiniPlayer(); })
        .onChange(idOf(viewModel->selectedChannel.get()),
                  [self](const std::optional<foundation::UUID>&) { self.syncMiniChannelWithSelection(); })
        .onChange(isPortraitLayout(),
                  [self](const bool& portrait) {
                      // Full screen is a choice made for portrait. Clearing it in landscape means
                      // that turning the device back shows the strip again.
                      if (!portrait) self.isAppFullscreen.set(false);
                  })
        .onChange(showVideo,
                  [self](const bool& shown) {
                      // Without this, the next channel opened in portrait would start in full
                      // screen instead of the strip.
                      if (!shown) self.isAppFullscreen.set(false);
                  })
        .onChange(
            miniSupported,
            [self](const bool& supported) {
                // When the layout stops supporting a floating window while one is in use, the
                // geometry turns hidden and the stream would play unseen, so the session is
                // closed. With the main video shown there is still a picture, and nothing is
                // closed.
                if (!supported && !self.playbackCoordinator->showVideo.get() && self.viewModel->miniPlayerChannel.get())
                    self.closeMiniPlayer();
            })
        // Turning the mini player off while it shows would leave the stream playing with nothing
        // on screen: it closes the floating window and ends the session.
        .onChange(userPreferences->useMiniPlayer.get(), [self](const bool& enabled) {
            if (!enabled && !self.playbackCoordinator->showVideo.get() && self.viewModel->miniPlayerChannel.get())
                self.closeMiniPlayer();
        });
}

}  // namespace orvane
