#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/combine/published.h"
#include "platform/foundation/date.h"

namespace orvane {

// One entry of the overlay's audio or subtitle menu, as an engine offers it.
struct EngineTrackOption {
    std::string id;
    std::string title;
    bool isSelected = false;
    bool operator==(const EngineTrackOption&) const = default;
};

enum class VideoZoomMode { normal, zoom, stretch };
enum class VideoAspectRatioMode { automatic, sixteenNine, twentyOneNine, fourThree };

// The case names the live screen posts in "liveTVZoomModeChanged" / "liveTVAspectRatioChanged".
std::string caseName(VideoZoomMode mode);
std::string caseName(VideoAspectRatioMode mode);

inline constexpr const char* liveTVZoomModeChanged = "liveTVZoomModeChanged";
inline constexpr const char* liveTVAspectRatioChanged = "liveTVAspectRatioChanged";
inline constexpr const char* orvaneTimeshiftSettingChanged = "orvaneTimeshiftSettingChanged";
inline constexpr const char* streamInfoUpdated = "com.Orvane.streamInfoUpdated";

// What the playing engine feeds and the live overlay reads: track menus and their selection
// hooks, the picture modes, timeshift state and picture-in-picture hooks. One per live screen,
// owned by its caller. Main executor only.
class LGPLLiveTVPlayerController : public combine::ObservableObject {
public:
    combine::Published<bool> usesEngineTrackControls{this, false};
    combine::Published<std::vector<EngineTrackOption>> engineAudioTracks{this, {}};
    combine::Published<std::vector<EngineTrackOption>> engineSubtitleTracks{this, {}};
    std::function<void(const std::string&)> engineSelectAudioTrack;
    std::function<void(const std::optional<std::string>&)> engineSelectSubtitleTrack;

    combine::Published<VideoZoomMode> zoomMode{this, VideoZoomMode::normal};
    combine::Published<VideoAspectRatioMode> aspectRatioMode{this, VideoAspectRatioMode::automatic};

    combine::Published<bool> isTimeshiftActive{this, false};
    combine::Published<double> timeshiftPosition{this, 0};
    combine::Published<std::optional<foundation::Date>> timeshiftStartedAt{this, std::nullopt};
    double timeshiftRetention = 0;
    std::function<void(double)> timeshiftSeekHandler;

    std::function<bool()> enginePiPIsSupported;
    std::function<bool()> enginePiPIsActive;
    std::function<void()> enginePiPToggle;
    bool isSystemPiPActive = false;
    void togglePiP();

    // The engine's report of its timeshift state; each value is written only when it changes.
    void updateTimeshift(bool active, std::optional<foundation::Date> startedAt, double retention);
};

}  // namespace orvane
