/*
 * Runs picture in picture for one Player: libvlc's pictures go through a renderer into a display
 * layer, and the platform's controller shows that layer in its window. The window's requests
 * arrive through a proxy that hops to the main executor, and become pause, resume and seek calls
 * on the player. The player's events and its playback intent flow back and correct what the window
 * shows. Both directions share the active flag, the pending request and the deferred pause, which
 * have no lock and belong to the main executor. Objects come from make, since setUp needs a weak
 * reference to the finished object.
 */
#include "binding/pip/pip_controller.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "binding/pip/direct_video_callbacks.h"
#include "platform/av/audio_session.h"
#include "platform/dispatch/diagnostics.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task_context.h"

namespace tesmora {

namespace {

// Both the ceiling of the millisecond conversion and the upper bound of a skip when the duration
// is not known.
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

// Opening and buffering count as playing, so a stall in the stream neither stops the timebase nor
// shows the window as paused.
bool isPlayingState(PlayerState s) {
    return s == PlayerState::opening || s == PlayerState::buffering || s == PlayerState::playing;
}

// A timescale of 1000 keeps milliseconds exact: 1500 becomes 1500/1000 of a second.
av::CMTime msTime(std::int64_t ms) { return av::CMTimeMake(ms, 1000); }

// The interval in whole milliseconds (truncated, saturating); none when it is not a finite number.
std::optional<std::int64_t> milliseconds(av::CMTime time) {
    // Turns away infinite, indefinite and invalid times, which have no number of seconds.
    if (!time.isNumeric()) return std::nullopt;
    const double ms = av::CMTimeGetSeconds(time) * 1000.0;
    if (!std::isfinite(ms)) return std::nullopt;
    // The limits are tested before the cast, because converting a double outside the range of
    // int64 is undefined. Within them 1.5 s gives 1500 and -10 s gives -10000.
    if (ms >= 9.2233720368547748e18) return kMaxMs;
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

void defaultAudioSessionActivation() {
    auto& session = av::AVAudioSession::sharedInstance();
    session.setCategory(av::AVAudioSessionCategoryPlayback, av::AVAudioSessionModeMoviePlayback);
    session.setActive(true);
}

// The proxy's answers are computed on the main executor: at once there, else by a blocking hop.
template <class F>
auto onMain(F&& body) -> decltype(body()) {
    // On the main executor the body has to run directly: waiting there for queued work would block
    // the very thread that should run it.
    if (dispatch::mainExecutor().isCurrent()) return body();
    // Carries the answer, or an exception from the body, back to the calling thread. The caller
    // blocks in get, so it must not hold anything that the main executor is waiting for.
    std::packaged_task<decltype(body())()> task(std::forward<F>(body));
    auto result = task.get_future();
    dispatch::mainExecutor().enqueue([&task] { task(); });
    return result.get();
}

}  // namespace

const char* description(PiPStopReason reason) {
    switch (reason) {
        case PiPStopReason::userClosed:
            return "userClosed";
        case PiPStopReason::restoreRequested:
            return "restoreRequested";
        case PiPStopReason::failure:
            return "failure";
        case PiPStopReason::mediaEnded:
            return "mediaEnded";
        case PiPStopReason::unknown:
            return "unknown";
    }
    // Reached for a value outside the enumeration, which the switch does not stop.
    return "unknown";
}

std::string toString(const PiPEvent& event) {
    switch (event.kind) {
        case PiPEvent::Kind::willStart:
            return "willStart";
        case PiPEvent::Kind::didStart:
            return "didStart";
        case PiPEvent::Kind::willStop:
            // A stop event without a reason reads as unknown; with one the text is, for example,
            // willStop(userClosed).
            return std::string("willStop(") + description(event.reason.value_or(PiPStopReason::unknown)) + ")";
        case PiPEvent::Kind::didStop:
            return std::string("didStop(") + description(event.reason.value_or(PiPStopReason::unknown)) + ")";
        case PiPEvent::Kind::failedToStart:
            // Without an error the code reads 0.
            return "failedToStart(" + std::to_string(event.error ? event.error->code : 0) + ")";
    }
    return "";
}

PlaybackDriver PlaybackDriver::boundTo(Player& player) {
    // The functions hold the player by reference, so it has to outlive the driver. The controller
    // sees to that with its own shared pointer.
    return {[&player] { return player.pause(); }, [&player] { return player.resume(); },
            [&player] { player.cancelPendingPause(); }, [&player] { return player.shouldResumeAfterPause(); },
            [&player](std::chrono::milliseconds to) { player.seek(to, false); }};
}

// --- the proxy ---------------------------------------------------------------------------------

void PiPPlaybackDelegateProxy::setPlaying(av::AVPictureInPictureController&, bool playing) {
    // The owner is weak and is looked up on the main executor, so a request that comes after the
    // controller's end does nothing.
    onMain([this, playing] {
        if (auto o = owner.lock()) o->handleSetPlaying(playing);
    });
}

av::CMTimeRange PiPPlaybackDelegateProxy::timeRangeForPlayback(av::AVPictureInPictureController&) {
    return onMain([this] {
        auto o = owner.lock();
        // Without a controller there is no medium to describe, hence the invalid range.
        if (!o) return av::kCMTimeRangeInvalid;
        const auto& tb = o->controlTimebase();
        return o->playbackTimeRange(tb ? tb->time() : av::kCMTimeZero);
    });
}

bool PiPPlaybackDelegateProxy::isPlaybackPaused(av::AVPictureInPictureController&) {
    return onMain([this] {
        auto o = owner.lock();
        // A missing controller counts as paused, so the window does not show playback that nobody
        // drives.
        return !o || !o->pipPlaybackActive();
    });
}

void PiPPlaybackDelegateProxy::skipByInterval(av::AVPictureInPictureController&, av::CMTime interval,
                                              std::function<void()> completion) {
    // The completion can be taken by reference because this call blocks until the body has
    // answered. It runs even when the controller is gone, so the platform is not left waiting for
    // the skip to end.
    onMain([this, interval, &completion] {
        if (auto o = owner.lock())
            o->handleSkip(interval, std::move(completion));
        else if (completion)
            completion();
    });
}

// --- construction and teardown -------------------------------------------------------------------

std::shared_ptr<PiPController> PiPController::make(std::shared_ptr<Player> player,
                                                   std::function<void()> audioSessionActivation) {
    // The last release may come from any thread: the teardown runs on the main executor.
    std::shared_ptr<PiPController> controller(new PiPController(std::move(player), std::move(audioSessionActivation)),
                                              [](PiPController* c) {
                                                  if (dispatch::mainExecutor().isCurrent()) {
                                                      delete c;
                                                      return;
                                                  }
                                                  dispatch::mainExecutor().enqueue([c] { delete c; });
                                              });
    // Kept out of the constructor because weak_from_this is empty until a shared pointer owns the
    // object.
    controller->setUp();
    return controller;
}

PiPController::PiPController(std::shared_ptr<Player> player, std::function<void()> audioSessionActivation)
    : player_(std::move(player)),
      playbackDriver_(PlaybackDriver::boundTo(*player_)),
      displayLayer_(DisplayLayer::create(dispatch::mainExecutor())),
      renderer_(PixelBufferRenderer::make(displayLayer_, nullptr)),
      playbackDelegateProxy_(std::make_shared<PiPPlaybackDelegateProxy>()),
      audioSessionActivation_(audioSessionActivation ? std::move(audioSessionActivation)
                                                     : std::function<void()>(defaultAudioSessionActivation)) {
    // Runs after the initialisers above, so it guards the body and whatever follows, not the
    // creation of the members.
    checkMain();
    // The category only; the session is activated when a window starts.
    try {
        // A failure here is swallowed, so a controller can be built where no audio session is to
        // be had.
        av::AVAudioSession::sharedInstance().setCategory(av::AVAudioSessionCategoryPlayback,
                                                         av::AVAudioSessionModeMoviePlayback);
    } catch (...) {
    }
}

// The order matters: the timebase is created and given to the layer and the renderer before the
// callbacks are attached, so the first picture already finds its timeline. The observers come
// last, because they use both the timebase and the platform controller at once or on their first
// event.
void PiPController::setUp() {
    std::weak_ptr<PiPController> weak = weak_from_this();
    playbackDelegateProxy_->owner = weak;
    controlTimebase_ = std::make_shared<av::CMTimebase>();
    // Stands still at zero until startStateObserver sets it from the player.
    controlTimebase_->setRateAndTime(0, av::kCMTimeZero);
    displayLayer_->setTimebase(controlTimebase_);
    renderer_->setTimebase(controlTimebase_);
    callbackRegistration_ =
        std::make_shared<DirectPiPVideoCallbackRegistration>(renderer_, directVideoCallbackAPI(player_->instance()));
    player_->attachDirectPiPVideoCallbacks(callbackRegistration_);
    setUpPlatformController();
    startStateObserver();
    startPlaybackIntentObserver();
}

void PiPController::setUpPlatformController() {
    // Leaves the platform controller null, which is why the methods that use it test it first. The
    // rendering and the observers are set up all the same.
    if (!av::AVPictureInPictureController::isPictureInPictureSupported()) return;
    pipController_ = std::make_shared<av::AVPictureInPictureController>(
        av::AVPictureInPictureControllerContentSource{displayLayer_, playbackDelegateProxy_});
    // Weak, because this object owns the platform controller; a strong delegate would keep both
    // alive for good.
    pipController_->delegate = std::weak_ptr<av::AVPictureInPictureControllerDelegate>(weak_from_this());
    pipController_->requiresLinearPlayback = !player_->isSeekable();
    pipController_->canStartPictureInPictureAutomaticallyFromInline = true;
    // The observer added below reports changes, so the present values are read once here.
    setPossible(pipController_->isPictureInPicturePossible());
    setActive(pipController_->isPictureInPictureActive());
    std::weak_ptr<PiPController> weak = weak_from_this();
    stateObservation_ = pipController_->addStateObserver([weak] {
        // Hops to the main executor and reads both values there, so they are as new as possible
        // when applied. By then this object may be gone, hence the weak reference.
        dispatch::mainExecutor().enqueue([weak] {
            auto self = weak.lock();
            if (!self || !self->pipController_) return;
            self->setPossible(self->pipController_->isPictureInPicturePossible());
            self->setActive(self->pipController_->isPictureInPictureActive());
        });
    });
}

// Runs on the main executor thanks to the deleter in make. The sources of new work are stopped
// first, then the proxy and the layer are cut off, and last the callbacks are detached from the
// player, which is shared and may live on.
PiPController::~PiPController() {
    // Ends the event streams, so a listener waiting for the next event is not left hanging.
    pipEventBroadcaster_->finish();
    cancelDeferredPause();
    stateObserver_.cancel();
    // The task may be waiting for an intent that does not come; it holds no reference to this
    // object, but would stay suspended.
    if (playbackIntentObserverTask_) playbackIntentObserverTask_->cancel();
    if (pipController_) {
        if (stateObservation_) pipController_->removeStateObserver(*stateObservation_);
        pipController_->delegate.reset();
    }
    playbackDelegateProxy_->owner.reset();
    // The callback side shares the renderer and may keep it longer than this object lives; from
    // here on it has no layer to feed.
    renderer_->clearDisplayLayer();
    if (callbackRegistration_) player_->detachDirectPiPVideoCallbacks(callbackRegistration_);
}

void PiPController::checkMain() const {
    // The state has no lock, so use on another thread ends the program instead of racing.
    if (!dispatch::mainExecutor().isCurrent())
        dispatch::detail::fatal("tesmora::PiPController used off the main executor");
}

// --- small helpers -------------------------------------------------------------------------------

void PiPController::activateAudioSession() {
    // Activation is tried from start, from the window's willStart and from an intent to play; the
    // flag makes the first success the last attempt.
    if (!managesAudioSession_ || hasActivatedAudioSession_) return;
    try {
        audioSessionActivation_();
        // Set after the call, so an activation that throws leaves it false.
        hasActivatedAudioSession_ = true;
    } catch (...) {
        // Tried again at the next occasion.
    }
}

void PiPController::setPossible(bool value) {
    // Assigns on a change alone, because the delegate and the state observer can report the same
    // value twice.
    if (isPossible.get() != value) isPossible = value;
}

void PiPController::setActive(bool value) {
    if (isActive.get() != value) isActive = value;
}

bool PiPController::isPlayerPlaying() const { return isPlayingState(player_->state()); }

PiPStopReason PiPController::stopReason() const {
    // A noted reason wins: unknown from stop, restoreRequested from the restore button, failure
    // from a failed start. With none noted, the medium's end or the user's close is assumed.
    if (pendingStopReason_) return *pendingStopReason_;
    return player_->didReachEnd() ? PiPStopReason::mediaEnded : PiPStopReason::userClosed;
}

dispatch::AsyncStream<PiPEvent> PiPController::events() {
    // Unbounded, so a slow listener loses no event.
    return pipEventBroadcaster_->stream(dispatch::StreamBuffering::unbounded());
}

// --- start, stop, toggle -------------------------------------------------------------------------

void PiPController::start() {
    checkMain();
    // Without a medium or a platform controller the request is dropped silently, with no event.
    if (!player_->currentMedia() || !pipController_) return;
    activateAudioSession();
    // This is just a request: isActive changes later, when the platform reports the window.
    pipController_->startPictureInPicture();
}

void PiPController::stop() {
    checkMain();
    // Keeps an earlier reason. Noting unknown also keeps a stop by the program from being reported
    // as userClosed.
    if (!pendingStopReason_) pendingStopReason_ = PiPStopReason::unknown;
    if (pipController_) pipController_->stopPictureInPicture();
}

void PiPController::toggle() {
    // Goes by the reported state, so a second toggle before the window is reported active asks for
    // a start again.
    if (isActive.get())
        stop();
    else
        start();
}

void PiPController::invalidatePlaybackState() {
    if (pipController_) pipController_->invalidatePlaybackState();
}

void PiPController::syncPlaybackActivityFromPlayer() {
    // While a request of the window is still pending, the player's own view may lag behind it and
    // must not overwrite it.
    if (pendingPiPPlaybackState_) return;
    pipPlaybackActive_ = player_->isPlaybackRequestedActive();
    // The player is wanted active again, so the pause already sent is history; left in place it
    // would make the next play request resume without asking.
    if (pipPlaybackActive_ && deferredPause_.kind == DeferredPauseState::Kind::issued)
        deferredPause_ = DeferredPauseState{};
    syncControlTimebase(isPlayerPlaying());
}

// --- the platform controller's delegate ----------------------------------------------------------

void PiPController::pictureInPictureControllerWillStartPictureInPicture(av::AVPictureInPictureController&) {
    // Drops a reason left from an earlier window or failed start, which would otherwise be
    // reported for this one.
    pendingStopReason_.reset();
    // The platform can open the window by itself from inline playback, without passing through
    // start.
    activateAudioSession();
    // Refreshed before the invalidation, since that makes the platform ask for the state again.
    syncPlaybackActivityFromPlayer();
    invalidatePlaybackState();
    emit(PiPEvent::of(PiPEvent::Kind::willStart));
}

void PiPController::pictureInPictureControllerDidStartPictureInPicture(av::AVPictureInPictureController&) {
    pendingStopReason_.reset();
    // Done again, as the player may have moved on between the two callbacks.
    syncPlaybackActivityFromPlayer();
    invalidatePlaybackState();
    setActive(true);
    emit(PiPEvent::of(PiPEvent::Kind::didStart));
}

void PiPController::pictureInPictureControllerWillStopPictureInPicture(av::AVPictureInPictureController&) {
    // Reads the reason but leaves it in place, so didStop can report the same one.
    emit(PiPEvent::stop(PiPEvent::Kind::willStop, stopReason()));
}

void PiPController::pictureInPictureControllerDidStopPictureInPicture(av::AVPictureInPictureController&) {
    // Taken before the reset on the next line, which would turn a noted reason into a guess.
    const auto reason = stopReason();
    pendingStopReason_.reset();
    setActive(false);
    emit(PiPEvent::stop(PiPEvent::Kind::didStop, reason));
}

void PiPController::restoreUserInterfaceForPictureInPictureStop(av::AVPictureInPictureController&,
                                                                std::function<void(bool)> completion) {
    // Set before willStop asks for the reason; a stop already requested by the program keeps its
    // own.
    if (!pendingStopReason_) pendingStopReason_ = PiPStopReason::restoreRequested;
    if (onRestoreUserInterface) {
        // The application answers in its own time, and the platform's completion waits for that.
        // Without a handler the answer is true at once.
        onRestoreUserInterface([completion = std::move(completion)](bool restored) {
            if (completion) completion(restored);
        });
        return;
    }
    if (completion) completion(true);
}

void PiPController::failedToStartPictureInPicture(av::AVPictureInPictureController&, av::OSStatus code,
                                                  const std::string& message) {
    // Stays noted until the next window starts or stops, as a failed start emits no stop event
    // here.
    if (!pendingStopReason_) pendingStopReason_ = PiPStopReason::failure;
    setActive(false);
    emit(PiPEvent::failed({code, message}));
}

// --- time range ----------------------------------------------------------------------------------

av::CMTimeRange PiPController::playbackTimeRange(av::CMTime currentTime) const {
    // The player follows libvlc's medium and length events; libvlc 3.0 has no combined query.
    if (!player_->currentMedia()) return av::kCMTimeRangeInvalid;
    const auto length = player_->duration();
    // An unknown or zero length, as with a live stream, gives a range without an end.
    if (!length || length->count() <= 0) return av::CMTimeRangeMake(av::kCMTimeZero, av::kCMTimePositiveInfinity);
    const auto base = av::CMTimeRangeMake(av::kCMTimeZero, msTime(length->count()));
    // A range excludes its end, so a position equal to the length is already outside. With a
    // length of 10000 ms and a position of 10000 the end becomes 10001 ms; with a position of -200
    // the start becomes -200 and the end stays 10000. The window thus gets a range that contains
    // its current time.
    if (currentTime.isNumeric() && !av::CMTimeRangeContainsTime(base, currentTime)) {
        const auto start = av::CMTimeMinimum(av::kCMTimeZero, currentTime);
        const auto end = av::CMTimeMaximum(msTime(length->count()), av::CMTimeAdd(currentTime, msTime(1)));
        return av::CMTimeRangeFromTimeToTime(start, end);
    }
    return base;
}

// --- the window's transport ----------------------------------------------------------------------

void PiPController::cancelDeferredPause() {
    // Only a pause still waiting can be withdrawn. An issued one has reached the player, and the
    // play path has to remember that in order to undo it.
    if (deferredPause_.kind != DeferredPauseState::Kind::scheduled) return;
    if (deferredPause_.task) deferredPause_.task->cancel();
    deferredPause_ = DeferredPauseState{};
}

// Sets rate and position together: playing at 1.5 from 42000 ms gives rate 1.5 at 42 s, and
// anything but playing gives rate 0, so the clock stands still.
void PiPController::syncControlTimebase(bool isPlaying) {
    if (!controlTimebase_) return;
    const double rate = isPlaying ? static_cast<double>(player_->rate().rawValue()) : 0.0;
    controlTimebase_->setRateAndTime(rate, msTime(player_->currentTime().count()));
}

void PiPController::handleSetPlaying(bool playing) {
    checkMain();
    // A new request replaces a waiting pause. Pause and then play within the debounce time
    // therefore sends no pause to the player at all.
    cancelDeferredPause();
    pipPlaybackActive_ = playing;
    // Remembered until the player gets there; meanwhile reconcilePlaybackState keeps contrary
    // player states from flipping the window's button back.
    pendingPiPPlaybackState_ = playing;
    if (!playing) {
        player_->setPlaybackRequestedActive(false);
        scheduleDeferredPause();
        // The player is not playing already, so no change is due that would clear the request.
        if (!isPlayerPlaying()) pendingPiPPlaybackState_.reset();
    } else {
        playbackDriver_.cancelPendingPause();
        bool resumed = false;
        bool attempt = true;
        // A pause was sent and the player's state may not show it yet, so shouldResume is not
        // asked and the resume is sent in any case.
        if (deferredPause_.kind == DeferredPauseState::Kind::issued) {
            deferredPause_ = DeferredPauseState{};
        } else if (!playbackDriver_.shouldResume()) {
            // Nothing to resume: the wish to play is recorded below without a call to the player.
            attempt = false;
        }
        bool failed = false;
        if (attempt) {
            if (playbackDriver_.resume()) {
                resumed = true;
            } else {
                failed = true;
                // The resume was refused, so the request is dropped and both flags fall back to
                // what the player really does.
                pendingPiPPlaybackState_.reset();
                player_->setPlaybackRequestedActive(isPlayerPlaying());
                pipPlaybackActive_ = player_->isPlaybackRequestedActive();
            }
        }
        if (!failed) {
            player_->setPlaybackRequestedActive(true);
            // Already playing and no resume sent: no state change will follow to settle the
            // request, so it is settled here.
            if (!resumed && isPlayerPlaying()) pendingPiPPlaybackState_.reset();
        }
    }
    // Follows the player's real state and not the request, so the clock does not run ahead of the
    // pictures.
    syncControlTimebase(isPlayerPlaying());
    invalidatePlaybackState();
}

void PiPController::scheduleDeferredPause() {
    // Read before cancelDeferredPause resets the state: replacing a scheduled pause of generation
    // 3 gives 4, otherwise counting starts at 1.
    const std::uint64_t generation =
        deferredPause_.kind == DeferredPauseState::Kind::scheduled ? deferredPause_.generation + 1 : 1;
    cancelDeferredPause();
    std::weak_ptr<PiPController> weak = weak_from_this();
    auto body = [weak, generation]() -> dispatch::Task<void> {
        // Each round waits for the debounce time first, then looks at the player: opening or
        // buffering waits another round, playing is paused, anything else ends the task.
        for (;;) {
            if (dispatch::isCancelled()) co_return;
            try {
                co_await dispatch::sleep(pauseDebounce);
            } catch (const dispatch::CancellationError&) {
                co_return;
            }
            // Held only between sleeps, so a pending pause never keeps the controller alive.
            auto self = weak.lock();
            if (!self || dispatch::isCancelled()) co_return;
            auto& d = self->deferredPause_;
            // The pause was withdrawn, issued or replaced by a newer one while this task slept.
            if (d.kind != DeferredPauseState::Kind::scheduled || d.generation != generation) co_return;
            if (self->pipPlaybackActive_) co_return;
            switch (self->player_->state()) {
                case PlayerState::opening:
                case PlayerState::buffering:
                    break;
                case PlayerState::playing:
                    // A refused pause leaves the state scheduled and is tried again after the next
                    // sleep.
                    if (self->playbackDriver_.pause()) {
                        d = DeferredPauseState{DeferredPauseState::Kind::issued, std::nullopt, 0};
                        co_return;
                    }
                    break;
                default:
                    // Paused, stopped or failed meanwhile, so there is nothing left to pause.
                    d = DeferredPauseState{};
                    co_return;
            }
        }
    };
    auto task = dispatch::spawn(dispatch::mainExecutor(), std::move(body));
    // Stored after the spawn, which is early enough: the body sleeps before it first reads this
    // state.
    deferredPause_ = DeferredPauseState{DeferredPauseState::Kind::scheduled, task, generation};
}

void PiPController::handleSkip(av::CMTime interval, std::function<void()> completion) {
    checkMain();
    cancelDeferredPause();
    // A negative position counts as the start.
    const std::int64_t current = std::max<std::int64_t>(0, player_->currentTime().count());
    // An interval that is not a number moves nothing, yet the completion below still runs.
    if (auto step = milliseconds(interval)) {
        std::int64_t bound = kMaxMs;
        if (auto d = player_->duration()) bound = std::max<std::int64_t>(0, d->count());
        // The reported position can lie beyond the duration; a step back then counts from the end.
        const std::int64_t from = std::min(current, bound);
        std::int64_t target;
        // Can overflow when the duration is unknown and the step is huge; the bound then takes the
        // place of the sum. Ordinary steps are clamped below: 95000 + 15000 with a duration of
        // 100000 gives 100000, and 5000 - 15000 gives 0.
        if (__builtin_add_overflow(from, *step, &target)) target = *step > 0 ? bound : 0;
        target = std::clamp<std::int64_t>(target, 0, bound);
        playbackDriver_.seek(std::chrono::milliseconds(target));
        // Starts the one-second grace in observe, during which the player's old position must not
        // pull the clock back.
        lastSkipTimestamp_ = dispatch::clock().now();
        if (controlTimebase_) {
            const double rate = isPlayerPlaying() ? static_cast<double>(player_->rate().rawValue()) : 0.0;
            // Uses the target and not the player's position, which may not have moved yet, so the
            // window jumps at once.
            controlTimebase_->setRateAndTime(rate, msTime(target));
        }
    }
    if (completion) completion();
}

void PiPController::setRequiresLinearPlayback(bool value) {
    if (pipController_) pipController_->requiresLinearPlayback = value;
    invalidatePlaybackState();
}

// --- observers -----------------------------------------------------------------------------------

void PiPController::startStateObserver() {
    // The player's applied events: its state already reflects each one when it arrives here.
    pipPlaybackActive_ = player_->isPlaybackRequestedActive();
    // Events tell of changes, so the starting state is applied by hand.
    syncControlTimebase(isPlayerPlaying());
    std::weak_ptr<PiPController> weak = weak_from_this();
    // Remembers playing and rate from one event to the next; shared, because the sink's function
    // has to keep it after this method returns.
    auto last = std::make_shared<std::pair<bool, float>>(isPlayerPlaying(), 1.0f);
    stateObserver_ = player_->events().sink([weak, last](const PlayerEvent& event) {
        auto self = weak.lock();
        if (self) self->observe(event, last->first, last->second);
    });
}

void PiPController::observe(const PlayerEvent& event, bool& lastPlaying, float& lastRate) {
    using K = PlayerEvent::Kind;
    // A state change affects the play button and a length change the time range; the platform
    // reads both again when invalidated.
    if (event.kind == K::stateChanged || event.kind == K::lengthChanged) invalidatePlaybackState();
    if (event.kind == K::seekableChanged) setRequiresLinearPlayback(event.value == 0);
    // Nothing is known yet about seeking in the new medium, so skipping stays off until a
    // seekableChanged event allows it.
    if (event.kind == K::mediaChanged) setRequiresLinearPlayback(true);
    const bool playing = isPlayerPlaying();
    const float rate = player_->rate().rawValue();
    if (playing != lastPlaying) {
        // When the answer is false, the player is still on its way to the window's request and the
        // clock is left alone.
        if (reconcilePlaybackState(playing)) {
            syncControlTimebase(playing);
            if (playing && deferredPause_.kind == DeferredPauseState::Kind::issued)
                deferredPause_ = DeferredPauseState{};
        }
        // Updated even after a refusal, so the same state is not put forward again with the next
        // event.
        lastPlaying = playing;
    }
    if (rate != lastRate) {
        // While paused the clock has to stay at rate 0; the new rate is picked up by the next
        // syncControlTimebase.
        if (playing && controlTimebase_) controlTimebase_->setRate(rate);
        lastRate = rate;
    }
    const auto now = dispatch::clock().now();
    // Corrects drift, not jitter: with the player at 65 s a clock at 62.5 s is set anew, while one
    // at 63.5 s is left to run, since small corrections would make the pictures stutter.
    if (playing && controlTimebase_ && (!lastSkipTimestamp_ || now - *lastSkipTimestamp_ > std::chrono::seconds(1))) {
        const auto current = player_->currentTime().count();
        if (std::abs(static_cast<double>(current) / 1000.0 - av::CMTimeGetSeconds(controlTimebase_->time())) > 2.0)
            controlTimebase_->setTime(msTime(current));
    }
}

// Answers whether the window may follow the player's state now. With no request pending it follows
// at once; with one pending, it waits until the player gets there or ends up where it no longer
// can.
bool PiPController::reconcilePlaybackState(bool isPlaying) {
    if (!pendingPiPPlaybackState_) {
        if (pipPlaybackActive_ != isPlaying) {
            pipPlaybackActive_ = isPlaying;
            invalidatePlaybackState();
        }
        return true;
    }
    // The player did what the window asked, so the request is settled.
    if (*pendingPiPPlaybackState_ == isPlaying) {
        pendingPiPPlaybackState_.reset();
        pipPlaybackActive_ = isPlaying;
        invalidatePlaybackState();
        return true;
    }
    // The player contradicts the request. If the window asked to play and the player has stopped
    // or failed, waiting is pointless, so the request is dropped and the window shows paused.
    switch (player_->state()) {
        case PlayerState::idle:
        case PlayerState::stopped:
        case PlayerState::stopping:
        case PlayerState::error:
            pendingPiPPlaybackState_.reset();
            if (pipPlaybackActive_) {
                pipPlaybackActive_ = false;
                invalidatePlaybackState();
            }
            return true;
        default:
            // The player has not yet reached what the window asked for.
            return false;
    }
}

void PiPController::startPlaybackIntentObserver() {
    auto stream = std::make_shared<dispatch::AsyncStream<bool>>(player_->playbackIntentBridge()->stream());
    std::weak_ptr<PiPController> weak = weak_from_this();
    auto body = [weak, stream]() -> dispatch::Task<void> {
        // Ends when the stream finishes. The controller is locked after a value arrives and let go
        // before the next wait, so a waiting task does not keep it alive.
        while (auto active = co_await stream->next()) {
            auto self = weak.lock();
            if (!self) co_return;
            self->handlePlaybackIntent(*active);
        }
    };
    playbackIntentObserverTask_ = dispatch::spawn(dispatch::mainExecutor(), std::move(body));
}

void PiPController::handlePlaybackIntent(bool active) {
    if (active) activateAudioSession();
    // A newer intent overrides a contrary request: pending true with an intent of false becomes
    // pending false. Where nothing is pending, nothing is made pending.
    if (pendingPiPPlaybackState_ && *pendingPiPPlaybackState_ != active) pendingPiPPlaybackState_ = active;
    pipPlaybackActive_ = active;
    if (active) {
        // A pause still waiting would otherwise stop the playback that was just asked for.
        cancelDeferredPause();
        if (deferredPause_.kind == DeferredPauseState::Kind::issued) deferredPause_ = DeferredPauseState{};
    }
    syncControlTimebase(isPlayerPlaying());
    invalidatePlaybackState();
}

}  // namespace tesmora
