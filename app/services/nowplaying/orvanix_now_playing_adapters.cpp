/*
 * Turns the state of a live or on-demand player into an item, a playback and a command set, and
 * publishes them to the Now Playing centre with the adapter as owner. A player calls begin for new
 * content, update as its state changes and end when done; nothing is published until it has first
 * played or paused. The live adapter also runs a guide task on the main executor, which replaces
 * the programme and publishes again. Commands go back through weak references to the adapter's
 * handlers, except live channel steps, which are posted as notifications. Adapters must be owned
 * by a shared_ptr, since publishing uses shared_from_this.
 */
#include "app/services/nowplaying/orvanix_now_playing_adapters.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/services/guide/fast_epg_service.h"
#include "app/services/nowplaying/now_playing_centre.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // Cannot fail to find a character, as the check above has ruled out text of white space only.
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// The text as it stands when it holds more than white space.
std::optional<std::string> present(const std::string& text) {
    if (trimmed(text).empty()) return std::nullopt;
    return text;
}

std::string upperUUID(const foundation::UUID& id) {
    auto s = id.uuidString();
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Rounds down to whole steps of 5 seconds, so a growing window changes the published length only
// now and then: 47 gives 45, and so does 49.9.
double windowRounded(double window) { return std::floor(window / 5) * 5; }

void postStep(int offset) {
    foundation::NotificationCenter::defaultCenter().post(kNowPlayingStepChannelNotification, nullptr,
                                                         {{"offset", offset}});
}

// A handler that reaches the adapter's property of the same role when called, if both still exist.
template <class Adapter, class Member>
std::function<void()> forward(const std::weak_ptr<Adapter>& weak, Member member) {
    // The member is read at the press, not at publishing, so a handler replaced since then is the
    // one called. The locked pointer keeps the adapter alive while the handler runs.
    return [weak, member] {
        if (auto self = weak.lock())
            if (auto& handler = (*self).*member) handler();
    };
}
template <class Adapter, class Member>
std::function<void(double)> forwardValue(const std::weak_ptr<Adapter>& weak, Member member) {
    return [weak, member](double value) {
        if (auto self = weak.lock())
            if (auto& handler = (*self).*member) handler(value);
    };
}

}  // namespace

// Aims five seconds past the programme's end, held between 30 seconds and an hour. An end 600
// seconds away gives 605, one already past gives 30, and one three hours away gives 3600. Without
// a programme the guide is asked again after 300 seconds.
double liveGuideRefreshDelay(const std::optional<EPGProgram>& programme, foundation::Date now) {
    if (!programme) return 300;
    return std::clamp(programme->endTime - now + 5, 30.0, 3600.0);
}

// ---- Live

NowAndNextLookup guideNowAndNext() {
    // Only the guide id is used; the other arguments are there to fit the lookup type.
    return [](std::string epgId, std::string, std::string, std::vector<std::string>)
               -> dispatch::Task<std::pair<std::optional<EPGProgram>, std::optional<EPGProgram>>> {
        auto answer = co_await FastEPGService::shared().currentAndNext(epgId);
        co_return std::pair{answer.current, answer.next};
    };
}

// An empty lookup falls back to the app's guide. A null centre is kept as null and resolved to the
// shared one at each use.
OrvanixLiveNowPlaying::OrvanixLiveNowPlaying(NowAndNextLookup nowAndNext, NowPlayingCentre* centre)
    : nowAndNext_(nowAndNext ? std::move(nowAndNext) : guideNowAndNext()), centre_(centre) {}

NowPlayingCentre& OrvanixLiveNowPlaying::centre() const { return centre_ ? *centre_ : NowPlayingCentre::shared(); }

void OrvanixLiveNowPlaying::setProgramme(std::optional<EPGProgram> programme) {
    // Equal programmes stop here, so the callback runs only on a real change and not on every
    // guide refresh.
    if (programme_ == programme) return;
    programme_ = std::move(programme);
    if (onProgrammeChanged) onProgrammeChanged(programme_);
}

