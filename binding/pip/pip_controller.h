#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "binding/broadcaster.h"
#include "binding/direct_pip_video_callbacks.h"
#include "binding/pip/pixel_buffer_renderer.h"
#include "binding/player.h"
#include "platform/av/picture_in_picture.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"

namespace tesmora {

enum class PiPStopReason : std::uint8_t { userClosed, restoreRequested, failure, mediaEnded, unknown };
const char* description(PiPStopReason reason);

// What happened to the picture-in-picture window.
struct PiPEvent {
    enum class Kind : std::uint8_t { willStart, didStart, willStop, didStop, failedToStart };
    struct Error {
        av::OSStatus code = 0;
        std::string message;
        bool operator==(const Error&) const = default;
    };
    Kind kind = Kind::willStart;
    std::optional<PiPStopReason> reason;  // willStop, didStop
    std::optional<Error> error;           // failedToStart

    static PiPEvent of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
    static PiPEvent stop(Kind kind, PiPStopReason reason) { return {kind, reason, std::nullopt}; }
    static PiPEvent failed(Error error) { return {Kind::failedToStart, std::nullopt, std::move(error)}; }
    bool operator==(const PiPEvent&) const = default;
};
std::string toString(const PiPEvent& event);

// How the controller asks its player to pause, resume and seek (main executor).
struct PlaybackDriver {
    std::function<bool()> pause;
    std::function<bool()> resume;
    std::function<void()> cancelPendingPause;
    std::function<bool()> shouldResume;
    std::function<void(std::chrono::milliseconds)> seek;
    static PlaybackDriver boundTo(Player& player);
};

// A pause pressed in the window reaches the player only after a short debounce.
struct DeferredPauseState {
    enum class Kind : std::uint8_t { idle, scheduled, issued };
    Kind kind = Kind::idle;
    std::optional<dispatch::TaskHandle<void>> task;  // scheduled
    std::uint64_t generation = 0;                    // scheduled
};

class PiPController;

// The window's transport questions, answered from the controller (weakly held).
class PiPPlaybackDelegateProxy final : public av::AVPictureInPictureSampleBufferPlaybackDelegate {
public:
    std::weak_ptr<PiPController> owner;
    void setPlaying(av::AVPictureInPictureController&, bool playing) override;
    av::CMTimeRange timeRangeForPlayback(av::AVPictureInPictureController&) override;
    bool isPlaybackPaused(av::AVPictureInPictureController&) override;
    void skipByInterval(av::AVPictureInPictureController&, av::CMTime interval,
                        std::function<void()> completion) override;
};

// Puts one player's picture into the system's picture-in-picture window and keeps the window's
// transport and the player in step. libvlc's pictures reach the controller's display layer through
// the direct video callbacks and the pixel-buffer renderer; the layer runs on the controller's own
// timebase. Main executor only; made with make(), released from any thread (its teardown runs on
// the main executor). Holds the player; the proxy, tasks and observers hold the controller weakly.
class PiPController final : public combine::ObservableObject,
                            public av::AVPictureInPictureControllerDelegate,
                            public std::enable_shared_from_this<PiPController> {
public:
    static constexpr std::chrono::milliseconds pauseDebounce{250};

    // The sample-buffer path. `audioSessionActivation` none: the shared session, playback category,
    // movie mode, activated.
    static std::shared_ptr<PiPController> make(std::shared_ptr<Player> player,
                                               std::function<void()> audioSessionActivation = {});
    ~PiPController() override;

    combine::Published<bool> isPossible{this, false};
    combine::Published<bool> isActive{this, false};

    void start();
    void stop();
    void toggle();
    // A new subscriber to the window's events (unbounded); ends at the controller's teardown.
    dispatch::AsyncStream<PiPEvent> events();
    const std::shared_ptr<DisplayLayer>& displayLayer() const { return displayLayer_; }
    std::function<void(std::function<void(bool)>)> onRestoreUserInterface;

    // The window's transport (the proxy and the window's play/pause).
    void handleSetPlaying(bool playing);
    void handleSkip(av::CMTime interval, std::function<void()> completion);
    av::CMTimeRange playbackTimeRange(av::CMTime currentTime) const;
    void syncPlaybackActivityFromPlayer();
    void invalidatePlaybackState();

    // State, for the proxy and tests.
    const std::shared_ptr<Player>& player() const { return player_; }
    bool pipPlaybackActive() const { return pipPlaybackActive_; }
    std::optional<bool> pendingPiPPlaybackState() const { return pendingPiPPlaybackState_; }
    DeferredPauseState::Kind deferredPause() const { return deferredPause_.kind; }
    std::uint64_t deferredPauseGeneration() const { return deferredPause_.generation; }
    std::optional<PiPStopReason> pendingStopReason() const { return pendingStopReason_; }
    const std::shared_ptr<av::CMTimebase>& controlTimebase() const { return controlTimebase_; }
    const std::shared_ptr<av::AVPictureInPictureController>& pipController() const { return pipController_; }
    const std::shared_ptr<PixelBufferRenderer>& renderer() const { return renderer_; }
    const std::shared_ptr<DirectPiPVideoCallbackRegistration>& callbackRegistration() const {
        return callbackRegistration_;
    }
    bool hasActivatedAudioSession() const { return hasActivatedAudioSession_; }

    // The platform controller's delegate.
    void pictureInPictureControllerWillStartPictureInPicture(av::AVPictureInPictureController&) override;
    void pictureInPictureControllerDidStartPictureInPicture(av::AVPictureInPictureController&) override;
    void failedToStartPictureInPicture(av::AVPictureInPictureController&, av::OSStatus code,
                                       const std::string& message) override;
    void pictureInPictureControllerWillStopPictureInPicture(av::AVPictureInPictureController&) override;
    void pictureInPictureControllerDidStopPictureInPicture(av::AVPictureInPictureController&) override;
    void restoreUserInterfaceForPictureInPictureStop(av::AVPictureInPictureController&,
                                                     std::function<void(bool)> completion) override;

private:
    PiPController(std::shared_ptr<Player> player, std::function<void()> audioSessionActivation);
    void setUp();
    void setUpPlatformController();
    void activateAudioSession();
    void emit(const PiPEvent& event) { pipEventBroadcaster_->broadcast(event); }
    PiPStopReason stopReason() const;
    bool isPlayerPlaying() const;
    void setPossible(bool value);
    void setActive(bool value);
    void setRequiresLinearPlayback(bool value);
    void cancelDeferredPause();
    void scheduleDeferredPause();
    void syncControlTimebase(bool isPlaying);
    void startStateObserver();
    void observe(const PlayerEvent& event, bool& lastPlaying, float& lastRate);
    void startPlaybackIntentObserver();
    bool reconcilePlaybackState(bool isPlaying);
    void handlePlaybackIntent(bool active);
    void checkMain() const;

    std::shared_ptr<Player> player_;
    PlaybackDriver playbackDriver_;
    std::shared_ptr<DisplayLayer> displayLayer_;
    std::shared_ptr<PixelBufferRenderer> renderer_;
    std::shared_ptr<PiPPlaybackDelegateProxy> playbackDelegateProxy_;
    std::shared_ptr<av::AVPictureInPictureController> pipController_;
    std::shared_ptr<DirectPiPVideoCallbackRegistration> callbackRegistration_;
    std::shared_ptr<av::CMTimebase> controlTimebase_;
    combine::AnyCancellable stateObserver_;
    std::optional<dispatch::TaskHandle<void>> playbackIntentObserverTask_;
    std::optional<std::uint64_t> stateObservation_;
    bool managesAudioSession_ = true;
    std::function<void()> audioSessionActivation_;
    bool hasActivatedAudioSession_ = false;
    std::shared_ptr<Broadcaster<PiPEvent>> pipEventBroadcaster_ = Broadcaster<PiPEvent>::make(64);
    std::optional<PiPStopReason> pendingStopReason_;
    bool pipPlaybackActive_ = false;
    std::optional<bool> pendingPiPPlaybackState_;
    DeferredPauseState deferredPause_;
    std::optional<dispatch::Instant> lastSkipTimestamp_;
};

}  // namespace tesmora
