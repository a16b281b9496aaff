/*
 * Draws the controls over a playing live channel and runs their timing, lookups and callbacks.
 * `body` measures the space, `content` picks the inline or the full form, and `withHooks` ties
 * appearing, channel changes, sheets and keys to the handlers. The handlers are const and capture
 * a copy of the view, so what they change goes through the state handles those copies share,
 * through the coordinator and controller, or out through a callback. The auto-hide timer and the
 * pin work as a pair: while pinned, a restart arms nothing. Lookups run as cancellable tasks, and
 * an answer is written on the main executor only if its task has not been cancelled.
 */
#include "app/views/liveoverlay/live_tv_overlay_ios.h"

#include <algorithm>
#include <chrono>

#include "app/views/liveoverlay/live_tv_overlay_now_playing_card.h"
#include "app/views/liveoverlay/live_tv_player_icon_bar.h"
#include "app/views/liveoverlay/live_tv_transport_button_style.h"
#include "app/views/liveoverlay/transport_controls.h"
#include "app/views/livetv/cast_picker_sheet.h"
#include "app/views/livetv/channel_quality_picker.h"
#include "platform/av/picture_in_picture.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/url.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

Color overlayWhite(double opacity) { return Color::white().opacity(opacity); }

// Shared look of the sports, streams and quality pills. The outline is drawn over the fill inside
// the background, so it never covers the content, and the content shape makes the padded capsule
// take touches rather than just the text and icon.
AnyView overlayPill(AnyView content, Color fill, Color outline) {
    return content.padding(Edges::horizontal(), 12)
        .padding(Edges::vertical(), 7)
        .background(AnyView(Capsule().fill(fill)).overlay(Capsule().stroke(outline, 1)))
        .shadow(Color::black().opacity(0.25), 8, 0, 4)
        .contentShape(Capsule());
}

// Redraw step of both timelines, the transport row and the now-playing card: two redraws a second.
// Using one value keeps the rewind offsets they show moving at the same pace.
constexpr auto overlayCardTick = std::chrono::milliseconds(500);

}  // namespace

// ---- derived values

bool LiveTVOverlayIOS::isRegularWidth() const { return horizontalSizeClass.get() == UserInterfaceSizeClass::regular; }

// The id check matters between a rebuild with a new channel and `handleChannelChange` clearing
// `displayChannel`: in that gap the state still holds the previous channel's copy. The id returned
// is therefore equal to `channel.id` in both cases; just the programme data can differ.
Channel LiveTVOverlayIOS::shownChannel() const {
    // A refresh answer for a channel the overlay has since left is never shown (or cast).
    const auto& refreshed = displayChannel.get();
    if (refreshed && refreshed->id == channel.id) return *refreshed;
    return channel;
}

foundation::UUID LiveTVOverlayIOS::playingChannelId() const { return currentStreamChannelId.value_or(channel.id); }

// The order sets who decides. A custom handler wins even without a controller; with neither there
// is nothing to start, so the button is left out. Otherwise the controller's own support check is
// used if it is set, and the system's answer only when it is not. `pictureInPicture` follows the
// same order when it acts.
bool LiveTVOverlayIOS::showsPictureInPicture() const {
    if (onCustomPictureInPicture) return true;
    if (!liveTVController.get()) return false;
    if (liveTVController->enginePiPIsSupported) return liveTVController->enginePiPIsSupported();
    return av::AVPictureInPictureController::isPictureInPictureSupported();
}

// A session whose bar is hidden counts as off. `toggleSportsMode` relies on this to bring such a
// session back instead of treating the tap as switching off.
bool LiveTVOverlayIOS::sportsModeFlag() const {
    return sportsOverlay.isPresent() && sportsOverlay->hasSession() && !sportsOverlay->isBarHidden.get();
}

// Presence is tested first because the model is dereferenced last. Without a current event there
// is nothing to ask eligibility for, so the switch stays away.
bool LiveTVOverlayIOS::showsSportsSwitch() const {
    return sportsOverlay.isPresent() && currentSportEvent && sportsOverlay->isOverlayEligible(*currentSportEvent);
}

bool LiveTVOverlayIOS::showsOtherStreams() const {
    // The picker comes from the sports feature; without it there is nothing to open.
    return sportsOverlay.isPresent() && !sportMatchedChannels.empty();
}

// Uses the first variant marked current. The channel name is the fallback when none is marked,
// which can happen even with a filled list.
std::string LiveTVOverlayIOS::qualityPillText() const {
    for (const auto& v : qualityVariants.get())
        if (v.isCurrent) return v.qualityLabel;
    return channel.name;
}

// ---- auto-hide

void LiveTVOverlayIOS::stopAutoHideTimer() const {
    // Invalidated before it is dropped, so that the old timer cannot still hide the overlay after
    // its state slot has been emptied.
    if (const auto& timer = autoHideTimer.get()) timer->invalidate();
    autoHideTimer.set(nullptr);
}

