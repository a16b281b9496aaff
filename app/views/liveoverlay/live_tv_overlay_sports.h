#pragma once

// What the live overlay needs of the sports and multiview features. Neither is part of this
// system yet: the live screen supplies these objects once they exist, and until then the overlay
// draws none of their buttons. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/livetv/live_tv_types.h"
#include "platform/combine/published.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/view.h"

namespace orvane {

// The live-score bar over the picture: its session, whether the bar is tucked away, and the
// picker of other channels showing the same event.
class LiveTVOverlaySportsModel : public combine::ObservableObject {
public:
    combine::Published<bool> isBarHidden{this, false};

    virtual bool hasSession() const = 0;
    // Whether the event belongs to a league the score feeds follow.
    virtual bool isOverlayEligible(const SportEvent& event) const = 0;
    // Ends a running session (and keeps the bar off for the channel's stream), or starts one for
    // an eligible event (and forces the bar on for the stream).
    virtual void toggleOverlay(const SportEvent& event, const std::optional<Channel>& channel) = 0;
    // The sheet listing the other channels that show the event.
    virtual ui::AnyView matchPicker(const std::optional<SportEvent>& event, const std::vector<MatchedChannel>& matches,
                                    const foundation::UUID& currentChannelId,
                                    std::function<void(const Channel&)> onSelect,
                                    std::function<void()> onDismiss) const = 0;
};

// Whether the multiview grid is on; the overlay's multiview button shows it.
class LiveTVOverlayMultiviewState : public combine::ObservableObject {
public:
    combine::Published<bool> isMultiviewActive{this, false};
};

}  // namespace orvane
