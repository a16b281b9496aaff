#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/ui/environment.h"
#include "platform/ui/observation.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The playlist's categories in the saved order: titles the playlist no longer has are skipped, a
// repeated title counts at its first place, and a category added since the order was saved lands
// just before the first saved category that follows it in the playlist (or at the end).
std::vector<Category> orderedCategoriesFor(const std::vector<Category>& categories,
                                           const std::vector<std::string>& savedOrder);

// What the category sheet edits: a private copy of order and hidden marks, and the state it was
// opened with.
struct CategoryFilterState {
    std::vector<Category> orderedCategories;
    std::set<std::string> pendingHidden;
    // The baseline the order is compared with: the opened order, or the order a reset gave.
    std::vector<std::string> initialOrderedTitles;
    std::set<std::string> initialHiddenCategories;
    // The order as the sheet opened, kept through a reset: a reset is a change the owner must
    // hear of, or its sync brings the old order back.
    std::vector<std::string> openedOrderedTitles;
    bool loaded = false;

    std::vector<std::string> titles() const;
    bool isVisible(const std::string& title) const { return pendingHidden.count(title) == 0; }

    void loadInitialState(const std::vector<Category>& categories, const LiveTVListPreferences& preferences);
    void toggleHidden(const std::string& title);
    void showAll();
    void hideAll();
    void move(const std::vector<std::size_t>& from, std::size_t to);
    // Writes what changed and tells `onSave`; false when nothing changed since the sheet opened.
    bool save(LiveTVListPreferences& preferences,
              const std::function<void(std::vector<std::string>, std::vector<std::string>)>& onSave) const;
    void resetToPlaylistDefault(const std::vector<Category>& categories, LiveTVListPreferences& preferences);
};

// The "Filter & Reorder" sheet: the user orders and hides the live categories; nothing is written
// until "Done". Main thread only.
struct IOSLiveTVCategoryFilterView {
    std::vector<Category> categories;
    std::function<void(std::vector<std::string>, std::vector<std::string>)> onSave;
    ui::Environment<ui::DismissKey> dismiss;
    ui::ObservedObject<LiveTVListPreferences> userPreferences;
    ui::State<CategoryFilterState> state;
    ui::State<bool> showResetConfirmation{false};

    void saveAndDismiss() const;
    ui::AnyView body() const;
};

}  // namespace orvane
