#pragma once

#include <string>

#include "app/model/playlist/channel.h"
#include "platform/dispatch/task.h"

namespace foundation {
class URL;
}

namespace orvane {

// What the live engines ask of the add-on live-TV service: the playable stream behind an add-on
// live link ("stremio://livetv/..."). Throws when the add-on cannot be reached or offers nothing
// playable.
class StremioLiveTVResolving {
public:
    virtual ~StremioLiveTVResolving() = default;
    // A copy of the channel whose address and headers point at candidate max(attempt, 0) modulo
    // the add-on's candidates; other channels come back unchanged.
    virtual dispatch::Task<Channel> playableChannel(Channel channel, int attempt) = 0;

    // Scheme "stremio" and host "livetv", both in any letter case.
    static bool isLiveTVURL(const foundation::URL& url);
};

}  // namespace orvane