// Replaces any running timer, so at most one is pending and each call gives the full interval
// again. A call two seconds into the countdown moves hiding to seven seconds after the first
// start.
void LiveTVOverlayIOS::restartAutoHideTimer() const {
    if (const auto& timer = autoHideTimer.get()) timer->invalidate();
    // Lets the action handlers call this unconditionally: once a control has pinned the overlay,
    // their restart just clears the slot and the overlay stays up.
    if (isTransportPinned.get()) {
        autoHideTimer.set(nullptr);
        return;
    }
    const auto self = *this;
    // One-shot, not repeating. If it fires while playback is paused, nothing arms it again until
    // one of the hooks or handlers restarts it.
    autoHideTimer.set(dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(autoHideInterval)), false,
        dispatch::mainExecutor(), [self] { self.autoHideTimerFired(); }));
}

// Hides only during playback. If the user pauses three seconds in, the timer still fires at five
// and returns here, leaving the controls up; the `isPlaying` hook in `withHooks` starts a fresh
// interval when playback resumes.
void LiveTVOverlayIOS::autoHideTimerFired() const {
    if (!playbackCoordinator->isPlaying.get()) return;
    isTransportPinned.set(false);
    isVisible.set(false);
    if (onDismiss) onDismiss();
}

// Holds the overlay up by both dropping the pending timer and blocking later restarts. The pin is
// released by `back` and by `handleVisibilityChange`, in either direction, so it lasts for one
// showing.
void LiveTVOverlayIOS::pinTransport() const {
    isTransportPinned.set(true);
    stopAutoHideTimer();
}

// ---- lifecycle

LiveTVOverlayTasks& LiveTVOverlayIOS::taskSlots() const {
    // Created on first use and held by the state's shared pointer, so copies of the view captured
    // in closures reach the same slots and the returned reference outlives this call.
    if (!tasks.get()) tasks.set(std::make_shared<LiveTVOverlayTasks>());
    return *tasks.get();
}

// Starts the countdown and both lookups for the channel the overlay opens with. The flag passed to
// the refresh changes just its logging, not how the answer is applied.
void LiveTVOverlayIOS::handleAppear() const {
    logger->uiLogger.info("👋 LiveTVOverlayIOS appeared for channel " + channel.name);
    restartAutoHideTimer();
    loadQualityVariants();
    refreshNowAndNext(true);
}

// Cancels what is in flight but keeps `qualityVariants` and `variantsLoadedFor`, so coming back on
// the same channel shows the finished list without a second lookup. `variantsRequestedFor` is
// cleared because its lookup will not deliver.
void LiveTVOverlayIOS::handleDisappear() const {
    logger->uiLogger.info(std::string("👋 LiveTVOverlayIOS disappeared"));
    auto& slots = taskSlots();
    if (slots.quality) slots.quality->cancel();
    // A refresh finishing after the overlay has gone would only write orphaned state.
    if (slots.refresh) slots.refresh->cancel();
    // A cancelled lookup may be started again when the overlay comes back.
    variantsRequestedFor.set(std::nullopt);
    // The timer's closure holds a copy of the view; left running, it could call `onDismiss` for an
    // overlay that is no longer on screen.
    stopAutoHideTimer();
}

// Clears before it loads, and the order matters: `loadQualityVariants` returns at once when
// `variantsLoadedFor` already names the channel, and the old variants would otherwise stay on the
// pill while the new lookup waits out its debounce.
void LiveTVOverlayIOS::handleChannelChange() const {
    displayChannel.set(std::nullopt);
    qualityVariants.set({});
    variantsLoadedFor.set(std::nullopt);
    variantsRequestedFor.set(std::nullopt);
    loadQualityVariants();
    refreshNowAndNext(false);
}

// Runs for every change of `isVisible`, whether made here or by the owner of the binding, so the
// pin and timer stay in step with what is shown.
void LiveTVOverlayIOS::handleVisibilityChange(bool visible) const {
    if (visible) {
        logger->uiLogger.info(std::string("🔁 LiveTVOverlayIOS became visible"));
        // Must come before the restart. With a pin left from the last showing,
        // `restartAutoHideTimer` would arm nothing and the overlay would not hide by itself.
        isTransportPinned.set(false);
        restartAutoHideTimer();
    } else {
        logger->uiLogger.info(std::string("⚪️ LiveTVOverlayIOS hidden"));
        isTransportPinned.set(false);
        stopAutoHideTimer();
    }
}

// Fetches fresh current and next programmes for the channel and publishes them as a copy in
// `displayChannel`, which `shownChannel` then prefers. The `channel` input itself is not touched.
void LiveTVOverlayIOS::refreshNowAndNext(bool onAppear) const {
    auto& slots = taskSlots();
    // Done before the guide id is checked, so moving to a channel without one still stops the
    // previous channel's refresh.
    if (slots.refresh) slots.refresh->cancel();
    slots.refresh.reset();
    if (!channel.epgId) return;
    const auto self = *this;
    // The task works on its own copy, so the answer is tagged with the channel the lookup began
    // with.
    const Channel started = channel;
    ProgramLookup lookup = programLookup;
    if (!lookup) lookup = [](std::string epgId) { return FastEPGService::shared().currentAndNext(std::move(epgId)); };
    slots.refresh =
        dispatch::spawn(dispatch::mainExecutor(), [self, started, lookup, onAppear]() -> dispatch::Task<void> {
            // Named, not temporaries of the await: g++ 12 may destroy those twice.
            std::string epgId = *started.epgId;
            dispatch::Task<CurrentAndNext> pending = lookup(epgId);
            const CurrentAndNext found = co_await std::move(pending);
            // The lookup may resume on another executor, while view state is written on the main
            // one. The cancellation check follows the hop because the channel can change while the
            // task waits its turn.
            co_await dispatch::hop(dispatch::mainExecutor());
            // Tagged with the channel it was started for: dropped once the overlay moved on.
            if (dispatch::isCancelled()) co_return;
            // An empty answer is not applied, so the programmes the channel came with stay on
            // screen instead of being blanked.
            if (!found.current && !found.next) co_return;
            // Both fields are overwritten together. If the guide finds a current programme but no
            // next one, the channel's older next programme is cleared, not mixed with the fresh
            // entry.
            Channel copy = started;
            copy.currentProgram = found.current;
            copy.nextProgram = found.next;
            self.displayChannel.set(std::move(copy));
            if (onAppear) self.logger->uiLogger.info("🔄 Overlay onAppear: Fetched fresh programs for " + started.name);
        });
}

