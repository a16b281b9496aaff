/*
 * Chooses what lies over the live picture and wires its actions. On each render the body stacks
 * three parts: the menus or player overlay, the sports overlay and the engine's card, picked from
 * the coordinator's overlay state, the view model and the player controller. Actions travel back
 * the other way, as callbacks that change the coordinator or controller or call what the container
 * handed in. Those callbacks capture shared pointers or a copy of this view, so they keep working
 * after the view value that made them is gone.
 */
#include "app/views/livescreen/live_tv_overlay_layer.h"

#include <algorithm>

#include "app/views/livescreen/live_tv_container_system.h"
#include "app/views/livescreen/live_tv_overlay_layer_failure_card.h"
#include "app/views/livescreen/live_tv_retrying_view.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// Clears the failure and any retry, tells the engine the card went away, then tunes in again.
void retryEngineTuneIn(const std::shared_ptr<LGPLLiveTVPlayerController>& controller,
                       const std::function<void()>& retry) {
    // The old state is cleared before the new attempt starts; clearing it afterwards could wipe a
    // failure that the attempt itself reports.
    controller->engineRetry = std::nullopt;
    controller->engineFailure = std::nullopt;
    if (controller->engineDismissFailure) controller->engineDismissFailure();
    retry();
}

}  // namespace

bool LiveTVOverlayLayerView::isEngineStatusShown() const {
    return liveTVController && (liveTVController->engineFailure.get() || liveTVController->engineRetry.get());
}

// Paused counts as behind live even without timeshift. While playing, the lag is elapsed time
// minus position: 300 and 230 give 70, which is behind, while 300 and 240 give exactly 60, which
// is not. A position ahead of the elapsed time counts as zero lag.
bool LiveTVOverlayLayerView::isBehindLive() const {
    if (!playbackCoordinator->isPlaying.get()) return true;
    if (!liveTVController || !liveTVController->isTimeshiftActive.get()) return false;
    const double lag =
        std::max(0.0, liveTVController->timeshiftElapsedSeconds() - liveTVController->timeshiftPosition.get());
    return lag > 60;
}

// The container's callback runs before the overlay is hidden, so it still sees the overlay state
// from before the dismissal.
void LiveTVOverlayLayerView::dismissOverlay(bool fromMinimal) const {
    if (fromMinimal && onMinimalOverlayDismissed) onMinimalOverlayDismissed();
    playbackCoordinator->hideOverlay();
}

// Clears the same state as a retry, but ends by showing the channels instead of tuning in again.
void LiveTVOverlayLayerView::dismissEngineFailure() const {
    if (!liveTVController) return;
    liveTVController->engineRetry = std::nullopt;
    liveTVController->engineFailure = std::nullopt;
    if (liveTVController->engineDismissFailure) liveTVController->engineDismissFailure();
    if (onMinimalOverlayShowChannels) onMinimalOverlayShowChannels();
}

void LiveTVOverlayLayerView::togglePlayPause() const {
    playbackCoordinator->setPlaying(!playbackCoordinator->isPlaying.get());
}

void LiveTVOverlayLayerView::showNowPlaying() const { playbackCoordinator->showMinimalOverlay(true); }

// The matches and the event are stored before the channel is selected, so an overlay drawn for the
// new channel already finds them in the view model.
void LiveTVOverlayLayerView::switchToSportChannel(const SportEvent& event, const std::vector<MatchedChannel>& matches,
                                                  const Channel& channel) const {
    viewModel->currentSportMatchedChannels = matches;
    viewModel->currentSportEvent = event;
    if (selectChannel) selectChannel(channel);
}

