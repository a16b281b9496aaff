#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/livetv/live_tv_types.h"
#include "app/services/playlist/channel_quality_matcher.h"
#include "app/views/liveoverlay/live_tv_overlay_sports.h"
#include "app/views/livetv/cast_managing.h"
#include "app/views/livetv/live_programme_scrubber.h"
#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The lookups the overlay has in flight, kept with its view state so that the handlers of any
// rebuild can cancel them.
struct LiveTVOverlayTasks {
    std::optional<dispatch::TaskHandle<void>> quality;
    std::optional<dispatch::TaskHandle<void>> refresh;
};

// The controls over the playing live channel on phones and tablets: the header (back, guide, full
// screen, multiview, picture in picture, cast), the transport row, the icon bar, the now-playing
// card and the column of channel steps and pills. A slim form while the player sits inline in a
// portrait screen, the full form otherwise. The live screen rebuilds it with its current inputs;
// it keeps only its view state. It never changes the playing channel itself: it calls back.
//
// It hides itself five seconds after it was shown while video plays; touching any control (or
// any key press) pins it up until it is hidden and shown again. Main thread.
struct LiveTVOverlayIOS {
    // Reads the current and next programme of a guide id.
    using ProgramLookup = std::function<dispatch::Task<CurrentAndNext>(std::string epgId)>;

    static constexpr double autoHideInterval = 5.0;
    static constexpr double variantDebounceSeconds = 0.8;
    static constexpr double wideMinimumWidth = 600;
    static constexpr double nowPlayingCardMinimumWidth = 960;

    const IPTVLogger* logger = &IPTVLogger::shared();
    // Absent until the sports feature exists: no sports switch and no other-streams pill then.
    ui::EnvironmentObject<LiveTVOverlaySportsModel> sportsOverlay;
    ui::ObservedObject<LiveTVPlaybackCoordinator> playbackCoordinator;
    Channel channel;
    std::optional<StreamInfo> streamInfo;
    std::optional<foundation::UUID> currentStreamChannelId;
    ui::Binding<bool> isVisible;
    std::function<void()> onDismiss;
    std::function<void()> onBack;
    std::function<void()> onShowChannels;
    std::function<void()> onToggleFullscreen;
    bool isPortraitInline = false;
    std::function<void()> onCustomPictureInPicture;
    bool isFullscreen = false;
    std::function<void()> onNextChannel;
    std::function<void()> onPreviousChannel;
    ui::ObservedObject<LiveTVOverlayMultiviewState> multiviewManager;  // may be empty
    std::function<void(const Channel&)> onAddToMultiview;
    std::function<void(const Channel&)> onSelectChannel;
    // Every channel of the active list, shared rather than copied on each rebuild.
    std::shared_ptr<const std::vector<Channel>> allChannels;
    std::vector<MatchedChannel> sportMatchedChannels;
    std::optional<SportEvent> currentSportEvent;
    ui::ObservedObject<LGPLLiveTVPlayerController> liveTVController;  // may be empty
    ui::ObservedObject<CastManaging> castManager = CastManaging::shared();
    ProgramLookup programLookup;  // none: the shared guide read service

    // ---- view state
    ui::State<std::shared_ptr<dispatch::Timer>> autoHideTimer;
    ui::State<bool> isTransportPinned{false};
    ui::State<bool> showQualityPicker{false};
    ui::State<bool> showMatchStreamsPicker{false};
    ui::State<bool> showCastPicker{false};
    ui::BoxedState<std::vector<ChannelVariant>> qualityVariants;
    // The channel whose variants are shown (set when a lookup's answer is applied).
    ui::State<std::optional<foundation::UUID>> variantsLoadedFor;
    // The channel the latest lookup was started for; only its answer is applied.
    ui::State<std::optional<foundation::UUID>> variantsRequestedFor;
    ui::State<std::shared_ptr<LiveTVOverlayTasks>> tasks{std::shared_ptr<LiveTVOverlayTasks>()};
    ui::State<std::optional<Channel>> displayChannel;
    ui::Environment<ui::HorizontalSizeClassKey> horizontalSizeClass;

    // ---- derived
    bool isRegularWidth() const;
    // The refreshed copy while it belongs to the channel, else the channel as given.
    Channel shownChannel() const;
    foundation::UUID playingChannelId() const;
    static bool isWide(double overlayWidth) { return overlayWidth >= wideMinimumWidth; }
    bool usesPortraitInlineForm() const { return isPortraitInline && !isFullscreen; }
    bool showsPictureInPicture() const;
    bool sportsModeFlag() const;
    bool showsSportsSwitch() const;
    bool showsOtherStreams() const;
    std::string qualityPillText() const;

    // ---- auto-hide
    void restartAutoHideTimer() const;
    void stopAutoHideTimer() const;
    void autoHideTimerFired() const;
    void pinTransport() const;

    // ---- lifecycle
    void handleAppear() const;
    void handleDisappear() const;
    void handleChannelChange() const;
    void handleVisibilityChange(bool visible) const;
    void refreshNowAndNext(bool onAppear) const;

    // ---- actions
    void back() const;
    void previousChannel() const;
    void nextChannel() const;
    void togglePlayPause() const;
    void pictureInPicture() const;
    void openCastPicker() const;
    void toggleSportsMode() const;

    // ---- quality variants
    void loadQualityVariants() const;
    void selectVariant(const ChannelVariant& variant) const;
    // The answer for `target` in `channels`: from the shared cache, else matched and cached.
    static std::vector<ChannelVariant> lookUpVariants(const Channel& target, const std::vector<Channel>& channels);

    // ---- live rewind
    std::optional<LiveRewindState> currentRewindState() const;
    void handleScrub(double behindLive) const;
    void handleScrubbingChanged(bool scrubbing) const;

    ui::AnyView body() const;

private:
    LiveTVOverlayTasks& taskSlots() const;
    ui::AnyView content(double width, double safeTop) const;
    ui::AnyView portraitInlineForm(double width, double safeTop) const;
    ui::AnyView fullForm(double width, double safeTop) const;
    ui::AnyView transport() const;
    ui::AnyView iconBar() const;
    ui::AnyView nowPlayingCard(double width) const;
    ui::AnyView cardRow(double width) const;
    ui::AnyView roundButton(const std::string& id, const std::string& systemImage, std::function<void()> action,
                            double iconSize = 18, ui::Color iconColor = ui::Color::white(),
                            ui::Color fill = ui::Color::black().opacity(0.55),
                            ui::Color outline = ui::Color::white().opacity(0.3), double shadowOpacity = 0.25,
                            std::optional<std::string> label = std::nullopt) const;
    ui::AnyView backButton() const;
    ui::AnyView guideButton() const;
    ui::AnyView multiviewButton() const;
    ui::AnyView pictureInPictureButton() const;
    ui::AnyView castButton() const;
    ui::AnyView playPauseButton() const;
    ui::AnyView sportsSwitch() const;
    ui::AnyView otherStreamsPill() const;
    ui::AnyView qualityPill() const;
    ui::AnyView withHooks(ui::AnyView root) const;
};

}  // namespace orvane