// ---- actions

void LiveTVOverlayIOS::back() const {
    // Hides the overlay the way the timer does, including `onDismiss`, and then reports `onBack`,
    // which the timer does not call. It hides whether or not the overlay is pinned or playback is
    // paused.
    isTransportPinned.set(false);
    isVisible.set(false);
    if (onDismiss) onDismiss();
    if (onBack) onBack();
}

// The switch is left to the callback; the new channel arrives later as the `channel` input and is
// handled by `handleChannelChange`. With no callback set, a press only renews the countdown.
void LiveTVOverlayIOS::previousChannel() const {
    if (onPreviousChannel) onPreviousChannel();
    restartAutoHideTimer();
}

void LiveTVOverlayIOS::nextChannel() const {
    if (onNextChannel) onNextChannel();
    restartAutoHideTimer();
}

// After a pause the renewed timer may still run out, but `autoHideTimerFired` ignores it while
// nothing plays.
void LiveTVOverlayIOS::togglePlayPause() const {
    playbackCoordinator->setPlaying(!playbackCoordinator->isPlaying.get());
    restartAutoHideTimer();
}

// A custom handler replaces the controller's own toggle; the two are never both called. With
// neither present only the countdown is renewed.
void LiveTVOverlayIOS::pictureInPicture() const {
    if (onCustomPictureInPicture)
        onCustomPictureInPicture();
    else if (liveTVController.get())
        liveTVController->togglePiP();
    restartAutoHideTimer();
}

void LiveTVOverlayIOS::openCastPicker() const {
    showCastPicker.set(true);
    restartAutoHideTimer();
}

// Three outcomes: a session with a hidden bar is revealed and kept, otherwise the current event's
// overlay is toggled for this channel, and with no event the sports model is left as it is.
void LiveTVOverlayIOS::toggleSportsMode() const {
    if (!sportsOverlay.isPresent()) return;
    // Read before the changes below, since they alter the very values the flag is computed from.
    const bool wasOn = sportsModeFlag();
    auto& sports = *sportsOverlay;
    if (sports.hasSession() && sports.isBarHidden.get()) {
        sports.isBarHidden = false;
    } else if (currentSportEvent) {
        sports.toggleOverlay(*currentSportEvent, channel);
    }
    // Starting from off, the controls are asked to hide; switching from sports back to TV leaves
    // them up.
    if (!wasOn) playbackCoordinator->hideOverlay();
}

// ---- quality variants

std::vector<ChannelVariant> LiveTVOverlayIOS::lookUpVariants(const Channel& target,
                                                             const std::vector<Channel>& channels) {
    // The key is built from both the channel and the list, so an answer found for one list is not
    // looked up under another. The function is static and touches no view state, which lets the
    // utility worker call it.
    const ChannelQualityMatcher::MatchKey key(target, channels);
    auto& cache = ChannelQualityMatcher::sharedCache();
    if (auto cached = cache.variants(key)) return std::move(*cached);
    auto found = ChannelQualityMatcher::findVariants(target, channels);
    cache.store(found, key);
    return found;
}

