#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "binding/media.h"
#include "binding/native_player.h"
#include "binding/playback_end_coordinator.h"
#include "binding/player_event.h"
#include "binding/track.h"
#include "binding/vlc_instance.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

// The binding's media player. Confined to the main executor: construct it, call it and release it
// there. Native commands (load, play, pause, stop, volume, release) run in order on the player's own
// serial executor, so libvlc's synchronous stop never blocks the main executor. Native events are
// carried to the main executor and applied one at a time; events of a native player that has since
// been replaced are dropped.
class Player {
public:
    enum class PauseTransition : std::uint8_t { pausing, resuming };
    enum class DeferredPauseCommand : std::uint8_t { pause, resume };

    explicit Player(std::shared_ptr<VLCInstance> instance);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void load(const Media& media);
    // Throws playbackFailed when there is nothing to play. A start libvlc refuses later arrives as
    // encounteredError and the error state.
    void play();
    // Loads and plays; a player that is busy gets a fresh native player (the old one is retired in
    // the background).
    void play(const Media& media);
    bool pause();
    bool resume();
    void togglePlayPause();
    // Returns at once; the stop completes through events and is not reported as an end.
    void stop();
    // 1.0 is 100 percent. Throws invalidInput for a volume that is not finite or does not fit once
    // scaled to percent.
    void setVolume(float volume);

    // Decoded pictures of this and every later native player go to `sink` instead of a window.
    // Set it before the first play: libvlc reads it when its video output opens.
    void setFrameSink(std::shared_ptr<FrameSink> sink);

    // Skips by an offset (negative goes back). False, with nothing changed, when nothing plays.
    // The time is estimated at once, before the native player reports it.
    bool jump(std::chrono::milliseconds offset);

    const std::vector<Track>& audioTracks() const { return audioTracks_; }
    const std::vector<Track>& videoTracks() const { return videoTracks_; }
    const std::vector<Track>& subtitleTracks() const { return subtitleTracks_; }
    std::optional<Track> selectedAudioTrack() const;
    std::optional<Track> selectedSubtitleTrack() const;
    // Selects in the native player; the lists follow when it reports the new selection. A track it
    // no longer knows changes nothing. None turns the type off.
    void setSelectedAudioTrack(const std::optional<Track>& track);
    void setSelectedSubtitleTrack(const std::optional<Track>& track);

    PlayerState state() const { return state_; }
    bool isActive() const;
    bool isPlaybackRequestedActive() const { return isPlaybackRequestedActive_; }
    std::chrono::milliseconds currentTime() const { return currentTime_; }
    std::optional<std::chrono::milliseconds> duration() const { return duration_; }
    bool isSeekable() const { return isSeekable_; }
    bool isPausable() const { return isPausable_; }
    float bufferFill() const { return bufferFill_; }
    double position() const { return position_; }
    bool didReachEnd() const { return didReachEnd_; }
    float volume() const { return volume_; }
    const std::optional<Media>& currentMedia() const { return currentMedia_; }
    std::optional<PauseTransition> pauseTransition() const { return pauseTransition_; }
    std::optional<DeferredPauseCommand> deferredPauseCommand() const { return deferredPauseCommand_; }
    NativeState nativeState() const { return native_->state(); }
    // The picture size of the first video output, none while libvlc does not know it.
    std::optional<std::pair<int, int>> videoSize() const { return native_->videoSize(); }

    // Every applied event of the current native player, on the main executor, in order.
    const combine::PassthroughSubject<PlayerEvent>& events() const { return events_; }
    // Each new value of isPlaybackRequestedActive.
    const combine::PassthroughSubject<bool>& playbackIntent() const { return playbackIntent_; }

    std::uint64_t droppedStaleEvents() const { return droppedStaleEvents_; }

private:
    struct Alive {
        Player* self;
    };

    std::shared_ptr<NativePlayer> makeNative();
    void onNative(std::function<void(NativePlayer&)> command);
    void retireNative();
    void handleEvent(std::uintptr_t source, const PlayerEvent& event);
    void setState(PlayerState state);
    void setPlaybackRequestedActive(bool active);
    void clearPauseBookkeeping();
    void applyDeferredPauseCommand();
    void resetPlaybackState();
    void checkMain() const;
    void refreshTracks();
    bool hasUndescribedTrack() const;
    void selectTrack(TrackType type, const std::optional<Track>& track);

    std::shared_ptr<VLCInstance> instance_;
    std::shared_ptr<dispatch::SerialExecutor> nativeQueue_;
    std::shared_ptr<PlaybackEndCoordinator> endCoordinator_;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<NativePlayer> native_;

    PlayerState state_ = PlayerState::idle;
    bool isPlaybackRequestedActive_ = false;
    std::chrono::milliseconds currentTime_{0};
    std::optional<std::chrono::milliseconds> duration_;
    bool isSeekable_ = false;
    bool isPausable_ = false;
    float bufferFill_ = 0;
    double position_ = 0;
    bool didReachEnd_ = false;
    float volume_ = 1.0f;
    std::optional<Media> currentMedia_;
    std::shared_ptr<FrameSink> frameSink_;
    std::vector<Track> audioTracks_;
    std::vector<Track> videoTracks_;
    std::vector<Track> subtitleTracks_;
    std::optional<PauseTransition> pauseTransition_;
    std::optional<DeferredPauseCommand> deferredPauseCommand_;
    bool nativePlayerHasStartedPlayback_ = false;
    std::uint64_t droppedStaleEvents_ = 0;

    combine::PassthroughSubject<PlayerEvent> events_;
    combine::PassthroughSubject<bool> playbackIntent_;
};

}  // namespace tesmora
