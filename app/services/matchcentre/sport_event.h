#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "app/model/playlist/channel.h"

namespace orvane {

// What the match centre reads of a sports event: the feed's status text.
struct SportEvent {
    std::optional<std::string> status;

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
};

}  // namespace orvane
