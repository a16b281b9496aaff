// The screen's playback follows its view model: the first setup (and a channel selected before the
// screen was shown), selection changes, the video showing or hiding; and channels asked for from
// outside the screen: live-TV deep links and a reminder's Watch Now.

#include <chrono>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/reminder_manager.h"
#include "app/views/livescreen/live_tv_view.h"
#include "app/views/player/stream_address_policy.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {

// Returns a copy, so the result stays valid when the channel list is replaced later. The snapshot
// is held in a local for the length of the loop.
std::optional<Channel> loadedChannel(const LiveTVViewModel& model, const foundation::UUID& id) {
    const auto channels = model.channels.snapshot();
    for (const auto& channel : *channels)
        if (channel.id == id) return channel;
    return std::nullopt;
}

}  // namespace

void LiveTVView::performInitialSetup() const {
    auto& m = model();
    // Later calls return here, so a screen that appears again does not restart playback.
    if (m.isSetup) return;
    m.setup(appState());
    const auto selected = *m.selectedChannel.snapshot();
    if (!selected) return;
    log().info("🎬 LiveTVView detected pre-selected channel " + selected->name + " during setup – activating playback");
    // The channel is already selected in the view model, so just the screen's playing and video
    // state are raised; selectChannel is not run again.
    coordinator().setPlaying(true);
    coordinator().setShowVideo(true, false);
}

void LiveTVView::handleSelectedChannelChange(const std::optional<Channel>& old,
                                             const std::optional<Channel>& now) const {
    if (!old && !now) return;
    // Compared by id: a refreshed copy of the same channel must not disturb playback or the sports
    // state.
    if (old && now && old->id == now->id) return;
    // Must come before syncSportsOverlay, which reads the event from the view model. In the other
    // order the sports bar would be decided on the previous channel's event.
    if (now) adoptCachedSportEvent(*now);
    syncSportsOverlay();
    auto& c = coordinator();
    if (!now) {
        log().info("🎬 LiveTVView detected channel cleared – stopping playback");
        c.setPlaybackChannelId(std::nullopt);
        c.setPlaying(false);
        c.setShowVideo(false, false);
        return;
    }
    const auto current = c.currentPlaybackChannelId.get();
    // selectChannel may have set this id already; a selection made elsewhere has not, and gets it
    // here.
    if (!current || *current != now->id) c.setPlaybackChannelId(now->id);
    // Runs after the cached event was adopted, so that refreshSportsDetection can find a matching
    // event in place and start no new detection.
    refreshSportsDetection();
}

// Hiding the video stops the work tied to watching: the pending recent-channel task and the sports
// detection. Showing it looks for a sports event again.
void LiveTVView::handleShowVideoChange(bool showVideo) const {
    auto& m = model();
    if (!showVideo) {
        if (m.pendingRecentChannelTask) m.pendingRecentChannelTask->cancel();
        m.pendingRecentChannelTask.reset();
        if (m.returnsToSportsHub.get()) clearSportsContext();
    }
    isVideoPlaying.set(coordinator().showVideo.get());
    if (showVideo) {
        refreshSportsDetection();
        return;
    }
    auto& sports = *sportsOverlay.get();
    // The task reference stays: the next detection replaces it.
    if (sports.detectionTask) sports.detectionTask->cancel();
    // The level drops but the session stays; a later presentSession lifts a passive level to the
    // strip again.
    if (sports.level.get() != LiveTVSportsOverlayLevel::passive) sports.level = LiveTVSportsOverlayLevel::passive;
}

// A loaded channel with the link's id wins, and the link's own address is then not looked at.
// Otherwise a channel is built from the payload, or nothing is returned when the address is
// refused.
std::optional<Channel> LiveTVView::deepLinkedChannel(const LiveTVDeepLinkPayload& payload) const {
    if (auto found = loadedChannel(model(), payload.channelId)) return found;
    // A link comes from outside the app: a channel that is not loaded plays only a network stream.
    if (StreamAddressPolicy::hasControlCharacters(payload.streamUrl)) return std::nullopt;
    const auto url = foundation::URL::fromString(payload.streamUrl);
    if (!url || StreamAddressPolicy::refusal(*url)) return std::nullopt;
    Channel channel;
    // The link's id is kept, so comparisons by id treat this channel like the one the link asked
    // for.
    channel.id = payload.channelId;
    channel.number = 0;
    channel.name = payload.channelName.value_or("Live TV");
    channel.logo.systemImage = "tv";
    channel.category = "Recent";
    channel.streamUrl = payload.streamUrl;
    return channel;
}

