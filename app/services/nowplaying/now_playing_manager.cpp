/*
 * Connects the system's remote commands to the manager's handler members and fills in the Now
 * Playing info. configureForLive() and configureForVOD() both wire the commands on first use and
 * then switch on the set that fits: channel steps for live, seeking and skipping for video on
 * demand. The handlers are looked up when a command arrives, so they can be set or replaced before
 * or after wiring. updateNowPlaying() is independent of this and writes only to the info centre.
 */
#include "app/services/nowplaying/now_playing_manager.h"

#include <memory>

namespace orvane {

namespace mp = mediaplayer;
using Status = mp::MPRemoteCommandHandlerStatus;

// The instance is held by a shared_ptr because the command targets take weak references to it. The
// holder itself is never deleted, so the manager lives until the process ends.
NowPlayingManager& NowPlayingManager::shared() {
    static std::shared_ptr<NowPlayingManager>* manager = new std::shared_ptr(std::make_shared<NowPlayingManager>());
    return **manager;
}

NowPlayingManager::NowPlayingManager(mp::MPRemoteCommandCenter& commandCenter, mp::MPNowPlayingInfoCenter& infoCenter)
    : commandCenter_(commandCenter), infoCenter_(infoCenter) {}

// Targets are added once; adding them on each configure call would run a handler several times for
// one command. The object must already be owned by a shared_ptr, otherwise weak_from_this() is
// empty and the commands reach no handler, so this cannot be called from the constructor.
void NowPlayingManager::wireCommandsIfNeeded() {
    if (isWired_) return;
    isWired_ = true;
    std::weak_ptr<NowPlayingManager> weak = weak_from_this();
    // Passing a pointer to the member instead of a copy of its function lets the target see the
    // handler that is set when the command arrives. With no handler, or with the manager gone, the
    // command still reports success.
    auto simple = [&](mp::MPRemoteCommand& command, std::function<void()> NowPlayingManager::*member) {
        command.addTarget([weak, member](const mp::MPRemoteCommandEvent&) {
            if (auto self = weak.lock())
                if (auto& handler = (*self).*member) handler();
            return Status::success;
        });
    };
    simple(commandCenter_.playCommand, &NowPlayingManager::onPlay);
    simple(commandCenter_.pauseCommand, &NowPlayingManager::onPause);
    simple(commandCenter_.togglePlayPauseCommand, &NowPlayingManager::onTogglePlayPause);
    simple(commandCenter_.nextTrackCommand, &NowPlayingManager::onNextChannel);
    simple(commandCenter_.previousTrackCommand, &NowPlayingManager::onPreviousChannel);
    commandCenter_.changePlaybackPositionCommand.addTarget([weak](const mp::MPRemoteCommandEvent& event) {
        // The target receives the base event type, and the position exists only in the derived
        // one. An event of another type is reported as failed and no handler runs.
        auto* e = dynamic_cast<const mp::MPChangePlaybackPositionCommandEvent*>(&event);
        if (!e) return Status::commandFailed;
        if (auto self = weak.lock())
            if (self->onSeek) self->onSeek(e->positionTime);
        return Status::success;
    });
    // One handler serves both directions: an interval of 15 reaches onSkip as 15 for forward and
    // as -15 for backward.
    auto skip = [&](mp::MPRemoteCommand& command, double sign) {
        command.addTarget([weak, sign](const mp::MPRemoteCommandEvent& event) {
            auto* e = dynamic_cast<const mp::MPSkipIntervalCommandEvent*>(&event);
            if (!e) return Status::commandFailed;
            if (auto self = weak.lock())
                if (self->onSkip) self->onSkip(sign * e->interval);
            return Status::success;
        });
    };
    skip(commandCenter_.skipForwardCommand, 1);
    skip(commandCenter_.skipBackwardCommand, -1);
}

// Both configurations set the same five commands explicitly, so switching from one to the other
// leaves nothing enabled from before.
void NowPlayingManager::configureForLive() {
    wireCommandsIfNeeded();
    commandCenter_.changePlaybackPositionCommand.setEnabled(false);
    commandCenter_.skipForwardCommand.setEnabled(false);
    commandCenter_.skipBackwardCommand.setEnabled(false);
    commandCenter_.nextTrackCommand.setEnabled(true);
    commandCenter_.previousTrackCommand.setEnabled(true);
}

void NowPlayingManager::configureForVOD() {
    wireCommandsIfNeeded();
    commandCenter_.changePlaybackPositionCommand.setEnabled(true);
    commandCenter_.skipForwardCommand.setEnabled(true);
    commandCenter_.skipBackwardCommand.setEnabled(true);
    // These are only the preferred intervals; onSkip gets the interval carried by the event.
    commandCenter_.skipForwardCommand.setPreferredIntervals({15});
    commandCenter_.skipBackwardCommand.setPreferredIntervals({15});
    commandCenter_.nextTrackCommand.setEnabled(false);
    commandCenter_.previousTrackCommand.setEnabled(false);
}

void NowPlayingManager::updateNowPlaying(const std::string& title, const std::optional<std::string>& subtitle,
                                         const std::optional<mp::ArtworkImage>& artwork, bool isPlaying) {
    // The info is built from nothing on each call, so leaving out the subtitle or artwork removes
    // the earlier one instead of keeping it.
    mp::NowPlayingInfo info;
    info[std::string(mp::MPMediaItemPropertyTitle)] = title;
    info[std::string(mp::MPNowPlayingInfoPropertyIsLiveStream)] = true;
    info[std::string(mp::MPNowPlayingInfoPropertyPlaybackRate)] = isPlaying ? 1.0 : 0.0;
    if (subtitle) info[std::string(mp::MPMediaItemPropertyArtist)] = *subtitle;
    if (artwork) {
        // The provider keeps its own copy, since it may be called after the caller's artwork is
        // gone. It returns the same image whatever size is requested.
        auto image = *artwork;
        info[std::string(mp::MPMediaItemPropertyArtwork)] = std::shared_ptr<const mp::MPMediaItemArtwork>(
            std::make_shared<mp::MPMediaItemArtwork>(image.size, [image](mp::ArtworkSize) { return image; }));
    }
    infoCenter_.setNowPlayingInfo(std::move(info));
}

}  // namespace orvane
