#include "binding/player.h"

#include <cmath>
#include <limits>

#include "binding/vlc_error.h"
#include "platform/dispatch/diagnostics.h"

namespace tesmora {

namespace {
bool isStartedState(PlayerState s) {
    return s == PlayerState::opening || s == PlayerState::buffering || s == PlayerState::playing;
}
bool isRestingState(PlayerState s) {
    return s == PlayerState::idle || s == PlayerState::stopped || s == PlayerState::stopping || s == PlayerState::error;
}
}  // namespace

Player::Player(std::shared_ptr<VLCInstance> instance)
    : instance_(std::move(instance)),
      nativeQueue_(std::make_shared<dispatch::SerialExecutor>("tesmora.player.native")),
      endCoordinator_(std::make_shared<PlaybackEndCoordinator>()),
      alive_(std::make_shared<Alive>(Alive{this})) {
    checkMain();
    native_ = makeNative();
}

Player::~Player() {
    checkMain();
    alive_.reset();  // events already on their way to the main executor now find nobody
    retireNative();
}

void Player::checkMain() const {
    if (!dispatch::mainExecutor().isCurrent()) dispatch::detail::fatal("tesmora::Player used off the main executor");
}

std::shared_ptr<NativePlayer> Player::makeNative() {
    // Runs on libvlc's threads (or inside a native command): no waiting, no calls back into libvlc.
    auto coordinator = endCoordinator_;
    std::weak_ptr<Alive> alive = alive_;
    auto deliver = [alive](std::uintptr_t source, const PlayerEvent& event) {
        dispatch::mainExecutor().enqueue([alive, source, event] {
            if (auto a = alive.lock()) a->self->handleEvent(source, event);
        });
    };
    return instance_->engine().makePlayer([coordinator, deliver](std::uintptr_t source, const PlayerEvent& event) {
        deliver(source, event);
        if (event.kind == PlayerEvent::Kind::encounteredError) {
            coordinator->noteError();
        } else if (event.kind == PlayerEvent::Kind::stateChanged && event.state == PlayerState::stopped) {
            if (coordinator->takeStopOutcome()) deliver(source, PlayerEvent::of(PlayerEvent::Kind::endReached));
        }
    });
}

void Player::onNative(std::function<void(NativePlayer&)> command) {
    // The command keeps the native player and the instance (its engine) alive until it has run.
    nativeQueue_->enqueue([native = native_, instance = instance_, command = std::move(command)] { command(*native); });
}

void Player::retireNative() {
    auto old = std::move(native_);
    nativeQueue_->enqueue([old, instance = instance_]() mutable {
        old->stop();
        old->release();
        old.reset();
    });
}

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
    didReachEnd_ = false;
    std::weak_ptr<Alive> alive = alive_;
    std::uintptr_t source = native_->address();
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
    setPlaybackRequestedActive(true);
}

void Player::play(const Media& media) {
    checkMain();
    bool underway = currentMedia_ && (!isRestingState(state_) || state_ == PlayerState::stopping ||
                                      !isRestingState(nativeState()) || nativeState() == PlayerState::stopping);
    if (underway) {
        bool resumeBeforeStop = pauseTransition_ == PauseTransition::pausing || nativeState() == PlayerState::paused;
        currentMedia_ = media;
        resetPlaybackState();
        if (resumeBeforeStop) onNative([](NativePlayer& p) { p.setPause(false); });
        retireNative();
        endCoordinator_->resetForNewNativePlayer();
        native_ = makeNative();
        if (frameSink_) onNative([sink = frameSink_](NativePlayer& p) { p.setFrameSink(sink); });
        if (std::isfinite(volume_) && volume_ != 1.0f) {
            int percent = static_cast<int>(std::lround(volume_ * 100.0));
            onNative([percent](NativePlayer& p) { p.setAudioVolume(percent); });
        }
        onNative([media](NativePlayer& p) { p.setMedia(media); });
        setState(PlayerState::idle);
    } else {
        load(media);
    }
    play();
}

void Player::setPlaybackRequestedActive(bool active) {
    if (isPlaybackRequestedActive_ == active) return;
    isPlaybackRequestedActive_ = active;
    playbackIntent_.send(active);
}

void Player::clearPauseBookkeeping() {
    pauseTransition_.reset();
    deferredPauseCommand_.reset();
}

bool Player::isActive() const { return isStartedState(state_); }

bool Player::pause() {
    checkMain();
    auto defer = [this] {
        deferredPauseCommand_ = DeferredPauseCommand::pause;
        setPlaybackRequestedActive(false);
        return false;
    };
    if (pauseTransition_) return defer();
    switch (state_) {
        case PlayerState::opening:
        case PlayerState::buffering:
            return defer();
        case PlayerState::playing:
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

bool Player::resume() {
    checkMain();
    if (pauseTransition_) {
        deferredPauseCommand_ = DeferredPauseCommand::resume;
        setPlaybackRequestedActive(true);
        return true;
    }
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

void Player::togglePlayPause() {
    checkMain();
    switch (state_) {
        case PlayerState::opening:
        case PlayerState::buffering:
        case PlayerState::playing:
        case PlayerState::paused:
            if (isPlaybackRequestedActive_)
                pause();
            else
                resume();
            return;
        case PlayerState::idle:
        case PlayerState::stopped:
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
    bool resumeFirst = pauseTransition_ == PauseTransition::pausing || nativeState() == PlayerState::paused;
    clearPauseBookkeeping();
    setPlaybackRequestedActive(false);
    NativeState native = nativeState();
    if (native != PlayerState::idle && native != PlayerState::stopped && native != PlayerState::error)
        endCoordinator_->markLibraryStopPending();
    onNative([resumeFirst](NativePlayer& p) {
        if (resumeFirst) p.setPause(false);
        p.stop();
    });
}

void Player::setFrameSink(std::shared_ptr<FrameSink> sink) {
    checkMain();
    if (!sink) return;
    frameSink_ = sink;
    onNative([sink](NativePlayer& p) { p.setFrameSink(sink); });
}

void Player::setVolume(float volume) {
    checkMain();
    if (!std::isfinite(volume)) throw VLCError::invalidInput("volume must be finite");
    double scaled = std::round(static_cast<double>(volume) * 100.0);
    if (scaled < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        scaled > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw VLCError::invalidInput("volume must fit in Int32");
    int percent = static_cast<int>(scaled);
    volume_ = volume;
    onNative([percent](NativePlayer& p) { p.setAudioVolume(percent); });
}

void Player::setState(PlayerState state) { state_ = state; }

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

void Player::selectTrack(TrackType type, const std::optional<Track>& track) {
    checkMain();
    std::optional<std::string> id;
    if (track) id = track->id;
    onNative([type, id](NativePlayer& p) { p.selectTrack(type, id); });
}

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

void Player::applyDeferredPauseCommand() {
    if (pauseTransition_ || !deferredPauseCommand_) return;
    if (*deferredPauseCommand_ == DeferredPauseCommand::pause) {
        pause();
    } else {
        deferredPauseCommand_.reset();
        resume();
    }
}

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
            if (isRestingState(event.state)) {
                clearPauseBookkeeping();
                setPlaybackRequestedActive(false);
            } else if (event.state == PlayerState::paused) {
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
    events_.send(event);
}

}  // namespace tesmora
