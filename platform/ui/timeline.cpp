/*
 * Builds views that are refreshed by time or drawn by the backend. A timeline keeps its last tick
 * in state and runs a self-rescheduling timer inside a task, where each tick writes the state that
 * body reads. Native and video leaves carry only a kind and an opaque handle, which
 * nativeSurfaceOf hands back to the backend.
 */
#include "platform/ui/timeline.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/lifecycle.h"
#include "platform/ui/node.h"
#include "platform/ui/state.h"

namespace ui {

namespace {
struct Timeline {
    std::chrono::nanoseconds interval;
    std::function<AnyView(const TimelineContext&)> content;
    State<double> date{0.0};
    AnyView body() const {
        // Zero means no tick has happened yet, so the first build reads the clock directly.
        double d = *date != 0 ? *date : dispatch::clock().wallSecondsSinceReferenceDate();
        return task(AnyView(content(TimelineContext{d})), [self = *this]() {
            auto alive = std::make_shared<bool>(true);
            // Shared between the tick and the cancel callback, because each tick stores a new
            // handle and cancelling must reach the latest one.
            auto timer = std::make_shared<dispatch::TimerHandle>();
            // The function captures the pointer that owns it in order to reschedule itself, which
            // is a reference cycle. Clearing *tick on cancel breaks it; without that the closure
            // would never be freed.
            auto tick = std::make_shared<std::function<void()>>();
            *tick = [self, alive, timer, tick] {
                if (!*alive) return;
                self.date = dispatch::clock().wallSecondsSinceReferenceDate();
                *timer =
                    dispatch::clock().scheduleAfter(self.interval, dispatch::mainExecutor(), [tick] { (*tick)(); });
            };
            *timer = dispatch::clock().scheduleAfter(self.interval, dispatch::mainExecutor(), [tick] { (*tick)(); });
            return TaskHandle{[alive, timer, tick] {
                *alive = false;
                timer->cancel();
                *tick = nullptr;
            }};
        });
    }
};

class NativeImpl final : public ViewImpl {
public:
    explicit NativeImpl(NativeSurface s) : surface(std::move(s)) {}
    std::string name() const override { return surface.kind == "video" ? "VideoSurface" : "NativeView"; }
    std::string attributes(const Node&) const override { return surface.kind; }
    // Takes the proposal as it is, with unspecified or infinite sides turned into 0 so the frame
    // stays finite: 200 by unspecified gives 200 x 0.
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        Size s = p.replacingUnspecified({0, 0});
        if (std::isinf(s.width)) s.width = 0;
        if (std::isinf(s.height)) s.height = 0;
        return s;
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }
    NativeSurface surface;
};
}  // namespace

AnyView TimelineView(std::chrono::nanoseconds interval, std::function<AnyView(const TimelineContext&)> content) {
    return AnyView(Timeline{interval, std::move(content)});
}

AnyView NativeView(std::string kind, std::shared_ptr<void> handle) {
    return AnyView(std::make_shared<NativeImpl>(NativeSurface{std::move(kind), std::move(handle)}));
}
AnyView VideoSurface(std::shared_ptr<void> player) { return NativeView("video", std::move(player)); }

// Gives null for other kinds of view. The pointer refers into the node's view and must not outlive
// it.
const NativeSurface* nativeSurfaceOf(const Node& node) {
    auto* n = dynamic_cast<const NativeImpl*>(&node.view());
    return n ? &n->surface : nullptr;
}

}  // namespace ui
