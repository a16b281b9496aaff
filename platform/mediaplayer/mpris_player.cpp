/*
 * Builds desktop-facing property snapshots from the info and command centres, and sends desktop
 * calls back to commands that are enabled and have a target. MprisPlayer caches nothing: a
 * snapshot is recomputed on request, and seek() and setPosition() start from one too, so they
 * agree with what a reader sees at the same `now`. MprisRecorder hooks both centres, and a change
 * in either makes it take a snapshot and append it under its own mutex. The player must outlive
 * the recorder, and both centres must outlive the player.
 */
#include "platform/mediaplayer/mpris_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/clock.h"

namespace mediaplayer {

namespace {

// Passing an earlier result as `hash` continues it, which is how several fields become one value.
// Empty text returns the seed unchanged.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 1469598103934665603ull) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string isoDate(foundation::Date date) {
    // Floor, not a plain cast, keeps fractional times before 1970 in the right second: -0.5
    // becomes -1 and prints 1969-12-31T23:59:59Z, where truncation would give 1970.
    auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// Both halves matter: a disabled command may still have handlers, and an enabled one may have none
// to answer.
bool offered(const MPRemoteCommand& command) { return command.isEnabled() && command.targetCount() > 0; }

}  // namespace

MprisPlayer& MprisPlayer::shared() {
    // Left on the heap so that it stays usable while other statics are destroyed at exit; the two
    // centres it refers to are kept the same way.
    static MprisPlayer* player =
        new MprisPlayer(MPNowPlayingInfoCenter::defaultCenter(), MPRemoteCommandCenter::shared());
    return *player;
}

MprisPlayerProperties MprisPlayer::properties(foundation::Date now) const {
    MprisPlayerProperties p;
    auto info = info_.nowPlayingInfo();
    auto state = info_.playbackState();
    // Without info the playback state and commands are not consulted: the status stays "Stopped"
    // and the play, pause, next, previous and seek flags stay false, even when commands are
    // offered.
    if (!info) {
        p.metadata["mpris:trackid"] = MprisObjectPath{std::string(kMprisNoTrack)};
        return p;
    }
    // A missing rate counts as 0, so an unknown state then reads as "Paused" and a playing entry's
    // position stands still.
    double rate = infoNumber(*info, MPNowPlayingInfoPropertyPlaybackRate).value_or(0);
    switch (state) {
        case MPNowPlayingPlaybackState::playing:
            p.playbackStatus = "Playing";
            break;
        case MPNowPlayingPlaybackState::paused:
        case MPNowPlayingPlaybackState::interrupted:
            p.playbackStatus = "Paused";
            break;
        case MPNowPlayingPlaybackState::stopped:
            p.playbackStatus = "Stopped";
            break;
        case MPNowPlayingPlaybackState::unknown:
            p.playbackStatus = rate > 0 ? "Playing" : "Paused";
            break;
    }
    // The interface has no rate 0: a paused player keeps its normal rate.
    p.rate = rate > 0 ? rate : infoNumber(*info, MPNowPlayingInfoPropertyDefaultPlaybackRate).value_or(1.0);
    // Equal bounds tell the desktop that no other rate can be chosen.
    p.minimumRate = p.maximumRate = p.rate;

    auto title = infoString(*info, MPMediaItemPropertyTitle).value_or("");
    auto album = infoString(*info, MPMediaItemPropertyAlbumTitle);
    auto collection = infoString(*info, MPNowPlayingInfoCollectionIdentifier);
    auto external = infoString(*info, MPNowPlayingInfoPropertyExternalContentIdentifier);
    // The track id is a hash of title, album, collection and external id, so a new artist or
    // duration keeps the id. The XOR between fields marks the boundary: title "ab" with album "c"
    // is hashed differently from "a" with "bc". A missing field counts as an empty one.
    std::uint64_t h = fnv1a(title);
    h = fnv1a(album.value_or(""), h ^ 0x1f);
    h = fnv1a(collection.value_or(""), h ^ 0x2f);
    h = fnv1a(external.value_or(""), h ^ 0x3f);
    // The prefix takes 25 characters, the zero-padded hash 16 and the terminator 1, so 42 of the
    // 64 bytes are used.
    char path[64];
    std::snprintf(path, sizeof path, "/org/orvane/Orvane/track/%016llx", static_cast<unsigned long long>(h));
    p.metadata["mpris:trackid"] = MprisObjectPath{path};
    p.metadata["xesam:title"] = title;
    // Artist, album artist and genre are lists in MPRIS metadata, so the single string is wrapped
    // in a vector.
    if (auto v = infoString(*info, MPMediaItemPropertyArtist)) p.metadata["xesam:artist"] = std::vector{*v};
    if (album) p.metadata["xesam:album"] = *album;
    if (auto v = infoString(*info, MPMediaItemPropertyAlbumArtist)) p.metadata["xesam:albumArtist"] = std::vector{*v};
    if (auto v = infoString(*info, MPMediaItemPropertyGenre)) p.metadata["xesam:genre"] = std::vector{*v};
    if (auto v = infoNumber(*info, MPMediaItemPropertyDiscNumber))
        p.metadata["xesam:discNumber"] = static_cast<std::int32_t>(*v);
    if (auto v = infoNumber(*info, MPMediaItemPropertyAlbumTrackNumber))
        p.metadata["xesam:trackNumber"] = static_cast<std::int32_t>(*v);
    if (auto v = infoDate(*info, MPMediaItemPropertyReleaseDate)) p.metadata["xesam:contentCreated"] = isoDate(*v);
    auto duration = infoNumber(*info, MPMediaItemPropertyPlaybackDuration);
    // A zero or negative duration is left out rather than published as a length, and it does not
    // cap the position below.
    if (duration && *duration > 0)
        p.metadata["mpris:length"] = static_cast<std::int64_t>(std::llround(*duration * 1e6));

    if (auto elapsed = infoNumber(*info, MPNowPlayingInfoPropertyElapsedPlaybackTime)) {
        // Only the explicit playing state moves the position. With 40 s elapsed, rate 1 and 5 s
        // since assignment it gives 45 s; after 105 s the sum of 145 is cut to a duration of 100.
        // A clock that steps back adds nothing, because negative movement is raised to 0.
        double moved = state == MPNowPlayingPlaybackState::playing ? rate * (now - info_.infoAssignedAt()) : 0;
        double position = std::max(0.0, *elapsed + std::max(0.0, moved));
        if (duration && *duration > 0) position = std::min(position, *duration);
        p.position = static_cast<std::int64_t>(std::llround(position * 1e6));
    }

    // The toggle can serve as either play or pause, matching the fallbacks in play() and pause().
    p.canPlay = offered(commands_.playCommand) || offered(commands_.togglePlayPauseCommand);
    p.canPause = offered(commands_.pauseCommand) || offered(commands_.togglePlayPauseCommand);
    p.canGoNext = offered(commands_.nextTrackCommand);
    p.canGoPrevious = offered(commands_.previousTrackCommand);
    p.canSeek = offered(commands_.changePlaybackPositionCommand) || offered(commands_.skipForwardCommand) ||
                offered(commands_.skipBackwardCommand);
    return p;
}

MprisPlayer::Status MprisPlayer::sendIfEnabled(MPRemoteCommand& command) {
    // This check has to come first: send() does not look at the enabled flag, and with no targets
    // it returns a status instead of nullopt.
    if (!offered(command)) return std::nullopt;
    return command.send();
}

MprisPlayer::Status MprisPlayer::play() {
    // Only nullopt leads to the fallback. A status from a handler, even a failure, is the final
    // answer.
    if (auto s = sendIfEnabled(commands_.playCommand)) return s;
    return sendIfEnabled(commands_.togglePlayPauseCommand);
}

MprisPlayer::Status MprisPlayer::pause() {
    if (auto s = sendIfEnabled(commands_.pauseCommand)) return s;
    return sendIfEnabled(commands_.togglePlayPauseCommand);
}

MprisPlayer::Status MprisPlayer::playPause() {
    if (auto s = sendIfEnabled(commands_.togglePlayPauseCommand)) return s;
    // Reached only without a usable toggle, so the state picks the direction; anything but
    // playing, including unknown, means play.
    return info_.playbackState() == MPNowPlayingPlaybackState::playing ? pause() : play();
}

MprisPlayer::Status MprisPlayer::stop() { return sendIfEnabled(commands_.stopCommand); }
MprisPlayer::Status MprisPlayer::next() { return sendIfEnabled(commands_.nextTrackCommand); }
MprisPlayer::Status MprisPlayer::previous() { return sendIfEnabled(commands_.previousTrackCommand); }

MprisPlayer::Status MprisPlayer::seek(std::int64_t offsetMicroseconds, foundation::Date now) {
    double seconds = static_cast<double>(offsetMicroseconds) / 1e6;
    // The sign selects the command and the event carries only the size: -10 s becomes a backward
    // skip of 10. Zero counts as forward.
    auto& skip = seconds >= 0 ? commands_.skipForwardCommand : commands_.skipBackwardCommand;
    if (offered(skip)) {
        MPSkipIntervalCommandEvent event;
        event.interval = std::abs(seconds);
        return skip.send(event);
    }
    if (!offered(commands_.changePlaybackPositionCommand)) return std::nullopt;
    MPChangePlaybackPositionCommandEvent event;
    // The offset is added to the position as of `now`, not to the last published elapsed time: 30
    // s with an offset of -5 s gives 25. Results below zero become 0.
    event.positionTime = std::max(0.0, static_cast<double>(properties(now).position) / 1e6 + seconds);
    return commands_.changePlaybackPositionCommand.send(event);
}

MprisPlayer::Status MprisPlayer::setPosition(const std::string& trackId, std::int64_t positionMicroseconds,
                                             foundation::Date now) {
    // The id is recomputed here, so a late call naming an earlier track cannot move the one that
    // replaced it.
    auto current = properties(now).metadata["mpris:trackid"];
    if (auto* path = std::get_if<MprisObjectPath>(&current); !path || path->path != trackId) return std::nullopt;
    if (positionMicroseconds < 0 || !offered(commands_.changePlaybackPositionCommand)) return std::nullopt;
    MPChangePlaybackPositionCommandEvent event;
    event.positionTime = static_cast<double>(positionMicroseconds) / 1e6;
    return commands_.changePlaybackPositionCommand.send(event);
}

MprisRecorder::MprisRecorder(MprisPlayer& player) : player_(player) {
    // The callbacks hold `this`, which is why the destructor unregisters them and copying is
    // deleted. Nothing is recorded at construction; the history starts with the first change.
    infoObserver_ = player_.infoCentre().addObserver([this] { record(); });
    commandObserver_ = player_.commandCentre().addObserver([this] { record(); });
}

MprisRecorder::~MprisRecorder() {
    player_.infoCentre().removeObserver(infoObserver_);
    player_.commandCentre().removeObserver(commandObserver_);
}

void MprisRecorder::record() {
    // The snapshot is taken before locking, so the centres' locks are never acquired while mutex_
    // is held.
    auto p = player_.properties(dispatch::clock().wallNow());
    std::lock_guard lock(mutex_);
    history_.push_back(std::move(p));
}

std::vector<MprisPlayerProperties> MprisRecorder::history() const {
    std::lock_guard lock(mutex_);
    return history_;
}

MprisPlayerProperties MprisRecorder::current() const {
    {
        std::lock_guard lock(mutex_);
        // A recorded entry keeps the position of its own moment and does not advance with the
        // clock; only the fallback below is computed live.
        if (!history_.empty()) return history_.back();
    }
    return player_.properties(dispatch::clock().wallNow());
}

void MprisRecorder::clear() {
    std::lock_guard lock(mutex_);
    history_.clear();
}

}  // namespace mediaplayer
