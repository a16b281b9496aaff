/*
 * Publishes what is playing to the system's info centre and routes its remote commands back to the
 * player's callbacks. `begin` stores item, playback and commands, installs the handlers once and
 * publishes; the updates replace one of the three and refresh what depends on it. Handlers read
 * the stored commands when they fire, so new callbacks need no new handlers. Artwork loads in a
 * task of its own and leads to another publish when it arrives. Handlers and tasks hold the
 * publisher weakly, so it must be owned by a shared_ptr, and `end` undoes everything.
 */
#include "app/services/nowplaying/media_player_now_playing_publisher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/ui/images/image_decoder.h"
#include "platform/ui/render/bitmap.h"

namespace orvane {

using mediaplayer::MPRemoteCommand;
using mediaplayer::MPRemoteCommandEvent;
using Status = mediaplayer::MPRemoteCommandHandlerStatus;
namespace mp = mediaplayer;

namespace {

// The picture redrawn at exactly `width` x `height` (the shell asks for the size it shows).
std::shared_ptr<const ui::render::Bitmap> redraw(const ui::render::Bitmap& source, int width, int height) {
    // Nearest-pixel scaling with each axis on its own, so the proportions follow the requested
    // size and not the source. Going from 2 rows to 4, rows 0 to 3 read source rows 0, 0, 1, 1.
    // Width and height must be at least 1.
    auto out = std::make_shared<ui::render::Bitmap>();
    out->width = width;
    out->height = height;
    out->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        int sy = std::min(source.height - 1, y * source.height / height);
        for (int x = 0; x < width; ++x) {
            int sx = std::min(source.width - 1, x * source.width / width);
            out->pixels[static_cast<std::size_t>(y) * width + x] =
                source.pixels[static_cast<std::size_t>(sy) * source.width + sx];
        }
    }
    return out;
}

// Wraps the first frame, so the image must have one. The handler shares ownership of the bitmap
// and can be called long after this function has returned.
std::shared_ptr<const mp::MPMediaItemArtwork> makeArtwork(std::shared_ptr<const ui::images::DecodedImage> image) {
    mp::ArtworkSize bounds{static_cast<double>(image->width), static_cast<double>(image->height)};
    auto bitmap = image->frames.front();
    return std::make_shared<mp::MPMediaItemArtwork>(bounds, [bounds, bitmap](mp::ArtworkSize requested) {
        // A size of zero or less, or the picture's own size, gets the original bitmap without a
        // copy.
        if (requested.width > 0 && requested.height > 0 && !(requested == bounds)) {
            // Rounding can reach zero, for instance for 0.3, and the lower limit of 1 keeps the
            // bitmap from being empty.
            int w = std::max(1, static_cast<int>(std::lround(requested.width)));
            int h = std::max(1, static_cast<int>(std::lround(requested.height)));
            return mp::ArtworkImage{requested, redraw(*bitmap, w, h)};
        }
        return mp::ArtworkImage{bounds, bitmap};
    });
}

}  // namespace

MediaPlayerNowPlayingPublisher::MediaPlayerNowPlayingPublisher()
    : MediaPlayerNowPlayingPublisher(mp::MPNowPlayingInfoCenter::defaultCenter(), mp::MPRemoteCommandCenter::shared(),
                                     NowPlayingArtworkCache::sharedPointer()) {}

MediaPlayerNowPlayingPublisher::MediaPlayerNowPlayingPublisher(mp::MPNowPlayingInfoCenter& infoCentre,
                                                               mp::MPRemoteCommandCenter& commandCentre,
                                                               std::shared_ptr<NowPlayingArtworkCache> cache)
    : infoCentre_(infoCentre), commandCentre_(commandCentre), cache_(std::move(cache)) {}

