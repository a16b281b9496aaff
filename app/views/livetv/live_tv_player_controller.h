#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/raw_values.h"
#include "app/services/playback/playback_error_handler.h"
#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The state of one live player surface, shared by the overlay and whichever live engine is
// attached. Engines publish tracks, retries, failures, the timeshift window and picture-in-picture
// state into it and install hooks through which the overlay reaches them; views never hold an
// engine. Main thread only: engines hop there before publishing, views call hooks from there.
//
// An engine attaches with attach(), which hands it a token. A detach or publish carrying a token
// that is no longer current (an old engine finishing after a new one attached) is dropped and
// logged, so it cannot clear the new engine's hooks or window.
class LGPLLiveTVPlayerController final : public combine::ObservableObject {
public:
    enum class VideoZoomMode { normal, zoom, stretch };
    enum class VideoAspectRatioMode { auto_, sixteenNine, twentyOneNine, fourThree };

    struct EngineTrackOption {
        std::string id;
        std::string title;
        bool isSelected = false;
        bool operator==(const EngineTrackOption&) const = default;
    };
    struct EngineRetry {
        std::int64_t attempt = 0;
        std::int64_t total = 0;
        std::string reason;
        bool operator==(const EngineRetry&) const = default;
    };
    struct LiveScrubRequest {
        foundation::UUID id;
        bool backwards = false;
        bool operator==(const LiveScrubRequest&) const = default;
    };
    using AttachToken = std::uint64_t;

    // Built on the main thread; the last release, wherever it happens, tears it down there.
    static std::shared_ptr<LGPLLiveTVPlayerController> make();
    ~LGPLLiveTVPlayerController() override;

    combine::Published<VideoZoomMode> zoomMode{this, VideoZoomMode::normal};
    combine::Published<VideoAspectRatioMode> aspectRatioMode{this, VideoAspectRatioMode::auto_};
    combine::Published<bool> matchFramerateEnabled{this, true};
    combine::Published<bool> hdrEnabled{this, true};
    combine::Published<bool> usesEngineTrackControls{this, false};
    combine::Published<std::vector<EngineTrackOption>> engineAudioTracks{this};
    combine::Published<std::vector<EngineTrackOption>> engineSubtitleTracks{this};
    std::function<void(const std::string&)> engineSelectAudioTrack;
    std::function<void(const std::optional<std::string>&)> engineSelectSubtitleTrack;
    combine::Published<std::optional<EngineRetry>> engineRetry{this};
    combine::Published<std::optional<PlaybackErrorMessage>> engineFailure{this};
    std::function<void()> engineRetryTuneIn;
    std::function<void()> engineDismissFailure;
    combine::Published<bool> isTimeshiftActive{this, false};
    combine::Published<double> timeshiftPosition{this, 0.0};
    combine::Published<std::optional<foundation::Date>> timeshiftStartedAt{this};
    combine::Published<double> timeshiftRetention{this, 1800.0};
    combine::Published<std::optional<LiveScrubRequest>> pendingLiveScrub{this};
    std::function<void(double)> timeshiftSeekHandler;
    std::function<void()> enginePiPToggle;
    std::function<bool()> enginePiPIsActive;
    std::function<bool()> enginePiPIsSupported;
    combine::Published<bool> isSystemPiPActive{this, false};

    // Seconds from the window's start to the live edge. Measured on the monotonic clock from the
    // moment the start was reported, so a step of the wall clock neither moves nor collapses the
    // window; timeshiftStartedAt (wall time) is kept for display only.
    double timeshiftElapsedSeconds() const;

    void updateTimeshift(bool active, std::optional<foundation::Date> startedAt, double retention);
    // Clamps the request into the window (one second after its oldest retained moment up to three
    // seconds behind live) and asks the engine to play from there.
    void seekTimeshift(double position);
    void togglePiP();

    // The attach contract. `engine` names the engine in log lines.
    AttachToken attach(const std::string& engine);
    bool isCurrent(AttachToken token) const { return token != 0 && token == current_; }
    // Runs `edit` when `token` is current; otherwise drops it and logs. Returns whether it ran.
    bool publish(AttachToken token, const std::function<void(LGPLLiveTVPlayerController&)>& edit);
    // Restores everything an engine publishes to its initial state, when `token` is current.
    bool detach(AttachToken token);

private:
    LGPLLiveTVPlayerController();

    void restoreEngineState();

    AttachToken current_ = 0;
    AttachToken nextToken_ = 1;
    std::string currentEngine_;
    // The monotonic instant matching timeshiftStartedAt when it was reported.
    std::optional<dispatch::Instant> windowStart_;
};

template <>
struct RawValues<LGPLLiveTVPlayerController::VideoZoomMode> {
    using E = LGPLLiveTVPlayerController::VideoZoomMode;
    static constexpr std::array<std::pair<E, std::string_view>, 3> table{
        {{E::normal, "normal"}, {E::zoom, "zoom"}, {E::stretch, "stretch"}}};
};
template <>
struct RawValues<LGPLLiveTVPlayerController::VideoAspectRatioMode> {
    using E = LGPLLiveTVPlayerController::VideoAspectRatioMode;
    static constexpr std::array<std::pair<E, std::string_view>, 4> table{{{E::auto_, "auto"},
                                                                          {E::sixteenNine, "sixteenNine"},
                                                                          {E::twentyOneNine, "twentyOneNine"},
                                                                          {E::fourThree, "fourThree"}}};
};

}  // namespace orvane
