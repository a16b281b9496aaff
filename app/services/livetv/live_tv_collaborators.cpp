/*
 * Updates the in-memory preferences and recent channels, publishing through assignment to their
 * published values. The editor sync, the refresh and the removal compare first and assign only on
 * a difference, while the reset and the add assign unconditionally. List edits are made on a copy
 * and put back in one assignment, so subscribers do not see a half-edited list.
 */
#include "app/services/livetv/live_tv_collaborators.h"

#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

void LiveTVPreferences::applyEditorStateSync(std::vector<std::string> order, std::vector<std::string> hidden) {
    bool orderChanged = order != categoryOrder.get();
    auto current = hiddenCategories.get();
    // Hidden titles are compared as sets: A, B against B, A is no change, whereas the category
    // order is compared position by position.
    bool hiddenChanged = std::unordered_set<std::string>(hidden.begin(), hidden.end()) !=
                         std::unordered_set<std::string>(current.begin(), current.end());
    if (!orderChanged && !hiddenChanged) return;
    std::cout << "[dash-sync] UserPreferencesManager.applyEditorStateSync: orderChanged="
              << (orderChanged ? "true" : "false") << " hiddenChanged=" << (hiddenChanged ? "true" : "false")
              << " catOrder=" << order.size() << " hidden=" << hidden.size() << std::endl;
    if (orderChanged) categoryOrder = std::move(order);
    if (hiddenChanged) hiddenCategories = std::move(hidden);
}

void LiveTVPreferences::resetAllPreferences() {
    categoryOrder = std::vector<std::string>{};
    hiddenCategories = std::vector<std::string>{};
    showRecents = true;
    showFavourites = true;
    favouriteChannelIds = std::vector<foundation::UUID>{};
    hiddenChannelIds = std::unordered_set<foundation::UUID>{};
    showHiddenChannels = false;
}

void InMemoryRecentChannels::refreshRecentChannels(const std::vector<Channel>& loaded) {
    auto recent = list.get();
    if (recent.empty()) return;
    std::unordered_map<foundation::UUID, const Channel*> byId;
    byId.reserve(loaded.size());
    // With duplicate ids emplace keeps the first channel. The pointers refer into loaded and are
    // used only during this call.
    for (const auto& ch : loaded) byId.emplace(ch.id, &ch);
    bool changed = false;
    for (auto& r : recent) {
        auto it = byId.find(r.id);
        // Entries missing from the loaded list stay as they are, and the order does not change.
        if (it != byId.end() && !(*it->second == r)) {
            r = *it->second;
            changed = true;
        }
    }
    if (changed) list = std::move(recent);
}

void InMemoryRecentChannels::addRecentChannel(const Channel& channel) {
    auto recent = list.get();
    recent.erase(std::remove_if(recent.begin(), recent.end(), [&](const Channel& c) { return c.id == channel.id; }),
                 recent.end());
    recent.insert(recent.begin(), channel);
    // Newest comes first, so a 21st entry pushes out the oldest; adding a channel already listed
    // just moves it to the front.
    if (recent.size() > maximumCount) recent.resize(maximumCount);
    list = std::move(recent);
}

void InMemoryRecentChannels::removeRecentChannel(const Channel& channel) {
    auto recent = list.get();
    const auto before = recent.size();
    recent.erase(
        std::remove_if(recent.begin(), recent.end(), [&](const Channel& c) { return isSameRecentChannel(c, channel); }),
        recent.end());
    if (recent.size() != before) list = std::move(recent);
}

}  // namespace orvane
