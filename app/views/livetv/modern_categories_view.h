#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/ui/observation.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The live category column: one button per category (hidden ones marked), eight placeholders
// while the first load runs, and the rules that keep the active category, the selected one and
// focus in step. Main thread only.
struct ModernCategoriesView {
    LiveTVFocusBinding focusedElement;
    ui::Binding<std::optional<Category>> selectedCategory;
    std::function<void(const Category&)> onCategorySelect;
    std::function<void()> onOpenSidebar;
    std::function<void()> onBack;  // carried for the host
    bool isSidebarOpen = false;
    bool isLoading = false;
    std::vector<Category> categories;
    bool isVideoPlaying = false;  // carried for the host
    ui::Binding<Category> activeCategory;
    ui::ObservedObject<LiveTVListPreferences> userPreferences;

    // The first category with the title (titles compare exactly).
    const Category* categoryTitled(const std::string& title) const;
    // Focus moved to a category button: it becomes active only while the active one has no title.
    void focusChanged(const std::optional<FocusableElement>& focus) const;
    // The selected category changed: the first category with its title becomes active.
    void selectedTitleChanged(const std::optional<std::string>& title) const;

    ui::AnyView body() const;
};

}  // namespace orvane
