/*
 * Turns playback requests into published state through two queue stages. A setter hands its work
 * to gated, which runs it on the main executor; there most setters compare with requested_, record
 * the new value and let later assign the published field. The menu timer is started or cancelled
 * inside the gated body itself, ahead of that assignment. The zoom and aspect setters use neither
 * stage and finish within the call.
 */
#include "app/views/livetv/live_tv_playback_coordinator.h"

#include <any>
#include <string>

#include "app/services/playback/player_display_modes.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

// The queued work relies on weak_from_this, which needs a shared_ptr owner; the private
// constructor makes this the way to get one, and make_shared could not reach it.
std::shared_ptr<LiveTVPlaybackCoordinator> LiveTVPlaybackCoordinator::make(double menuAutoHideInterval) {
    return std::shared_ptr<LiveTVPlaybackCoordinator>(new LiveTVPlaybackCoordinator(menuAutoHideInterval));
}

LiveTVPlaybackCoordinator::LiveTVPlaybackCoordinator(double menuAutoHideInterval)
    : menuAutoHideInterval_(menuAutoHideInterval) {
    // A stored text that matches no raw value leaves the default in place: "Zoom" is not "zoom",
    // so the mode stays normal. The aspect ratio below works the same way.
    if (auto zoom = playerDisplayZoomMode(PlayerDisplayKind::live))
        if (auto mode = fromRaw<LiveTVZoomMode>(*zoom)) zoomMode = *mode;
    if (auto aspect = playerDisplayAspectMode(PlayerDisplayKind::live))
        if (auto mode = fromRaw<LiveTVAspectRatioMode>(*aspect)) aspectRatioMode = *mode;
}

// Calls the timer function directly, because weak_from_this is already expired here and work
// queued through gated would be dropped.
LiveTVPlaybackCoordinator::~LiveTVPlaybackCoordinator() { invalidateMenuTimer(); }

