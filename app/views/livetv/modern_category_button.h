#pragma once

#include <functional>
#include <string>

#include "app/views/livetv/live_tv_focus.h"
#include "platform/ui/controls.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// One category of the live category column: selected, hidden and pressed looks, focused under the
// category's title.
struct ModernCategoryButton {
    std::string title;
    bool isSelected = false;
    LiveTVFocusBinding focusedElement;
    std::function<void()> onSelect;
    bool isSidebarOpen = false;
    bool isHidden = false;
    bool isFirst = false;
    std::function<void()> onHide;         // carried for the column; never called here
    std::function<void()> onOpenSidebar;  // carried for the column; never called here
    ui::Environment<LiveTVFocusUpKey> liveTVFocusUp;

    // The label drawn inside the button.
    struct Content {
        std::string title;
        bool isSelected = false;
        bool isHidden = false;
        ui::Environment<ui::IsFocusedKey> isFocused;

        bool operator==(const Content& o) const {
            return title == o.title && isSelected == o.isSelected && isHidden == o.isHidden;
        }
        ui::AnyView body() const;
    };

    bool operator==(const ModernCategoryButton& o) const {
        return title == o.title && isSelected == o.isSelected && isSidebarOpen == o.isSidebarOpen &&
               isHidden == o.isHidden && isFirst == o.isFirst;
    }

    ui::AnyView body() const;
};

// The pressed look of a category button: a stronger outline and a coloured shadow.
struct CategoryGrabButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// The shimmering placeholder shown while categories load.
struct SkeletonCategoryButton {
    ui::State<bool> animateGradient{false};
    ui::AnyView body() const;
};

}  // namespace orvane
