#pragma once

#include <functional>

#include "platform/ui/view.h"

namespace orvane {

// Carried by the items of horizontal rows with an enabled flag and an action. It leaves the
// content exactly as it is: no gesture, overlay, focus handling or layout, and it never runs the
// action.
struct LeftEdgeSidebarModifier {
    bool isEnabled = false;
    std::function<void()> action;

    ui::AnyView body(const ui::AnyView& content) const { return content; }
};

inline ui::AnyView leftEdgeSidebar(const ui::AnyView& content, bool isEnabled, std::function<void()> action) {
    return LeftEdgeSidebarModifier{isEnabled, std::move(action)}.body(content);
}

}  // namespace orvane