// Goes from the cheapest answer to the dearest: nothing to do, a lookup already running, a cached
// answer applied at once, and last a debounced background match. Call it on the main thread, as it
// reads and writes view state directly.
void LiveTVOverlayIOS::loadQualityVariants() const {
    if (!allChannels || allChannels->empty()) return;
    const Channel target = shownChannel();
    if (variantsLoadedFor.get() == target.id) return;
    auto& slots = taskSlots();
    // A lookup for this channel is already on its way.
    if (variantsRequestedFor.get() == target.id && slots.quality && !slots.quality->isCancelled()) return;
    // Every new load supersedes the one in flight, so a late answer for an earlier channel
    // cannot land on this one.
    if (slots.quality) slots.quality->cancel();
    slots.quality.reset();
    const ChannelQualityMatcher::MatchKey key(target, *allChannels);
    // A hit skips the debounce, so returning to a channel already matched against this list fills
    // the pill immediately. The request mark is cleared too, so an earlier lookup that still
    // finishes finds no matching id.
    if (auto cached = ChannelQualityMatcher::sharedCache().variants(key)) {
        variantsRequestedFor.set(std::nullopt);
        qualityVariants.set(std::move(*cached));
        variantsLoadedFor.set(target.id);
        return;
    }
    // Set before the task is spawned, because the task compares against this value before it may
    // write its answer.
    variantsRequestedFor.set(target.id);
    // The background task holds only what it writes back (on the main thread) and what it reads.
    const auto requested = variantsRequestedFor;
    const auto variantsState = qualityVariants;
    const auto loaded = variantsLoadedFor;
    // Shares ownership of the list, so the worker can go on reading it even if a rebuild gives the
    // overlay another one.
    const auto channels = allChannels;
    // The debounce is timed from this load (its timer set here, on the main thread); the matching
    // then moves to a utility worker, and the answer comes back here.
    slots.quality = dispatch::spawn(
        dispatch::mainExecutor(), [requested, variantsState, loaded, target, channels]() -> dispatch::Task<void> {
            // Waits 0.8 seconds so that flicking through channels does not start a match for each.
            // With channel A at 0 ms and B at 300 ms, A is cancelled while it sleeps and B's
            // matching starts at about 1100 ms. A cancelled sleep throws; the exception is
            // swallowed here and the check below ends the task.
            try {
                auto debounce = dispatch::sleep(std::chrono::duration_cast<dispatch::Duration>(
                    std::chrono::duration<double>(variantDebounceSeconds)));
                co_await debounce;
            } catch (const dispatch::CancellationError&) {
            }
            if (dispatch::isCancelled()) co_return;
            co_await dispatch::hop(dispatch::globalExecutor(dispatch::Priority::utility));
            // Cancelling does not interrupt running code, so it is checked around each costly
            // step: here, before the list is matched, and again before hopping back.
            if (dispatch::isCancelled()) co_return;
            // The answer is handed to the shared cache inside this call. If the channel has
            // changed by now, the result is dropped for the view, but the work can still serve a
            // later visit.
            auto variants = lookUpVariants(target, *channels);
            if (dispatch::isCancelled()) co_return;
            co_await dispatch::hop(dispatch::mainExecutor());
            // Applied only while this channel is still the one asked for; the channel counts as
            // looked up only once its answer is on screen.
            if (dispatch::isCancelled() || requested.get() != target.id) co_return;
            // These three writes run on the main executor with no suspension between them, so no
            // handler there sees the list filled but the channel not yet marked as loaded.
            requested.set(std::nullopt);
            variantsState.set(std::move(variants));
            loaded.set(target.id);
        });
}

// Passes the variant's channel out and closes the sheet. The pill's text does not change here; it
// follows from the variants loaded for whatever channel comes back in.
void LiveTVOverlayIOS::selectVariant(const ChannelVariant& variant) const {
    if (onSelectChannel) onSelectChannel(variant.channel);
    showQualityPicker.set(false);
    restartAutoHideTimer();
}

// ---- live rewind

std::optional<LiveRewindState> LiveTVOverlayIOS::currentRewindState() const {
    // No state at all, rather than zeros, when there is no controller or timeshift is off, so the
    // card can tell "no rewind" from "at the live edge".
    if (!liveTVController.get() || !liveTVController->isTimeshiftActive.get()) return std::nullopt;
    const double elapsed = liveTVController->timeshiftElapsedSeconds();
    const double retention = liveTVController->timeshiftRetention.get();
    const double position = liveTVController->timeshiftPosition.get();
    LiveRewindState state;
    // The usable span is the elapsed time capped by the retention. With 3600 seconds kept, 90
    // elapsed gives 90 and 5400 gives 3600; a negative value becomes 0.
    state.recordedSeconds = std::max(0.0, elapsed < retention ? elapsed : retention);
    const double lag = elapsed - position;
    // Elapsed 600 and position 480 give a lag of 120 seconds, as long as that exceeds the
    // tolerance. A gap within the tolerance is reported as exactly 0, so small drift still reads
    // as live.
    state.behindLive = lag > LiveTVTransportControlsIOS::liveTolerance ? std::max(0.0, lag) : 0.0;
    return state;
}

// The inverse of the lag in `currentRewindState`: with 600 seconds elapsed, a scrub to 120 behind
// live seeks to 480. Elapsed is read again here because it grows while the user drags, and
// timeshift is checked again because it may have ended since the card was drawn.
void LiveTVOverlayIOS::handleScrub(double behindLive) const {
    if (!liveTVController.get() || !liveTVController->isTimeshiftActive.get()) return;
    liveTVController->seekTimeshift(liveTVController->timeshiftElapsedSeconds() - behindLive);
    restartAutoHideTimer();
}

// Keeps the card from vanishing under the finger during a long drag. Release gives a full interval
// again, unless the overlay is pinned.
void LiveTVOverlayIOS::handleScrubbingChanged(bool scrubbing) const {
    if (scrubbing)
        stopAutoHideTimer();
    else
        restartAutoHideTimer();
}

// ---- controls

AnyView LiveTVOverlayIOS::roundButton(const std::string& id, const std::string& systemImage,
                                      std::function<void()> action, double iconSize, Color iconColor, Color fill,
                                      Color outline, double shadowOpacity, std::optional<std::string> label) const {
    // The copy is captured for the button style, which gets `pinTransport` separately from the
    // action; this is how buttons share the pinning without each action having to do it.
    const auto self = *this;
    AnyView icon = Image::system(systemImage)
                       .font(Font::system(iconSize, FontWeight::semibold))
                       .foregroundStyle(iconColor)
                       .frame(44, 44)
                       .background(AnyView(Circle().fill(fill)).overlay(Circle().stroke(outline, 1)))
                       .shadow(Color::black().opacity(shadowOpacity), 8, 0, 4)
                       .contentShape(Circle());
    AnyView button =
        Button(std::move(action), icon).buttonStyle(LiveTVTransportButtonStyle{[self] { self.pinTransport(); }});
    // Applied only when a label is given, so buttons without one keep the default accessibility
    // text instead of an empty label.
    if (label) button = button.accessibilityLabel(*label);
    return button.accessibilityIdentifier(id);
}

