// The sports context of the playing channel: detection started or kept, an event learned earlier
// for the same stream taken over, results for a channel the user has left dropped, and the sports
// bar shown under the user's setting.

#include "app/views/livescreen/live_tv_view.h"
#include "platform/dispatch/clock.h"

namespace orvane {

// ---- the sports bar state ----

foundation::Date LiveTVScreenSportsOverlay::currentDate() const { return now ? now() : dispatch::clock().wallNow(); }

// At most one detection is kept: the old task is cancelled and dropped before the new one starts.
// The reset matters when no detector is set, as the cancelled task would otherwise stay in place.
void LiveTVScreenSportsOverlay::detectEvent(const Channel& channel, const std::vector<Channel>& channels,
                                            MatchCallback onMatch, EndCallback onEventEnded) {
    cancelDetection();
    detectionTask.reset();
    if (detector) detectionTask = detector(channel, channels, std::move(onMatch), std::move(onEventEnded));
}

void LiveTVScreenSportsOverlay::cancelDetection() {
    if (detectionTask) detectionTask->cancel();
}

// Looks up by stream address, not channel id, so two entries with the same stream share what was
// learned. An event exactly as old as the lifetime already counts as expired.
std::optional<SportEvent> LiveTVScreenSportsOverlay::recentStreamEvent(const Channel& channel) const {
    auto it = streamEvents_.find(channel.streamUrl);
    if (it == streamEvents_.end()) return std::nullopt;
    if (currentDate().timeIntervalSince(it->second.at) >= streamEventLifetime) return std::nullopt;
    return it->second.event;
}

// The result is never empty: a channel whose stream is not among the event's known ones is
// appended, and an unknown event gives just that channel.
std::vector<MatchedChannel> LiveTVScreenSportsOverlay::matchedChannels(const SportEvent& event,
                                                                       const Channel& including) const {
    std::vector<MatchedChannel> out;
    bool listed = false;
    if (auto it = eventMatches_.find(event.id); it != eventMatches_.end()) {
        for (const auto& channel : it->second) {
            listed = listed || channel.streamUrl == including.streamUrl;
            out.push_back(MatchedChannel{channel});
        }
    }
    if (!listed) out.push_back(MatchedChannel{including});
    return out;
}

// Replaces the event's earlier channel list instead of adding to it, and marks each stream with
// the event and one common time. A stream that had another event now points to this one.
void LiveTVScreenSportsOverlay::recordChannelMatches(const SportEvent& event, const std::vector<Channel>& channels) {
    eventMatches_[event.id] = channels;
    const auto at = currentDate();
    for (const auto& channel : channels) streamEvents_[channel.streamUrl] = Learned{event, at};
}

void LiveTVScreenSportsOverlay::presentSession(const SportEvent& event) {
    LiveTVSportsOverlaySession next{event, supportsLeague(event)};
    if (session.get() != next) session = next;
    // Raises the bar from passive alone; a level already above it is kept when the session is
    // refreshed.
    if (level.get() == LiveTVSportsOverlayLevel::passive) level = LiveTVSportsOverlayLevel::strip;
}

void LiveTVScreenSportsOverlay::clearSession() {
    if (level.get() != LiveTVSportsOverlayLevel::passive) level = LiveTVSportsOverlayLevel::passive;
    if (session.get()) session = std::nullopt;
}

// Adds the channel to the event's known matches, records them, and ties the event to the channel's
// stream for multiview.
void LiveTVScreenSportsOverlay::pinMultiviewEvent(const SportEvent& event, const Channel& channel) {
    std::vector<Channel> matched;
    if (auto it = eventMatches_.find(event.id); it != eventMatches_.end()) matched = it->second;
    bool listed = false;
    for (const auto& c : matched) listed = listed || c.streamUrl == channel.streamUrl;
    if (!listed) matched.push_back(channel);
    recordChannelMatches(event, matched);
    auto events = multiviewEvents.get();
    // The same event is already pinned to this stream: the matches and their time were renewed
    // above, and the pins stay untouched.
    if (auto it = events.find(channel.streamUrl); it != events.end() && it->second == event) return;
    events[channel.streamUrl] = event;
    multiviewEvents = std::move(events);
}

// Current pins come first, then those kept from the last multiview, so the event can still be
// found after endMultiview.
std::optional<SportEvent> LiveTVScreenSportsOverlay::multiviewEvent(const Channel& channel) const {
    const auto events = multiviewEvents.snapshot();
    if (auto it = events->find(channel.streamUrl); it != events->end()) return it->second;
    if (auto it = lastMultiviewEvents.find(channel.streamUrl); it != lastMultiviewEvents.end()) return it->second;
    return std::nullopt;
}

void LiveTVScreenSportsOverlay::endMultiview() {
    // Without this return, a second call would replace the remembered pins with an empty map.
    if (multiviewEvents.snapshot()->empty()) return;
    lastMultiviewEvents = multiviewEvents.get();
    multiviewEvents = std::map<std::string, SportEvent>{};
}

// ---- the screen's operations ----

bool LiveTVView::selectedChannelIsMatched() const {
    const auto matches = model().currentSportMatchedChannels.snapshot();
    const auto selected = *model().selectedChannel.snapshot();
    // No matches or no selection counts as matched, as nothing speaks against the event. Callers
    // that need a real match must check for an empty list themselves, as refreshSportsDetection
    // does.
    if (matches->empty() || !selected) return true;
    for (const auto& match : *matches)
        if (match.channel.id == selected->id || match.channel.streamUrl == selected->streamUrl) return true;
    return false;
}

void LiveTVView::refreshSportsDetection() const {
    if (!isVideoShowing()) return;
    auto& sports = *sportsOverlay.get();
    // While events are pinned for multiview, detection for the single channel stays out of the
    // way.
    if (!sports.multiviewEvents.snapshot()->empty()) return;
    const auto selected = *model().selectedChannel.snapshot();
    if (!selected) return;
    // The view model already has an event that covers this channel, so a running detection is
    // stopped and none is started.
    if (model().currentSportEvent.snapshot()->has_value() && !model().currentSportMatchedChannels.snapshot()->empty() &&
        selectedChannelIsMatched()) {
        sports.cancelDetection();
        return;
    }
    // The callbacks hold the view model weakly: a running detection does not keep it alive, and a
    // result arriving after it is gone is dropped.
    std::weak_ptr<LiveTVViewModel> weak = viewModel.get();
    const Channel detected = *selected;
    sports.detectEvent(
        detected, *model().channels.snapshot(),
        [weak, detected](const SportEvent& event, const std::vector<MatchedChannel>& matches) {
            if (auto m = weak.lock()) applyDetectedSportEvent(*m, event, matches, detected);
        },
        [weak](const std::string& eventId) {
            if (auto m = weak.lock()) handleSportEventEnded(*m, eventId);
        });
}

void LiveTVView::applyDetectedSportEvent(LiveTVViewModel& model, const SportEvent& event,
                                         const std::vector<MatchedChannel>& matches, const Channel& detectedChannel) {
    const auto selected = *model.selectedChannel.snapshot();
    // The viewer may have changed channel while detection ran; a result for another stream is
    // dropped.
    if (!selected || selected->streamUrl != detectedChannel.streamUrl) return;
    // The matches are stored before the event, so code reacting to the event finds the channels
    // that belong to it.
    model.currentSportMatchedChannels = matches;
    model.currentSportEvent = event;
}

void LiveTVView::handleSportEventEnded(LiveTVViewModel& model, const std::string& eventId) {
    const auto current = *model.currentSportEvent.snapshot();
    // The end of an event that is no longer current must not clear its successor.
    if (!current || current->id != eventId) return;
    // With a return to the sports hub pending, the event is kept although it has ended.
    if (model.returnsToSportsHub.get()) return;
    model.currentSportEvent = std::nullopt;
    model.currentSportMatchedChannels = std::vector<MatchedChannel>{};
}

// Takes over a recently learned event for the channel's stream without waiting for detection.
// matchedChannels includes the channel itself, so selectedChannelIsMatched then holds for it.
void LiveTVView::adoptCachedSportEvent(const Channel& channel) const {
    auto& sports = *sportsOverlay.get();
    if (!sports.multiviewEvents.snapshot()->empty()) return;
    const auto event = sports.recentStreamEvent(channel);
    if (!event) return;
    if (const auto current = *model().currentSportEvent.snapshot(); current && current->id == event->id) return;
    model().currentSportMatchedChannels = sports.matchedChannels(*event, channel);
    model().currentSportEvent = *event;
}

void LiveTVView::syncSportsOverlay() const {
    auto& sports = *sportsOverlay.get();
    auto& m = model();
    const auto event = *m.currentSportEvent.snapshot();
    if (event) {
        std::vector<Channel> channels;
        for (const auto& match : *m.currentSportMatchedChannels.snapshot()) channels.push_back(match.channel);
        // Recorded before the checks below, so the event is remembered for its streams even when
        // the bar ends up hidden or multiview is active.
        sports.recordChannelMatches(*event, channels);
    }
    const auto selected = *m.selectedChannel.snapshot();
    const bool returnsToHub = m.returnsToSportsHub.get();
    const bool matched = selectedChannelIsMatched();
    if (!sports.multiviewEvents.snapshot()->empty()) return;
    // A bar for an event that does not cover the selected channel, or whose league is not
    // supported, is taken down whatever the mode.
    if (!event || !matched || !sports.supportsLeague(*event)) {
        sports.clearSession();
        return;
    }
    const bool forced = selected && sports.forcedStreamURLs.count(selected->streamUrl) > 0;
    const bool suppressed = selected && sports.suppressedStreamURLs.count(selected->streamUrl) > 0;
    bool shown = false;
    // Forced wins over suppressed in each mode. A stream that is just suppressed is hidden in all
    // three; one that is neither shows in auto, shows in ask when returning to the hub, and stays
    // hidden in off.
    switch (sports.overlayMode.get()) {
        case LiveTVSportsOverlayMode::auto_:
            shown = forced || !suppressed;
            break;
        case LiveTVSportsOverlayMode::ask:
            shown = forced || (returnsToHub && !suppressed);
            break;
        case LiveTVSportsOverlayMode::off:
            shown = forced;
            break;
    }
    if (shown) {
        sports.presentSession(*event);
    } else {
        sports.clearSession();
    }
}

// Pins the shown event to the selected channel, or to the mini player's when none is selected.
// Once pinned, refreshSportsDetection, adoptCachedSportEvent and the bar's update in
// syncSportsOverlay hold still until endMultiview empties the pins.
void LiveTVView::carrySportsSessionIntoMultiview() const {
    auto& sports = *sportsOverlay.get();
    const auto session = sports.session.get();
    if (!session) return;
    auto channel = *model().selectedChannel.snapshot();
    if (!channel) channel = model().miniPlayerChannel.get();
    if (!channel) return;
    sports.pinMultiviewEvent(session->event, *channel);
}

}  // namespace orvane
