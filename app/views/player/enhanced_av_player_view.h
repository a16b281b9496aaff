#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/foundation/local_http_server.h"
#include "app/services/nowplaying/av_player_subtitle_state.h"
#include "app/services/playback/playback_error_handler.h"
#include "app/views/player/video_player_state.h"
#include "platform/av/player/av_player.h"
#include "platform/av/player/av_player_layer.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "platform/oslog/logger.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class EnhancedAVPlayerCoordinator;

// The system player's view controller as the host uses it: the player it shows (through its
// layer's picture feed), its controls switch and its picture-in-picture permission. Main executor.
class SystemPlayerViewController {
public:
    SystemPlayerViewController() : layer_(av::AVPlayerLayer::create()) {}

    std::weak_ptr<EnhancedAVPlayerCoordinator> delegate;
    bool showsPlaybackControls = true;
    bool allowsPictureInPicturePlayback = true;

    av::AVPlayer::Ref player() const { return layer_->player(); }
    void setPlayer(av::AVPlayer::Ref player) { layer_->setPlayer(std::move(player)); }
    const av::AVPlayerLayer::Ref& playerLayer() const { return layer_; }

private:
    av::AVPlayerLayer::Ref layer_;
};

// What every system-player host is made with. The program keeps the defaults (the shared
// resolver, loopback server and error handler); tests give their own.
struct EnhancedAVPlayerCollaborators {
    // The stream resolver: the address the player opens for a channel's address. Throws on failure.
    std::function<dispatch::Task<std::string>(std::string)> resolveStreamURL;
    // The loopback server that serves the wrapper playlists.
    std::shared_ptr<LocalHTTPServer> localServer;
    std::shared_ptr<PlaybackErrorHandler> errorHandler;
    // How the players decode (tests use timestampsOnly), and the picture-in-picture setting.
    av::AVPlayerOptions playerOptions;
    bool enablePictureInPicture = true;
    // Whether a load asks the audio session for the primary playback mode.
    bool configuresAudioSession = true;
    // Called with each new item before it goes to its player (tests script the item here).
    std::function<void(const av::AVPlayerItem::Ref&)> prepareItem;
};

