#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/foundation/sidebar_tab.h"

namespace orvane {

// The tabs' raw values are the section names the section visibility service stores.

std::string_view toRaw(SidebarTab tab);
// Exactly the eight raw values; anything else gives no tab.
std::optional<SidebarTab> sidebarTabFromRaw(std::string_view raw);
const std::vector<SidebarTab>& allSidebarTabs();
// The localised title ("Live TV") and the symbol of its tab ("tv.fill").
std::string sidebarTabTitle(SidebarTab tab);
std::string_view sidebarTabSystemImage(SidebarTab tab);

// The section visibility the tab operations read: the hidden section names and the stored order.
struct SectionVisibility {
    std::set<std::string> hiddenSections;
    std::vector<std::string> sectionOrder;
    std::optional<std::string> preferredDefaultTab;

    // The preferred tab when set and not hidden, else the first visible section of the order other
    // than "home", else "settings".
    std::string defaultTabName() const;
};

// Every tab with a place in the navigation, in display order; always ends with settings.
std::vector<SidebarTab> visibleTabs(const SectionVisibility& visibility);

struct TabBarTabs {
    std::vector<SidebarTab> tabs;  // ordinary tabs, settings last
    bool includesSearch = false;
    bool operator==(const TabBarTabs&) const = default;
};
TabBarTabs tabBarTabs(const SectionVisibility& visibility);

// Where to go when `tab` is no longer available: the next visible content tab after it in the
// stored order (wrapping round), else the first visible one, else settings.
SidebarTab nextVisibleTab(SidebarTab tab, const SectionVisibility& visibility);

}  // namespace orvane
