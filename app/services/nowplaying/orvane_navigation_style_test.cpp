/*
 * Checks that only the exact raw value selects the tab view, using a defaults suite of its own so
 * the app's standard store stays untouched.
 */
#include "app/services/nowplaying/orvane_navigation_style.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

TEST(OrvaneNavigationStyleTest, OnlyTheExactTabViewValueSelectsIt) {
    EXPECT_EQ(fromRaw<OrvaneNavigationStyle>("systemTabView"), OrvaneNavigationStyle::systemTabView);
    EXPECT_EQ(fromRaw<OrvaneNavigationStyle>("SystemTabView"), std::nullopt);
    // The order of the raw value table shows here: the sidebar comes first.
    EXPECT_EQ(allCases<OrvaneNavigationStyle>().front(), OrvaneNavigationStyle::customSidebar);

    auto defaults = foundation::UserDefaults::suite("orvane.tests.navigationStyle");
    ASSERT_TRUE(defaults);
    // Clears whatever an earlier run left, so the next check really sees an absent key.
    defaults->removeObject(kOrvaneNavigationStyleKey);
    EXPECT_FALSE(usesSystemTabView(*defaults));
    struct Case {
        const char* stored;
        bool tabView;
    };
    // Wrong case, the other style and an empty string must all read as no.
    for (auto c :
         {Case{"systemTabView", true}, Case{"SYSTEMTABVIEW", false}, Case{"customSidebar", false}, Case{"", false}}) {
        SCOPED_TRACE(c.stored);
        defaults->set(kOrvaneNavigationStyleKey, foundation::DefaultsValue(std::string(c.stored)));
        EXPECT_EQ(usesSystemTabView(*defaults), c.tabView);
    }
    // A value of another type under the key must give no as well, rather than fail.
    defaults->set(kOrvaneNavigationStyleKey, foundation::DefaultsValue(true));  // not a string
    EXPECT_FALSE(usesSystemTabView(*defaults));
    defaults->removeObject(kOrvaneNavigationStyleKey);
}

}  // namespace
}  // namespace orvane