AnyView LiveTVOverlayIOS::backButton() const {
    const auto self = *this;
    return roundButton("overlay.back", "chevron.left", [self] { self.back(); });
}

AnyView LiveTVOverlayIOS::guideButton() const {
    const auto self = *this;
    // Called without a check inside the button, and calling an empty `std::function` throws.
    // `fullForm` therefore adds this button only when `onShowChannels` is set.
    auto show = onShowChannels;
    AnyView label =
        HStack(HStackOptions{.spacing = 4}, {Image::system("list.bullet").font(Font::system(14, FontWeight::semibold)),
                                             Text("TV Guide").font(Font::system(14, FontWeight::semibold))})
            .foregroundStyle(Color::white())
            .padding(Edges::horizontal(), 12)
            .frame(std::nullopt, 44)
            .background(
                AnyView(Capsule().fill(Color::black().opacity(0.55))).overlay(Capsule().stroke(overlayWhite(0.3), 1)))
            .shadow(Color::black().opacity(0.25), 8, 0, 4)
            .contentShape(Capsule());
    return Button([show] { show(); }, label)
        .buttonStyle(LiveTVTransportButtonStyle{[self] { self.pinTransport(); }})
        .accessibilityIdentifier("overlay.guide");
}

// Needs `onAddToMultiview` to be set, which both forms check before adding the button. The manager
// may be empty; that simply gives the inactive look.
AnyView LiveTVOverlayIOS::multiviewButton() const {
    const bool active = multiviewManager.get() && multiviewManager->isMultiviewActive.get();
    auto add = onAddToMultiview;
    // Captured when the button is drawn, so the callback receives the refreshed programme data
    // once a redraw has picked it up.
    const Channel shown = shownChannel();
    const Color green = Color::green();
    return roundButton(
        "overlay.multiview", active ? "rectangle.split.2x2.fill" : "rectangle.split.2x2", [add, shown] { add(shown); },
        18, active ? green : Color::white(), Color::black().opacity(0.55),
        active ? green.opacity(0.5) : overlayWhite(0.3));
}

AnyView LiveTVOverlayIOS::pictureInPictureButton() const {
    const auto self = *this;
    return roundButton(
        "overlay.pip", "pip.enter", [self] { self.pictureInPicture(); }, 18, Color::white(),
        Color::black().opacity(0.55), overlayWhite(0.3), 0.25, "Picture in Picture");
}

// Casting changes the icon and tint only. The identifier and action stay the same, so the picker
// also opens during a cast.
AnyView LiveTVOverlayIOS::castButton() const {
    const auto self = *this;
    const bool casting = castManager.get() && castManager->isCasting();
    if (!casting) return roundButton("overlay.cast", "airplayvideo", [self] { self.openCastPicker(); });
    const Color accent = Color::accentColor();
    return roundButton(
        "overlay.cast", "dot.radiowaves.left.and.right", [self] { self.openCastPicker(); }, 18, accent,
        accent.opacity(0.15), accent.opacity(0.6));
}

// The icon shows what a press will do, not the present state: a pause sign while playing.
// `transport` uses this button when there is no controller.
AnyView LiveTVOverlayIOS::playPauseButton() const {
    const auto self = *this;
    return roundButton(
        "overlay.playPause", playbackCoordinator->isPlaying.get() ? "pause.fill" : "play.fill",
        [self] { self.togglePlayPause(); }, 18, overlayWhite(0.92));
}

// The label names the mode a tap leads to: with sports mode on it reads "TV Mode".
AnyView LiveTVOverlayIOS::sportsSwitch() const {
    const auto self = *this;
    const bool on = sportsModeFlag();
    AnyView content = HStack(HStackOptions{.spacing = 4}, {Image::system(on ? "tv" : "sportscourt")
                                                               .font(Font::system(11, FontWeight::bold))
                                                               .foregroundStyle(Color::white()),
                                                           Text(on ? "TV Mode" : "Sports Mode")
                                                               .font(Font::system(13, FontWeight::semibold))
                                                               .foregroundStyle(Color::white())});
    return Button([self] { self.toggleSportsMode(); },
                  overlayPill(content, Color::black().opacity(0.45), overlayWhite(0.35)))
        .buttonStyle(LiveTVTransportButtonStyle{[self] { self.pinTransport(); }})
        .accessibilityIdentifier("overlay.sports");
}