void OrvanixLiveNowPlaying::begin(const Channel& channel) {
    // The same channel again only refreshes its data. Playback state and the running guide task
    // are kept, and a channel that brings no programme leaves the known one in place.
    if (channel_ && channel_->id == channel.id) {
        channel_ = channel;
        if (channel.currentProgram && !(programme_ && *programme_ == *channel.currentProgram))
            setProgramme(*channel.currentProgram);
        return;
    }
    // A new channel drops everything learnt about the old one, so an old window or recording flag
    // cannot show up in its first publication.
    channel_ = channel;
    isOnScreen_ = false;
    isRecording_ = false;
    window_ = 0;
    behindLive_ = 0;
    state_ = NowPlayingPlayback::State::buffering();
    setProgramme(channel.currentProgram ? std::optional<EPGProgram>(*channel.currentProgram) : std::nullopt);
    startGuideRefresh(channel);
}

void OrvanixLiveNowPlaying::update(NowPlayingPlayback::State state, bool isRecording, double window,
                                   double behindLive) {
    state_ = state;
    isRecording_ = isRecording;
    window_ = window;
    behindLive_ = behindLive;
    // Set once and kept: buffering before the first picture is not published, but buffering in the
    // middle of playback is.
    if (state.isPlaying() || state.isPaused()) isOnScreen_ = true;
    if (!isOnScreen_ || !channel_) return;
    publish();
}

void OrvanixLiveNowPlaying::publish() { centre().publish(item(), playback(), commands(), shared_from_this()); }

void OrvanixLiveNowPlaying::end() {
    // Cancelling first keeps a pending lookup from publishing again after the entry has ended.
    if (epgTask_) epgTask_->cancel();
    epgTask_.reset();
    channel_.reset();
    programme_.reset();
    isOnScreen_ = false;
    // Another player may have taken over the centre by now; the check keeps this adapter from
    // ending that player's entry.
    if (centre().isOwnedBy(this)) centre().end(shared_from_this());
}

NowPlayingItem OrvanixLiveNowPlaying::item() const {
    NowPlayingItem item;
    item.isLive = true;
    // Without a channel the result is a placeholder with a fixed id and an empty title.
    if (!channel_) {
        item.id = "orvanix.live";
        item.kind = NowPlayingItem::Kind::other();
        return item;
    }
    const auto& ch = *channel_;
    auto category = present(ch.category);
    item.id = "orvanix.channel." + upperUUID(ch.id);
    item.kind = NowPlayingItem::Kind::channel(ch.name);
    // With a programme its title leads and the channel name goes below; without one the channel
    // name leads and the category, if not blank, goes below.
    item.title = programme_ ? programme_->title : ch.name;
    item.subtitle = programme_ ? std::optional<std::string>(ch.name) : category;
    // A length is given only for a recording with at least 30 seconds behind it. Playback uses the
    // same condition and rounding, so position and length appear together and agree.
    if (isRecording_ && window_ >= 30) item.duration = windowRounded(window_);
    item.genre = programme_ && programme_->category ? programme_->category : category;
    item.collectionID = ch.epgId ? ch.epgId : category;
    item.serviceName = category;

    if (programme_ && !programme_->images.empty()) {
        using T = ProgramImage::ImageType;
        const ProgramImage* chosen = nullptr;
        // The order of types decides, not the order of the images: with a poster listed before a
        // thumbnail, the thumbnail is chosen. If no listed type matches, the first image is used.
        for (T type : {T::backdrop, T::thumbnail, T::screenshot, T::poster, T::logo}) {
            auto it = std::find_if(programme_->images.begin(), programme_->images.end(),
                                   [type](const ProgramImage& i) { return i.type == type; });
            if (it != programme_->images.end()) {
                chosen = &*it;
                break;
            }
        }
        if (!chosen) chosen = &programme_->images.front();
        // The address doubles as the picture's id, so a new address counts as a new picture.
        item.artwork = NowPlayingArtwork{chosen->url.absoluteString(), chosen->url};
    } else if (ch.logo.remoteURL) {
        item.artwork = NowPlayingArtwork{ch.logo.remoteURL->absoluteString(), *ch.logo.remoteURL};
    }
    return item;
}

NowPlayingPlayback OrvanixLiveNowPlaying::playback() const {
    auto now = dispatch::clock().wallNow();
    NowPlayingPlayback p{state_, std::nullopt, now, std::nullopt};
    if (isRecording_ && window_ >= 30) {
        // Counted from the start of the rounded window: 47 seconds with the play head 10 behind
        // gives 45 - 10 = 35. A head 46 behind would give -1 and is held at 0.
        p.elapsed = std::max(0.0, windowRounded(window_) - behindLive_);
        p.currentDate = now - behindLive_;
    }
    return p;
}

