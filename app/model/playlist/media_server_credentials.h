#pragma once

// Sign-in records of Emby and Jellyfin (or Silo) servers, as the media-server clients take them.
// Only the fields the playlist source record fills live here; the media-server models extend them.

#include <string>

namespace orvane {

struct EmbyCredentials {
    std::string serverURL;
    std::string serverName;
    std::string serverId;  // may be empty
    std::string accessToken;
    std::string userId;

    bool operator==(const EmbyCredentials&) const = default;
};

struct JellyfinCredentials {
    std::string serverURL;
    std::string serverName;
    std::string serverId;  // may be empty
    std::string accessToken;
    std::string userId;

    bool operator==(const JellyfinCredentials&) const = default;
};

}  // namespace orvane
