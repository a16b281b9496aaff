#pragma once

#include <memory>
#include <string>

namespace orvane {

// The session key of the live screen's main player and of the match centre's player.
inline constexpr const char* liveTVPrimarySessionKey = "orvanix.live.primary";
inline constexpr const char* liveTVMatchCentreSessionKey = "orvanix.live.matchCentre";

// A store of running live sessions filed by key, as an engine that keeps its session across views
// offers it (the in-app engine's and the engine library bridge's). Main thread only.
class LiveTVLiveSessionStore {
public:
    virtual ~LiveTVLiveSessionStore() = default;
    // Ends the session filed under the key; nothing when none runs.
    virtual void endSession(const std::string& key) = 0;
    // Files the session running under `from` under `to` (ending another one there).
    virtual void moveSession(const std::string& from, const std::string& to) = 0;
};

// The two engines that keep sessions; an engine this build does not have is left empty.
struct LiveTVLiveSessionStores {
    std::shared_ptr<LiveTVLiveSessionStore> orvanix;
    std::shared_ptr<LiveTVLiveSessionStore> veyra;

    // In-app engine first, then the engine library.
    void endSession(const std::string& key) const {
        if (orvanix) orvanix->endSession(key);
        if (veyra) veyra->endSession(key);
    }
    void moveSession(const std::string& from, const std::string& to) const {
        if (orvanix) orvanix->moveSession(from, to);
        if (veyra) veyra->moveSession(from, to);
    }
};

}  // namespace orvane
