#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/executor.h"
#include "platform/mediaplayer/mpris_player.h"

namespace mediaplayer {

// Publishes an MprisPlayer on the D-Bus session bus as org.mpris.MediaPlayer2.<name> at
// /org/mpris/MediaPlayer2, so desktop shells show and control what plays. The bus is served by one
// thread of its own: property reads are answered there from the centres (which are thread-safe);
// the desktop's method calls are forwarded to `commandExecutor` (the main run loop), where command
// handlers run. Changes of either centre are announced with PropertiesChanged.
class MprisBusService {
public:
    // nullptr when there is no session bus or the name cannot be had (logged, not an error: Now
    // Playing then stays inside the process). `name` is the part after "org.mpris.MediaPlayer2.".
    static std::unique_ptr<MprisBusService> start(MprisPlayer& player, dispatch::Executor& commandExecutor,
                                                  std::string name = "orvane");
    ~MprisBusService();
    MprisBusService(const MprisBusService&) = delete;
    MprisBusService& operator=(const MprisBusService&) = delete;

    // The well-known name owned on the bus.
    const std::string& busName() const;

    struct State;

private:
    explicit MprisBusService(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace mediaplayer