// Runs in a fixed order: check the link, stop what plays, wait briefly, then start the new channel
// from the loading overlay. The pending link is cleared at the end, or at once when it is refused.
void LiveTVView::handleLiveTVDeepLink(const AppDeepLink& link) const {
    const auto* live = link.as<AppDeepLink::LiveTV>();
    if (!live) return;
    const auto payload = live->payload;
    log().info("🔗 Deep link: Handling LiveTV deep link for channel " +
               payload.channelName.value_or(payload.channelId.uuidString()));
    if (!deepLinkedChannel(payload)) {
        // Refused before anything stops: the link is consumed and the screen keeps what it plays.
        log().warning("🔗 Deep link: Channel not loaded and its address is not a playable network stream");
        if (auto state = appState()) state->pendingDeepLink = std::nullopt;
        return;
    }
    auto& c = coordinator();
    c.cancelMenuTimer();
    c.setPlaying(false);
    c.setShowVideo(false, false);
    c.hideOverlay();
    // Clearing the selection makes a link to the channel already playing count as a change, since
    // handleSelectedChannelChange ignores a move between equal ids.
    model().selectedChannel = std::nullopt;
    if (isInEPGMode.get()) exitEPGMode();

    auto view = *this;
    dispatch::spawn(dispatch::mainExecutor(), [view, payload]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(100ms);
        } catch (const dispatch::CancellationError&) {
        }
        // Looked up again because the channel list may have loaded during the pause; the loaded
        // channel is preferred to one built from the payload.
        std::optional<Channel> channel = loadedChannel(view.model(), payload.channelId);
        if (channel) {
            view.log().info("🔗 Deep link: Found channel " + channel->name + " in loaded data");
        } else {
            view.log().info("🔗 Deep link: Channel not found, creating from payload");
            channel = view.deepLinkedChannel(payload);
            if (!channel) co_return;  // checked by the handler; a link cannot change meanwhile
        }
        auto& coordinator = view.coordinator();
        coordinator.setOverlayState(LiveTVOverlayState::loading, false);
        coordinator.setShowVideo(true, false);
        co_await view.model().selectChannel(*channel);
        coordinator.setPlaying(true);
        coordinator.showMinimalOverlay(true);
        view.log().info("🔗 Deep link: Channel " + channel->name + " now playing");
        if (auto state = view.appState()) state->pendingDeepLink = std::nullopt;
    });
}

void LiveTVView::handleReminderWatchNow() const {
    if (!reminderManager) return;
    const auto request = reminderManager->pendingWatchNow.get();
    // Taken and cleared in one go, before anything else, so one request starts playback once and a
    // call with none pending ends below.
    reminderManager->pendingWatchNow = std::nullopt;
    if (!request) return;
    if (isInEPGMode.get()) exitEPGMode();
    auto view = *this;
    dispatch::spawn(dispatch::mainExecutor(), [view, id = request->channelId]() -> dispatch::Task<void> {
        if (auto channel = loadedChannel(view.model(), id)) {
            view.log().info("⏰ [Reminder] Watch Now — starting playback for " + channel->name);
            view.selectChannel(*channel, false, false);
            co_return;
        }
        // The playlist may still be loading, so the channel is looked for every 200 ms for up to 8
        // seconds, about 40 times. A cancelled sleep is not caught here and ends the task.
        const auto deadline = dispatch::clock().now() + 8s;
        co_await dispatch::sleep(200ms);
        for (;;) {
            if (auto channel = loadedChannel(view.model(), id)) {
                view.log().info("⏰ [Reminder] Watch Now — starting playback for " + channel->name +
                                " (after channel load)");
                view.selectChannel(*channel, false, false);
                co_return;
            }
            // An empty list that is not loading counts as not loaded yet, so the wait goes on. The
            // lookup comes before this test, so a last look is taken before giving up.
            const bool complete = !view.model().isLoadingChannels.get() && !view.model().channels.snapshot()->empty();
            if (complete || dispatch::clock().now() >= deadline) break;
            co_await dispatch::sleep(200ms);
        }
        view.log().warning("⏰ [Reminder] Watch Now requested but channel " + id.uuidString() +
                           " not in current playlist");
    });
}

}  // namespace orvane
