#pragma once

#include <array>
#include <functional>
#include <optional>

#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"
#include "platform/ui/animation.h"
#include "platform/ui/environment.h"
#include "platform/ui/geometry.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The floating live-TV window: a 16:9 picture resting in a corner of the playback area, dragged or
// thrown to another corner, tapped back to full screen or closed.

enum class MiniPlayerCorner { topLeading, topTrailing, bottomLeading, bottomTrailing };
inline constexpr std::array<MiniPlayerCorner, 4> allMiniPlayerCorners{
    MiniPlayerCorner::topLeading, MiniPlayerCorner::topTrailing, MiniPlayerCorner::bottomLeading,
    MiniPlayerCorner::bottomTrailing};

// The window's corner and drag. Main executor only; kept by its owner for as long as it lives, so
// the mini player opens again where it was left.
class MiniPlayerWindowModel : public combine::ObservableObject {
public:
    combine::Published<MiniPlayerCorner> corner{this, MiniPlayerCorner::bottomTrailing};
    combine::Published<ui::Size> translation{this, ui::Size{0, 0}};
    combine::Published<bool> isDragging{this, false};

    static ui::Animation snapAnimation();

    // The rounded window size for an area, its resting origin at a corner, and an origin kept
    // inside the area (only when the area's size is known).
    static ui::Size windowSize(ui::Size bounds);
    static ui::Point cornerOrigin(MiniPlayerCorner corner, ui::Size bounds);
    static ui::Point clampedOrigin(ui::Point origin, ui::Size bounds);
    ui::Point origin(ui::Size bounds) const;

    void dragChanged(ui::Size translation);
    // Picks the corner of the quadrant the thrown window's centre lands in (the prediction, not
    // where the finger stopped), then settles there.
    void dragEnded(ui::Size predictedTranslation, ui::Size bounds);
    void settle(MiniPlayerCorner corner);
};

// Lays the content out as the whole area, or as the mini window at the model's place.
ui::AnyView MiniPlayerPlacementModifier(ui::AnyView content, bool isMini, ui::Size bounds,
                                        std::shared_ptr<MiniPlayerWindowModel> model);

// The window's controls: the channel's name, expand (or bring back from picture in picture) and
// close, a tap layer, and the drag.
struct MiniPlayerWindowChrome {
    Channel channel;
    std::function<void()> onExpand;
    std::function<void()> onClose;
    ui::ObservedObject<MiniPlayerWindowModel> model;
    ui::Size bounds;
    bool isPlayingInSystemPiP = false;
    std::function<void()> onReturnFromSystemPiP;

    ui::AnyView body() const;
};

// Both size classes regular and a width of at least 600 points.
bool supportsFloatingMiniPlayer(std::optional<ui::UserInterfaceSizeClass> horizontalSizeClass,
                                std::optional<ui::UserInterfaceSizeClass> verticalSizeClass, double containerWidth);

}  // namespace orvane