// Returns an empty function when nothing is playing or the container offers no multiview.
// Otherwise the playing channel is captured as it is now, so the action has to be rebuilt when the
// selection changes, as each render does.
std::function<bool(const Channel&)> LiveTVOverlayLayerView::makeOpenInMultiview() const {
    const auto playing = viewModel->selectedChannel.get();
    if (!onAddToMultiview || !playing) return {};
    auto add = onAddToMultiview;
    auto manager = multiviewManager.get();
    return [add, manager, playing = *playing](const Channel& c) {
        // The channel already playing is refused before anything is added.
        if (c.id == playing.id) return false;
        // The playing channel goes in first, and the chosen one follows only if multiview is
        // active after that. The result is true only when the second stream was accepted.
        add(playing);
        if (manager && manager->isMultiviewActive.get())
            return LiveTVContainerSystemRecorder::shared()->addMultiviewStream(c);
        return false;
    };
}

AnyView LiveTVOverlayLayerView::mainOverlay() const {
    auto coordinator = playbackCoordinator.get();
    if (coordinator->overlayState.get() == LiveTVOverlayState::menus) {
        // The menus are drawn over the picture, so without video this state shows nothing. They do
        // not need a selected channel, unlike the player overlay below.
        if (!coordinator->showVideo.get()) return AnyView();
        LiveTVOverlayLayerMenusInputs in;
        in.currentTab = currentTab;
        in.selection = currentTab;
        in.showSidebar = showSidebar;
        in.focusedElement = focusedElement;
        in.nowPlayingOverlayVisible = menuOverlayNowPlayingVisible.binding();
        in.activeCategory = activeCategory;
        in.viewModel = viewModel.get();
        in.focusNamespace = focusNamespace;
        in.overlayNamespace = overlayNamespace;
        in.isPlaying = coordinator->isPlaying.get();
        in.selectChannel = selectChannel;
        in.enterEPGMode = enterEPGMode;
        in.onNowPlayingCardSelect = onNowPlayingCardSelect;
        in.onBack = onBack;
        in.multiviewManager = multiviewManager.get();
        in.isBrowsingMode = false;
        in.onCloseGuide = [coordinator] { coordinator->hideOverlay(); };
        // Stops the menu timer once the guide opens, so that the timer does not act on the menus
        // while someone is reading the guide.
        in.onGuideOpened = [coordinator] { coordinator->cancelMenuTimer(); };
        in.reminders = reminders;
        return views->menusOverlay(in).transition(Transition::opacity());
    }
    const auto channel = viewModel->selectedChannel.get();
    if (!channel) return AnyView();
    // Hidden is grouped with minimal so that the player overlay stays in the tree with isVisible
    // false, and its binding can bring it back. The remaining state, loading, takes the other
    // branch.
    const bool fromMinimal = coordinator->overlayState.get() == LiveTVOverlayState::hidden ||
                             coordinator->overlayState.get() == LiveTVOverlayState::minimal;
    LiveTVOverlayLayerPlayerInputs in;
    in.channel = *channel;
    in.streamInfo = viewModel->currentStreamInfo.get();
    in.currentStreamChannelId = viewModel->currentStreamChannelId.get();
    if (fromMinimal) {
        in.isVisible =
            Binding<bool>([coordinator] { return coordinator->overlayState.get() == LiveTVOverlayState::minimal; },
                          [coordinator](bool show) {
                              if (show)
                                  coordinator->showMinimalOverlay(false);
                              else
                                  coordinator->hideOverlay();
                          });
    } else {
        // This binding can close the loading overlay but not raise it: writing true does nothing.
        in.isVisible =
            Binding<bool>([coordinator] { return coordinator->overlayState.get() == LiveTVOverlayState::loading; },
                          [coordinator](bool show) {
                              if (!show) coordinator->hideOverlay();
                          });
    }
    in.playbackCoordinator = coordinator;
    auto self = *this;
    // Whether the overlay was minimal is fixed at render time, so a dismissal from the loading
    // overlay does not run the minimal overlay's callback.
    in.onDismiss = [self, fromMinimal] { self.dismissOverlay(fromMinimal); };
    in.onBack = onBack;
    in.onToggleFullscreen = onToggleFullscreen;
    in.isPortraitInline = isPortraitInline;
    in.onCustomPictureInPicture = onCustomPictureInPicture;
    in.isFullscreen = isFullscreen;
    in.onNextChannel = onNextChannel;
    in.onPreviousChannel = onPreviousChannel;
    in.onAddToMultiview = onAddToMultiview;
    in.liveTVController = liveTVController;
    in.onShowChannels = onMinimalOverlayShowChannels;
    in.onSelectChannel = selectChannel;
    in.multiviewManager = multiviewManager.get();
    in.allChannels = viewModel->filterHiddenAndAdultChannels(*viewModel->channels.snapshot());
    in.sportMatchedChannels = viewModel->currentSportMatchedChannels.get();
    in.currentSportEvent = viewModel->currentSportEvent.get();
    in.screenBrightness = LiveTVContainerSystemRecorder::shared()->screenBrightness.get();
    return views->playerOverlay(in).transition(Transition::opacity()).padding(4);
}