// Can be called again without `end`: the handlers stay and everything else is replaced. Clearing
// the artwork id makes `refreshArtwork` load again even when the new item has the same picture.
// The handlers go in before the command states are set, so a command is not offered before
// something answers it.
void MediaPlayerNowPlayingPublisher::begin(const NowPlayingItem& item, const NowPlayingPlayback& playback,
                                           const NowPlayingCommands& commands) {
    item_ = item;
    playback_ = playback;
    commands_ = commands;
    artwork_.reset();
    artworkID_.reset();
    installTargets();
    applyCommandStates();
    refreshArtwork();
    publishInfo();
    logger_.info("Now Playing session opened for %s", item.title);
}

void MediaPlayerNowPlayingPublisher::update(const NowPlayingItem& item) {
    // An equal item would rebuild and publish the same information for nothing.
    if (item_ && *item_ == item) return;
    item_ = item;
    refreshArtwork();
    publishInfo();
}

void MediaPlayerNowPlayingPublisher::update(const NowPlayingPlayback& playback) {
    // Not compared with the old value: each sample carries its own time, from which the position
    // is worked out.
    playback_ = playback;
    publishInfo();
}

void MediaPlayerNowPlayingPublisher::update(const NowPlayingCommands& commands) {
    commands_ = commands;
    applyCommandStates();
}

void MediaPlayerNowPlayingPublisher::installTargets() {
    // A second set of handlers would run each command twice. `removeTargets` empties the list,
    // which allows a later `begin` to install again.
    if (!installedTargets_.empty()) return;
    std::weak_ptr<MediaPlayerNowPlayingPublisher> weak = weak_from_this();
    auto add = [&](MPRemoteCommand& command, auto handler) {
        auto target = command.addTarget([weak, handler](const MPRemoteCommandEvent& event) -> Status {
            // The strong pointer keeps the publisher alive while the handler runs, even if the
            // callback drops the last other owner. The handlers receive null once the publisher is
            // gone.
            auto self = weak.lock();
            return handler(self.get(), event);
        });
        // Command and token are kept as a pair because removal needs both; the command centre must
        // therefore outlive this list.
        installedTargets_.emplace_back(&command, target);
    };
    using Self = MediaPlayerNowPlayingPublisher;
    auto call = [](const NowPlayingCommands::Action& action) {
        if (!action) return Status::noSuchContent;
        action();
        return Status::success;
    };
    add(commandCentre_.playCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        if (!self) return Status::noSuchContent;
        // Players that offer just a toggle still answer play and pause; `applyCommandStates`
        // enables both commands by the same rule.
        return call(self->commands_.play ? self->commands_.play : self->commands_.togglePlayPause);
    });
    add(commandCentre_.pauseCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        if (!self) return Status::noSuchContent;
        return call(self->commands_.pause ? self->commands_.pause : self->commands_.togglePlayPause);
    });
    add(commandCentre_.togglePlayPauseCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        if (!self) return Status::noSuchContent;
        if (self->commands_.togglePlayPause) return call(self->commands_.togglePlayPause);
        // Without a toggle callback the last playback sample decides: pause while playing,
        // otherwise play. With no sample yet it counts as not playing.
        bool playing = self->playback_ && self->playback_->state.isPlaying();
        return call(playing ? self->commands_.pause : self->commands_.play);
    });
    add(commandCentre_.stopCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        return self ? call(self->commands_.stop) : Status::noSuchContent;
    });
    add(commandCentre_.nextTrackCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        return self ? call(self->commands_.next) : Status::noSuchContent;
    });
    add(commandCentre_.previousTrackCommand, [call](Self* self, const MPRemoteCommandEvent&) {
        return self ? call(self->commands_.previous) : Status::noSuchContent;
    });
    add(commandCentre_.changePlaybackPositionCommand, [](Self* self, const MPRemoteCommandEvent& event) {
        // The position is carried by the derived event alone. An event of another type gives a
        // null pointer and is reported as failed.
        auto* e = dynamic_cast<const mp::MPChangePlaybackPositionCommandEvent*>(&event);
        if (!self || !self->commands_.seek || !e) return Status::commandFailed;
        self->commands_.seek(e->positionTime);
        return Status::success;
    });
    add(commandCentre_.skipForwardCommand, [](Self* self, const MPRemoteCommandEvent& event) {
        auto* e = dynamic_cast<const mp::MPSkipIntervalCommandEvent*>(&event);
        if (!self || !self->commands_.skip || !e) return Status::commandFailed;
        self->commands_.skip(e->interval);
        return Status::success;
    });
    add(commandCentre_.skipBackwardCommand, [](Self* self, const MPRemoteCommandEvent& event) {
        auto* e = dynamic_cast<const mp::MPSkipIntervalCommandEvent*>(&event);
        if (!self || !self->commands_.skip || !e) return Status::commandFailed;
        // Both directions share one callback, and the sign tells them apart: an interval of 15
        // arrives as 15 from the forward command and as -15 from this one.
        self->commands_.skip(-e->interval);
        return Status::success;
    });
    // Builds the handler for holding a seek button: the begin event starts repeated skips in the
    // given direction, 1 or -1, and the other event type stops them.
    auto seek = [](double direction) {
        return [direction](Self* self, const MPRemoteCommandEvent& event) {
            auto* e = dynamic_cast<const mp::MPSeekCommandEvent*>(&event);
            if (!self || !self->commands_.skip || !e) return Status::commandFailed;
            if (e->type == mp::MPSeekCommandEventType::beginSeeking)
                self->startScan(direction);
            else
                self->stopScan();
            return Status::success;
        };
    };
    add(commandCentre_.seekForwardCommand, seek(1));
    add(commandCentre_.seekBackwardCommand, seek(-1));
}

