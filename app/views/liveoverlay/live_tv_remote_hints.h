#pragma once

#include <optional>
#include <string>

namespace orvane {

// Which remote-control hints the live overlay layer shows: the recents hint, and the recall hint
// with the channel it goes back to. An absent channel name and an empty one are different values.
struct LiveTVRemoteHints {
    bool showsRecents = false;
    std::optional<std::string> recallChannelName;
    bool recallIsReturn = false;

    bool operator==(const LiveTVRemoteHints&) const = default;
};

}  // namespace orvane