AnyView LiveTVOverlayLayerView::sportsLayer() const {
    auto coordinator = playbackCoordinator.get();
    auto model = viewModel.get();
    LiveTVOverlayLayerSportsInputs in;
    in.isVideoFullscreen = coordinator->showVideo.get();
    // Covered means that something else wants the space: an overlay state other than hidden, or a
    // retry or failure held by the controller.
    in.isCovered = coordinator->overlayState.get() != LiveTVOverlayState::hidden || isEngineStatusShown();
    in.isPortraitInline = isPortraitInline;
    in.isBehindLive = isBehindLive();
    in.currentChannel = model->selectedChannel.get();
    // Passed as a function so that the list is read when the sports overlay asks for it, not
    // copied on each render.
    in.channels = [model] { return model->channels.get(); };
    auto self = *this;
    in.onSwitch = [self](const SportEvent& e, const std::vector<MatchedChannel>& m, const Channel& c) {
        self.switchToSportChannel(e, m, c);
    };
    in.onOpenInMultiview = makeOpenInMultiview();
    in.onTogglePlayPause = [self] { self.togglePlayPause(); };
    in.onShowNowPlaying = [self] { self.showNowPlaying(); };
    in.onReturnFocusToVideo = onMinimalOverlayDismissed;
    return views->sportsOverlay(in);
}

AnyView LiveTVOverlayLayerView::engineStatusCard() const {
    auto coordinator = playbackCoordinator.get();
    // Under the menus the card is left out but the controller's state is kept, so it returns when
    // the menus close if the problem is still there.
    if (!liveTVController || !coordinator->showVideo.get() ||
        coordinator->overlayState.get() == LiveTVOverlayState::menus)
        return AnyView();
    auto controller = liveTVController;
    // A failure is checked before a retry, so it wins when both are set.
    if (auto failure = controller->engineFailure.get()) {
        // Stays empty when the engine offers no way to tune in again, and the card is given that
        // empty action. Otherwise the retry is copied here, so later changes to the controller's
        // field do not affect this card.
        std::function<void()> onRetry;
        if (auto retry = controller->engineRetryTuneIn)
            onRetry = [controller, retry] { retryEngineTuneIn(controller, retry); };
        auto self = *this;
        return liveTVOverlayLayerFailureCard(*failure, onRetry, [self] { self.dismissEngineFailure(); })
            .transition(Transition::opacity())
            .zIndex(250);
    }
    if (auto retry = controller->engineRetry.get())
        return AnyView(LiveTVRetryingView{*retry}).transition(Transition::opacity()).zIndex(240);
    return AnyView();
}

AnyView LiveTVOverlayLayerView::body() const {
    // The parts are listed from back to front; one with nothing to show contributes an empty view,
    // and the card's z-index keeps it above the other two.
    return ZStack(Alignment::center(), {mainOverlay(), sportsLayer(), engineStatusCard()});
}

}  // namespace orvane
