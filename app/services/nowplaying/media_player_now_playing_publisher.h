#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/nowplaying/now_playing_model.h"
#include "platform/dispatch/task.h"
#include "platform/mediaplayer/now_playing_info_center.h"
#include "platform/mediaplayer/remote_command_center.h"
#include "platform/oslog/logger.h"

namespace orvane {

class NowPlayingArtworkCache;

// Publishes through the info and command centres: writes the Now Playing dictionary and playback
// state, offers exactly the commands whose handlers are present, forwards each remote command to
// the current handler, loads the item's artwork through the cache and runs the press-and-hold scan
// of the seek commands. Main thread only; hold it in a shared_ptr (the command handlers and tasks
// keep it weakly).
class MediaPlayerNowPlayingPublisher final : public NowPlayingPublishing,
                                             public std::enable_shared_from_this<MediaPlayerNowPlayingPublisher> {
public:
    MediaPlayerNowPlayingPublisher();
    MediaPlayerNowPlayingPublisher(mediaplayer::MPNowPlayingInfoCenter& infoCentre,
                                   mediaplayer::MPRemoteCommandCenter& commandCentre,
                                   std::shared_ptr<NowPlayingArtworkCache> cache);

    void begin(const NowPlayingItem& item, const NowPlayingPlayback& playback,
               const NowPlayingCommands& commands) override;
    void update(const NowPlayingItem& item) override;
    void update(const NowPlayingPlayback& playback) override;
    void update(const NowPlayingCommands& commands) override;
    void end() override;
    std::string_view typeName() const override { return "MediaPlayerNowPlayingPublisher"; }

    // For tests: the picture shown, and the id being loaded or shown.
    const std::shared_ptr<const mediaplayer::MPMediaItemArtwork>& artwork() const { return artwork_; }
    const std::optional<std::string>& artworkID() const { return artworkID_; }
    std::size_t installedTargetCount() const { return installedTargets_.size(); }

private:
    void installTargets();
    void applyCommandStates();
    void refreshArtwork();
    void publishInfo();
    void removeTargets();
    void startScan(double direction);
    void stopScan();

    oslog::Logger logger_{"com.Orvane.player", "NowPlaying"};
    mediaplayer::MPNowPlayingInfoCenter& infoCentre_;
    mediaplayer::MPRemoteCommandCenter& commandCentre_;
    std::shared_ptr<NowPlayingArtworkCache> cache_;
    std::optional<NowPlayingItem> item_;
    std::optional<NowPlayingPlayback> playback_;
    NowPlayingCommands commands_;
    std::vector<std::pair<mediaplayer::MPRemoteCommand*, mediaplayer::MPRemoteCommand::Target>> installedTargets_;
    std::shared_ptr<const mediaplayer::MPMediaItemArtwork> artwork_;
    std::optional<std::string> artworkID_;
    std::optional<dispatch::TaskHandle<void>> artworkTask_;
    std::optional<dispatch::TaskHandle<void>> scanTask_;
};

}  // namespace orvane
