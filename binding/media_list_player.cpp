/*
 * Drives a native list player that walks a media list on a Player, and keeps the C++ side and the
 * native side in step. Commands check for the main executor and go straight to the current native
 * list player, while stopping and releasing are queued to a background executor. Attaching a
 * player takes a lease on its native handle, binds that handle and turns off its end synthesis.
 * Clearing the player or the list, or giving the player away, swaps in a fresh native list player
 * that is set up from the stored mode, player and list.
 */
#include "binding/media_list_player.h"

#include "binding/conversions.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/diagnostics.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

namespace {
// In these states the player has nothing running, so detaching it announces no coming stop.
bool isResting(PlayerState s) { return s == PlayerState::idle || s == PlayerState::stopped || s == PlayerState::error; }

// Stops and releases a native list player off the main executor (3.0's list stop is synchronous).
// `stopFirst` stops it while it still holds the player's handle (which stops that player); it then
// gets a placeholder in its place, so it lets go of the real handle before the lease ends.
void retireInBackground(std::shared_ptr<NativeListPlayer> native, std::shared_ptr<NativePlayerHandleLease> lease,
                        std::shared_ptr<VLCInstance> instance, bool stopFirst) {
    // The job holds shared pointers to the native list player, the lease and the instance, so they
    // outlive the MediaListPlayer that queued it.
    dispatch::globalExecutor(dispatch::Priority::utility).enqueue([native, lease, instance, stopFirst] {
        if (stopFirst && lease) native->stop();
        if (lease) {
            native->setMediaPlayer(nullptr);
            lease->end();
        }
        // With a lease, the placeholder is already in place here, so this stop does not reach the
        // real player. That is how a player keeps playing when stopFirst is false.
        native->stop();
        native->release();
    });
}
}  // namespace

std::string_view description(PlaybackMode mode) {
    switch (mode) {
        case PlaybackMode::default_:
            return "default";
        case PlaybackMode::loop:
            return "loop";
        case PlaybackMode::repeat:
            return "repeat";
    }
    // Reached only by a value outside the three enumerators, for example one made by a cast.
    return "default";
}

std::shared_ptr<MediaListPlayer> MediaListPlayer::make(std::shared_ptr<VLCInstance> instance) {
    // The constructor is private, so std::make_shared cannot call it.
    return std::shared_ptr<MediaListPlayer>(new MediaListPlayer(std::move(instance)));
}

MediaListPlayer::MediaListPlayer(std::shared_ptr<VLCInstance> instance) : instance_(std::move(instance)) {
    checkMain();
    native_ = instance_->engine().makeListPlayer();
    if (!native_) throw VLCError::instanceCreationFailed();
}

MediaListPlayer::~MediaListPlayer() {
    // The weak self reference has already expired in a destructor, so detachPlayer sees no
    // attached list player and still clears the suppression.
    if (mediaPlayer_) detachPlayer(*mediaPlayer_, true);
    retireInBackground(std::move(native_), std::move(nativePlayerBindingLease_), instance_, true);
}

void MediaListPlayer::checkMain() const {
    if (!dispatch::mainExecutor().isCurrent())
        dispatch::detail::fatal("tesmora::MediaListPlayer used off the main executor");
}

void MediaListPlayer::bindPlayersHandle() {
    // The new lease is taken before the native switch and the previous one ends only after it, so
    // neither handle loses its lease while the native list player may still use it.
    auto lease = std::make_shared<NativePlayerHandleLease>(mediaPlayer_->nativeHandleLifetime());
    native_->setMediaPlayer(mediaPlayer_->native_.get());
    auto previous = std::exchange(nativePlayerBindingLease_, std::move(lease));
    if (previous) previous->end();
}

void MediaListPlayer::detachPlayer(Player& player, bool markStopPending) {
    // Marked before the stop is queued, so the coordinator already knows of it when the stopped
    // state arrives.
    if (markStopPending && !isResting(player.nativeState())) player.endCoordinator_->markLibraryStopPending();
    auto attached = player.attachedMediaListPlayer_.lock();
    // If another list player is attached by now, the suppression and the back reference belong to
    // it and stay as they are.
    if (!attached || attached.get() == this) {
        player.endCoordinator_->setSuppressSynthesis(false);
        player.attachedMediaListPlayer_.reset();
    }
}

void MediaListPlayer::setMediaPlayer(std::shared_ptr<Player> player) {
    checkMain();
    // Also covers null when no player is set, so neither case rebuilds or rebinds anything.
    if (player == mediaPlayer_) return;
    if (!player) {
        // mediaPlayer_ must be empty before the rebuild, or the fresh native list player would be
        // bound to the player being removed.
        auto old = std::move(mediaPlayer_);
        mediaPlayer_.reset();
        detachPlayer(*old, true);
        rebuildNativeListPlayer(true);
        return;
    }
    // The other list player has to let go first: its releasePlayer clears the back reference,
    // which is set to this one at the end.
    if (auto other = player->attachedMediaListPlayer_.lock(); other && other.get() != this)
        other->releasePlayer(*player);
    auto previous = std::move(mediaPlayer_);
    mediaPlayer_ = std::move(player);
    bindPlayersHandle();
    // The same native list player carries on with the new handle and no stop is queued for the
    // previous player, so none is marked as pending.
    if (previous) detachPlayer(*previous, false);
    mediaPlayer_->endCoordinator_->setSuppressSynthesis(true);
    mediaPlayer_->attachedMediaListPlayer_ = weak_from_this();
}

