/*
 * Turns requests from the user, links, notifications and visibility changes into a selected tab
 * and a collapsed sidebar. The handlers pick a target and call select inside a transaction that
 * sets how the switch is animated. select stores the tab and passes the old and new values to
 * tabChanged, which collapses the sidebar or, for the profile tab, goes back and asks for the
 * menu. Because select ignores the tab already selected, handlers that must close the sidebar
 * regardless call collapseSidebar themselves.
 */
#include "app/shell/root_tab_state.h"

#include "app/views/design/design_tokens.h"
#include "platform/oslog/logger.h"
#include "platform/ui/animation.h"

namespace orvane {

namespace {
// Used for the log line: items a and b give ["a", "b"], and an empty list gives [].
std::string arrayNotation(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}
}  // namespace

RootTabState::RootTabState(SidebarTab initialTab, std::function<SectionVisibility()> visibility,
                           std::function<void()> openProfileMenu)
    : currentTab(this, initialTab), visibility_(std::move(visibility)), openProfileMenu_(std::move(openProfileMenu)) {}

SidebarTab RootTabState::defaultTab() const {
    // The callback is asked on each call, so later visibility changes count. A name that matches
    // no tab falls back to liveTV.
    return sidebarTabFromRaw(visibility_().defaultTabName()).value_or(SidebarTab::liveTV);
}

void RootTabState::select(SidebarTab tab) {
    SidebarTab old = currentTab.get();
    // Selecting the current tab has no effect at all: nothing is published, the menu is not
    // requested and an open sidebar stays open.
    if (old == tab) return;
    currentTab = tab;
    tabChanged(old, tab);
}

void RootTabState::tabChanged(SidebarTab old, SidebarTab now) {
    if (now == SidebarTab::profile) {
        // From movies, select(profile) first publishes profile, then the nested select(movies)
        // publishes movies and collapses the sidebar through its own tabChanged. The menu is
        // requested last, once the earlier tab is back.
        SidebarTab stay = old == SidebarTab::profile ? defaultTab() : old;
        ui::withTransaction(ui::Transaction{std::nullopt, true}, [&] { select(stay); });
        if (openProfileMenu_) openProfileMenu_();
        return;
    }
    collapseSidebar();
}

void RootTabState::collapseSidebar() {
    if (!showExpandedSidebar.get()) return;
    ui::withAnimation(ui::Animation::easeInOut(sidebarAnimationSeconds), [&] { showExpandedSidebar = false; });
}

void RootTabState::sectionOrderChanged(const std::vector<std::string>& order) {
    // The flag is set before the tabs are compared, so the first call uses up the one chance even
    // when the default tab is already selected.
    if (hasAppliedInitialTab) return;
    hasAppliedInitialTab = true;
    SidebarTab tab = defaultTab();
    if (tab == currentTab.get()) return;
    ui::withAnimation(OrvaneMotion::standard(), [&] { select(tab); });
    oslog::print("🔄 [ContentView] Applied initial tab: " + std::string(toRaw(tab)) + " (section order changed to " +
                 arrayNotation(order) + ")");
}

void RootTabState::hiddenSectionsChanged(const std::set<std::string>& hidden) {
    SidebarTab current = currentTab.get();
    if (current == SidebarTab::settings || current == SidebarTab::profile) return;
    if (!hidden.count(std::string(toRaw(current)))) return;
    SectionVisibility v = visibility_();
    // The search must use the same hidden set that was just tested, whatever the service reports
    // at this moment. With home, liveTV, movies, tvShows in order and movies hidden, the target is
    // tvShows.
    v.hiddenSections = hidden;
    SidebarTab target = nextVisibleTab(current, v);
    ui::withAnimation(OrvaneMotion::standard(), [&] { select(target); });
    oslog::print("🔄 [ContentView] Auto-navigated from hidden " + std::string(toRaw(current)) + " to " +
                 std::string(toRaw(target)));
}

void RootTabState::handlePendingDeepLink(const AppDeepLink& link) {
    // Both the tab and the sidebar change run under an empty animation. Link kinds not matched
    // below leave the selection alone.
    auto noAnimation = [&](SidebarTab tab) {
        ui::withTransaction(ui::Transaction{std::nullopt, true}, [&] { select(tab); });
    };
    if (link.as<AppDeepLink::TVShow>())
        noAnimation(SidebarTab::tvShows);
    else if (link.as<AppDeepLink::LiveTV>())
        noAnimation(SidebarTab::liveTV);
    else if (link.as<AppDeepLink::AddPlaylist>())
        noAnimation(SidebarTab::settings);
}

void RootTabState::handleReminderRequestPlayChannel() {
    // select would return early here and leave the sidebar open, so it is collapsed directly.
    if (currentTab.get() == SidebarTab::liveTV) {
        collapseSidebar();
        return;
    }
    ui::withAnimation([&] { select(SidebarTab::liveTV); });
}

void RootTabState::handlePendingMatchEvent() {
    if (currentTab.get() != SidebarTab::home) ui::withAnimation([&] { select(SidebarTab::home); });
}

void RootTabState::handleNavigateToTab(const foundation::Notification& notification) {
    auto entry = notification.userInfo.find("tab");
    if (entry == notification.userInfo.end()) return;
    // The pointer form of any_cast yields null for another type instead of throwing. The value
    // must be a std::string; a string literal stored as a char pointer does not match.
    const std::string* value = std::any_cast<std::string>(&entry->second);
    if (!value) return;
    // These lowercase names differ from the raw tab names, such as "tvshows" against "tvShows", so
    // sidebarTabFromRaw would not fit. Other names leave this empty.
    std::optional<SidebarTab> tab;
    if (*value == "movies")
        tab = SidebarTab::movies;
    else if (*value == "tvshows")
        tab = SidebarTab::tvShows;
    else if (*value == "livetv")
        tab = SidebarTab::liveTV;
    else if (*value == "settings")
        tab = SidebarTab::settings;
    if (tab) ui::withAnimation([&] { select(*tab); });
    // Also reached for an unknown name or the tab already selected. After a real switch the
    // sidebar is already closed and this returns at once.
    collapseSidebar();
}

std::vector<foundation::NotificationCenter::ObserverToken> RootTabState::observe(
    foundation::NotificationCenter& center) {
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
    // The closures hold a weak pointer so that registering them does not keep the state alive;
    // lock then keeps it alive for the length of one handler.
    std::weak_ptr<RootTabState> weak = weak_from_this();
    tokens.push_back(
        center.addObserver(std::string("ReminderRequestPlayChannel"), [weak](const foundation::Notification&) {
            if (auto self = weak.lock()) self->handleReminderRequestPlayChannel();
        }));
    tokens.push_back(
        center.addObserver(std::string("com.Orvane.navigateToTab"), [weak](const foundation::Notification& n) {
            if (auto self = weak.lock()) self->handleNavigateToTab(n);
        }));
    return tokens;
}

}  // namespace orvane
