#pragma once

// Values the Live TV state keeps for other subsystems: the sports hand-over, the playing stream's
// description and the root tab a hand-over came from.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/services/foundation/sidebar_tab.h"
#include "app/services/matchcentre/sport_event.h"
#include "app/services/playback/stream_info.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// Where the sports hub resumes after a matched channel was played.
struct SportsHubReturn {
    SportEvent event;
    Channel channel;
    std::vector<MatchedChannel> matches;
    SidebarTab origin = SidebarTab::home;
    bool operator==(const SportsHubReturn&) const = default;
};

// The current and next programme of one channel.
struct ProgramPair {
    std::optional<EPGProgram> current;
    std::optional<EPGProgram> next;
    bool operator==(const ProgramPair&) const = default;
};

// New programmes per channel id; applying it sets both programme fields of each channel.
using GuidePatch = std::unordered_map<foundation::UUID, ProgramPair>;

// The category a channel was tuned from.
struct TuneInCategory {
    foundation::UUID channelId;
    std::string title;
};

inline constexpr const char* streamInfoUpdatedNotification = "com.Orvane.streamInfoUpdated";
inline constexpr const char* epgDataUpdatedNotification = "com.Orvane.epgDataUpdated";
// The application's activation notifications, as the shell posts them on the default centre.
inline constexpr const char* applicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* applicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";

}  // namespace orvane