AnyView LiveTVOverlayIOS::otherStreamsPill() const {
    const auto self = *this;
    AnyView content = HStack(
        HStackOptions{.spacing = 4},
        {Image::system("sportscourt.fill").font(Font::system(11, FontWeight::bold)).foregroundStyle(Color::white()),
         Text(std::to_string(sportMatchedChannels.size()) + " streams")
             .font(Font::system(13, FontWeight::semibold))
             .foregroundStyle(Color::white())});
    // Only raises the flag. The sheet attached in `withHooks` follows it, and the change hook
    // there stops the auto-hide timer while the sheet is open.
    return Button([self] { self.showMatchStreamsPicker.set(true); },
                  overlayPill(content, Color::green().opacity(0.55), overlayWhite(0.35)))
        .buttonStyle(LiveTVTransportButtonStyle{[self] { self.pinTransport(); }})
        .accessibilityIdentifier("overlay.otherStreams");
}

// Limited to one line because `qualityPillText` can fall back to the channel name, which may be
// long.
AnyView LiveTVOverlayIOS::qualityPill() const {
    const auto self = *this;
    AnyView content = HStack(
        HStackOptions{.spacing = 4},
        {Text(qualityPillText())
             .font(Font::system(13, FontWeight::semibold))
             .foregroundStyle(Color::white())
             .lineLimit(1),
         Image::system("chevron.down").font(Font::system(10, FontWeight::bold)).foregroundStyle(overlayWhite(0.8))});
    return Button([self] { self.showQualityPicker.set(true); },
                  overlayPill(content, Color::black().opacity(0.55), overlayWhite(0.3)))
        .buttonStyle(LiveTVTransportButtonStyle{[self] { self.pinTransport(); }})
        .accessibilityIdentifier("overlay.quality");
}

AnyView LiveTVOverlayIOS::transport() const {
    const auto self = *this;
    // Redrawn on the card's half-second timeline, so the "LIVE" capsule and its offset keep moving
    // while playback is paused and nothing else is published.
    return TimelineView(overlayCardTick, [self](const TimelineContext&) -> AnyView {
        // Keyboard focus starts on the row, at play/pause.
        if (!self.liveTVController.get()) return self.playPauseButton().prefersDefaultFocus();
        return AnyView(LiveTVTransportControlsIOS{self.playbackCoordinator, self.liveTVController,
                                                  [self] { self.pinTransport(); }});
    });
}

AnyView LiveTVOverlayIOS::iconBar() const {
    const auto self = *this;
    return LiveTVPlayerIconBar{playbackCoordinator, liveTVController.get(), [self] { self.pinTransport(); }};
}

// Rebuilt on each tick of the card's timeline, so the rewind state and pause flag are read anew
// each time instead of being stored.
AnyView LiveTVOverlayIOS::nowPlayingCard(double width) const {
    const auto self = *this;
    LiveTVOverlayNowPlayingCard card;
    // The wide form needs both a regular size class and 960 points. At 1024 points with a compact
    // class the card stays compact but is marked landscape, as it is at 700; at 390 it is compact
    // and not landscape.
    const bool wideCard = isRegularWidth() && width >= nowPlayingCardMinimumWidth;
    card.form = wideCard ? LiveTVOverlayNowPlayingCard::Form::wide : LiveTVOverlayNowPlayingCard::Form::compact;
    card.channel = shownChannel();
    card.currentStreamChannelId = playingChannelId();
    card.currentStreamInfo = streamInfo;
    card.isLandscape = !wideCard && isWide(width);
    card.isPaused = !playbackCoordinator->isPlaying.get();
    card.rewind = currentRewindState();
    card.onScrub = [self](double v) { self.handleScrub(v); };
    card.onScrubbingChanged = [self](bool s) { self.handleScrubbingChanged(s); };
    return AnyView(card).padding(Edges::horizontal(), wideCard ? 20 : 12);
}

// From 600 points up the card and its step controls sit side by side, with the steps stacked
// vertically. Below that the steps form a row under the card, aligned to the trailing edge.
AnyView LiveTVOverlayIOS::cardRow(double width) const {
    const auto self = *this;
    const bool wide = isWide(width);
    std::vector<AnyView> row;
    row.push_back(VStack(
        VStackOptions{.spacing = 0},
        {TimelineView(overlayCardTick, [self, width](const TimelineContext&) { return self.nowPlayingCard(width); })}));
    // One callback is enough to show both step buttons, which keeps the column symmetric; the one
    // without a callback just renews the countdown.
    const bool hasSteps = onPreviousChannel || onNextChannel;
    // The sports pills do not open this column by themselves: it needs a step callback or at least
    // one variant. An empty variant list also keeps the quality pill out.
    if (hasSteps || !qualityVariants.get().empty()) {
        std::vector<AnyView> steps;
        if (hasSteps)
            steps.push_back(roundButton(
                "overlay.previousChannel", "chevron.up", [self] { self.previousChannel(); }, 18, overlayWhite(0.92)));
        if (showsSportsSwitch()) steps.push_back(sportsSwitch());
        if (showsOtherStreams()) steps.push_back(otherStreamsPill());
        if (!qualityVariants.get().empty()) steps.push_back(qualityPill());
        // Added last so that the pills stay between the previous and next buttons.
        if (hasSteps)
            steps.push_back(roundButton(
                "overlay.nextChannel", "chevron.down", [self] { self.nextChannel(); }, 18, overlayWhite(0.92)));
        row.push_back(AxisStack(wide ? Axis::vertical : Axis::horizontal, Alignment::center(), 8, std::move(steps))
                          .accessibilityIdentifier("overlay.stepColumn"));
    }
    return AxisStack(wide ? Axis::horizontal : Axis::vertical, wide ? Alignment::center() : Alignment::trailing(), 12,
                     std::move(row))
        .shadow(Color::black().opacity(0.4), 16, 0, 6)
        .padding(Edges::horizontal(), 16)
        .padding(Edge::bottom, 4)
        .accessibilityIdentifier("overlay.cardRow");
}