NowPlayingCommands OrvanixLiveNowPlaying::commands() const {
    NowPlayingCommands c;
    // shared_from_this is const here, so the cast is needed to reach the handlers. The weak
    // pointer keeps the published closures from holding the adapter alive.
    std::weak_ptr<OrvanixLiveNowPlaying> weak = std::const_pointer_cast<OrvanixLiveNowPlaying>(shared_from_this());
    c.next = [] { postStep(1); };
    c.previous = [] { postStep(-1); };
    using Self = OrvanixLiveNowPlaying;
    // Pausing and moving need recorded material. Skipping is offered as soon as recording runs,
    // seeking only once the window reaches the 30 seconds that also give a position.
    if (isRecording_) {
        c.play = forward(weak, &Self::onPlay);
        c.pause = forward(weak, &Self::onPause);
        c.togglePlayPause = forward(weak, &Self::onTogglePlayPause);
        c.skip = forwardValue(weak, &Self::onSkip);
        if (window_ >= 30) c.seek = forwardValue(weak, &Self::onSeek);
        c.backwardIntervals = {30};
        c.forwardIntervals = {30};
    } else {
        // Without a recording at most the toggle is offered, and only if the player allows it.
        if (acceptsTransportWithoutRecording) c.togglePlayPause = forward(weak, &Self::onTogglePlayPause);
        c.backwardIntervals = {10};
        c.forwardIntervals = {30};
    }
    c.scanInterval = 15;
    c.scanCadence = 0.4;
    return c;
}

void OrvanixLiveNowPlaying::startGuideRefresh(const Channel& channel) {
    if (epgTask_) epgTask_->cancel();
    epgTask_.reset();
    // Without a guide id there is nothing to look up, so the programme given by begin stays.
    if (!channel.epgId || channel.epgId->empty()) return;
    // The task holds the adapter weakly and its own copies of the lookup and channel, so it
    // neither keeps the adapter alive nor depends on it between refreshes.
    std::weak_ptr<OrvanixLiveNowPlaying> weak = weak_from_this();
    auto lookup = nowAndNext_;
    epgTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, lookup, channel]() -> dispatch::Task<void> {
        const std::string epgId = *channel.epgId;
        while (!dispatch::isCancelled()) {
            auto answer = co_await lookup(epgId, channel.name, channel.category, {});
            auto self = weak.lock();
            // The adapter may have ended, changed channel or gone away during the lookup. Both
            // checks must come before the answer is used, or an old channel's programme could land
            // on a new one.
            if (dispatch::isCancelled() || !self) co_return;
            if (!self->channel_ || self->channel_->id != channel.id) co_return;
            self->setProgramme(answer.first);
            // Before the first picture the programme is only stored; the first update that
            // publishes will carry it.
            if (self->isOnScreen_) self->publish();
            double wait = liveGuideRefreshDelay(self->programme_, dispatch::clock().wallNow());
            // Releases the adapter before the wait, which can last an hour and would otherwise
            // keep it alive.
            self.reset();
            // Cancellation during the wait is swallowed here; the loop condition then ends the
            // task.
            try {
                co_await dispatch::sleep(
                    std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(wait)));
            } catch (const dispatch::CancellationError&) {
            }
        }
    });
}

// ---- VOD

OrvanixVODNowPlaying::OrvanixVODNowPlaying(NowPlayingCentre* centre) : centre_(centre) {}

NowPlayingCentre& OrvanixVODNowPlaying::centre() const { return centre_ ? *centre_ : NowPlayingCentre::shared(); }

void OrvanixVODNowPlaying::begin(const VODNowPlayingContent& content) {
    content_ = content;
    // The length from the metadata stands in until the player reports one; 0 means unknown.
    duration_ = content.metadata.duration.value_or(0);
    isOnScreen_ = false;
}

void OrvanixVODNowPlaying::update(NowPlayingPlayback::State state, double elapsed, double duration) {
    // A player that reports 0 while loading does not erase a length already known.
    if (duration > 0) duration_ = duration;
    if (state.isPlaying() || state.isPaused()) isOnScreen_ = true;
    auto current = item();
    if (!isOnScreen_ || !current) return;
    NowPlayingPlayback playback{state, elapsed, dispatch::clock().wallNow(), std::nullopt};
    centre().publish(*current, playback, commands(), shared_from_this());
}

