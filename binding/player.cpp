/*
 * Drives one native libvlc player from the main executor and keeps a copy of its state there.
 * Calls update the stored settings and queue commands on a serial native executor, so libvlc sees
 * them in call order. Events come back through the event bridge, hop to the main executor and are
 * applied by handleEvent, which ignores those of a native player that is no longer current. A
 * native player can be replaced while the Player lives: the old one is stopped and released on the
 * queue, and media, settings and drawable are sent to the new one after it.
 */
#include "binding/player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "binding/media_list_player.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/diagnostics.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task_group.h"

namespace tesmora {

namespace {
// Paused is in neither this group nor the resting one, so the two tests are not opposites.
bool isStartedState(PlayerState s) {
    return s == PlayerState::opening || s == PlayerState::buffering || s == PlayerState::playing;
}
// Stopping counts as resting here. Callers that need to know whether a stop is still running must
// test for it separately, as play(media) does.
bool isRestingState(PlayerState s) {
    return s == PlayerState::idle || s == PlayerState::stopped || s == PlayerState::stopping || s == PlayerState::error;
}
}  // namespace

Player::Player(std::shared_ptr<VLCInstance> instance)
    : instance_(std::move(instance)),
      nativeQueue_(std::make_shared<dispatch::SerialExecutor>("tesmora.player.native")),
      endCoordinator_(std::make_shared<PlaybackEndCoordinator>()),
      alive_(std::make_shared<Alive>(Alive{this})),
      eventBridge_(std::make_shared<EventBridge>(endCoordinator_)) {
    checkMain();
    // Has to come last: makeNative reads alive_ and eventBridge_, and the first event may arrive
    // as soon as the native player exists.
    installNative();
}

// Does not wait for libvlc. The task queued by retireNative owns the native player, its record,
// the drawables and the instance, so it can finish after this object is gone.
Player::~Player() {
    checkMain();
    if (marqueeRestoreTask_) marqueeRestoreTask_->cancel();
    alive_.reset();  // events already on their way to the main executor now find nobody
    playbackIntentBridge_->finishCurrentSubscribers();
    retireDirectPiPVideoCallbacks();
    retireNative(needsResumeBeforeStop(), true);
}

void Player::checkMain() const {
    // The members have no lock; staying on one executor is what keeps them consistent, so a call
    // from elsewhere ends the program.
    if (!dispatch::mainExecutor().isCurrent()) dispatch::detail::fatal("tesmora::Player used off the main executor");
}

std::shared_ptr<NativePlayer> Player::makeNative(bool afterRebind) {
    // The bridge's sink runs on libvlc's threads (or inside a native command): no waiting, no calls
    // back into libvlc. What it delivers is carried to the main executor and applied there.
    std::weak_ptr<Alive> alive = alive_;
    // Captures the weak token and not `this`, since an event can still be waiting on the main
    // executor when the Player is destroyed. The source address travels along so handleEvent can
    // tell the native players apart.
    auto local = [alive](std::uintptr_t source, const PlayerEvent& event) {
        dispatch::mainExecutor().enqueue([alive, source, event] {
            if (auto a = alive.lock()) a->self->handleEvent(source, event);
        });
    };
    return instance_->engine().makePlayer(afterRebind ? eventBridge_->sinkAfterRebind(std::move(local))
                                                      : eventBridge_->sink(std::move(local)));
}

dispatch::AsyncStream<PlayerEvent> Player::events(std::optional<EventBufferingPolicy> bufferingPolicy,
                                                  Broadcaster<PlayerEvent>::Filter filter) const {
    return eventBridge_->context()->events->stream(bufferingPolicy, std::move(filter));
}

dispatch::AsyncStream<SourcedPlayerEvent> Player::sourcedEvents(std::optional<EventBufferingPolicy> bufferingPolicy,
                                                                Broadcaster<SourcedPlayerEvent>::Filter filter) const {
    return eventBridge_->context()->sourcedEvents->stream(bufferingPolicy, std::move(filter));
}

// The target is the native player current at the time of the call, so a command queued before a
// replacement still goes to the old one. Commands run off the main executor and possibly after the
// Player's end: they must capture values and not touch its members.
void Player::onNative(std::function<void(NativePlayer&)> command) {
    // The command keeps the native player and the instance (its engine) alive until it has run.
    nativeQueue_->enqueue([native = native_, instance = instance_, command = std::move(command)] { command(*native); });
}

// Without arguments it creates both the native player and its record. A replacement passes both,
// because the direct video callbacks were already bound to that record.
void Player::installNative(std::shared_ptr<NativePlayer> native, std::shared_ptr<NativePlayerHandleLifetime> lifetime) {
    native_ = native ? std::move(native) : makeNative();
    nativeHandleLifetime_ = lifetime ? std::move(lifetime) : NativePlayerHandleLifetime::make(native_->address());
    if (nativeHandleLifetime_->pointer() != native_->address())
        dispatch::detail::fatal("native player record of another handle");
}

void Player::attachDirectPiPVideoCallbacks(const std::shared_ptr<DirectPiPVideoCallbackRegistration>& registration) {
    checkMain();
    if (!registration) return;
    auto previous = directPiPVideoCallbackRegistration_.lock();
    // The counter numbers bindings: g is the number of the outgoing one and g + 1 that of the new
    // one. With the counter at 4, the previous registration is cleared if it holds 4, and the new
    // one gets 5.
    const std::uint64_t g = directPiPVideoCallbackGeneration_++;
    auto& slot = directPiPVideoCallbackSlot_;
    if (slot) {
        // One slot serves one native handle. A slot left from another handle, or a retired one,
        // means a replacement skipped rebindDirectPiPVideoCallbacks.
        if (slot->lifetime() != nativeHandleLifetime_ || slot->isRetired())
            dispatch::detail::fatal("direct video callback slot of another native player");
    } else {
        slot = std::make_shared<DirectPiPVideoCallbackSlot>(nativeHandleLifetime_, registration->renderer,
                                                            registration->api);
    }
    // An existing slot is reused and just gets the new renderer.
    slot->install(registration->renderer);
    registration->current = DirectPiPVideoCallbackRegistration::Binding{slot, g + 1};
    directPiPVideoCallbackRegistration_ = registration;
    // When the same registration is attached again, its binding was already overwritten above and
    // must stay.
    if (previous && previous != registration && previous->current && previous->current->generation == g)
        previous->current.reset();
}

void Player::detachDirectPiPVideoCallbacks(const std::shared_ptr<DirectPiPVideoCallbackRegistration>& registration) {
    checkMain();
    if (!registration || !registration->current) return;
    // Copied, because the fields it is compared with change during the detach.
    const auto b = *registration->current;
    auto& slot = directPiPVideoCallbackSlot_;
    // The slot is detached only if this registration is still the newest binding, on the current
    // slot and handle. A registration that was superseded loses its own binding below and leaves
    // its successor drawing.
    if (directPiPVideoCallbackRegistration_.lock() == registration &&
        b.generation == directPiPVideoCallbackGeneration_ && b.slot == slot && slot &&
        slot->lifetime() == nativeHandleLifetime_) {
        directPiPVideoCallbackRegistration_.reset();
        ++directPiPVideoCallbackGeneration_;
        slot->detach();
    }
    if (registration->current && registration->current->generation == b.generation) registration->current.reset();
}

// Moves the callbacks to the record of a new native player. It must run before retireNative, since
// the check compares the old slot with nativeHandleLifetime_, which retireNative empties.
void Player::rebindDirectPiPVideoCallbacks(const std::shared_ptr<NativePlayerHandleLifetime>& to) {
    auto old = std::move(directPiPVideoCallbackSlot_);
    directPiPVideoCallbackSlot_.reset();
    if (old && (old->lifetime() == to || old->lifetime() != nativeHandleLifetime_))
        dispatch::detail::fatal("direct video callbacks rebound to the record they have");
    // With the registration gone there is nobody to draw for, so no new slot is made and the old
    // one is just retired.
    if (auto registration = directPiPVideoCallbackRegistration_.lock()) {
        const std::uint64_t g = directPiPVideoCallbackGeneration_++;
        auto fresh = std::make_shared<DirectPiPVideoCallbackSlot>(to, registration->renderer, registration->api);
        fresh->install(registration->renderer);
        registration->current = DirectPiPVideoCallbackRegistration::Binding{fresh, g + 1};
        directPiPVideoCallbackSlot_ = std::move(fresh);
    }
    // Retired last, after the registration already points at the new slot.
    if (old) old->retire();
}

// Ends the callbacks for good, for destruction and shutdown. Like the rebind it compares against
// nativeHandleLifetime_, so it goes before retireNative.
void Player::retireDirectPiPVideoCallbacks() {
    auto registration = directPiPVideoCallbackRegistration_.lock();
    std::optional<std::uint64_t> bound;
    if (registration && registration->current) bound = registration->current->generation;
    auto slot = std::move(directPiPVideoCallbackSlot_);
    if (slot && slot->lifetime() != nativeHandleLifetime_)
        dispatch::detail::fatal("direct video callback slot of another native player");
    directPiPVideoCallbackRegistration_.reset();
    directPiPVideoCallbackSlot_.reset();
    if (!registration && !slot) return;
    // Moving the counter on makes the number held by the registration out of date.
    ++directPiPVideoCallbackGeneration_;
    if (bound && registration->current && registration->current->generation == *bound) registration->current.reset();
    if (slot) slot->retire();
}

bool Player::needsResumeBeforeStop() const {
    // A pause already queued may not show in the native state yet, so the pending transition is
    // asked as well.
    return pauseTransition_ == PauseTransition::pausing || nativeState() == PlayerState::paused;
}

// Hands the current native player to the queue for its end and leaves native_ empty; installNative
// must follow if the Player is to be used again. With invalidateBridge the drawable and the event
// streams end too, as in destruction and shutdown. A replacement passes false and keeps both.
void Player::retireNative(bool resumeBeforeStop, bool invalidateBridge, std::function<void()> done) {
    auto old = std::move(native_);
    auto lifetime = std::move(nativeHandleLifetime_);
    std::vector<std::shared_ptr<void>> keep = std::move(retainedDrawablesUntilNativePlayerRelease_);
    retainedDrawablesUntilNativePlayerRelease_.clear();
    std::shared_ptr<EventBridge> bridge;
    if (invalidateBridge) {
        // The drawable moves into the retained list, so it outlives the native player that may
        // still draw into it.
        if (drawable_) keep.push_back(std::move(drawable_));
        drawable_.reset();
        bridge = eventBridge_;
    }
    // The queue runs this after every command sent to the old player, so it stops what they began;
    // libvlc's stop and release never run on the main executor.
    nativeQueue_->enqueue([old, lifetime, keep = std::move(keep), bridge, resumeBeforeStop, done = std::move(done),
                           instance = instance_]() mutable {
        if (lifetime->pointer() != old->address()) dispatch::detail::fatal("retired native player has another record");
        // Before the release, so the drawables are already held by the record when the handle
        // goes.
        lifetime->retainUntilReleased(std::move(keep));
        // Before the stop, so the events that the stop causes are no longer delivered.
        if (bridge) bridge->invalidate();
        // The state is read again here because earlier pause commands have run by now. A paused
        // player is resumed first, then stopped.
        if (resumeBeforeStop || old->state() == PlayerState::paused) old->setPause(false);
        old->stop();
        old->release();
        old.reset();
        // After the release, since shutdown waits on this same record.
        lifetime->endInitialOwner();
        if (done) done();
    });
}

// Swaps in a fresh native player without changing what the user set. The steps that can throw come
// first, while the current player is untouched. Commands for the new player are queued behind the
// old one's stop and release, so those finish before the new player gets its media.
void Player::replaceNativePlayer(bool resumeBeforeStop) {
    auto fresh = makeNative(true);
    if (selectedRenderer_ && !fresh->setRenderer(selectedRenderer_->native().get())) {
        // Nothing of the player changed: the fresh native player goes, the current one stays.
        nativeQueue_->enqueue([fresh, instance = instance_] { fresh->release(); });
        throw VLCError::operationFailed("Set renderer");
    }
    // Taken now because retireNative leaves native_ empty.
    auto filters = videoFilterSnapshot(*native_);
    // The current drawable is kept in two places: with the old handle until its release, and in
    // drawable_ for the new player. The search avoids holding it twice in the list.
    std::vector<std::shared_ptr<void>> keep = retainedDrawablesUntilNativePlayerRelease_;
    if (drawable_ && std::find(keep.begin(), keep.end(), drawable_) == keep.end()) keep.push_back(drawable_);
    retainedDrawablesUntilNativePlayerRelease_ = std::move(keep);
    auto freshLifetime = NativePlayerHandleLifetime::make(fresh->address());
    rebindDirectPiPVideoCallbacks(freshLifetime);
    retireNative(resumeBeforeStop, false);
    // Sinks of the old player deliver nothing more; subscribers stay on the same streams.
    eventBridge_->rebind();
    // A stop or error noted for the old player must not decide how the new one's end is judged.
    endCoordinator_->resetForNewNativePlayer();
    installNative(std::move(fresh), std::move(freshLifetime));
    if (auto list = attachedMediaListPlayer_.lock()) list->rebindToPlayersNativeHandle();
    // Media first, then filters and settings, and the drawable last.
    if (currentMedia_) onNative([media = *currentMedia_](NativePlayer& p) { p.setMedia(media); });
    onNative(std::move(filters));
    applySettings();
    if (drawable_) onNative([d = drawable_](NativePlayer& p) { p.setFrameSink(d); });
    nativePlayerNeedsReplacementBeforePlayback_ = false;
    needsDrawableRebindForPlayback_ = false;
    nativePlayerHasHostedDrawable_ = drawable_ != nullptr;
    nativePlayerHasStartedPlayback_ = false;
}

// Sends what differs from a fresh player's defaults, so an untouched setting costs no command.
// Called by replaceNativePlayer after the new native player is installed.
void Player::applySettings() {
    // volume_ may come from a volumeChanged event, which is stored unchecked; converting a
    // non-finite float to int would be undefined.
    if (std::isfinite(volume_) && volume_ != 1.0f) {
        int percent = static_cast<int>(volume_ * 100.0f);
        onNative([percent](NativePlayer& p) { p.setAudioVolume(percent); });
    }
    if (rate_ != PlaybackRate::normal) onNative([r = rate_.rawValue()](NativePlayer& p) { p.setRate(r); });
    if (audioDelay_.count() != 0) onNative([d = audioDelay_.count()](NativePlayer& p) { p.setAudioDelayUs(d); });
    if (subtitleDelay_.count() != 0)
        onNative([d = subtitleDelay_.count()](NativePlayer& p) { p.setSubtitleDelayUs(d); });
    if (auto text = aspectRatio_.vlcString()) onNative([text](NativePlayer& p) { p.setAspectRatio(text); });
    // On the main executor, where the equalizer's values are written.
    if (equalizer_) native_->setEqualizer(&equalizer_->native());
    if (audioOutputModule_) onNative([m = *audioOutputModule_](NativePlayer& p) { p.setAudioOutput(m); });
    if (audioOutputDevice_) onNative([d = *audioOutputDevice_](NativePlayer& p) { p.setAudioDevice(d); });
    if (stereoMode_) onNative([m = libvlcValue(*stereoMode_)](NativePlayer& p) { p.setStereoMode(m); });
    if (viewpoint_) onNative([v = *viewpoint_](NativePlayer& p) { p.updateViewpoint(v, true); });
    if (teletextPage_) onNative([t = *teletextPage_](NativePlayer& p) { p.setTeletext(t); });
    if (deinterlace_) onNative([d = *deinterlace_](NativePlayer& p) { p.setDeinterlace(d); });
}

void Player::setDrawable(std::shared_ptr<FrameSink> drawable) {
    checkMain();
    auto old = drawable_;
    // A native player that has started, or is waiting to be replaced, may still use the old
    // drawable. It is kept until that player's release; otherwise the last reference could go
    // while frames are being written.
    if (old && (nativePlayerHasStartedPlayback_ || nativePlayerNeedsReplacementBeforePlayback_) && drawable != old) {
        auto& kept = retainedDrawablesUntilNativePlayerRelease_;
        if (std::find(kept.begin(), kept.end(), old) == kept.end()) kept.push_back(old);
    }
    drawable_ = std::move(drawable);
    // Clearing the drawable does not reset this flag, so the next stop still asks for a
    // replacement.
    if (drawable_) nativePlayerHasHostedDrawable_ = true;
    // libvlc 3.0 cannot leave its memory output: an unbound player keeps its sink until replaced.
    onNative([d = drawable_](NativePlayer& p) { p.setFrameSink(d); });
}

// Records the owner as well as the drawable; setDrawable alone leaves the owner as it was. The
// owner is a raw pointer used for comparison and not followed.
void Player::assignDrawable(std::shared_ptr<FrameSink> drawable) {
    checkMain();
    drawableOwner_ = drawable.get();
    setDrawable(std::move(drawable));
}

void Player::detachDrawable(const FrameSink* view) {
    checkMain();
    // A view that has already been replaced must not unhook its successor, so nothing happens
    // unless it is the current drawable.
    if (!view || drawable_.get() != view) return;
    if (drawableOwner_ == view) drawableOwner_ = nullptr;
    assignDrawable(nullptr);
}

void Player::releaseDrawable(const FrameSink* ownedBy) {
    checkMain();
    // Goes by ownership, not by what is shown: an owner whose drawable was since changed through
    // setDrawable gives up its claim and leaves the present one in place.
    if (!ownedBy || drawableOwner_ != ownedBy) return;
    drawableOwner_ = nullptr;
    if (drawable_.get() == ownedBy) setDrawable(nullptr);
}

// Called by play before the play command. A replacement binds the drawable itself, hence the early
// return; otherwise the same native player just gets its sink again after a stop.
void Player::prepareDrawableForPlayback() {
    if (nativePlayerNeedsReplacementBeforePlayback_) {
        replaceNativePlayer(false);
        return;
    }
    if (drawable_ && needsDrawableRebindForPlayback_) {
        onNative([d = drawable_](NativePlayer& p) { p.setFrameSink(d); });
        needsDrawableRebindForPlayback_ = false;
    }
}

// Ends playback and completes when the old native player is released. A second call returns at
// once and does not wait for the first one's release.
dispatch::Task<void> Player::shutdown() {
    checkMain();
    if (isShutdown_) co_return;
    isShutdown_ = true;
    if (marqueeRestoreTask_) marqueeRestoreTask_->cancel();
    if (auto list = attachedMediaListPlayer_.lock()) list->setMediaPlayer(nullptr);
    // Read before clearPauseBookkeeping erases a pause that is still in flight.
    bool resumeFirst = needsResumeBeforeStop();
    // Before the subscribers are finished, so they still receive the change to inactive.
    setPlaybackRequestedActive(false);
    clearPauseBookkeeping();
    playbackIntentBridge_->finishCurrentSubscribers();
    // Copied because retireNative moves the member away, and installNative then fills it with the
    // new player's record.
    auto oldRecord = nativeHandleLifetime_;
    retireDirectPiPVideoCallbacks();
    retireNative(resumeFirst, true);
    // A fresh native player with nothing of the old one, so every member keeps a valid handle; the
    // bridge stays invalidated, so it delivers nothing.
    installNative();
    drawableOwner_ = nullptr;
    nativePlayerHasHostedDrawable_ = false;
    nativePlayerHasStartedPlayback_ = false;
    nativePlayerNeedsReplacementBeforePlayback_ = false;
    needsDrawableRebindForPlayback_ = false;
    // State, media and times are cleared after this wait, so until then they still describe the
    // old playback.
    co_await oldRecord->waitUntilReleased();
    setState(PlayerState::idle);
    currentMedia_.reset();
    resetPlaybackState();
}

dispatch::Task<void> Player::stopAndWait() {
    checkMain();
    // Stopping is left out, unlike in isRestingState: the wait is for the stop to be complete.
    auto resting = [](NativeState s) {
        return s == PlayerState::idle || s == PlayerState::stopped || s == PlayerState::error;
    };
    bool alreadyStopped = resting(nativeState());
    std::uintptr_t source = native_->address();
    std::shared_ptr<dispatch::AsyncStream<SourcedPlayerEvent>> subscription;
    if (!alreadyStopped) {
        // Subscribed before the stop, so its stopped cannot be missed.
        subscription = std::make_shared<dispatch::AsyncStream<SourcedPlayerEvent>>(sourcedEvents());
        // Checked again because the player may have come to rest between the first check and the
        // subscription. Its event would then be missed and the wait would last the full ten
        // seconds.
        alreadyStopped = resting(nativeState());
    }
    stop();
    if (!alreadyStopped) {
        // Two children race: one ends on a stopped or error event from this native player, the
        // other after ten seconds. The first result wins and the other is cancelled.
        auto race = [subscription, source](dispatch::TaskGroup<bool>& group) -> dispatch::Task<bool> {
            group.addTask([subscription, source]() -> dispatch::Task<bool> {
                while (auto e = co_await subscription->next()) {
                    if (e->source == source && e->event.kind == PlayerEvent::Kind::stateChanged &&
                        (e->event.state == PlayerState::stopped || e->event.state == PlayerState::error))
                        co_return true;
                }
                co_return false;
            });
            group.addTask([]() -> dispatch::Task<bool> {
                try {
                    co_await dispatch::sleep(std::chrono::seconds(10));
                } catch (const dispatch::CancellationError&) {
                }
                co_return false;
            });
            auto first = co_await group.next();
            group.cancelAll();
            co_return first.value_or(false);
        };
        // The winner's value is not used; the native state read next decides.
        co_await dispatch::withTaskGroup<bool>(std::move(race));
        // The event may not have reached handleEvent yet, so the final state is applied here and
        // callers see it on return. If the ten seconds ran out and the player is still not at
        // rest, `now` equals state_ and nothing is applied.
        NativeState now = resting(nativeState()) ? nativeState() : state_;
        if ((now == PlayerState::stopped || now == PlayerState::error) && now != state_)
            handleEvent(native_->address(), PlayerEvent::stateChange(now));
    }
}

dispatch::AsyncStream<PlayerState> Player::stateUpdates() const {
    // Unbounded on both sides, so quick changes such as opening, buffering, playing are all passed
    // on. An encounteredError event does not pass the filter, although handleEvent sets the error
    // state for it.
    auto [stream, producer] = dispatch::AsyncStream<PlayerState>::make(dispatch::StreamBuffering::unbounded());
    auto events = std::make_shared<dispatch::AsyncStream<PlayerEvent>>(eventBridge_->context()->events->stream(
        dispatch::StreamBuffering::unbounded(),
        [](const PlayerEvent& e) { return e.kind == PlayerEvent::Kind::stateChanged; }));
    auto forward = [events, producer]() mutable -> dispatch::Task<void> {
        while (auto e = co_await events->next()) producer.yield(e->state);
        producer.finish();
    };
    auto job = dispatch::spawn(dispatch::globalExecutor(), std::move(forward));
    // When the consumer stops listening, the forwarding task is cancelled, so it does not keep
    // waiting on the event stream.
    producer.setOnTermination([job](dispatch::StreamTermination) { job.cancel(); });
    return std::move(stream);
}

void Player::setRate(PlaybackRate rate) {
    checkMain();
    float value = rate.rawValue();
    auto previous = rate_;
    rate_ = rate;
    std::weak_ptr<Alive> alive = alive_;
    // Names the native player that may refuse. If it has been replaced by the time the answer
    // arrives, the rollback is dropped.
    std::uintptr_t source = native_->address();
    onNative([value, previous, alive, source](NativePlayer& p) {
        if (p.setRate(value)) return;
        // Refused: the stored rate goes back, so a replacement does not carry what never applied.
        dispatch::mainExecutor().enqueue([alive, source, previous] {
            auto a = alive.lock();
            if (a && a->self->native_->address() == source) a->self->rate_ = previous;
        });
    });
}

void Player::setAudioDelay(std::chrono::microseconds delay) {
    checkMain();
    audioDelay_ = delay;
    onNative([d = delay.count()](NativePlayer& p) { p.setAudioDelayUs(d); });
}

void Player::setSubtitleDelay(std::chrono::microseconds delay) {
    checkMain();
    subtitleDelay_ = delay;
    onNative([d = delay.count()](NativePlayer& p) { p.setSubtitleDelayUs(d); });
}

void Player::setAspectRatio(const AspectRatio& ratio) {
    checkMain();
    if (ratio == aspectRatio_) return;
    aspectRatio_ = ratio;
    // Returning to automatic or fill also sends a command, with no text.
    onNative([text = ratio.vlcString()](NativePlayer& p) { p.setAspectRatio(text); });
}

// Limits the target to the media and updates time and position at once, without waiting for
// events. With a duration of 200000 ms, 50000 gives position 0.25, and 250000 is cut to 200000,
// position 1.0. An unknown duration leaves the target without an upper limit and the position
// unchanged.
bool Player::seek(std::chrono::milliseconds to, bool fast) {
    checkMain();
    if (!isSeekable_) return false;
    auto target = std::max(to, std::chrono::milliseconds(0));
    if (duration_ && target > *duration_) target = *duration_;
    onNative([t = target.count(), fast](NativePlayer& p) { p.seekTimeMs(t, fast); });
    currentTime_ = target;
    if (duration_ && duration_->count() > 0)
        position_ = static_cast<double>(target.count()) / static_cast<double>(duration_->count());
    return true;
}

bool Player::seek(PlaybackPosition to, bool fast) {
    checkMain();
    if (!isSeekable_) return false;
    onNative([v = to.rawValue(), fast](NativePlayer& p) { p.seekPosition(v, fast); });
    position_ = to.rawValue();
    // The reverse of the time-based seek: 0.25 of 200000 ms sets 50000. Without a duration the
    // time stays as it was until an event brings it.
    if (duration_)
        currentTime_ = std::chrono::milliseconds(std::llround(to.rawValue() * static_cast<double>(duration_->count())));
    return true;
}

void Player::nextFrame() {
    checkMain();
    onNative([](NativePlayer& p) { p.nextFrame(); });
}

void Player::takeSnapshot(const std::string& path, unsigned width, unsigned height) {
    checkMain();
    // The one failure reported to the caller; the snapshot itself is taken later, on the native
    // queue.
    if (path.empty()) throw VLCError::invalidInput("path must not be empty");
    onNative([path, width, height](NativePlayer& p) { p.takeSnapshot(path, width, height); });
}

void Player::startRecording(const std::string&) { throw VLCError::operationFailed("Start recording"); }
void Player::stopRecording() { throw VLCError::operationFailed("Stop recording"); }

// Clears what belongs to one media. State, current media and settings such as volume, rate and
// delays are left alone, so they carry over to the next media.
void Player::resetPlaybackState() {
    currentTime_ = std::chrono::milliseconds(0);
    duration_.reset();
    isSeekable_ = false;
    isPausable_ = false;
    bufferFill_ = 0;
    position_ = 0;
    didReachEnd_ = false;
    audioTracks_.clear();
    videoTracks_.clear();
    subtitleTracks_.clear();
    clearPauseBookkeeping();
}

// Sets the media on the current native player without stopping or replacing it. play(media) uses
// it when nothing is underway.
void Player::load(const Media& media) {
    checkMain();
    currentMedia_ = media;
    resetPlaybackState();
    onNative([media](NativePlayer& p) { p.setMedia(media); });
}

void Player::play() {
    checkMain();
    if (!currentMedia_) {
        setPlaybackRequestedActive(false);
        throw VLCError::playbackFailed("no media loaded");
    }
    // May replace native_, so the source address below has to be read after it; an address read
    // earlier would make a failure of the new player look stale.
    prepareDrawableForPlayback();
    didReachEnd_ = false;
    std::weak_ptr<Alive> alive = alive_;
    std::uintptr_t source = native_->address();
    // A refusal is known only on the queue. It returns to the main executor and goes through
    // handleEvent as an error, so state and pause bookkeeping end up as for an error from libvlc.
    onNative([alive, source](NativePlayer& p) {
        if (p.play() == 0) return;
        std::string reason = p.lastError();
        if (reason.empty()) reason = "unknown";
        dispatch::mainExecutor().enqueue([alive, source, reason] {
            auto a = alive.lock();
            if (!a || a->self->native_->address() != source) return;
            a->self->setPlaybackRequestedActive(false);
            a->self->handleEvent(source, PlayerEvent::of(PlayerEvent::Kind::encounteredError));
        });
    });
    nativePlayerHasStartedPlayback_ = true;
    // Set before the outcome is known. A failure turns it off again in a later main-executor task.
    setPlaybackRequestedActive(true);
}

void Player::play(const Media& media) {
    checkMain();
    // Both the copied and the native state are asked, since state_ lags until its event is
    // applied. Stopping is added by hand because isRestingState counts it as resting.
    bool underway = currentMedia_ && (!isRestingState(state_) || state_ == PlayerState::stopping ||
                                      !isRestingState(nativeState()) || nativeState() == PlayerState::stopping);
    if (underway) {
        // Read before resetPlaybackState clears the pending pause.
        bool resumeBeforeStop = needsResumeBeforeStop();
        // Stored before the replacement, which sends currentMedia_ to the fresh native player.
        currentMedia_ = media;
        resetPlaybackState();
        replaceNativePlayer(resumeBeforeStop);
        // The old player's stop event is no longer delivered, so the state is set back by hand.
        setState(PlayerState::idle);
    } else {
        load(media);
    }
    play();
}

void Player::setPlaybackRequestedActive(bool active) {
    // Repeated values stop here, so subscribers hear changes and not every call.
    if (isPlaybackRequestedActive_ == active) return;
    isPlaybackRequestedActive_ = active;
    playbackIntentBridge_->broadcast(active);
    playbackIntent_.send(active);
}

void Player::clearPauseBookkeeping() {
    pauseTransition_.reset();
    deferredPauseCommand_.reset();
}

bool Player::isActive() const { return isStartedState(state_); }

// Returns true if a pause command was sent now, and false if the pause was put off or there was
// nothing to pause. A pause put off still turns the playback intent off at once;
// applyDeferredPauseCommand tries it again on later events.
bool Player::pause() {
    checkMain();
    auto defer = [this] {
        deferredPauseCommand_ = DeferredPauseCommand::pause;
        setPlaybackRequestedActive(false);
        return false;
    };
    // One transition at a time: a new command waits until the event that ends the running one.
    if (pauseTransition_) return defer();
    switch (state_) {
        case PlayerState::opening:
        case PlayerState::buffering:
            return defer();
        case PlayerState::playing:
            // Playing alone is not enough. The media must be pausable and either the clock must
            // have passed zero or the native volume must be negative; otherwise the pause waits
            // for a later event.
            if (isPausable_ && (native_->timeMs() > 0 || native_->audioVolume() < 0)) {
                pauseTransition_ = PauseTransition::pausing;
                deferredPauseCommand_.reset();
                setPlaybackRequestedActive(false);
                onNative([](NativePlayer& p) { p.setPause(true); });
                return true;
            }
            return defer();
        case PlayerState::paused:
            setPlaybackRequestedActive(false);
            return false;
        default:
            return false;
    }
}

// Tries the cases from the cheapest to the most certain: a transition under way, a pause not yet
// sent, a native player that is paused, a state copy that lags behind, and playback already
// started. Returns false if none applies.
bool Player::resume() {
    checkMain();
    if (pauseTransition_) {
        deferredPauseCommand_ = DeferredPauseCommand::resume;
        setPlaybackRequestedActive(true);
        return true;
    }
    // The waiting pause never reached libvlc, so dropping it is enough and no command is sent.
    if (deferredPauseCommand_ == DeferredPauseCommand::pause) {
        deferredPauseCommand_.reset();
        setPlaybackRequestedActive(true);
        return true;
    }
    NativeState native = nativeState();
    if (native == PlayerState::paused) {
        pauseTransition_ = PauseTransition::resuming;
        deferredPauseCommand_.reset();
        setPlaybackRequestedActive(true);
        onNative([](NativePlayer& p) { p.setPause(false); });
        return true;
    }
    // The native player runs again but its event has not been applied, so the copy is brought up
    // to date here.
    if (isStartedState(native) && state_ == PlayerState::paused) {
        setState(native);
        setPlaybackRequestedActive(true);
        return true;
    }
    if (isStartedState(state_)) {
        setPlaybackRequestedActive(true);
        return true;
    }
    return false;
}

bool Player::shouldResumeAfterPause() const {
    // Covers the three stages of a pause: done, in flight, and still waiting to be sent.
    return state_ == PlayerState::paused || pauseTransition_ == PauseTransition::pausing ||
           deferredPauseCommand_ == DeferredPauseCommand::pause;
}

void Player::cancelPendingPause() {
    checkMain();
    // A pause already sent is left alone; undoing that takes resume().
    if (deferredPauseCommand_ != DeferredPauseCommand::pause) return;
    deferredPauseCommand_.reset();
    setPlaybackRequestedActive(true);
}

void Player::togglePlayPause() {
    checkMain();
    switch (state_) {
        case PlayerState::opening:
        case PlayerState::buffering:
        case PlayerState::playing:
        case PlayerState::paused:
            // Goes by the intent, not the state. Toggled twice while opening, the first call
            // stores a pause and the second removes it, although the state stayed the same
            // throughout.
            if (isPlaybackRequestedActive_)
                pause();
            else
                resume();
            return;
        case PlayerState::idle:
        case PlayerState::stopped:
            // A toggle without media, or with a renderer that cannot be set, does nothing instead
            // of throwing.
            try {
                play();
            } catch (const VLCError&) {
            }
            return;
        default:
            return;
    }
}

void Player::stop() {
    checkMain();
    // A native player that drew and stopped is not started again: the next play replaces it.
    if (nativePlayerHasHostedDrawable_) {
        nativePlayerNeedsReplacementBeforePlayback_ = true;
        needsDrawableRebindForPlayback_ = true;
    } else {
        // A native player that has had no drawable is used again, so at most its sink must be
        // bound once more.
        needsDrawableRebindForPlayback_ = drawable_ != nullptr;
    }
    // Read before the next line clears the pause transition.
    bool resumeFirst = pauseTransition_ == PauseTransition::pausing || nativeState() == PlayerState::paused;
    clearPauseBookkeeping();
    setPlaybackRequestedActive(false);
    NativeState native = nativeState();
    // Marked only when a stop has something to end. A mark set on a player at rest could stay
    // behind and make a later natural end look requested.
    if (native != PlayerState::idle && native != PlayerState::stopped && native != PlayerState::error)
        endCoordinator_->markLibraryStopPending();
    onNative([resumeFirst](NativePlayer& p) {
        if (resumeFirst) p.setPause(false);
        p.stop();
    });
}

void Player::setFrameSink(std::shared_ptr<FrameSink> sink) {
    // The drawable: kept across native-player replacements.
    if (sink) setDrawable(std::move(sink));
}

void Player::setVolume(float volume) {
    checkMain();
    if (!std::isfinite(volume)) throw VLCError::invalidInput("volume must be finite");
    // Scaled in double and rounded: 0.29f times 100 comes just below 29 and becomes 29, where
    // cutting would give 28.
    double scaled = std::round(static_cast<double>(volume) * 100.0);
    // Checked before the cast, because converting a double outside the int range is undefined.
    // There is no clamp to Volume's range: 2.5 is sent as 250.
    if (scaled < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        scaled > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw VLCError::invalidInput("volume must fit in Int32");
    int percent = static_cast<int>(scaled);
    // The unrounded value is kept.
    volume_ = volume;
    onNative([percent](NativePlayer& p) { p.setAudioVolume(percent); });
}

void Player::setState(PlayerState state) { state_ = state; }

// Moves relative to the current time and does not ask isSeekable_, unlike seek. libvlc gets the
// raw offset; the limits below apply to the copies. From 5000 ms, an offset of -8000 sets
// currentTime_ to 0.
bool Player::jump(std::chrono::milliseconds offset) {
    checkMain();
    bool accepted = isPlaybackRequestedActive_ || isStartedState(state_) || state_ == PlayerState::paused;
    if (!accepted) return false;
    onNative([o = offset.count()](NativePlayer& p) { p.jumpTime(o); });
    auto target = currentTime_ + offset;
    if (target.count() < 0) target = std::chrono::milliseconds(0);
    if (duration_ && target > *duration_) target = *duration_;
    currentTime_ = target;
    if (duration_ && duration_->count() > 0)
        position_ = std::clamp(static_cast<double>(target.count()) / static_cast<double>(duration_->count()), 0.0, 1.0);
    return true;
}

namespace {
std::optional<Track> firstSelected(const std::vector<Track>& tracks) {
    for (const auto& t : tracks)
        if (t.isSelected) return t;
    return std::nullopt;
}
}  // namespace

std::optional<Track> Player::selectedAudioTrack() const { return firstSelected(audioTracks_); }
std::optional<Track> Player::selectedSubtitleTrack() const { return firstSelected(subtitleTracks_); }

void Player::setSelectedAudioTrack(const std::optional<Track>& track) { selectTrack(TrackType::audio, track); }
void Player::setSelectedSubtitleTrack(const std::optional<Track>& track) { selectTrack(TrackType::subtitle, track); }

// No track means no id is passed on. The track lists are not changed here, so the selected track
// reads as before until an event makes refreshTracks run.
void Player::selectTrack(TrackType type, const std::optional<Track>& track) {
    checkMain();
    std::optional<std::string> id;
    if (track) id = track->id;
    onNative([type, id](NativePlayer& p) { p.selectTrack(type, id); });
}

// A codec of zero marks a track that libvlc has listed but not described yet.
bool Player::hasUndescribedTrack() const {
    for (const auto* list : {&audioTracks_, &videoTracks_, &subtitleTracks_})
        for (const auto& t : *list)
            if (t.codec == 0) return true;
    return false;
}

void Player::refreshTracks() {
    // Replaced whole, so the selection flags inside a list that did not change are current too.
    audioTracks_ = native_->tracks(TrackType::audio);
    videoTracks_ = native_->tracks(TrackType::video);
    subtitleTracks_ = native_->tracks(TrackType::subtitle);
}

// Runs after events that may have made a waiting command possible. For example, resume() called
// while a pause is in flight stores a resume; the paused event ends the transition, and this then
// sends it.
void Player::applyDeferredPauseCommand() {
    if (pauseTransition_ || !deferredPauseCommand_) return;
    if (*deferredPauseCommand_ == DeferredPauseCommand::pause) {
        // If pausing is still not possible, pause() stores the command again, so it stays for the
        // next event.
        pause();
    } else {
        // Cleared first, since some paths in resume() leave it in place and it would then be
        // repeated on each later event.
        deferredPauseCommand_.reset();
        resume();
    }
}

// Applies one event to the copied state. The address test also covers the time after retireNative,
// when native_ is empty.
void Player::handleEvent(std::uintptr_t source, const PlayerEvent& event) {
    if (!native_ || source != native_->address()) {
        ++droppedStaleEvents_;
        return;
    }
    using K = PlayerEvent::Kind;
    switch (event.kind) {
        case K::mediaChanged:
        case K::tracksChanged:
            refreshTracks();
            break;
        case K::stateChanged:
            setState(event.state);
            if (event.state == PlayerState::playing) refreshTracks();
            // Stopping is included, so the intent goes off and pending pauses are dropped as soon
            // as a stop begins.
            if (isRestingState(event.state)) {
                clearPauseBookkeeping();
                setPlaybackRequestedActive(false);
            } else if (event.state == PlayerState::paused) {
                // Cleared before the deferred command is tried, which returns early while a
                // transition is running. A paused event does not end a resume, and a playing event
                // does not end a pause.
                if (pauseTransition_ == PauseTransition::pausing) pauseTransition_.reset();
                applyDeferredPauseCommand();
            } else if (event.state == PlayerState::playing) {
                if (pauseTransition_ == PauseTransition::resuming) pauseTransition_.reset();
                applyDeferredPauseCommand();
            }
            break;
        case K::encounteredError:
            setState(PlayerState::error);
            clearPauseBookkeeping();
            setPlaybackRequestedActive(false);
            break;
        case K::endReached:
            // The state is not touched; that comes with its own event. The next play() clears the
            // mark.
            didReachEnd_ = true;
            setPlaybackRequestedActive(false);
            break;
        case K::timeChanged:
            currentTime_ = event.time;
            // libvlc 3.0 can list a stream before it describes it; look again until it has.
            if (hasUndescribedTrack()) refreshTracks();
            applyDeferredPauseCommand();
            break;
        case K::lengthChanged:
            // A length of zero or less is stored as unknown, which keeps seek from cutting its
            // target to zero.
            duration_ = event.time.count() > 0 ? std::optional(event.time) : std::nullopt;
            break;
        case K::positionChanged:
            position_ = event.value;
            break;
        case K::seekableChanged:
            isSeekable_ = event.value != 0;
            break;
        case K::pausableChanged:
            isPausable_ = event.value != 0;
            // A pause that was put off because the media was not pausable yet can go out now.
            applyDeferredPauseCommand();
            break;
        case K::bufferingProgress:
            bufferFill_ = static_cast<float>(event.value);
            break;
        case K::volumeChanged:
            volume_ = static_cast<float>(event.value);
            break;
        default:
            break;
    }
    // Sent after the fields are updated, so a listener that reads the Player sees the new values.
    // Stale events returned above and do not get here.
    events_.send(event);
}

}  // namespace tesmora
