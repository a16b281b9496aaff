/*
 * Drives navigation stacks and tab views through a headless host: the tests build small views, tap
 * controls by their text and look for the texts that should or should not be there afterwards. The
 * sample views print their state (path values, like counts, path length), which makes it visible
 * to those checks. The last test compares frame heights instead of texts.
 */
#include <gtest/gtest.h>

#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// Each show links to the next number, so one int destination serves a chain of any depth. The
// likes are State, held by the screen's node, and so tell whether a covered screen was kept or
// made anew.
struct ShowScreen {
    int show;
    State<int> likes{0};
    AnyView body() const {
        return VStack(
            {Text("show " + std::to_string(show)),
             Button("like " + std::to_string(show) + ": " + std::to_string(*likes), [this] { likes = *likes + 1; }),
             NavigationLink("Next show", show + 1)});
    }
};

// The comma goes in front of each number but the first, while s is still empty: {7, 8} gives "path
// [7,8]" and an empty vector gives "path []".
std::string joined(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return "path [" + s + "]";
}

// The path is owned here and lent to the stack as a binding, so the buttons change it from outside
// while links and pops change it from within. The buttons sit beside the stack, not on a screen,
// and stay reachable whatever is on top.
struct Shows {
    State<std::vector<int>> path;
    AnyView body() const {
        AnyView root = navigationDestination<int>(VStack({Text("All shows"), NavigationLink("Show 7", 7)}),
                                                  [](const int& n) { return AnyView(ShowScreen{n}); });
        // "pop" needs a path with at least one element, since pop_back on an empty vector is
        // undefined.
        return VStack({Text(joined(*path)), Button("pop", [this] { path.mutate([](auto& p) { p.pop_back(); }); }),
                       Button("deep link",
                              [this] {
                                  path = std::vector<int>{1, 2, 3};
                              }),
                       Button("to root", [this] { path = std::vector<int>{}; }),
                       NavigationStack(path.binding(), root)});
    }
};

TEST(ValueNavigation, LinksAppendToATypedPathThatPopsAndResetsThroughItsBinding) {
    HeadlessHost host{AnyView(Shows{})};
    host.tap(host.get("Show 7"));
    EXPECT_TRUE(host.find("path [7]"));
    EXPECT_TRUE(host.find("show 7"));
    EXPECT_FALSE(host.find("All shows"));  // the root is under the pushed screen
    // Leaves a mark on show 7 before it is covered; a node made anew would read "like 7: 0" after
    // the pop.
    host.tap(host.get("like 7: 0"));
    host.tap(host.get("Next show"));
    EXPECT_TRUE(host.find("path [7,8]"));
    EXPECT_TRUE(host.find("like 8: 0"));
    // The root counts too: root, show 7 and show 8 make 3 for a path of two values.
    EXPECT_EQ(navigationDepth(host.findView("NavigationStack").require()), 3u);

    host.tap(host.get("pop"));
    EXPECT_TRUE(host.find("like 7: 1")) << host.dump();  // the screen below kept its state
    host.tap(host.get("to root"));
    EXPECT_TRUE(host.find("All shows"));
    EXPECT_TRUE(host.find("path []"));

    host.tap(host.get("deep link"));  // a path set from outside pushes every screen at once
    EXPECT_TRUE(host.find("show 3"));
    popNavigation(host.findView("NavigationStack").require());
    // Rebuilds are queued on the main executor, so the host is drained before the shortened path
    // is looked for in the texts.
    host.drain();
    EXPECT_TRUE(host.find("path [1,2]"));
    EXPECT_TRUE(host.find("show 2"));
}

struct Episode {
    int show;
    int number;
    bool operator==(const Episode&) const = default;
};

struct EpisodeScreen {
    Episode episode;
    Environment<DismissKey> dismiss;
    AnyView body() const {
        return VStack({Text("episode " + std::to_string(episode.show) + "x" + std::to_string(episode.number)),
                       Button("Close", [this] { (*dismiss)(); })});
    }
};

