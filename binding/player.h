#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "binding/broadcaster.h"
#include "binding/direct_pip_video_callbacks.h"
#include "binding/event_bridge.h"
#include "binding/media.h"
#include "binding/native_player.h"
#include "binding/native_player_handle_lifetime.h"
#include "binding/playback_end_coordinator.h"
#include "binding/playback_values.h"
#include "binding/player_controls.h"
#include "binding/player_event.h"
#include "binding/track.h"
#include "binding/video_overlays.h"
#include "binding/vlc_instance.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

// The binding's media player. Confined to the main executor: construct it, call it and release it
// there. Native commands (load, play, pause, stop, volume, release) run in order on the player's own
// serial executor, so libvlc's synchronous stop never blocks the main executor. Native events are
// carried to the main executor and applied one at a time; events of a native player that has since
// been replaced are dropped.
class MediaListPlayer;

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
    // True while the player is paused or on its way there (a pause sent or deferred).
    bool shouldResumeAfterPause() const;
    // Drops a deferred pause, so the player plays on as asked.
    void cancelPendingPause();
    // Records what the user asked for (play or pause); each change reaches playbackIntent.
    void setPlaybackRequestedActive(bool active);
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

    // The current native player's address and its ownership record (replaced together).
    std::uintptr_t pointer() const { return native_->address(); }
    const std::shared_ptr<NativePlayerHandleLifetime>& nativeHandleLifetime() const { return nativeHandleLifetime_; }
    template <class F>
    auto withNativePointer(F&& body) const {
        checkMain();
        return body(native_->address());
    }
    const std::shared_ptr<VLCInstance>& instance() const { return instance_; }

    // The direct video callbacks of the picture-in-picture path: the registration's renderer gets
    // this player's pictures, on whichever native player is current (a replacement moves them).
    void attachDirectPiPVideoCallbacks(const std::shared_ptr<DirectPiPVideoCallbackRegistration>& registration);
    void detachDirectPiPVideoCallbacks(const std::shared_ptr<DirectPiPVideoCallbackRegistration>& registration);
    const std::shared_ptr<DirectPiPVideoCallbackSlot>& directPiPVideoCallbackSlot() const {
        return directPiPVideoCallbackSlot_;
    }
    std::uint64_t directPiPVideoCallbackGeneration() const { return directPiPVideoCallbackGeneration_; }

    // Where the pictures go. A native player that has already started playback cannot take a new
    // one, so it is replaced (its settings carried over) and the old drawable kept alive until the
    // old native player is released.
    const std::shared_ptr<FrameSink>& drawable() const { return drawable_; }
    void setDrawable(std::shared_ptr<FrameSink> drawable);
    // A view claims the player (owner) and becomes its drawable; only the owner's release clears it.
    void assignDrawable(std::shared_ptr<FrameSink> drawable);
    void detachDrawable(const FrameSink* view);
    void releaseDrawable(const FrameSink* ownedBy);
    const void* drawableOwner() const { return drawableOwner_; }
    // Claims the player for a view without handing over a drawable yet.
    void setDrawableOwner(const void* owner) {
        checkMain();
        drawableOwner_ = owner;
    }
    bool nativePlayerHasStartedPlayback() const { return nativePlayerHasStartedPlayback_; }
    bool nativePlayerNeedsReplacementBeforePlayback() const { return nativePlayerNeedsReplacementBeforePlayback_; }

    // Settings the player keeps and gives every replacement native player again.
    PlaybackRate rate() const { return rate_; }
    // A rate the native player refuses leaves the stored rate as it was.
    void setRate(PlaybackRate rate);
    std::chrono::microseconds audioDelay() const { return audioDelay_; }
    void setAudioDelay(std::chrono::microseconds delay);
    std::chrono::microseconds subtitleDelay() const { return subtitleDelay_; }
    void setSubtitleDelay(std::chrono::microseconds delay);
    // Automatic and fill leave libvlc on the picture's own ratio: our compositor fits or fills it
    // into the drawable (fitRect).
    const AspectRatio& aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(const AspectRatio& ratio);

    // Seeking; false, with nothing sent, when the medium cannot seek.
    bool seek(std::chrono::milliseconds to, bool fast = false);
    bool seek(PlaybackPosition to, bool fast = false);
    // One frame forward (a paused player stays paused).
    void nextFrame();
    // Writes a PNG of the shown picture; returns at once, the file appears when libvlc has written
    // it. Throws invalidInput for an empty path.
    void takeSnapshot(const std::string& path, unsigned width = 0, unsigned height = 0);
    // libvlc 3.0 cannot record from a player: always operationFailed("Start recording").
    [[noreturn]] void startRecording(const std::string& directory);
    [[noreturn]] void stopRecording();

    // The A-B loop: libvlc 3.0 has none, so after the arguments are checked (invalidInput) every
    // change is operationFailed and the state reads none.
    ABLoopState abLoopState() const { return ABLoopState::none; }
    [[noreturn]] void setABLoop(std::chrono::milliseconds a, std::chrono::milliseconds b);
    [[noreturn]] void setABLoopPosition(double aPosition, double bPosition);
    [[noreturn]] void resetABLoop();

    // The equalizer stays with the player across native-player replacements; its later changes are
    // applied again to whichever native player is current.
    const std::shared_ptr<Equalizer>& equalizer() const { return equalizer_; }
    void setEqualizer(std::shared_ptr<Equalizer> equalizer);
    // operationFailed "Set audio output '<name>'" / "Set audio device '<id>'" when refused.
    void setAudioOutput(const std::string& name);
    std::vector<AudioDevice> audioDevices() const;
    void setAudioDevice(const std::string& deviceId);
    std::optional<std::string> currentAudioDevice() const;
    const std::optional<std::string>& audioOutputModule() const { return audioOutputModule_; }
    StereoMode stereoMode() const;
    void setStereoMode(StereoMode mode);
    // libvlc 3.0 has no channel mix: reads unset, and setting it is operationFailed("Set mix mode").
    MixMode mixMode() const { return MixMode::unset; }
    void setMixMode(MixMode mode);

    // Titles, chapters and disc menus, read from libvlc on every call; -1 where there is none.
    std::vector<Title> titles() const;
    std::vector<Chapter> chapters(int forTitle = -1) const;
    int titleCount() const;
    int chapterCount() const;
    int currentTitle() const;
    void setCurrentTitle(int title);
    int currentChapter() const;
    void setCurrentChapter(int chapter);
    void nextChapter();
    void previousChapter();
    void navigate(NavigationAction action);

    // The 360-degree viewpoint last applied (a running sum for relative updates); operationFailed
    // "Update viewpoint" when libvlc refuses it.
    const std::optional<Viewpoint>& viewpoint() const { return viewpoint_; }
    void updateViewpoint(const Viewpoint& viewpoint, bool absolute);
    int teletextPage() const;
    // invalidInput "teletext page must be 0 or in 1...999" outside that range; 0 turns it off.
    void setTeletextPage(int page);
    void sendTeletextKey(TeletextKey key);

    // Programmes of a multiplex: libvlc 3.0 lists none and selects none, so each is operationFailed.
    [[noreturn]] std::vector<Program> programs() const;
    [[noreturn]] std::optional<Program> selectedProgram() const;
    [[noreturn]] void selectProgram(std::int64_t id);

    // Where playback goes: a receiver from renderer discovery, or this machine. Only while idle,
    // stopped or in error (invalidState otherwise); operationFailed "Set renderer" when refused.
    const std::optional<RendererItem>& selectedRenderer() const { return selectedRenderer_; }
    void setRenderer(const std::optional<RendererItem>& renderer);
    // state -1 (automatic), 0 (off) or 1 (on, with libvlc's filter `mode`); libvlc 3.0 cannot go
    // back to automatic (operationFailed "Set deinterlace").
    void setDeinterlace(int state, const std::string& mode = "blend");

    // Once: retires the native player (stopped and released off the main executor), ends every
    // current event and intent stream, and continues on a fresh native player with no media and
    // default settings. Returns once the old native player's every owner has ended.
    dispatch::Task<void> shutdown();
    bool isShutdown() const { return isShutdown_; }
    // Stops and returns once the native player reports stopped or failed, or after 10 seconds; the
    // state then agrees with the native player's.
    dispatch::Task<void> stopAndWait();
    // Every stateChanged payload, in order, for as long as the consumer iterates.
    dispatch::AsyncStream<PlayerState> stateUpdates() const;

    // Overlays and picture adjustments of the current native player.
    Logo logo() { return Logo(*this); }
    Marquee marquee() { return Marquee(*this); }
    VideoAdjustments videoAdjustments() { return VideoAdjustments(*native_); }
    const std::optional<std::string>& logoFile() const { return logoFile_; }
    const std::string& marqueeText() const { return marqueeText_; }

    // The list player that drives this player, if any.
    std::shared_ptr<MediaListPlayer> attachedMediaListPlayer() const { return attachedMediaListPlayer_.lock(); }

    // A new subscription to the current native player's events, delivered from the thread that
    // sends them (no policy: the newest 64 undelivered); it survives native-player replacements
    // and ends at the player's teardown.
    dispatch::AsyncStream<PlayerEvent> events(std::optional<EventBufferingPolicy> bufferingPolicy,
                                              Broadcaster<PlayerEvent>::Filter filter = {}) const;
    // The same events tagged with the native player that sent them.
    dispatch::AsyncStream<SourcedPlayerEvent> sourcedEvents(
        std::optional<EventBufferingPolicy> bufferingPolicy = std::nullopt,
        Broadcaster<SourcedPlayerEvent>::Filter filter = {}) const;
    // Each new value of isPlaybackRequestedActive, from the main executor.
    const std::shared_ptr<Broadcaster<bool>>& playbackIntentBridge() const { return playbackIntentBridge_; }
    const std::shared_ptr<PlaybackEndCoordinator>& endCoordinator() const { return endCoordinator_; }
    const EventBridge& eventBridge() const { return *eventBridge_; }

