#pragma once

#include <chrono>
#include <functional>

#include "platform/ui/view.h"

namespace ui {

// What a timeline's content is built for: the wall time of the tick, in seconds since 2001.
struct TimelineContext {
    double date = 0;
};

// TimelineView(.periodic(from: now, by: interval)): rebuilds its content every interval on the
// dispatch clock while it is on screen (a virtual clock in tests).
AnyView TimelineView(std::chrono::nanoseconds interval, std::function<AnyView(const TimelineContext&)> content);

// Leaves the backend fills itself: a platform view (a map, a web view) and a video surface of a
// player. They take the space they are offered.
AnyView NativeView(std::string kind, std::shared_ptr<void> handle);
AnyView VideoSurface(std::shared_ptr<void> player);

// What a native or video leaf holds, for the backend.
struct NativeSurface {
    std::string kind;
    std::shared_ptr<void> handle;
};
const NativeSurface* nativeSurfaceOf(const Node& node);

}  // namespace ui
