#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/playback/playback_error_handler.h"
#include "app/services/playback/player_configuration.h"
#include "app/services/playback/stream_info.h"
#include "app/views/player/lgpl_live_tv_player_controller.h"
#include "app/views/player/stremio_live_tv_resolving.h"
#include "binding/player.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "platform/ui/video/video_surface.h"

namespace orvane {

class VideoFeedSink;

// How the picture fills the view. libvlc draws into our own surface here, so the engine's aspect
// setting becomes the surface's fit: `ratio` forces a shape, `fill` crops to fill the view, and
// `automatic` keeps the picture's own shape inside it.
struct AspectRatio {
    enum class Kind { automatic, fill, ratio };
    Kind kind = Kind::automatic;
    int width = 0;
    int height = 0;
    static AspectRatio ratioOf(int w, int h) { return {Kind::ratio, w, h}; }
    bool operator==(const AspectRatio&) const = default;
};

struct VLCLiveEngineCollaborators {
    // The libvlc instance; none takes the app's shared one.
    std::shared_ptr<tesmora::VLCInstance> instance;
    // Seconds of network caching; none reads the app configuration.
    std::function<double()> bufferDuration;
    // Resolves add-on live links; without one such a link fails with its error shown.
    std::shared_ptr<StremioLiveTVResolving> stremio;
    // Where libvlc's timeshift buffer lives; none is "VLCNativeTimeshift" in the caches folder.
    std::optional<std::filesystem::path> timeshiftDirectory;
};

// Plays one live channel on the binding's libvlc player and reports to the live overlay's
// controller. Tunes (with add-on resolution), builds the media with its options, retries a
// failed or ended stream three times (2, 4 and 6 s apart), and shows a failure it cannot mend.
// Main executor only: every task it starts runs there and holds it weakly.
class VLCLiveEngine : public combine::ObservableObject, public std::enable_shared_from_this<VLCLiveEngine> {
public:
    static constexpr int maxRetries = 3;
    static constexpr const char* fallbackUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
        "Safari/537.36";

    // Throws tesmora::VLCError when libvlc cannot start.
    static std::shared_ptr<VLCLiveEngine> create(VLCLiveEngineCollaborators collaborators = {});
    ~VLCLiveEngine();
    VLCLiveEngine(const VLCLiveEngine&) = delete;
    VLCLiveEngine& operator=(const VLCLiveEngine&) = delete;

    // ---- what the view copies in (syncEngine)
    std::weak_ptr<LGPLLiveTVPlayerController> controller;
    std::function<void()> onPlaybackReady;
    std::function<void()> onExternalPause;
    std::function<void()> onExternalPlay;
    bool expectedPlaying = true;
    bool timeshiftAllowed = true;

    // ---- host controls
    void tune(const Channel& channel);
    void setExpectedPlaying(bool playing);
    void setMuted(bool muted);
    void setTimeshiftAllowed(bool allowed);
    void teardown();

    // ---- overlay integration
    void installTrackHooks();
    void clearTrackHooks();
    void publishTracks();
    void selectAudioTrack(const std::string& id);
    void selectSubtitleTrack(const std::optional<std::string>& id);
    static std::string trackTitle(const tesmora::Track& track, const std::string& fallback);
    void postStreamInfo();
    void applyVideoModes();
    void applyZoomMode(const std::string& mode);
    void applyAspectRatio(const std::string& mode);
    void installPiPHooks();
    void clearPiPHooks();

    // ---- what the view shows
    // The error card of a failure the engine cannot mend by itself (cleared by the next tune).
    combine::Published<std::optional<PlaybackErrorMessage>> failure{this, std::nullopt};
    // The text of the retry card while a retry waits.
    combine::Published<std::optional<std::string>> retryMessage{this, std::nullopt};
    combine::Published<AspectRatio> aspectRatio{this, AspectRatio{}};
    const std::shared_ptr<ui::VideoFeed>& videoFeed() const { return feed_; }

    // ---- state, for the view and tests
    tesmora::Player& player() { return *player_; }
    bool isMuted() const { return isMuted_; }
    const std::optional<Channel>& currentChannel() const { return currentChannel_; }
    bool didSignalReady() const { return didSignalReady_; }
    bool isTornDown() const { return tornDown_; }
    int retryCount() const { return retryCount_; }
    int stremioAttempt() const { return stremioAttempt_; }
    std::uint64_t loadGeneration() const { return loadGeneration_; }
    std::optional<std::pair<int, int>> videoSize() const;
    static std::filesystem::path defaultTimeshiftDirectory();

private:
    explicit VLCLiveEngine(VLCLiveEngineCollaborators collaborators);
    void start();
    void tune(const Channel& channel, bool isRetry);
    void load(Channel channel, foundation::URL url, std::uint64_t generation);
    void startPlayback(const foundation::URL& url, const Channel& channel);
    void deactivateNativeTimeshift();
    void handleEvent(const tesmora::PlayerEvent& event);
    void handleStateChange(tesmora::PlayerState state);
    void scheduleRetry(const std::string& reason);
    bool retryPending() const;
    void reportFailure(PlaybackErrorMessage message);
    void applyMute();
    void onMain(std::function<void(VLCLiveEngine&)> action);

    VLCLiveEngineCollaborators collaborators_;
    std::unique_ptr<tesmora::Player> player_;
    std::shared_ptr<ui::VideoFeed> feed_;
    std::shared_ptr<VideoFeedSink> sink_;

    std::optional<Channel> currentChannel_;
    bool didSignalReady_ = false;
    bool isMuted_ = false;
    bool tornDown_ = false;
    std::uint64_t loadGeneration_ = 0;
    dispatch::TaskHandle<void> loadTask_;
    dispatch::TaskHandle<void> retryTask_;
    dispatch::TaskHandle<void> metadataTask_;
    combine::AnyCancellable stateSubscription_;
    int retryCount_ = 0;
    int stremioAttempt_ = 0;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    bool usingNativeTimeshift_ = false;
    bool armNativePauseOnly_ = false;
};

}  // namespace orvane
