#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/matchcentre/sport_event.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"

namespace orvane {

// The state behind one match's centre screen: its summary and the live channels that carry it.
// Main thread only.
class MatchCentreViewModel final : public combine::ObservableObject {
public:
    // Finds the channels that carry the event; runs on the main executor and cannot fail.
    using ChannelLoader = std::function<dispatch::Task<std::vector<MatchedChannel>>()>;

    MatchCentreViewModel(SportEvent event, ChannelLoader channelLoader);

    const SportEvent& event() const { return event_; }

    combine::Published<std::optional<MatchSummary>> summary{this, std::nullopt};
    combine::Published<bool> isLoadingSummary{this, false};
    combine::Published<std::vector<MatchedChannel>> channels{this, std::vector<MatchedChannel>()};
    combine::Published<bool> isLoadingChannels{this, true};

    // Publishes the loader's channels, or, for a match that is over or not being played, only
    // that loading has ended. The screen runs it each time it is shown.
    dispatch::Task<void> loadChannels();

private:
    SportEvent event_;
    ChannelLoader channelLoader_;
};

}  // namespace orvane
