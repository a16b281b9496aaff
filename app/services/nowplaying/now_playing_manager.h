#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/mediaplayer/now_playing_info_center.h"
#include "platform/mediaplayer/remote_command_center.h"

namespace orvane {

// The in-car playback controller's direct bridge to the remote commands and the Now Playing
// information: it works on the centres itself, not through the app's Now Playing centre. The holder
// sets the handlers; the command targets always call the current ones. Main thread only; the
// targets hold the manager weakly (make it with std::make_shared).
class NowPlayingManager : public std::enable_shared_from_this<NowPlayingManager> {
public:
    static NowPlayingManager& shared();
    explicit NowPlayingManager(
        mediaplayer::MPRemoteCommandCenter& commandCenter = mediaplayer::MPRemoteCommandCenter::shared(),
        mediaplayer::MPNowPlayingInfoCenter& infoCenter = mediaplayer::MPNowPlayingInfoCenter::defaultCenter());

    std::function<void()> onPlay;
    std::function<void()> onPause;
    std::function<void()> onTogglePlayPause;
    std::function<void()> onNextChannel;
    std::function<void()> onPreviousChannel;
    std::function<void(double)> onSeek;
    std::function<void(double)> onSkip;

    void wireCommandsIfNeeded();
    void configureForLive();
    void configureForVOD();
    void updateNowPlaying(const std::string& title, const std::optional<std::string>& subtitle,
                          const std::optional<mediaplayer::ArtworkImage>& artwork, bool isPlaying);

    bool isWired() const { return isWired_; }

private:
    mediaplayer::MPRemoteCommandCenter& commandCenter_;
    mediaplayer::MPNowPlayingInfoCenter& infoCenter_;
    bool isWired_ = false;
};

}  // namespace orvane
