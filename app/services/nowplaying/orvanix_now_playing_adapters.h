#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/model/vod/vod_type.h"
#include "app/services/nowplaying/now_playing_model.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class NowPlayingCentre;

// Posted when the system's next or previous command arrives during live playback; the live-TV
// screen steps its channel by the "offset" (1 or -1) of the user info.
inline constexpr std::string_view kNowPlayingStepChannelNotification = "orvaneNowPlayingStepChannel";

// The guide's now-and-next answer for a channel: the programme airing now and the one after.
using NowAndNextLookup = std::function<dispatch::Task<std::pair<std::optional<EPGProgram>, std::optional<EPGProgram>>>(
    std::string epgId, std::string channelName, std::string category, std::vector<std::string> alternateIds)>;

// The shared guide service's answer (FastEPGService::shared()).
NowAndNextLookup guideNowAndNext();

// Publishes a live channel to Now Playing for its player: the programme airing (kept current from
// the guide), the timeshift window when recording, and the commands that fit. Main thread only;
// hold it in a shared_ptr (published handlers and the guide task keep it weakly).
class OrvanixLiveNowPlaying : public std::enable_shared_from_this<OrvanixLiveNowPlaying> {
public:
    // `nowAndNext` empty: the shared guide service; `centre` nullptr: the shared centre.
    explicit OrvanixLiveNowPlaying(NowAndNextLookup nowAndNext = {}, NowPlayingCentre* centre = nullptr);

    std::function<void(const std::optional<EPGProgram>&)> onProgrammeChanged;
    std::function<void()> onTogglePlayPause;
    std::function<void()> onPlay;
    std::function<void()> onPause;
    std::function<void(double)> onSkip;
    std::function<void(double)> onSeek;
    bool acceptsTransportWithoutRecording = false;

    void begin(const Channel& channel);
    void update(NowPlayingPlayback::State state, bool isRecording, double window, double behindLive);
    void end();

    NowPlayingItem item() const;
    NowPlayingPlayback playback() const;
    NowPlayingCommands commands() const;

    const std::optional<Channel>& channel() const { return channel_; }
    const std::optional<EPGProgram>& programme() const { return programme_; }
    bool isOnScreen() const { return isOnScreen_; }
    bool hasGuideRefresh() const { return epgTask_.has_value(); }

private:
    void setProgramme(std::optional<EPGProgram> programme);
    void startGuideRefresh(const Channel& channel);
    void publish();
    NowPlayingCentre& centre() const;

    NowAndNextLookup nowAndNext_;
    NowPlayingCentre* centre_;
    std::optional<Channel> channel_;
    std::optional<EPGProgram> programme_;
    std::optional<dispatch::TaskHandle<void>> epgTask_;
    bool isRecording_ = false;
    double window_ = 0;
    double behindLive_ = 0;
    NowPlayingPlayback::State state_ = NowPlayingPlayback::State::buffering();
    bool isOnScreen_ = false;
};

// What the VOD adapter reads of a title: the VOD model's title value as its controller hands it over.
struct VODNowPlayingContent {
    struct Metadata {
        std::optional<foundation::Date> releaseDate;
        std::optional<double> duration;
        std::vector<std::string> genre;
        std::optional<std::string> imdbId;
        std::optional<std::string> tmdbId;
        std::optional<int> year;
        std::optional<foundation::URL> posterURL;
        // The certification, else the content rating's label (the model computes it).
        std::optional<std::string> certificationText;
    };
    foundation::UUID id;
    std::string title;
    VODType type = VODType::movie;
    std::string category;
    std::optional<foundation::URL> posterURL;
    std::optional<foundation::URL> backdropURL;
    std::optional<foundation::URL> parentPosterURL;
    std::optional<foundation::URL> parentBackdropURL;
    Metadata metadata;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<foundation::UUID> seriesId;
    std::optional<std::string> seriesTitle;
};

// Publishes a movie or an episode to Now Playing for its player. Main thread only; hold it in a
// shared_ptr.
class OrvanixVODNowPlaying : public std::enable_shared_from_this<OrvanixVODNowPlaying> {
public:
    explicit OrvanixVODNowPlaying(NowPlayingCentre* centre = nullptr);

    std::function<void()> onTogglePlayPause;
    std::function<void()> onPlay;
    std::function<void()> onPause;
    std::function<void(double)> onSkip;
    std::function<void(double)> onSeek;
    std::function<void()> onNextEpisode;

    void begin(const VODNowPlayingContent& content);
    void update(NowPlayingPlayback::State state, double elapsed, double duration);
    void end();

    std::optional<NowPlayingItem> item() const;
    NowPlayingCommands commands() const;
    bool isOnScreen() const { return isOnScreen_; }
    double duration() const { return duration_; }

private:
    NowPlayingCentre& centre() const;
    NowPlayingCentre* centre_;
    std::optional<VODNowPlayingContent> content_;
    double duration_ = 0;
    bool isOnScreen_ = false;
};

// How long the live adapter waits before its next guide lookup: 300 s without a programme, else
// until 5 s after the programme ends, within 30 s and one hour.
double liveGuideRefreshDelay(const std::optional<EPGProgram>& programme, foundation::Date now);

}  // namespace orvane