void LiveTVPlaybackCoordinator::gated(std::function<void(LiveTVPlaybackCoordinator&)> body) {
    auto& main = dispatch::mainExecutor();
    if (main.isCurrent()) {
        body(*this);
        return;
    }
    // The queue holds only a weak pointer, so waiting work does not keep the coordinator alive and
    // is skipped once it is gone.
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = weak_from_this();
    main.enqueue([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

void LiveTVPlaybackCoordinator::later(std::function<void(LiveTVPlaybackCoordinator&)> assign) {
    // Queues even when already on the main thread; running assign directly would publish inside
    // the caller's call.
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = weak_from_this();
    dispatch::mainExecutor().enqueue([weak, assign = std::move(assign)] {
        if (auto self = weak.lock()) assign(*self);
    });
}

void LiveTVPlaybackCoordinator::setPlaying(bool playing) {
    gated([playing](LiveTVPlaybackCoordinator& c) {
        // For true then false in one turn, isPlaying is still false at the second call. Comparing
        // with it would drop that call and end in true; requested_ already holds true, so the
        // false is queued as well.
        if (c.requested_.isPlaying == playing) return;
        c.requested_.isPlaying = playing;
        c.later([playing](LiveTVPlaybackCoordinator& c) { c.isPlaying = playing; });
    });
}

void LiveTVPlaybackCoordinator::setShowVideo(bool show, bool expandingFromMiniPlayer) {
    gated([show, expandingFromMiniPlayer](LiveTVPlaybackCoordinator& c) {
        const bool expanding = show && expandingFromMiniPlayer;
        // There is no comparison here, so each call queues an assignment. The expanding flag is
        // set first, so an observer of showVideo already reads the matching value.
        c.later([show, expanding](LiveTVPlaybackCoordinator& c) {
            c.isExpandingFromMiniPlayer = expanding;
            c.showVideo = show;
        });
        if (!show) {
            // Queued after the assignment above, so the video is hidden before the menus are
            // published.
            c.requestOverlay(LiveTVOverlayState::menus);
            c.invalidateMenuTimer();
        }
    });
}

void LiveTVPlaybackCoordinator::setPlaybackChannelId(std::optional<foundation::UUID> id) {
    gated([id](LiveTVPlaybackCoordinator& c) {
        if (c.requested_.channelId == id) return;
        c.requested_.channelId = id;
        c.later([id](LiveTVPlaybackCoordinator& c) { c.currentPlaybackChannelId = id; });
    });
}

void LiveTVPlaybackCoordinator::requestOverlay(LiveTVOverlayState state) {
    if (requested_.overlayState == state) return;
    requested_.overlayState = state;
    later([state](LiveTVPlaybackCoordinator& c) { c.overlayState = state; });
}

void LiveTVPlaybackCoordinator::setOverlayState(LiveTVOverlayState state, bool startTimer) {
    gated([state, startTimer](LiveTVPlaybackCoordinator& c) {
        c.requestOverlay(state);
        // A state other than menus cancels the timer whatever startTimer says. Menus without
        // startTimer leaves a running timer alone, unlike showMenus(false).
        if (state != LiveTVOverlayState::menus)
            c.invalidateMenuTimer();
        else if (startTimer)
            c.startMenuTimer();
    });
}

void LiveTVPlaybackCoordinator::showMinimalOverlay(bool refresh) {
    gated([refresh](LiveTVPlaybackCoordinator& c) {
        if (c.requested_.overlayState == LiveTVOverlayState::minimal) {
            if (refresh) {
                // Counts on the requested token, so two refreshes in one turn publish 1 and then 2
                // instead of 1 twice.
                const auto token = ++c.requested_.refreshToken;
                c.later([token](LiveTVPlaybackCoordinator& c) { c.minimalOverlayRefreshToken = token; });
            }
        } else {
            c.requestOverlay(LiveTVOverlayState::minimal);
        }
        c.invalidateMenuTimer();
    });
}

void LiveTVPlaybackCoordinator::showMenus(bool startTimer) {
    gated([startTimer](LiveTVPlaybackCoordinator& c) {
        c.requestOverlay(LiveTVOverlayState::menus);
        // Reads the published flag, so a setShowVideo(true) from the same turn does not count yet
        // and no timer starts.
        if (startTimer && c.showVideo.get())
            c.startMenuTimer();
        else
            c.invalidateMenuTimer();
    });
}

void LiveTVPlaybackCoordinator::hideOverlay() {
    gated([](LiveTVPlaybackCoordinator& c) {
        c.requestOverlay(LiveTVOverlayState::hidden);
        c.invalidateMenuTimer();
    });
}

void LiveTVPlaybackCoordinator::cancelMenuTimer() {
    gated([](LiveTVPlaybackCoordinator& c) { c.invalidateMenuTimer(); });
}

void LiveTVPlaybackCoordinator::invalidateMenuTimer() {
    if (menuTimer_) menuTimer_->invalidate();
    menuTimer_.reset();
}

void LiveTVPlaybackCoordinator::startMenuTimer() {
    // Comes before the visibility check, so a restart drops the old countdown even when no new one
    // begins.
    invalidateMenuTimer();
    // Menus over a hidden video never hide by themselves.
    if (!showVideo.get()) return;
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = weak_from_this();
    // The interval is in seconds, fractions included, and is converted to the dispatcher's own
    // unit.
    const auto interval =
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(menuAutoHideInterval_));
    menuTimer_ = dispatch::Timer::scheduledTimer(interval, false, dispatch::mainExecutor(), [weak] {
        if (!weak.lock()) return;
        // The hide gets its own queue step and hideOverlay queues the assignment as another. The
        // weak pointer is locked again because the coordinator can go away in between.
        dispatch::mainExecutor().enqueue([weak] {
            if (auto self = weak.lock()) self->hideOverlay();
        });
    });
}

void LiveTVPlaybackCoordinator::setZoomMode(LiveTVZoomMode mode) {
    // The field and the stored value change before the post, so a listener that reads either one
    // gets the new mode.
    zoomMode = mode;
    const std::string raw(toRaw(mode));
    setPlayerDisplayZoomMode(raw, PlayerDisplayKind::live);
    foundation::NotificationCenter::defaultCenter().post(liveTVZoomModeChangedNotification, nullptr,
                                                         {{"mode", std::any(raw)}});
}

void LiveTVPlaybackCoordinator::setAspectRatioMode(LiveTVAspectRatioMode mode) {
    aspectRatioMode = mode;
    const std::string raw(toRaw(mode));
    setPlayerDisplayAspectMode(raw, PlayerDisplayKind::live);
    // The payload is a std::string inside std::any, so a listener must cast to exactly that type.
    foundation::NotificationCenter::defaultCenter().post(liveTVAspectRatioChangedNotification, nullptr,
                                                         {{"mode", std::any(raw)}});
}

}  // namespace orvane