void MediaPlayerNowPlayingPublisher::applyCommandStates() {
    const auto& c = commands_;
    auto& cc = commandCentre_;
    cc.playCommand.setEnabled(c.play || c.togglePlayPause);
    cc.pauseCommand.setEnabled(c.pause || c.togglePlayPause);
    // Enabled with a play or pause callback alone, since the toggle handler can fall back on
    // either.
    cc.togglePlayPauseCommand.setEnabled(c.togglePlayPause || c.play || c.pause);
    cc.stopCommand.setEnabled(static_cast<bool>(c.stop));
    cc.nextTrackCommand.setEnabled(static_cast<bool>(c.next));
    cc.previousTrackCommand.setEnabled(static_cast<bool>(c.previous));
    cc.changePlaybackPositionCommand.setEnabled(static_cast<bool>(c.seek));
    cc.skipForwardCommand.setEnabled(static_cast<bool>(c.skip));
    cc.skipBackwardCommand.setEnabled(static_cast<bool>(c.skip));
    cc.skipForwardCommand.setPreferredIntervals(c.forwardIntervals);
    cc.skipBackwardCommand.setPreferredIntervals(c.backwardIntervals);
    cc.seekForwardCommand.setEnabled(static_cast<bool>(c.skip));
    cc.seekBackwardCommand.setEnabled(static_cast<bool>(c.skip));
    // No handler is installed for these, so they stay disabled whatever the player offers.
    for (auto* never : {&cc.changePlaybackRateCommand, &cc.changeRepeatModeCommand, &cc.changeShuffleModeCommand,
                        &cc.likeCommand, &cc.dislikeCommand, &cc.bookmarkCommand, &cc.ratingCommand})
        never->setEnabled(false);
    // Needed here because the seek handler fails without a skip callback before it gets to
    // `stopScan`, so the end event could no longer stop a running scan.
    if (!c.skip) stopScan();
}