private:
    friend class MediaListPlayer;
    friend class Logo;
    friend class Marquee;
    // What the logo, marquee and adjust filters of `from` hold, as a command for another player.
    std::function<void(NativePlayer&)> videoFilterSnapshot(const NativePlayer& from) const;
    struct Alive {
        Player* self;
    };

    std::shared_ptr<NativePlayer> makeNative(bool afterRebind = false);
    void installNative(std::shared_ptr<NativePlayer> native = nullptr,
                       std::shared_ptr<NativePlayerHandleLifetime> lifetime = nullptr);
    void rebindDirectPiPVideoCallbacks(const std::shared_ptr<NativePlayerHandleLifetime>& to);
    void retireDirectPiPVideoCallbacks();
    void onNative(std::function<void(NativePlayer&)> command);
    // Hands the current native player to the background: stop (resumed first when paused), release,
    // end its initial owner. `done` (if any) runs after that, on the background queue.
    void retireNative(bool resumeBeforeStop, bool invalidateBridge, std::function<void()> done = {});
    void replaceNativePlayer(bool resumeBeforeStop);
    void prepareDrawableForPlayback();
    void applySettings();
    void installEqualizerHook();
    bool needsResumeBeforeStop() const;
    void handleEvent(std::uintptr_t source, const PlayerEvent& event);
    void setState(PlayerState state);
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
    std::shared_ptr<EventBridge> eventBridge_;
    std::shared_ptr<Broadcaster<bool>> playbackIntentBridge_ = Broadcaster<bool>::make(16);
    std::shared_ptr<NativePlayer> native_;
    std::shared_ptr<NativePlayerHandleLifetime> nativeHandleLifetime_;
    std::weak_ptr<DirectPiPVideoCallbackRegistration> directPiPVideoCallbackRegistration_;
    std::shared_ptr<DirectPiPVideoCallbackSlot> directPiPVideoCallbackSlot_;
    std::uint64_t directPiPVideoCallbackGeneration_ = 0;
    std::shared_ptr<FrameSink> drawable_;
    std::vector<std::shared_ptr<void>> retainedDrawablesUntilNativePlayerRelease_;
    bool isShutdown_ = false;
    std::weak_ptr<MediaListPlayer> attachedMediaListPlayer_;
    std::optional<std::string> logoFile_;
    std::string marqueeText_;
    std::optional<dispatch::TaskHandle<void>> marqueeRestoreTask_;
    const void* drawableOwner_ = nullptr;
    bool needsDrawableRebindForPlayback_ = false;
    bool nativePlayerHasHostedDrawable_ = false;
    bool nativePlayerNeedsReplacementBeforePlayback_ = false;
    PlaybackRate rate_ = PlaybackRate::normal;
    std::chrono::microseconds audioDelay_{0};
    std::chrono::microseconds subtitleDelay_{0};
    AspectRatio aspectRatio_ = AspectRatio::automatic();
    std::shared_ptr<Equalizer> equalizer_;
    std::optional<std::string> audioOutputModule_;
    std::optional<std::string> audioOutputDevice_;
    std::optional<StereoMode> stereoMode_;
    std::optional<Viewpoint> viewpoint_;
    std::optional<int> teletextPage_;
    std::optional<std::optional<std::string>> deinterlace_;
    std::optional<RendererItem> selectedRenderer_;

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