// Slim layout without the guide button, icon bar, now-playing card or channel steps. Each optional
// header button appears only when its callback or support check allows it, and multiview also
// needs a regular size class.
AnyView LiveTVOverlayIOS::portraitInlineForm(double, double safeTop) const {
    std::vector<AnyView> header{backButton(), Spacer()};
    if (onToggleFullscreen) {
        auto toggle = onToggleFullscreen;
        header.push_back(roundButton(
            "overlay.enterFullscreen", "arrow.up.left.and.arrow.down.right", [toggle] { toggle(); }, 20, Color::white(),
            Color::black().opacity(0.6), overlayWhite(0.3), 0.3));
    }
    if (showsPictureInPicture()) header.push_back(pictureInPictureButton());
    header.push_back(castButton());
    if (isRegularWidth() && onAddToMultiview) header.push_back(multiviewButton());

    // The header keeps clear of the top inset but never sits closer than 12 points: an inset of 0
    // gives 12, one of 47 gives 47.
    std::vector<AnyView> column{
        HStack(std::move(header))
            .padding(Edges::horizontal(), 24)
            .padding(Edge::top, std::max(safeTop, 12.0))
            .accessibilityIdentifier("overlay.header"),
        Spacer(),
        transport().padding(Edge::bottom, 12),
    };
    if (!qualityVariants.get().empty() || !sportMatchedChannels.empty()) {
        std::vector<AnyView> pills;
        if (showsSportsSwitch()) pills.push_back(sportsSwitch());
        if (showsOtherStreams()) pills.push_back(otherStreamsPill());
        if (!qualityVariants.get().empty()) pills.push_back(qualityPill());
        column.push_back(
            HStack({Spacer(),
                    VStack(VStackOptions{.alignment = HorizontalAlignment::trailing, .spacing = 6}, std::move(pills))})
                .padding(Edges::horizontal(), 24)
                .padding(Edge::bottom, 16)
                .accessibilityIdentifier("overlay.pillColumn"));
    }
    return VStack(VStackOptions{.spacing = 0}, std::move(column)).accessibilityIdentifier("overlay.portraitInline");
}

// Builds two layers that each fill the overlay, one holding the header at the top and one holding
// the transport row and card at the bottom. As they are stacked in depth, a taller header does not
// push the bottom controls down.
AnyView LiveTVOverlayIOS::fullForm(double width, double safeTop) const {
    const bool wide = isWide(width);
    std::vector<AnyView> header{backButton()};
    if (onShowChannels) header.push_back(guideButton().padding(Edge::leading, 8));
    header.push_back(Spacer());
    if (onAddToMultiview) header.push_back(multiviewButton());
    if (onToggleFullscreen) {
        auto toggle = onToggleFullscreen;
        header.push_back(roundButton(
            "overlay.exitFullscreen", "arrow.down.right.and.arrow.up.left", [toggle] { toggle(); }, 18, Color::white(),
            Color::black().opacity(0.55), overlayWhite(0.3), 0.25, "Exit Full Screen"));
    }
    if (showsPictureInPicture()) header.push_back(pictureInPictureButton());
    header.push_back(castButton());
    // At 600 points or more the icon bar fits in the header; otherwise it gets its own trailing
    // row just below. The two conditions exclude each other, so it is drawn once.
    if (wide) header.push_back(iconBar());

    // Full screen uses the top inset with a floor of 50 points, so an inset of 20 gives 50 and one
    // of 59 gives 59. Outside full screen the padding is a fixed 12.
    std::vector<AnyView> top{HStack(std::move(header))
                                 .padding(Edges::horizontal(), 24)
                                 .padding(Edge::top, isFullscreen ? std::max(safeTop, 50.0) : 12.0)
                                 .accessibilityIdentifier("overlay.header")};
    if (!wide)
        top.push_back(HStack({Spacer(), iconBar()})
                          .padding(Edges::horizontal(), 24)
                          .padding(Edge::top, 8)
                          .accessibilityIdentifier("overlay.iconRow"));
    top.push_back(Spacer());

    AnyView bottom =
        VStack(VStackOptions{.spacing = 0}, {Spacer(), transport().padding(Edge::bottom, 16), cardRow(width)});
    return ZStack({VStack(std::move(top)).frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity}),
                   bottom.frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity})})
        .accessibilityIdentifier("overlay.full");
}

// Hiding empties the content but leaves the root in place. The hooks are attached to that root, so
// changes of visibility, channel and playback are still observed while nothing is drawn.
AnyView LiveTVOverlayIOS::content(double width, double safeTop) const {
    if (!isVisible.get()) return EmptyView();
    return usesPortraitInlineForm() ? portraitInlineForm(width, safeTop) : fullForm(width, safeTop);
}

