/*
 * Keeps the state that the overlay and a live engine share, and decides which engine may still
 * change it through publish and detach. attach issues a token, publish and detach compare it with
 * current_, and a successful detach winds the engine's values and hooks back. A timeshift report
 * goes through updateTimeshift, which pins the window's start to the monotonic clock.
 * seekTimeshift then measures the window from that start, clamps the request, publishes the
 * position and calls the engine's hook.
 */
#include "app/views/livetv/live_tv_player_controller.h"

#include <algorithm>
#include <cmath>

#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playback/player_display_modes.h"
#include "platform/dispatch/executor.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

const oslog::Logger& controllerLog() {
    static const oslog::Logger log("com.Orvane", "LiveTVPlayerController");
    return log;
}

double secondsBetween(dispatch::Instant later, dispatch::Instant earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace

std::shared_ptr<LGPLLiveTVPlayerController> LGPLLiveTVPlayerController::make() {
    // The last owner may let go on any thread (a view's state on teardown, an engine's task);
    // the stored hooks and published values are only ever touched on the main thread.
    return std::shared_ptr<LGPLLiveTVPlayerController>(new LGPLLiveTVPlayerController(),
                                                       [](LGPLLiveTVPlayerController* c) {
                                                           auto& main = dispatch::mainExecutor();
                                                           if (main.isCurrent()) {
                                                               delete c;
                                                               return;
                                                           }
                                                           // The captured raw pointer is the last handle to the
                                                           // object: the shared count is already zero, so weak
                                                           // pointers have expired while the delete still waits
                                                           // in the queue.
                                                           main.enqueue([c] { delete c; });
                                                       });
}

LGPLLiveTVPlayerController::LGPLLiveTVPlayerController() {
    const auto configuration = IPTVConfiguration::load();
    matchFramerateEnabled = configuration.matchFramerateEnabled;
    hdrEnabled = configuration.hdrEnabled;
    const auto zoom = playerDisplayZoomMode(PlayerDisplayKind::live);
    // An absent or unknown stored name falls back to the default in memory and the store is left
    // as it was. Matching is exact, so "Stretch" does not select stretch.
    zoomMode = zoom ? fromRaw<VideoZoomMode>(*zoom).value_or(VideoZoomMode::normal) : VideoZoomMode::normal;
    const auto aspect = playerDisplayAspectMode(PlayerDisplayKind::live);
    aspectRatioMode = aspect ? fromRaw<VideoAspectRatioMode>(*aspect).value_or(VideoAspectRatioMode::auto_)
                             : VideoAspectRatioMode::auto_;
}

LGPLLiveTVPlayerController::~LGPLLiveTVPlayerController() = default;

double LGPLLiveTVPlayerController::timeshiftElapsedSeconds() const {
    if (!timeshiftStartedAt.get() || !windowStart_) return 0;
    return std::max(0.0, secondsBetween(dispatch::clock().now(), *windowStart_));
}

void LGPLLiveTVPlayerController::updateTimeshift(bool active, std::optional<foundation::Date> startedAt,
                                                 double retention) {
    if (isTimeshiftActive.get() != active) isTimeshiftActive = active;
    // An equal start is left alone, because deriving windowStart_ again after a wall-clock step
    // would shift the window. When the start does change, windowStart_ is updated before
    // timeshiftStartedAt is published, so an observer reacting to the publish finds the two in
    // step.
    if (timeshiftStartedAt.get() != startedAt) {
        if (startedAt) {
            // Where the start lies on the monotonic clock: now minus its age on the wall clock.
            auto& clock = dispatch::clock();
            // A start 100 s ago gives an age of 100 and puts windowStart_ 100 s back; a start in
            // the future counts as age 0.
            const double age = std::max(0.0, clock.wallNow().timeIntervalSince(*startedAt));
            windowStart_ =
                clock.now() - std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(age));
        } else {
            windowStart_.reset();
        }
        timeshiftStartedAt = startedAt;
    }
    // The retention of an inactive report is ignored, so the 0 passed on detach does not overwrite
    // the last value an engine reported.
    if (active) {
        if (timeshiftRetention.get() != retention) timeshiftRetention = retention;
    } else if (timeshiftPosition.get() != 0) {
        timeshiftPosition = 0.0;
    }
}