void OrvanixVODNowPlaying::end() {
    // Without content item() returns nothing, so a late update cannot publish the ended title
    // again.
    content_.reset();
    isOnScreen_ = false;
    if (centre().isOwnedBy(this)) centre().end(shared_from_this());
}

std::optional<NowPlayingItem> OrvanixVODNowPlaying::item() const {
    if (!content_) return std::nullopt;
    const auto& c = *content_;
    const auto& m = c.metadata;
    NowPlayingItem item;
    item.id = "orvanix.vod." + upperUUID(c.id);
    switch (c.type) {
        case VODType::movie:
            item.kind = NowPlayingItem::Kind::movie();
            break;
        case VODType::episode:
            // An episode without a series title uses its category as the show name.
            item.kind = NowPlayingItem::Kind::episode(c.seriesTitle.value_or(c.category));
            break;
        case VODType::series:
        case VODType::playlist:
            item.kind = NowPlayingItem::Kind::other();
            break;
    }
    item.title = c.title;

    if (c.type == VODType::episode && c.seriesTitle) {
        item.subtitle = c.seriesTitle;
    } else {
        // Joins whichever of year, certification and first genre exist, for example "1999 · 15 ·
        // Drama". With none of them the subtitle stays absent. Episodes without a series title
        // come here too.
        std::vector<std::string> parts;
        if (m.year) parts.push_back(std::to_string(*m.year));
        if (m.certificationText) parts.push_back(*m.certificationText);
        if (!m.genre.empty()) parts.push_back(m.genre.front());
        if (!parts.empty()) {
            std::string joined = parts.front();
            for (std::size_t i = 1; i < parts.size(); ++i) joined += " · " + parts[i];
            item.subtitle = joined;
        }
    }

    // Pointers avoid copying the addresses; they stay valid because the content outlives this
    // call. The first address present wins: an episode prefers its own pictures to its parent's,
    // other types prefer the backdrop to the poster.
    std::vector<const std::optional<foundation::URL>*> candidates;
    if (c.type == VODType::episode)
        candidates = {&c.posterURL, &c.backdropURL, &c.parentBackdropURL, &c.parentPosterURL};
    else
        candidates = {&c.backdropURL, &c.posterURL, &m.posterURL};
    for (auto* candidate : candidates) {
        if (*candidate) {
            item.artwork = NowPlayingArtwork{(*candidate)->absoluteString(), **candidate};
            break;
        }
    }

    if (duration_ > 0) item.duration = duration_;
    item.isLive = false;
    if (!m.genre.empty()) item.genre = m.genre.front();
    item.releaseDate = m.releaseDate;
    item.seasonNumber = c.seasonNumber;
    item.episodeNumber = c.episodeNumber;
    item.externalContentID = m.imdbId ? m.imdbId : m.tmdbId;
    // Episodes of one series share its id as their collection; a title without a series uses its
    // IMDb id, if there is one.
    item.collectionID = c.seriesId ? std::optional<std::string>(upperUUID(*c.seriesId)) : m.imdbId;
    if (!c.category.empty()) item.serviceName = c.category;
    return item;
}

NowPlayingCommands OrvanixVODNowPlaying::commands() const {
    NowPlayingCommands c;
    std::weak_ptr<OrvanixVODNowPlaying> weak = std::const_pointer_cast<OrvanixVODNowPlaying>(shared_from_this());
    using Self = OrvanixVODNowPlaying;
    c.play = forward(weak, &Self::onPlay);
    c.pause = forward(weak, &Self::onPause);
    c.togglePlayPause = forward(weak, &Self::onTogglePlayPause);
    c.skip = forwardValue(weak, &Self::onSkip);
    // Checked when publishing, so a next-episode handler set or cleared later changes the offer
    // only with the next update.
    if (onNextEpisode) c.next = forward(weak, &Self::onNextEpisode);
    // Seeking to an absolute position needs a known length; skipping is offered without one.
    if (duration_ > 0) c.seek = forwardValue(weak, &Self::onSeek);
    c.backwardIntervals = {10};
    c.forwardIntervals = {30};
    c.scanInterval = 15;
    c.scanCadence = 0.4;
    return c;
}

}  // namespace orvane