// Plays one live channel on the system player for the system-player host. Resolves the channel's
// address, wraps anything that is not an HLS playlist in a one-segment playlist on the loopback
// server, sends the app's and the channel's request headers, reports readiness once per channel
// and pauses it did not ask for, and retries a failed stream three times (2, 4 and 6 s apart) with a
// retry card before the error card. Every load carries a generation: whatever an earlier load
// finds after a wait is dropped. Main executor only; every task and observer holds it weakly.
class EnhancedAVPlayerCoordinator : public combine::ObservableObject,
                                    public std::enable_shared_from_this<EnhancedAVPlayerCoordinator> {
public:
    static std::shared_ptr<EnhancedAVPlayerCoordinator> make(EnhancedAVPlayerCollaborators collaborators);
    ~EnhancedAVPlayerCoordinator() override;
    EnhancedAVPlayerCoordinator(const EnhancedAVPlayerCoordinator&) = delete;
    EnhancedAVPlayerCoordinator& operator=(const EnhancedAVPlayerCoordinator&) = delete;

    // ---- members the host sets
    ui::Binding<bool> isPlaying;
    ui::Binding<bool> showOverlay;
    ui::Binding<bool> showCustomMenu;
    std::shared_ptr<SystemPlayerViewController> controller;
    std::shared_ptr<VideoPlayerState> playerState;
    std::function<void()> onPlaybackReady;
    std::function<void()> onExternalPause;

    // ---- the cards over the picture (what the host's view draws)
    combine::Published<std::optional<PlaybackErrorMessage>> errorOverlay{this, std::nullopt};
    combine::Published<std::optional<std::string>> retryOverlay{this, std::nullopt};

    static constexpr int maxRetries = 3;
    const oslog::Logger logger{"com.Orvane.player", "AVPlayerCoordinator"};

    // ---- operations
    // Makes the controller and starts the first load (the host's first appearance).
    void makeController(const Channel& channel, bool muted);
    void setMuted(bool muted, const std::string& channelName);
    void updateChannelIfNeeded(const Channel& channel);
    // The host's update: play state, callbacks, channel, mute.
    void update(const Channel& channel, bool muted);
    void unregisterWrapperPlaylist();
    void stopPlayback();
    // The host went away: nothing of this coordinator runs or asks the network afterwards.
    void teardown();
    void showErrorOverlay(PlaybackErrorMessage message);
    void showRetryOverlay(std::string message);

    // ---- state, for the view and tests
    const std::optional<Channel>& currentChannel() const { return currentChannel_; }
    const av::AVPlayer::Ref& player() const { return player_; }
    const std::optional<foundation::URL>& registeredPlaylistURL() const { return registeredPlaylistURL_; }
    int retryCount() const { return retryCount_; }
    bool isMuted() const { return isMuted_; }
    bool isTornDown() const { return tornDown_; }
    std::uint64_t loadGeneration() const { return loadGeneration_; }
    std::optional<foundation::UUID> readySignaledChannelId() const { return readySignaledChannelId_; }

    // Request headers for a channel: the app's defaults with the channel's own on top; a value with
    // control characters is left out (it would add header lines).
    static std::map<std::string, std::string> requestHeaders(const Channel& channel, const oslog::Logger* log);
    // Text for a log line: every stream address in it with its account masked.
    static std::string redactedForLog(const std::string& text);

private:
    explicit EnhancedAVPlayerCoordinator(EnhancedAVPlayerCollaborators collaborators);

    static dispatch::Task<void> loadChannel(std::weak_ptr<EnhancedAVPlayerCoordinator> weak, Channel channel);
    static dispatch::Task<foundation::URL> preparePlayableURL(std::weak_ptr<EnhancedAVPlayerCoordinator> weak,
                                                              std::string resolved, std::uint64_t generation);
    static dispatch::Task<void> handleError(std::weak_ptr<EnhancedAVPlayerCoordinator> weak, std::exception_ptr error,
                                            Channel channel);
    void startLoad(const Channel& channel);
    bool isCurrentLoad(std::uint64_t generation) const { return !tornDown_ && generation == loadGeneration_; }
    void installPlayer(const Channel& channel, const foundation::URL& url, std::uint64_t generation);
    void showRefusal(const Channel& channel, const std::string& why);
    // Hands a failure of the load `generation` to the retry policy, once per load.
    void reportFailure(std::exception_ptr error, std::uint64_t generation);

    // ---- observation (enhanced_av_player_observation.cpp)
    void setupObservers(const av::AVPlayer::Ref& player, const av::AVPlayerItem::Ref& item, std::uint64_t generation);
    void removeObservers();
    static void onMain(std::weak_ptr<EnhancedAVPlayerCoordinator> weak, std::uint64_t generation,
                       std::function<void(EnhancedAVPlayerCoordinator&)> action);
    void handleStatusChange(av::AVPlayerItemStatus status);
    void dumpFailure(const foundation::Error& error, const av::AVPlayerItem& item);
    void bufferEmptyChanged(const av::AVPlayerItem& item);
    void likelyToKeepUpChanged(const av::AVPlayerItem& item);
    void logBufferedSeconds(double seconds);
    void timeControlStatusChanged(const av::AVPlayer& player);
    void playbackStalled();
    void failedToPlayToEnd(std::optional<foundation::Error> error);
    void playedToEnd();
    void loadSubtitleOptions(const av::AVPlayerItem::Ref& item, const Channel& channel);
    std::string currentChannelName() const;

    EnhancedAVPlayerCollaborators collaborators_;
    std::optional<Channel> currentChannel_;
    av::AVPlayer::Ref player_;
    std::optional<foundation::URL> registeredPlaylistURL_;
    std::vector<av::ObservationToken> playbackObservers_;
    std::vector<foundation::NotificationCenter::ObserverToken> notificationObservers_;
    int retryCount_ = 0;
    bool isMuted_ = false;
    bool tornDown_ = false;
    std::optional<foundation::UUID> readySignaledChannelId_;
    std::optional<double> bufferStallStart_;
    double lastLoggedBufferSeconds_ = -1.0;
    std::uint64_t loadGeneration_ = 0;
    // The load whose failure last entered the retry policy: a failed status and a failed-to-play-to-end
    // notification of one item are one failure.
    std::uint64_t failedGeneration_ = 0;
    std::uint64_t observedGeneration_ = 0;
    dispatch::TaskHandle<void> loadTask_;
    dispatch::TaskHandle<void> retryTask_;
    dispatch::TaskHandle<void> subtitleTask_;
    // The item's subtitle choices as the shared subtitle state holds them (weakly).
    std::shared_ptr<SubtitleSelectableItem> subtitleItem_;
};

// The system-player host: the channel's picture from the system player, the retry and error cards
// over it. Main executor only.
struct EnhancedAVPlayerView {
    Channel channel;
    ui::Binding<bool> isPlaying;
    ui::Binding<bool> showOverlay;
    ui::Binding<bool> showCustomMenu;
    bool isMuted = false;
    std::function<void()> onPlaybackReady;
    std::function<void()> onExternalPause;
    ui::StateObject<VideoPlayerState> playerState{[] { return std::make_shared<VideoPlayerState>(); }};
    ui::StateObject<EnhancedAVPlayerCoordinator> coordinator{[] { return makeCoordinator(); }};

    // What every host's coordinator is made with (the program and tests set it before any host
    // shows); by default the app's shared services.
    static void setCollaborators(std::function<EnhancedAVPlayerCollaborators()> make);
    static std::shared_ptr<EnhancedAVPlayerCoordinator> makeCoordinator();
    // The last coordinator a host made (tests and the start-up benchmark look at it).
    static std::weak_ptr<EnhancedAVPlayerCoordinator> lastCoordinator();

    ui::AnyView body() const;
};

}  // namespace orvane
