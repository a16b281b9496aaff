#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/nowplaying/av_player_subtitle_state.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/ui/focus.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class ToastNotificationService;

// ---- the menus' shared scaffold

// One choice of an overlay menu: its row texts, whether it carries the check mark, what it does.
struct LiveTVMenuChoice {
    std::string title;
    std::optional<std::string> subtitle;
    bool isSelected = false;
    std::function<void()> action;
};

// A group of choices under an optional heading.
struct LiveTVMenuSection {
    std::optional<std::string> header;
    std::vector<LiveTVMenuChoice> choices;
};

// A round icon of the icon bar that opens a menu of choices. Touch or keyboard: Return on the
// focused icon opens it with focus on the checked choice (else the first), the arrows move between
// choices, Return chooses (and closes), Escape closes; focus then goes back to the icon.
struct LiveTVIconMenu {
    std::string systemImage;
    std::string accessibilityLabel;
    std::vector<LiveTVMenuSection> sections;
    bool isDisabled = false;  // drawn at 40 % and cannot be opened
    std::function<void()> onPressed;
    std::function<void()> onIconAppear;  // each time the icon is put on screen
    ui::FocusState<bool> iconFocused;

    ui::AnyView body() const;
};

// ---- zoom and aspect ratio

// The menu texts of each mode (shown as written), and the zoom icon. The short label the icon
// bar announces is the title.
struct LiveTVAspectRatioText {
    LiveTVAspectRatioMode mode;
    std::string_view title;
    std::string_view subtitle;
};
struct LiveTVZoomText {
    LiveTVZoomMode mode;
    std::string_view title;
    std::string_view subtitle;
    std::string_view systemImage;
};
inline constexpr LiveTVAspectRatioText liveTVAspectRatioTexts[] = {
    {LiveTVAspectRatioMode::auto_, "Auto", "Match the source aspect ratio."},
    {LiveTVAspectRatioMode::sixteenNine, "16:9", "Standard widescreen."},
    {LiveTVAspectRatioMode::twentyOneNine, "21:9", "Cinema ultra-wide."},
    {LiveTVAspectRatioMode::nineteenHalfNine, "19.5:9", "iPhone full screen."},
    {LiveTVAspectRatioMode::fourThree, "4:3", "Classic TV ratio."},
};
inline constexpr LiveTVZoomText liveTVZoomTexts[] = {
    {LiveTVZoomMode::normal, "Normal", "Fit entire frame with letterboxing when needed.",
     "rectangle.arrowtriangle.2.inward"},
    {LiveTVZoomMode::zoom, "Zoom", "Fill the screen by cropping the edges.", "rectangle.arrowtriangle.2.outward"},
    {LiveTVZoomMode::stretch, "Stretch", "Stretch video to fill the screen.", "arrow.left.and.right.square"},
};
const LiveTVAspectRatioText& liveTVAspectRatioText(LiveTVAspectRatioMode mode);
const LiveTVZoomText& liveTVZoomText(LiveTVZoomMode mode);

// The aspect-ratio and zoom menus' choices: each hands its mode to the coordinator, which applies,
// stores and announces it (also when it is the current one).
LiveTVMenuSection liveTVAspectRatioChoices(const std::shared_ptr<LiveTVPlaybackCoordinator>& coordinator);
LiveTVMenuSection liveTVZoomChoices(const std::shared_ptr<LiveTVPlaybackCoordinator>& coordinator);

// ---- audio and subtitle tracks

// The audio and subtitle menus, side by side in the icon bar. Tracks come from the playing engine
// when it publishes its own lists, otherwise the subtitles are the system player's and there is no
// audio choice. Main thread only.
struct LiveTVTrackMenusIOS {
    ui::ObservedObject<LGPLLiveTVPlayerController> controller;
    ui::ObservedObject<AVPlayerSubtitleState> avSubtitleState;
    std::function<void()> onPressed;
    ToastNotificationService* toasts = nullptr;  // the shared service when null

    bool hasAudioChoices() const;
    bool hasSubtitleChoices() const;
    bool subtitlesAreOff() const;

    LiveTVMenuSection audioChoices() const;
    LiveTVMenuSection subtitleChoices() const;

    // A subtitle choice is confirmed with a toast only when it reached a player: an engine without
    // its selection hook, or a system item that has gone, leaves the selection (and the screen) as
    // it was.
    void selectSubtitlesOff() const;
    void selectEngineSubtitle(const LGPLLiveTVPlayerController::EngineTrackOption& track) const;
    void selectSystemSubtitle(const SubtitleSelectionOptionRef& option) const;

    ui::AnyView body() const;

private:
    ToastNotificationService& toastService() const;
};

// The app-wide system-player subtitle state as the menus observe it (it is never released).
std::shared_ptr<AVPlayerSubtitleState> sharedAVPlayerSubtitleState();

}  // namespace orvane