struct Mixed {
    State<NavigationPath> path;
    AnyView body() const {
        AnyView show = [] {
            AnyView v = VStack({Text("show 1"), NavigationLink("Episode 2", Episode{1, 2}),
                                NavigationLink("Unknown", std::string("x"))});
            // The destination is attached to the show screen itself, so it is registered only
            // while that screen is on the stack.
            return navigationDestination<Episode>(v, [](const Episode& e) { return AnyView(EpisodeScreen{e, {}}); });
        }();
        // The int is ignored: any number leads to the same show screen, which the destination
        // captures by copy.
        AnyView root = navigationDestination<int>(VStack({Text("Home"), NavigationLink("Show 1", 1)}),
                                                  [show](const int&) { return show; });
        return VStack({Text("count " + std::to_string(path->count())), NavigationStack(path.binding(), root)});
    }
};

TEST(ValueNavigation, PathsOfMixedTypesUseDestinationsFromTheScreensBelow) {
    HeadlessHost host{AnyView(Mixed{})};
    host.tap(host.get("Show 1"));
    // The destination for episodes is declared on the show screen, not the root.
    host.tap(host.get("Episode 2"));
    EXPECT_TRUE(host.find("count 2"));
    EXPECT_TRUE(host.find("episode 1x2")) << host.dump();
    host.tap(host.get("Close"));  // dismiss pops the episode off the path
    EXPECT_TRUE(host.find("count 1"));
    EXPECT_TRUE(host.find("show 1"));
    host.tap(host.get("Unknown"));  // no destination for strings: an empty screen is pushed
    EXPECT_TRUE(host.find("count 2"));
    EXPECT_FALSE(host.find("show 1"));
}

// With no path text to read, the depth stands in for it: root, show 5 and show 6 make 3.
TEST(ValueNavigation, WithoutABindingTheStackKeepsItsOwnPath) {
    HeadlessHost host(NavigationStack(
        navigationDestination<int>(NavigationLink("Open 5", 5), [](const int& n) { return AnyView(ShowScreen{n}); })));
    host.tap(host.get("Open 5"));
    host.tap(host.get("Next show"));
    EXPECT_TRUE(host.find("show 6"));
    Node& stack = host.findView("NavigationStack").require();
    EXPECT_EQ(navigationDepth(stack), 3u);
    popNavigation(stack);
    host.drain();
    EXPECT_TRUE(host.find("show 5"));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A tab that hides the tab bar (a full-screen player) gets the whole height, also when the tab
// view is marked visible from outside; from outside, hidden wins.
TEST(TabBarVisibility, ATabCanHideTheBarThatTheTabViewShows) {
    // The host is 800 high with no insets. The content gets 800 - 49 = 751 when neither side hides
    // the bar, and the full 800 when either the tab or the outside does.
    struct Case {
        Visibility outside;
        bool tabHides;
        double contentHeight;
    };
    for (const Case c : {Case{Visibility::visible, false, 800 - 49}, Case{Visibility::visible, true, 800},
                         Case{Visibility::hidden, false, 800}}) {
        AnyView content = ColorView(Color::red()).accessibilityIdentifier("content");
        if (c.tabHides) content = content.toolbar(Visibility::hidden, ToolbarPlacement::tabBar);
        AnyView tabs =
            TabView({Tab("One", "1.circle", ID("one"), content)}).toolbar(c.outside, ToolbarPlacement::tabBar);
        HeadlessHost host(tabs, HeadlessHost::Options{{400, 800}, EdgeInsets{}});
        host.drain();
        // All cases share this expectation, so the streamed values tell which one failed.
        EXPECT_EQ(host.getById("content").frame().height(), c.contentHeight)
            << static_cast<int>(c.outside) << " " << c.tabHides;
    }
}

}  // namespace
}  // namespace ui
