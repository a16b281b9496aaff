/*
 * Checks the tab list helpers with hand-written tables, then drives RootTabState through its
 * public methods. The fixture supplies the visibility and menu callbacks and records each
 * published tab together with the animation in force at that moment. Tests compare those records,
 * the final tab, the sidebar flag and the captured log. The expectations build on one another
 * within a test, so the order of steps matters.
 */
#include "app/shell/root_tab_state.h"

#include <gtest/gtest.h>

#include "platform/oslog/log_capture.h"
#include "platform/ui/animation.h"

namespace orvane {
namespace {

using T = SidebarTab;

// Takes the order first because most cases vary it, while the struct is initialised with the
// hidden set first.
SectionVisibility visibility(std::vector<std::string> order, std::set<std::string> hidden = {},
                             std::optional<std::string> preferred = std::nullopt) {
    return {std::move(hidden), std::move(order), std::move(preferred)};
}

TEST(SidebarTab, RawValuesRoundTripAndNothingElseIsATab) {
    for (T t : allSidebarTabs()) EXPECT_EQ(sidebarTabFromRaw(toRaw(t)), t);
    // Lookup is case-sensitive: the raw name is "liveTV".
    EXPECT_FALSE(sidebarTabFromRaw("LiveTV"));
    EXPECT_FALSE(sidebarTabFromRaw(""));
    EXPECT_EQ(sidebarTabSystemImage(T::tvShows), "tv.and.mediabox.fill");
    EXPECT_EQ(sidebarTabTitle(T::liveTV), "Live TV");
}

TEST(SidebarTab, TabBarListsOneSettingsLastAndSearchApart) {
    struct Case {
        SectionVisibility v;
        std::vector<T> tabs;
        bool search;
    };
    // In the second case settings moves from first to last, search leaves the list for its own
    // flag, and the unknown name is dropped. In the third, hiding search clears the flag and
    // settings remains although the other tabs are hidden. The fourth gains settings without
    // naming it.
    const Case cases[] = {
        {visibility({"home", "liveTV", "movies"}), {T::home, T::liveTV, T::movies, T::settings}, true},
        {visibility({"settings", "movies", "search", "bogus"}), {T::movies, T::settings}, true},
        {visibility({"home", "liveTV"}, {"home", "liveTV", "search"}), {T::settings}, false},
        {visibility({"profile"}), {T::profile, T::settings}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabBarTabs(c.v), (TabBarTabs{c.tabs, c.search}));
    }
    // Unlike tabBarTabs, this list holds search itself, placed first even though the order does
    // not name it.
    EXPECT_EQ(visibleTabs(visibility({"movies", "movies"})),
              (std::vector<T>{T::search, T::movies, T::movies, T::settings}))
        << "a tab named twice is listed twice";
}

TEST(SidebarTab, NextVisibleTabWalksTheStoredOrderAndWraps) {
    EXPECT_EQ(nextVisibleTab(T::movies, visibility({"home", "liveTV", "movies", "tvShows"})), T::tvShows);
    // The step after movies is tvShows, which is hidden, so the walk wraps round to home at the
    // start.
    EXPECT_EQ(nextVisibleTab(T::movies, visibility({"home", "liveTV", "movies", "tvShows"}, {"tvShows"})), T::home);
    EXPECT_EQ(nextVisibleTab(T::sports, visibility({"home", "liveTV"})), T::home) << "not in the order: the first";
    // With no section left to show, settings is the fallback.
    EXPECT_EQ(nextVisibleTab(T::home, visibility({"home", "liveTV"}, {"home", "liveTV"})), T::settings);
}

class RootTabStateTest : public ::testing::Test {
protected:
    // Both callbacks read the fixture when called, so a test can change sections after making the
    // state. A second make replaces watch, so recording moves to the new state, while seen and
    // animations keep their earlier entries.
    std::shared_ptr<RootTabState> make(T initial) {
        auto s = std::make_shared<RootTabState>(
            initial, [this] { return sections; }, [this] { ++menuRequests; });
        // dropFirst skips the value sent on subscribing, leaving just real changes in seen.
        watch = s->currentTab.publisher().dropFirst().sink([this](T t) {
            seen.push_back(t);
            // Read while the value is being published, when the caller's transaction is still
            // current. A duration of -1 stands for no animation.
            const auto& a = ui::Transaction::current().animation;
            animations.push_back(a ? a->duration : -1);
        });
        return s;
    }