void MediaListPlayer::releasePlayer(const Player& player) {
    checkMain();
    if (mediaPlayer_.get() != &player) return;
    auto held = std::move(mediaPlayer_);
    mediaPlayer_.reset();
    // End suppression is left on, because setMediaPlayer of the list player taking over sets it
    // again anyway.
    if (held->attachedMediaListPlayer_.lock().get() == this) held->attachedMediaListPlayer_.reset();
    rebuildNativeListPlayer(false);
}

void MediaListPlayer::setMediaList(std::shared_ptr<MediaList> list) {
    checkMain();
    mediaList_ = std::move(list);
    // With a player attached, clearing the list passes false, so the old native list player gets
    // its placeholder before it stops and the player is not stopped with it.
    if (mediaList_)
        native_->setMediaList(&mediaList_->native());
    else
        rebuildNativeListPlayer(!mediaPlayer_);
}

void MediaListPlayer::setPlaybackMode(PlaybackMode mode) {
    checkMain();
    playbackMode_ = mode;
    native_->setPlaybackMode(static_cast<int>(mode));
}

void MediaListPlayer::rebuildNativeListPlayer(bool stopOld) {
    // The replacement is complete, with its own lease on the handle, before the old one is
    // retired, so the handle stays leased throughout.
    auto fresh = instance_->engine().makeListPlayer();
    if (!fresh) dispatch::detail::fatal("no native list player");
    fresh->setPlaybackMode(static_cast<int>(playbackMode_));
    std::shared_ptr<NativePlayerHandleLease> lease;
    if (mediaPlayer_) {
        lease = std::make_shared<NativePlayerHandleLease>(mediaPlayer_->nativeHandleLifetime());
        fresh->setMediaPlayer(mediaPlayer_->native_.get());
    }
    if (mediaList_) fresh->setMediaList(&mediaList_->native());
    auto old = std::exchange(native_, std::move(fresh));
    auto oldLease = std::exchange(nativePlayerBindingLease_, std::move(lease));
    retireInBackground(std::move(old), std::move(oldLease), instance_, stopOld);
}

void MediaListPlayer::rebindToPlayersNativeHandle() {
    checkMain();
    if (mediaPlayer_) bindPlayersHandle();
}

void MediaListPlayer::play() {
    checkMain();
    native_->play();
}

void MediaListPlayer::pause() {
    checkMain();
    native_->setPause(true);
}

void MediaListPlayer::resume() {
    checkMain();
    native_->setPause(false);
}

void MediaListPlayer::togglePause() {
    checkMain();
    // Only idle and stopped reach the default and start playback. The states in between and error
    // ignore the toggle.
    switch (native_->state()) {
        case PlayerState::playing:
            return pause();
        case PlayerState::paused:
            return resume();
        case PlayerState::opening:
        case PlayerState::buffering:
        case PlayerState::stopping:
        case PlayerState::error:
            return;
        default:
            return play();
    }
}

PlayerState MediaListPlayer::state() const { return native_->state(); }
bool MediaListPlayer::isPlaying() const { return native_->isPlaying(); }

void MediaListPlayer::play(std::int64_t index) {
    checkMain();
    // A negative index is refused before the list is looked at, so it gives invalidInput even
    // without a list.
    std::int32_t i = checkedNonNegativeInt32(index, "index");
    if (!mediaList_) throw VLCError::invalidState("mediaList must be set before playing by index");
    std::int64_t count = mediaList_->count();
    // With two items, 0 and 1 pass and 2 is refused.
    if (index >= count) throw VLCError::invalidInput("index must be in 0..<" + std::to_string(count));
    if (native_->playItemAtIndex(i) != 0)
        throw VLCError::operationFailed("Play item at index " + std::to_string(index));
}

void MediaListPlayer::play(const Media& media) {
    checkMain();
    if (!mediaList_) throw VLCError::invalidState("mediaList must be set before playing an item");
    // 3.0 plays an item by its own medium object: find ours in the list by address.
    auto index = mediaList_->withLocked([&](MediaList::LockedView view) -> std::optional<int> {
        // The search runs under a single lock, so count and items stay consistent, and the first
        // of several equal addresses wins.
        for (std::int64_t i = 0; i < view.count(); ++i)
            if (auto m = view[i]; m && m->url() == media.url()) return static_cast<int>(i);
        return std::nullopt;
    });
    if (!index || native_->playItemAtIndex(*index) != 0) throw VLCError::operationFailed("Play media item");
}

void MediaListPlayer::stop() {
    checkMain();
    // 3.0's list stop is synchronous (it stops the media player): never on the main executor. The
    // native list player is kept alive by the job.
    dispatch::globalExecutor(dispatch::Priority::utility).enqueue([native = native_, instance = instance_] {
        native->stop();
    });
}

void MediaListPlayer::next() {
    checkMain();
    if (native_->next() != 0) throw VLCError::operationFailed("Advance to next item");
}

void MediaListPlayer::previous() {
    checkMain();
    if (native_->previous() != 0) throw VLCError::operationFailed("Go to previous item");
}

}  // namespace tesmora
