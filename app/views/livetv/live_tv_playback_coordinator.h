#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"
#include "platform/combine/published.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/uuid.h"

namespace orvane {

enum class LiveTVOverlayState { hidden, loading, minimal, menus };
enum class LiveTVZoomMode { normal, zoom, stretch };
enum class LiveTVAspectRatioMode { auto_, sixteenNine, twentyOneNine, nineteenHalfNine, fourThree };

template <>
struct RawValues<LiveTVZoomMode> {
    static constexpr std::array<std::pair<LiveTVZoomMode, std::string_view>, 3> table{
        {{LiveTVZoomMode::normal, "normal"}, {LiveTVZoomMode::zoom, "zoom"}, {LiveTVZoomMode::stretch, "stretch"}}};
};
template <>
struct RawValues<LiveTVAspectRatioMode> {
    static constexpr std::array<std::pair<LiveTVAspectRatioMode, std::string_view>, 5> table{
        {{LiveTVAspectRatioMode::auto_, "auto"},
         {LiveTVAspectRatioMode::sixteenNine, "sixteenNine"},
         {LiveTVAspectRatioMode::twentyOneNine, "twentyOneNine"},
         {LiveTVAspectRatioMode::nineteenHalfNine, "nineteenHalfNine"},
         {LiveTVAspectRatioMode::fourThree, "fourThree"}}};
};

// The display-mode notifications the live engines follow; user info "mode" holds the raw value.
inline constexpr std::string_view liveTVZoomModeChangedNotification = "liveTVZoomModeChanged";
inline constexpr std::string_view liveTVAspectRatioChangedNotification = "liveTVAspectRatioChanged";

// What the live-TV screen is doing with playback: the video surface, the playing flag, the overlay
// layer shown, the current channel and the user's live display modes, plus the overlay's menu
// auto-hide timer. The only writer of this state.
//
// Main thread. The operations other than the display modes also accept calls from any thread
// (they move to the main queue) and publish their change one main-queue turn later, in call order.
// Each compares with the value last requested, not the one still waiting to be published, so two
// conflicting calls in one turn end in the later call's value.
class LiveTVPlaybackCoordinator final : public combine::ObservableObject,
                                        public std::enable_shared_from_this<LiveTVPlaybackCoordinator> {
public:
    static std::shared_ptr<LiveTVPlaybackCoordinator> make(double menuAutoHideInterval);
    ~LiveTVPlaybackCoordinator() override;

    combine::Published<bool> showVideo{this, false};
    combine::Published<bool> isExpandingFromMiniPlayer{this, false};
    combine::Published<bool> isPlaying{this, false};
    combine::Published<LiveTVOverlayState> overlayState{this, LiveTVOverlayState::menus};
    combine::Published<std::int64_t> minimalOverlayRefreshToken{this, 0};
    combine::Published<std::optional<foundation::UUID>> currentPlaybackSessionId{this};
    combine::Published<std::optional<foundation::UUID>> currentPlaybackChannelId{this};
    combine::Published<LiveTVZoomMode> zoomMode{this, LiveTVZoomMode::normal};
    combine::Published<LiveTVAspectRatioMode> aspectRatioMode{this, LiveTVAspectRatioMode::auto_};

    double menuAutoHideInterval() const { return menuAutoHideInterval_; }
    bool hasMenuTimer() const { return menuTimer_ != nullptr; }

    void setPlaying(bool playing);
    void setShowVideo(bool show, bool expandingFromMiniPlayer);
    void setPlaybackChannelId(std::optional<foundation::UUID> id);
    void setOverlayState(LiveTVOverlayState state, bool startMenuTimer);
    void showMinimalOverlay(bool refresh);
    void showMenus(bool startMenuTimer);
    void hideOverlay();
    void cancelMenuTimer();

    // Applied at once, persisted for the active profile's live player and announced.
    void setZoomMode(LiveTVZoomMode mode);
    void setAspectRatioMode(LiveTVAspectRatioMode mode);

private:
    explicit LiveTVPlaybackCoordinator(double menuAutoHideInterval);

    // Runs `body` now on the main thread, else queues it there.
    void gated(std::function<void(LiveTVPlaybackCoordinator&)> body);
    // Queues `assign` as its own main-queue step.
    void later(std::function<void(LiveTVPlaybackCoordinator&)> assign);
    void requestOverlay(LiveTVOverlayState state);
    void startMenuTimer();
    void invalidateMenuTimer();

    const double menuAutoHideInterval_;
    std::shared_ptr<dispatch::Timer> menuTimer_;

    // The values last requested (published, or waiting in the queue to be).
    struct Requested {
        bool isPlaying = false;
        LiveTVOverlayState overlayState = LiveTVOverlayState::menus;
        std::int64_t refreshToken = 0;
        std::optional<foundation::UUID> channelId;
    } requested_;
};

}  // namespace orvane