    SectionVisibility sections = visibility({"home", "liveTV", "movies", "tvShows"});
    int menuRequests = 0;
    std::vector<T> seen;
    std::vector<double> animations;
    combine::AnyCancellable watch;
    oslog::CaptureScope log;
};

TEST_F(RootTabStateTest, TheInitialTabIsAppliedOnceFromTheDefaultTab) {
    auto s = make(T::liveTV);
    s->sectionOrderChanged(sections.sectionOrder);
    EXPECT_TRUE(s->hasAppliedInitialTab);
    EXPECT_TRUE(seen.empty()) << "the default tab skips home: liveTV, already selected";
    for (const auto& line : log.texts()) EXPECT_EQ(line.find("Applied initial tab"), std::string::npos);

    auto other = make(T::home);
    // The order passed below serves the log text; the tab comes from this preference, read through
    // the callback.
    sections.preferredDefaultTab = "movies";
    other->sectionOrderChanged({"movies"});
    EXPECT_EQ(other->currentTab.get(), T::movies);
    EXPECT_EQ(animations.back(), 0.25);
    EXPECT_TRUE(log.contains("🔄 [ContentView] Applied initial tab: movies (section order changed to [\"movies\"])"));
    other->sectionOrderChanged({"tvShows"});
    EXPECT_EQ(other->currentTab.get(), T::movies) << "later order changes never move the selection";
}

TEST_F(RootTabStateTest, HidingTheCurrentSectionMovesOnExceptFromSettings) {
    auto s = make(T::movies);
    // Hiding a section other than the current one must not move the selection.
    s->hiddenSectionsChanged({"liveTV"});
    EXPECT_EQ(s->currentTab.get(), T::movies);
    sections.hiddenSections = {"movies"};
    s->hiddenSectionsChanged({"movies"});
    EXPECT_EQ(s->currentTab.get(), T::tvShows);
    EXPECT_TRUE(log.contains("🔄 [ContentView] Auto-navigated from hidden movies to tvShows"));

    s->select(T::settings);
    // Settings stays selected even though the four listed sections are hidden.
    s->hiddenSectionsChanged({"home", "liveTV", "movies", "tvShows"});
    EXPECT_EQ(s->currentTab.get(), T::settings);

    auto alone = make(T::home);
    sections.hiddenSections = {"home", "liveTV", "movies", "tvShows"};
    alone->hiddenSectionsChanged(sections.hiddenSections);
    EXPECT_EQ(alone->currentTab.get(), T::settings);
}

TEST_F(RootTabStateTest, TheProfileTabOpensTheMenuAndStaysOnTheTabBefore) {
    auto s = make(T::movies);
    // Opened first so that the collapse done by the nested switch back to movies can be seen.
    s->showExpandedSidebar = true;
    s->select(T::profile);
    EXPECT_EQ(s->currentTab.get(), T::movies);
    EXPECT_EQ(menuRequests, 1);
    EXPECT_FALSE(s->showExpandedSidebar.get()) << "the restored tab still collapses the sidebar";

    // Coming back to home shows that the previous tab is restored, not the default tab, which
    // would be liveTV with these sections.
    auto fromProfile = make(T::profile);
    fromProfile->select(T::home);
    fromProfile->select(T::profile);
    EXPECT_EQ(fromProfile->currentTab.get(), T::home);
}

TEST_F(RootTabStateTest, NavigationRequestsSelectTheirTabAndCollapseTheSidebar) {
    auto s = make(T::home);
    s->handlePendingDeepLink(AppDeepLink::addPlaylist());
    EXPECT_EQ(s->currentTab.get(), T::settings);
    EXPECT_EQ(animations.back(), -1) << "deep links switch without animation";

    s->showExpandedSidebar = true;
    // The handler knows "tvshows", so this name selects nothing, yet the sidebar still collapses.
    foundation::Notification camel{"com.Orvane.navigateToTab", nullptr, {{"tab", std::string("tvShows")}}};
    s->handleNavigateToTab(camel);
    EXPECT_EQ(s->currentTab.get(), T::settings) << "names compare exactly";
    EXPECT_FALSE(s->showExpandedSidebar.get());

    s->showExpandedSidebar = true;
    s->handleNavigateToTab({"com.Orvane.navigateToTab", nullptr, {}});
    EXPECT_TRUE(s->showExpandedSidebar.get()) << "no user info: nothing at all";
    // An int under the right key fails the cast, and the handler returns before touching the
    // sidebar.
    s->handleNavigateToTab({"com.Orvane.navigateToTab", nullptr, {{"tab", 3}}});
    EXPECT_TRUE(s->showExpandedSidebar.get());

    foundation::NotificationCenter center;
    // The tokens are held in a local so that they last through both posts below.
    auto tokens = s->observe(center);
    center.post("com.Orvane.navigateToTab", nullptr, {{"tab", std::string("livetv")}});
    EXPECT_EQ(s->currentTab.get(), T::liveTV);
    EXPECT_FALSE(s->showExpandedSidebar.get());

    s->showExpandedSidebar = true;
    // liveTV is already selected from the previous post, so this exercises the branch that just
    // collapses the sidebar.
    center.post("ReminderRequestPlayChannel");
    EXPECT_FALSE(s->showExpandedSidebar.get());
    s->handlePendingMatchEvent();
    EXPECT_EQ(s->currentTab.get(), T::home);
    // Cleared so that the second request, made while home is selected, can be shown to publish
    // nothing.
    seen.clear();
    s->handlePendingMatchEvent();
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace orvane