// Brings the picture in line with the item: none for an item without artwork, nothing to do for
// the id already loaded or loading, otherwise a new load that replaces the running one.
void MediaPlayerNowPlayingPublisher::refreshArtwork() {
    if (!item_ || !item_->artwork) {
        if (artworkTask_) artworkTask_->cancel();
        artworkTask_.reset();
        artwork_.reset();
        artworkID_.reset();
        return;
    }
    const NowPlayingArtwork artwork = *item_->artwork;
    // The id is stored before the load starts, so repeated updates do not begin the same load
    // twice. It also stays after a load that gave nothing, so that one is not repeated for the
    // same id.
    if (artworkID_ == artwork.id) return;
    if (artworkTask_) artworkTask_->cancel();
    artworkID_ = artwork.id;
    std::weak_ptr<MediaPlayerNowPlayingPublisher> weak = weak_from_this();
    auto cache = cache_;
    artworkTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, cache, artwork]() -> dispatch::Task<void> {
        auto data = co_await cache->data(artwork);
        if (!data) co_return;
        auto self = weak.lock();
        // Much can change during the load: the task may be cancelled, the publisher gone, the
        // session ended or another picture wanted. Without this check a late result could replace
        // the picture of a newer item.
        if (dispatch::isCancelled() || !self || !self->artworkID_ || *self->artworkID_ != artwork.id) co_return;
        auto image = makeNowPlayingThumbnail(*data, 1024);
        if (!image) co_return;
        self->artwork_ = makeArtwork(std::move(image));
        self->publishInfo();
    });
}

void MediaPlayerNowPlayingPublisher::publishInfo() {
    // Both parts are needed, so an update that arrives before `begin` or after `end` publishes
    // nothing.
    if (!item_ || !playback_) return;
    const auto& item = *item_;
    const auto& playback = *playback_;
    // Zero unless playing, which also holds the position below still, however old the sample is.
    double rate = playback.state.isPlaying() ? playback.state.rate() : 0;
    auto now = dispatch::clock().wallNow();
    // Built from scratch each time, so a field the new item lacks does not linger from the
    // previous one.
    mp::NowPlayingInfo info;
    auto put = [&info](std::string_view key, mp::NowPlayingInfoValue value) {
        info[std::string(key)] = std::move(value);
    };
    put(mp::MPMediaItemPropertyTitle, item.title);
    put(mp::MPNowPlayingInfoPropertyMediaType, mp::MPNowPlayingInfoMediaTypeVideo);
    put(mp::MPNowPlayingInfoPropertyIsLiveStream, item.isLive);
    put(mp::MPNowPlayingInfoPropertyPlaybackRate, rate);
    put(mp::MPNowPlayingInfoPropertyDefaultPlaybackRate, 1.0);
    if (item.subtitle) put(mp::MPMediaItemPropertyArtist, *item.subtitle);
    // Episodes give the show's name and other kinds their channel name; the result fills both
    // album fields and may be missing.
    auto album = item.kind.isEpisode() ? item.kind.showName() : item.kind.channelName();
    if (album) {
        put(mp::MPMediaItemPropertyAlbumTitle, *album);
        put(mp::MPMediaItemPropertyAlbumArtist, *album);
    }
    if (item.genre) put(mp::MPMediaItemPropertyGenre, *item.genre);
    if (item.releaseDate) put(mp::MPMediaItemPropertyReleaseDate, *item.releaseDate);
    // There are no keys for seasons and episodes here, so the season goes out as the disc number
    // and the episode as the track number.
    if (item.seasonNumber) put(mp::MPMediaItemPropertyDiscNumber, static_cast<std::int64_t>(*item.seasonNumber));
    if (item.episodeNumber)
        put(mp::MPMediaItemPropertyAlbumTrackNumber, static_cast<std::int64_t>(*item.episodeNumber));
    if (item.externalContentID) put(mp::MPNowPlayingInfoPropertyExternalContentIdentifier, *item.externalContentID);
    if (item.collectionID) put(mp::MPNowPlayingInfoCollectionIdentifier, *item.collectionID);
    if (item.serviceName) put(mp::MPNowPlayingInfoPropertyServiceIdentifier, *item.serviceName);
    if (artwork_) put(mp::MPMediaItemPropertyArtwork, artwork_);

    const double sinceSample = now - playback.timestamp;
    std::optional<double> position;
    // Moves the sample forward to now. With 100 s elapsed, a rate of 1.5 and a sample 4 s old, the
    // position is 100 + 1.5 * 4 = 106 s.
    if (playback.elapsed) position = *playback.elapsed + rate * sinceSample;
    // A missing or zero duration leaves out duration and progress, which also avoids a division by
    // zero.
    if (item.duration && *item.duration > 0) {
        put(mp::MPMediaItemPropertyPlaybackDuration, *item.duration);
        if (position) {
            // `clamp` would let NaN through, so that becomes 0 first. A position of 106 s in a
            // title of 104 s is held at 104, which gives a progress of 1.
            double p = std::isnan(*position) ? 0 : std::clamp(*position, 0.0, *item.duration);
            put(mp::MPNowPlayingInfoPropertyElapsedPlaybackTime, p);
            put(mp::MPNowPlayingInfoPropertyPlaybackProgress, static_cast<float>(p / *item.duration));
        }
    } else if (position) {
        // With no known end just the lower bound applies. The order of the arguments matters:
        // `max` returns its first one when the other is NaN, so NaN becomes 0 here too.
        put(mp::MPNowPlayingInfoPropertyElapsedPlaybackTime, std::max(0.0, *position));
    }
    if (playback.currentDate)
        put(mp::MPNowPlayingInfoPropertyCurrentPlaybackDate, *playback.currentDate + rate * sinceSample);

    infoCentre_.setNowPlayingInfo(std::move(info));
    // Playing is the fallback: a state that is neither paused nor stopped is shown as playing,
    // with a rate of 0 if it does not count as playing.
    mp::MPNowPlayingPlaybackState state = mp::MPNowPlayingPlaybackState::playing;
    if (playback.state.isPaused()) state = mp::MPNowPlayingPlaybackState::paused;
    if (playback.state.isStopped()) state = mp::MPNowPlayingPlaybackState::stopped;
    infoCentre_.setPlaybackState(state);
}

