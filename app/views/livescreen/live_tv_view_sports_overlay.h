#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/livetv/live_tv_types.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/date.h"

namespace orvane {

// How far the in-player sports bar is raised.
enum class LiveTVSportsOverlayLevel { passive, strip, panel };
// The user's choice for the sports bar: shown on its own, only on request, or never.
enum class LiveTVSportsOverlayMode { auto_, ask, off };

// The event the sports bar shows.
struct LiveTVSportsOverlaySession {
    SportEvent event;
    bool supportsDetail = false;
    bool operator==(const LiveTVSportsOverlaySession&) const = default;
};

// The live screen's sports bar state: the event shown, the events of the streams in multiview,
// the streams forced on or suppressed, and what was learned per stream address. Event detection
// and the league catalogue come from the sports services; until they are wired the two hooks
// below stand for them (no hook: nothing is detected and no league is listed).
//
// Main thread only.
class LiveTVScreenSportsOverlay : public combine::ObservableObject {
public:
    using MatchCallback = std::function<void(const SportEvent&, const std::vector<MatchedChannel>&)>;
    using EndCallback = std::function<void(const std::string& eventId)>;
    // Starts detection for a channel; returns the running task. Callbacks run on the main executor.
    using Detector = std::function<dispatch::TaskHandle<void>(const Channel&, const std::vector<Channel>&,
                                                              MatchCallback, EndCallback)>;

    // How long an event learned for a stream address is reused when that stream is tuned again.
    static constexpr double streamEventLifetime = 10800;

    combine::Published<std::optional<LiveTVSportsOverlaySession>> session{this, std::nullopt};
    combine::Published<LiveTVSportsOverlayLevel> level{this, LiveTVSportsOverlayLevel::passive};
    combine::Published<std::map<std::string, SportEvent>> multiviewEvents{this, {}};
    // The user's sports-bar setting.
    combine::Published<LiveTVSportsOverlayMode> overlayMode{this, LiveTVSportsOverlayMode::auto_};
    std::map<std::string, SportEvent> lastMultiviewEvents;
    std::set<std::string> forcedStreamURLs;
    std::set<std::string> suppressedStreamURLs;
    std::optional<dispatch::TaskHandle<void>> detectionTask;

    Detector detector;
    std::function<bool(const SportEvent&)> leagueIsListed;
    // Time for the stream cache (the dispatch clock's wall time when empty).
    std::function<foundation::Date()> now;

    void detectEvent(const Channel& channel, const std::vector<Channel>& channels, MatchCallback onMatch,
                     EndCallback onEventEnded);
    void cancelDetection();
    // The event learned for the channel's stream less than `streamEventLifetime` ago.
    std::optional<SportEvent> recentStreamEvent(const Channel& channel) const;
    // The channels cached for the event, with a match for `including` added when no entry has its stream.
    std::vector<MatchedChannel> matchedChannels(const SportEvent& event, const Channel& including) const;
    void recordChannelMatches(const SportEvent& event, const std::vector<Channel>& channels);
    void presentSession(const SportEvent& event);
    void clearSession();
    void pinMultiviewEvent(const SportEvent& event, const Channel& channel);
    std::optional<SportEvent> multiviewEvent(const Channel& channel) const;
    bool supportsLeague(const SportEvent& event) const { return leagueIsListed && leagueIsListed(event); }
    // Multiview has ended: its events are kept as the last ones and the live map is emptied.
    void endMultiview();

private:
    foundation::Date currentDate() const;

    struct Learned {
        SportEvent event;
        foundation::Date at;
    };
    std::map<std::string, Learned> streamEvents_;
    std::map<std::string, std::vector<Channel>> eventMatches_;
};

}  // namespace orvane