void LGPLLiveTVPlayerController::seekTimeshift(double requested) {
    if (!isTimeshiftActive.get()) return;
    // With 2000 s elapsed and 1800 s retained, upper is 1997, span 200 and lower 201. With 100 s
    // elapsed, span is negative and the range is 1 to 97. With 2 s elapsed, upper is 0 and the min
    // calls pull lower down to it, so lower cannot exceed upper.
    const double upper = std::max(0.0, timeshiftElapsedSeconds() - 3);
    const double span = timeshiftElapsedSeconds() - timeshiftRetention.get();
    const double lower = span >= 0 ? std::min(span + 1, upper) : std::min(1.0, upper);
    // A request that is not a number lands on the live side rather than poisoning the position.
    const double wanted = std::isnan(requested) ? upper : requested;
    const double position = std::min(upper, std::max(wanted, lower));
    // Published before the hook is tried, so the position changes even when no handler is
    // installed.
    timeshiftPosition = position;
    if (timeshiftSeekHandler) timeshiftSeekHandler(position);
}

void LGPLLiveTVPlayerController::togglePiP() {
    if (enginePiPToggle) {
        enginePiPToggle();
        return;
    }
    IPTVLogger::shared().streamingLogger.error("⚠️ %s",
                                               std::string("⚠️ togglePiP: no engine PiP hook installed"));
}

LGPLLiveTVPlayerController::AttachToken LGPLLiveTVPlayerController::attach(const std::string& engine) {
    if (current_ != 0) controllerLog().info("attach: " + engine + " replaces " + currentEngine_);
    // Replacing current_ is what revokes the previous token: if the old engine holds 1 and the new
    // one gets 2, publish(1) and detach(1) are dropped. 0 means that nobody is attached, which is
    // why numbering starts at 1.
    current_ = nextToken_++;
    currentEngine_ = engine;
    return current_;
}

bool LGPLLiveTVPlayerController::publish(AttachToken token,
                                         const std::function<void(LGPLLiveTVPlayerController&)>& edit) {
    if (!isCurrent(token)) {
        controllerLog().notice("publish dropped: engine is no longer attached (token " + std::to_string(token) + ")");
        return false;
    }
    edit(*this);
    return true;
}

bool LGPLLiveTVPlayerController::detach(AttachToken token) {
    if (!isCurrent(token)) {
        controllerLog().notice("detach dropped: engine is no longer attached (token " + std::to_string(token) + ")");
        return false;
    }
    restoreEngineState();
    // Clearing the token makes a second detach with the same token a logged no-op.
    current_ = 0;
    currentEngine_.clear();
    return true;
}

void LGPLLiveTVPlayerController::restoreEngineState() {
    // Published values are written only where they differ from the initial state, which spares
    // observers needless notifications. The hooks are plain functions, so they are cleared without
    // a check.
    if (usesEngineTrackControls.get()) usesEngineTrackControls = false;
    if (!engineAudioTracks.get().empty()) engineAudioTracks.set({});
    if (!engineSubtitleTracks.get().empty()) engineSubtitleTracks.set({});
    engineSelectAudioTrack = nullptr;
    engineSelectSubtitleTrack = nullptr;
    engineRetryTuneIn = nullptr;
    engineDismissFailure = nullptr;
    if (engineRetry.get()) engineRetry = std::nullopt;
    if (engineFailure.get()) engineFailure = std::nullopt;
    enginePiPToggle = nullptr;
    enginePiPIsActive = nullptr;
    enginePiPIsSupported = nullptr;
    if (isSystemPiPActive.get()) isSystemPiPActive = false;
    timeshiftSeekHandler = nullptr;
    updateTimeshift(false, std::nullopt, 0);
}

}  // namespace orvane
