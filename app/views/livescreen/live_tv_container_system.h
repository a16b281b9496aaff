#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"
#include "platform/ui/view.h"

namespace orvane {

// What the live screen asks of the device that Linux has no counterpart for: the interface
// orientation lock, the screen's brightness, the status bar and the home indicator are kept here as
// recorded state that the window and the tests read. Ending a live engine's session under a key
// goes through the same object, so the screen reaches the engines' session stores (which their
// owners register) without holding them. Main thread only.
class LiveTVContainerSystemRecorder final : public combine::ObservableObject {
public:
    // The orientation masks, as bits of the four orientations.
    static constexpr std::uint32_t portrait = 1u << 1;
    static constexpr std::uint32_t portraitUpsideDown = 1u << 2;
    static constexpr std::uint32_t landscapeLeft = 1u << 4;
    static constexpr std::uint32_t landscapeRight = 1u << 3;
    static constexpr std::uint32_t allOrientations = portrait | portraitUpsideDown | landscapeLeft | landscapeRight;

    enum class SessionStore { orvanix, veyra };
    struct EndedSession {
        SessionStore store;
        std::string key;
        bool operator==(const EndedSession&) const = default;
    };

    static const std::shared_ptr<LiveTVContainerSystemRecorder>& shared();

    combine::Published<std::uint32_t> orientationLock{this, allOrientations};
    combine::Published<double> screenBrightness{this, 0.5};
    combine::Published<bool> isStatusBarHidden{this, false};
    combine::Published<bool> isHomeIndicatorHidden{this, false};

    // Every orientation request and every ended session, oldest first.
    std::vector<std::uint32_t> orientationRequests;
    std::vector<EndedSession> endedSessions;

    // The engines' session stores; a store that is not registered has no session to end.
    std::function<void(const std::string&)> orvanixEndSession;
    std::function<void(const std::string&)> veyraEndSession;

    // The multiview screen's entry points, until it lands: entering records the channel and turns
    // multiview on; adding a further stream is refused.
    std::function<void(const Channel&)> multiviewEnter;
    std::function<bool(const Channel&)> multiviewAddStream;
    std::vector<Channel> multiviewChannels;

    // Stores the mask as the lock (the window reads it) and records the request.
    void requestInterfaceOrientations(std::uint32_t mask);
    void endSession(SessionStore store, const std::string& key);
    void enterMultiview(const Channel& channel);
    bool addMultiviewStream(const Channel& channel);
};

// While `isActive`, playback is immersive: the status bar and the home indicator are hidden (kept
// as recorded state); they show again when it turns off or the view goes.
ui::AnyView immersivePlayback(const ui::AnyView& content, bool isActive);

}  // namespace orvane