// Repeats the skip callback until stopped. A direction of -1 with a scan interval of 10 gives
// steps of -10, the first one before any waiting and then one after each cadence.
void MediaPlayerNowPlayingPublisher::startScan(double direction) {
    // A begin event may arrive without an end event before it; stopping first keeps two loops from
    // skipping at once.
    stopScan();
    const double step = direction * commands_.scanInterval;
    const double cadence = commands_.scanCadence;
    std::weak_ptr<MediaPlayerNowPlayingPublisher> weak = weak_from_this();
    scanTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, step, cadence]() -> dispatch::Task<void> {
        while (!dispatch::isCancelled()) {
            {
                // The strong pointer lives in its own block so that it is released before the
                // sleep; otherwise the loop would keep the publisher alive.
                auto self = weak.lock();
                if (!self || !self->commands_.skip) co_return;
                // Called through a copy, since the callback may replace `commands_` and destroy
                // the function while it runs.
                auto skip = self->commands_.skip;
                skip(step);
            }
            try {
                co_await dispatch::sleep(
                    std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(cadence)));
            } catch (...) {
                // A sleep cut short by cancellation ends the scan without another step.
                co_return;
            }
        }
    });
}

// Does nothing when no scan is running, so callers need not check.
void MediaPlayerNowPlayingPublisher::stopScan() {
    if (scanTask_) scanTask_->cancel();
    scanTask_.reset();
}

// Takes away just the handlers this publisher added, and disables the commands so that the system
// stops offering them.
void MediaPlayerNowPlayingPublisher::removeTargets() {
    for (auto& [command, target] : installedTargets_) {
        command->removeTarget(target);
        command->setEnabled(false);
    }
    installedTargets_.clear();
}

// Tasks are cancelled and the stored state is cleared before the info centre is emptied, so a late
// artwork result finds no id and cannot publish the closed session again. The publisher can be
// used again with `begin`.
void MediaPlayerNowPlayingPublisher::end() {
    stopScan();
    if (artworkTask_) artworkTask_->cancel();
    artworkTask_.reset();
    artwork_.reset();
    artworkID_.reset();
    item_.reset();
    playback_.reset();
    commands_ = NowPlayingCommands();
    removeTargets();
    infoCentre_.setNowPlayingInfo(std::nullopt);
    infoCentre_.setPlaybackState(mp::MPNowPlayingPlaybackState::stopped);
    logger_.info("Now Playing session closed");
}

}  // namespace orvane
