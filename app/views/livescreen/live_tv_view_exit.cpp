// Leaving full-screen playback: back to browsing, into and out of the full guide, the mini window
// closed, and the way back to the sports hub a channel was opened from.

#include <chrono>

#include "app/services/foundation/iptv_logger.h"
#include "app/views/livescreen/live_tv_view.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvane {

// Stops playback and hides the video before the channels are cleared, then returns focus to the
// category being browsed. It ends no player session, unlike closeMiniPlayer.
void LiveTVView::exitPlaybackToBrowse() const {
    auto& c = coordinator();
    c.setPlaying(false);
    c.setShowVideo(false, false);
    c.hideOverlay();
    model().selectedChannel = std::nullopt;
    model().miniPlayerChannel = std::nullopt;
    model().miniPlayerIsPlaying = false;
    setFocus(FocusableElement::category(activeCategory->title));
}

// Also resets the origin to home, so a caller that still needs the event, the matches or the
// origin must copy them first, as returnToSportsHub does.
void LiveTVView::clearSportsContext() const {
    auto& m = model();
    m.returnsToSportsHub = false;
    m.sportsHubOrigin = SidebarTab::home;
    m.currentSportEvent = std::nullopt;
    m.currentSportMatchedChannels = std::vector<MatchedChannel>{};
}

std::string LiveTVView::hostLabel(const std::string& address, const std::string& fallback) {
    const auto trimmed = foundation::trimmingWhitespaceAndNewlines(address);
    const auto url = foundation::URL::fromString(trimmed);
    if (!url) return fallback;
    const auto host = url->host();
    if (!host || host->empty()) return fallback;
    return *host;
}

// Shortens a channel to the first four characters of its id, so an id starting "3F2A" reads
// "channel(3F2A)".
std::string LiveTVView::focusDescription(const std::optional<FocusableElement>& focus) {
    if (!focus) return "nil";
    if (const auto* category = focus->as<FocusableElement::Category>()) return "category(" + category->title + ")";
    if (const auto* channel = focus->as<FocusableElement::Channel>())
        return "channel(" + channel->id.uuidString().substr(0, 4) + ")";
    if (focus->as<FocusableElement::VideoPlayer>()) return "videoPlayer";
    return "other";
}

// The mini player is closed only when the main video is not showing, because closing it also
// clears the selected channel and ends the primary session.
void LiveTVView::enterEPGMode() const {
    if (!isVideoShowing() && model().miniPlayerChannel.get()) closeMiniPlayer();
    isInEPGMode.set(true);
    log().info("Entered EPG mode");
}

void LiveTVView::exitEPGMode() const {
    isInEPGMode.set(false);
    // The callback runs 100 ms later, when this object may be gone, so it works on a copy.
    auto view = *this;
    (void)dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::milliseconds(100),
                               [view] { view.restoreChannelFocus(); });
    log().info("Exited EPG mode");
}

// Prefers the channel focused last and otherwise takes the first loaded one. With no channels the
// focus stays where it is.
void LiveTVView::restoreChannelFocus() const {
    if (const auto last = lastChannelFocused.get()) {
        setFocus(FocusableElement::channel(*last));
        return;
    }
    const auto channels = model().channels.snapshot();
    if (!channels->empty()) setFocus(FocusableElement::channel(channels->front().id));
}

void LiveTVView::closeMiniPlayer() const {
    auto& m = model();
    m.miniPlayerChannel = std::nullopt;
    m.miniPlayerIsPlaying = false;
    m.selectedChannel = std::nullopt;
    coordinator().setPlaying(false);
    coordinator().setShowVideo(false, false);
    sessionStores.endSession(liveTVPrimarySessionKey);
}

void LiveTVView::returnToSportsHub() const {
    auto& m = model();
    const auto event = *m.currentSportEvent.snapshot();
    auto channel = *m.selectedChannel.snapshot();
    // The channel may be playing only in the mini window. Without a channel or an event there is
    // no hub to return to, and the method falls back to plain browsing.
    if (!channel) channel = m.miniPlayerChannel.get();
    if (!event || !channel) {
        m.returnsToSportsHub = false;
        exitPlaybackToBrowse();
        return;
    }
    log().info("⏎ Back from Live TV — returning to the sports hub for " + event->homeTeam + " v " + event->awayTeam);
    // Copied before clearSportsContext, which empties the matches and sets the origin to home.
    const auto matches = m.currentSportMatchedChannels.get();
    const auto origin = m.sportsHubOrigin;
    clearSportsContext();
    const auto engine = configuredEngine();
    if (engine == VideoPlayerEngine::veyra || engine == VideoPlayerEngine::orvanix) {
        // Moved off the primary key before the exit, so the stream's session continues under the
        // match centre's key.
        sessionStores.moveSession(liveTVPrimarySessionKey, liveTVMatchCentreSessionKey);
        m.miniPlayerChannel = std::nullopt;
        m.miniPlayerIsPlaying = false;
    }
    m.pendingSportsHubReturn = SportsHubReturn{*event, *channel, matches, origin};
    exitPlaybackToBrowse();
    // Switching tabs comes last, once the return request is published and playback here has been
    // wound down.
    currentTab.set(origin);
}

}  // namespace orvane
