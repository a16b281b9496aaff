#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/foundation/app_deep_link.h"
#include "app/shell/sidebar_tab.h"
#include "platform/combine/published.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

// The root view's tab selection and sidebar, with the rules that move them: the profile's default
// tab once the section order is first known, leaving a section that was hidden, the Profile tab
// opening the profile menu instead of a screen, and navigation requests from links, reminders and
// the guide. Main executor only.
class RootTabState : public combine::ObservableObject, public std::enable_shared_from_this<RootTabState> {
public:
    static constexpr double sidebarAnimationSeconds = 0.28;

    // `visibility` reads the section visibility service as it is now; `openProfileMenu` asks for
    // the profile menu.
    RootTabState(SidebarTab initialTab, std::function<SectionVisibility()> visibility,
                 std::function<void()> openProfileMenu);

    combine::Published<SidebarTab> currentTab;
    combine::Published<bool> showExpandedSidebar{this, false};
    bool hasAppliedInitialTab = false;

    // Changes of the observed values (never called for the values present at the start).
    void sectionOrderChanged(const std::vector<std::string>& order);
    void hiddenSectionsChanged(const std::set<std::string>& hidden);
    // The user or a screen selects a tab.
    void select(SidebarTab tab);

    // Navigation requests.
    void handlePendingDeepLink(const AppDeepLink& link);
    void handleReminderRequestPlayChannel();
    void handlePendingMatchEvent();
    void handleNavigateToTab(const foundation::Notification& notification);

    // Observes "ReminderRequestPlayChannel" and "com.Orvane.navigateToTab" on `center` (the state
    // must be held by a shared_ptr; a state that is gone hears nothing).
    std::vector<foundation::NotificationCenter::ObserverToken> observe(foundation::NotificationCenter& center);

private:
    void tabChanged(SidebarTab old, SidebarTab now);
    void collapseSidebar();
    SidebarTab defaultTab() const;

    std::function<SectionVisibility()> visibility_;
    std::function<void()> openProfileMenu_;
};

}  // namespace orvane