// Attaches the lifecycle, change, sheet and keyboard handlers to the root. The values handed to
// `onChange` are read at each rebuild, so a handler runs when a rebuild brings a different value.
AnyView LiveTVOverlayIOS::withHooks(AnyView root) const {
    const auto self = *this;
    // An open sheet suspends auto-hide, so the overlay does not disappear behind it. Closing
    // restarts the countdown, and the sheets' own dismiss handler does the same; doing both is
    // harmless because a restart replaces the earlier timer.
    auto sheetChanged = [self](const bool& open) {
        if (open)
            self.stopAutoHideTimer();
        else
            self.restartAutoHideTimer();
    };
    auto restart = [self] { self.restartAutoHideTimer(); };
    auto presented = [](AnyView v) {
        return v.presentationDetents({PresentationDetent::medium(), PresentationDetent::large()})
            .presentationDragIndicator(Visibility::visible);
    };
    return root.transition(Transition::opacity())
        .onAppear([self] { self.handleAppear(); })
        .onDisappear([self] { self.handleDisappear(); })
        .onChange(channel.id, [self](const foundation::UUID&) { self.handleChannelChange(); })
        .onChange(isVisible.get(), [self](const bool& visible) { self.handleVisibilityChange(visible); })
        .onChange(playbackCoordinator->minimalOverlayRefreshToken.get(),
                  [self](const std::int64_t&) {
                      // The token lets the coordinator ask for a fresh countdown. Hidden or pinned
                      // overlays ignore it, so it neither arms a timer for nothing nor undoes a
                      // pin.
                      if (self.isVisible.get() && !self.isTransportPinned.get()) self.restartAutoHideTimer();
                  })
        .onChange(playbackCoordinator->isPlaying.get(),
                  [self](const bool& playing) {
                      // Counterpart of the early return in `autoHideTimerFired`: a timer that ran
                      // out during a pause is gone, so resuming has to arm a new one.
                      if (playing && self.isVisible.get()) self.restartAutoHideTimer();
                  })
        .sheet(
            showQualityPicker.binding(),
            [self, presented] {
                return presented(ChannelQualityPickerIOS{self.qualityVariants.get(),
                                                         [self](const ChannelVariant& v) { self.selectVariant(v); },
                                                         [self] { self.showQualityPicker.set(false); }});
            },
            restart)
        .onChange(showQualityPicker.get(), sheetChanged)
        .sheet(
            showMatchStreamsPicker.binding(),
            [self, presented]() -> AnyView {
                // The sports model supplies the picker's content, so its presence is checked again
                // here before it is dereferenced.
                if (!self.sportsOverlay.isPresent()) return EmptyView();
                return presented(self.sportsOverlay->matchPicker(
                    self.currentSportEvent, self.sportMatchedChannels, self.channel.id,
                    [self](const Channel& picked) {
                        // The pick is reported before the sheet closes, and the channel is changed
                        // by the receiver, as in `selectVariant`.
                        if (self.onSelectChannel) self.onSelectChannel(picked);
                        self.showMatchStreamsPicker.set(false);
                        self.restartAutoHideTimer();
                    },
                    [self] { self.showMatchStreamsPicker.set(false); }));
            },
            restart)
        .onChange(showMatchStreamsPicker.get(), sheetChanged)
        .sheet(
            showCastPicker.binding(),
            [self, presented] {
                // Taken when the sheet is built, so casting uses the same channel copy that the
                // overlay displays.
                const Channel shown = self.shownChannel();
                std::optional<foundation::URL> url = foundation::URL::fromString(shown.streamUrl);
                CastPickerSheet sheet;
                sheet.streamURL = url;
                // The MIME type of an HLS playlist, passed for every channel without looking at
                // its URL.
                sheet.contentType = "application/x-mpegURL";
                sheet.onDismiss = [self] { self.showCastPicker.set(false); };
                sheet.castManager = self.castManager;
                return presented(sheet);
            },
            restart)
        .onChange(showCastPicker.get(), sheetChanged)
        // The keyboard: arrows move focus, Return presses, Escape goes back, Space plays and
        // pauses; every key counts as a touch on the overlay.
        .onMoveCommand([self](MoveDirection) { self.pinTransport(); })
        .onExitCommand([self] {
            // Escape closes an open sheet first; with none open it is the back button.
            if (self.showCastPicker.get())
                self.showCastPicker.set(false);
            else if (self.showQualityPicker.get())
                self.showQualityPicker.set(false);
            else if (self.showMatchStreamsPicker.get())
                self.showMatchStreamsPicker.set(false);
            else if (self.isVisible.get())
                self.back();
        })
        .onPlayPauseCommand([self] {
            // Pins first, so a key press keeps the controls up. Playback is then set directly
            // instead of through `togglePlayPause`, whose timer restart would have no effect under
            // the pin.
            self.pinTransport();
            self.playbackCoordinator->setPlaying(!self.playbackCoordinator->isPlaying.get());
        });
}

AnyView LiveTVOverlayIOS::body() const {
    const auto self = *this;
    // The size read here drives the 600 and 960 point choices, and the top inset drives the header
    // padding. Both are passed down as plain numbers, so the forms do no measuring of their own.
    AnyView root = GeometryReader([self](const GeometryProxy& proxy) {
        return ZStack(Alignment::topLeading(), {self.content(proxy.size.width, proxy.safeAreaInsets.top)});
    });
    // The overlay lies over the whole picture, under the status bar too; its rows keep clear of it
    // by padding with the inset they read.
    root = root.ignoresSafeArea();
    return withHooks(std::move(root));
}

}  // namespace orvane
