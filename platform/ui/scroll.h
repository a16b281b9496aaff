#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/gestures.h"
#include "platform/ui/host_core.h"
#include "platform/ui/view.h"

namespace ui {

enum class ScrollAxes : std::uint8_t { vertical = 1, horizontal = 2, both = 3 };

// A scroll view offers its content unlimited length along its axes and shows the part at its
// offset. Lazy stacks inside build only what is in view.
AnyView ScrollView(AnyView content);
AnyView ScrollView(ScrollAxes axes, AnyView content, bool showsIndicators = true);

namespace detail {
// A vertical scroll view that scrolls a newly focused view inside it into sight (a menu's rows).
AnyView focusRevealingScrollView(AnyView content);
}  // namespace detail

// Programmatic scrolling (ScrollViewProxy.scrollTo).
class ScrollViewProxy {
public:
    explicit ScrollViewProxy(std::weak_ptr<NodeRef> reader) : reader_(std::move(reader)) {}
    // Scrolls the enclosing scroll view so the view with this id (an `.id(...)`, or a ForEach
    // row key) sits at `anchor` of the visible area (top when absent, as the platform does for
    // a target out of view).
    void scrollTo(const ID& id, std::optional<UnitPoint> anchor = std::nullopt) const;

private:
    std::weak_ptr<NodeRef> reader_;
};
AnyView ScrollViewReader(std::function<AnyView(const ScrollViewProxy&)> content);

// The scroll offset of a scroll view node.
Point scrollOffsetOf(const Node& scrollView);

// List: a lazy, scrolling column of rows with insets; sections show their headers.
AnyView List(std::vector<AnyView> content);

struct GeometryProxy {
    Size size;
    EdgeInsets safeAreaInsets;
    Rect globalFrame;
    Rect frameInGlobal() const { return globalFrame; }
    Rect frameInLocal() const { return Rect(0, 0, size.width, size.height); }
    bool operator==(const GeometryProxy& o) const {
        return size == o.size && safeAreaInsets == o.safeAreaInsets && globalFrame == o.globalFrame;
    }
};
// Takes all the space offered and builds its content from its size (content at top-leading).
AnyView GeometryReader(std::function<AnyView(const GeometryProxy&)> content);

void moveListRows(HostCore& core, std::vector<std::size_t> from, std::size_t to, bool& done);
void deleteListRows(HostCore& core, std::vector<std::size_t> offsets, bool& done);
std::optional<Float> lazyItemOffset(Node& lazy, const ID& key);

}  // namespace ui
