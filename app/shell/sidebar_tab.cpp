/*
 * Maps tabs to their stored names, titles and symbols through one table, and works out which tabs
 * to show from the section visibility. visibleTabs() is the base: tabBarTabs() and
 * nextVisibleTab() both filter its result, so a change there reaches the other two. Names in the
 * stored order that match no tab are skipped in these lists. Settings is the fallback throughout,
 * since it cannot be hidden.
 */
#include "app/shell/sidebar_tab.h"

#include <algorithm>
#include <array>

#include "platform/foundation/bundle.h"

namespace orvane {

namespace {
struct Row {
    SidebarTab tab;
    std::string_view raw;
    std::string_view title;
    std::string_view image;
};
// row() uses the enum value as an index, so the rows must stay in the enum's order; a new tab
// needs its row at the matching place and a larger array size.
constexpr std::array<Row, 8> kRows{{
    {SidebarTab::search, "search", "Search", "magnifyingglass"},
    {SidebarTab::home, "home", "Home", "house.fill"},
    {SidebarTab::liveTV, "liveTV", "Live TV", "tv.fill"},
    {SidebarTab::sports, "sports", "Sports", "sportscourt.fill"},
    {SidebarTab::tvShows, "tvShows", "TV Shows", "tv.and.mediabox.fill"},
    {SidebarTab::movies, "movies", "Movies", "film.fill"},
    {SidebarTab::settings, "settings", "Settings", "gearshape.fill"},
    {SidebarTab::profile, "profile", "Profile", "person.crop.circle.fill"},
}};

const Row& row(SidebarTab tab) { return kRows[static_cast<std::size_t>(tab)]; }

// Profile counts as content here; only search and settings are given their own handling.
bool isContentTab(SidebarTab t) { return t != SidebarTab::search && t != SidebarTab::settings; }
}  // namespace

std::string_view toRaw(SidebarTab tab) { return row(tab).raw; }

std::optional<SidebarTab> sidebarTabFromRaw(std::string_view raw) {
    for (const auto& r : kRows)
        if (r.raw == raw) return r.tab;
    return std::nullopt;
}

const std::vector<SidebarTab>& allSidebarTabs() {
    static const std::vector<SidebarTab> tabs = [] {
        std::vector<SidebarTab> v;
        for (const auto& r : kRows) v.push_back(r.tab);
        return v;
    }();
    return tabs;
}

// The table's title is the lookup key for the main bundle, so changing its wording also changes
// which translation is found.
std::string sidebarTabTitle(SidebarTab tab) { return foundation::Bundle::main().localizedString(row(tab).title); }
std::string_view sidebarTabSystemImage(SidebarTab tab) { return row(tab).image; }

// With order home, liveTV, movies and liveTV hidden, the result is "movies". "home" is passed over
// in the loop but is still returned when it is the preferred tab and visible.
std::string SectionVisibility::defaultTabName() const {
    if (preferredDefaultTab && !hiddenSections.count(*preferredDefaultTab)) return *preferredDefaultTab;
    for (const auto& name : sectionOrder)
        if (name != "home" && !hiddenSections.count(name)) return name;
    return "settings";
}

std::vector<SidebarTab> visibleTabs(const SectionVisibility& v) {
    std::vector<SidebarTab> tabs;
    if (!v.hiddenSections.count("search")) tabs.push_back(SidebarTab::search);
    for (const auto& name : v.sectionOrder) {
        auto tab = sidebarTabFromRaw(name);
        if (!tab || v.hiddenSections.count(name)) continue;
        tabs.push_back(*tab);
    }
    // Added without looking at hiddenSections, so the list is never empty.
    tabs.push_back(SidebarTab::settings);
    return tabs;
}

TabBarTabs tabBarTabs(const SectionVisibility& v) {
    TabBarTabs out;
    auto visible = visibleTabs(v);
    for (SidebarTab t : visible)
        if (isContentTab(t)) out.tabs.push_back(t);
    // Settings was filtered out above, so it appears once here; search is reported only through
    // the flag.
    out.tabs.push_back(SidebarTab::settings);
    out.includesSearch = std::find(visible.begin(), visible.end(), SidebarTab::search) != visible.end();
    return out;
}

SidebarTab nextVisibleTab(SidebarTab tab, const SectionVisibility& v) {
    // Includes hidden sections on purpose: the tab being left is often hidden already, and its old
    // place is the starting point of the search.
    std::vector<SidebarTab> order;
    for (const auto& name : v.sectionOrder)
        if (auto t = sidebarTabFromRaw(name)) order.push_back(*t);
    std::vector<SidebarTab> candidates;
    for (SidebarTab t : visibleTabs(v))
        if (isContentTab(t)) candidates.push_back(t);
    if (candidates.empty()) return SidebarTab::settings;
    auto isCandidate = [&](SidebarTab t) {
        return std::find(candidates.begin(), candidates.end(), t) != candidates.end();
    };
    auto at = std::find(order.begin(), order.end(), tab);
    if (at != order.end()) {
        const std::size_t start = static_cast<std::size_t>(at - order.begin());
        // With order home, liveTV, movies and movies hidden, leaving movies starts at 2 and tries
        // (2 + 1) % 3 = 0, home. The last step comes back to the tab itself, so a sole visible tab
        // is its own answer.
        for (std::size_t step = 1; step <= order.size(); ++step) {
            SidebarTab t = order[(start + step) % order.size()];
            if (isCandidate(t)) return t;
        }
    }
    return candidates.front();
}

}  // namespace orvane
