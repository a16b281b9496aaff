#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "app/model/playlist/channel.h"

namespace orvane {

// One sports event of the feeds: its id, its teams and the feed's status text.
struct SportEvent {
    std::string id;
    std::string homeTeam;
    std::string awayTeam;
    std::optional<std::string> status;
    bool operator==(const SportEvent&) const = default;

    // Statuses (upper case, compared whole) of a match that is over or not being played. Built
    // once, thread-safely, and shared for the life of the process.
    static const std::unordered_set<std::string>& notLiveStatuses();
};

// The centre data of a match; the match centre only offers it for reading.
struct MatchSummary {
    std::string state;
    bool operator==(const MatchSummary&) const = default;
};

// A live channel found to carry a match.
struct MatchedChannel {
    Channel channel;
    bool operator==(const MatchedChannel&) const = default;
};

}  // namespace orvane
