/*
 * Checks the More tab hider with fake controllers that record their calls as strings. The fixture
 * tests host a small screen whose shown flag removes and restores the hider, while the fake
 * placement decides whether it sits inside More. The results are read from the recorded calls,
 * from the text the tab root draws and from the back action it saves. The last test drives a probe
 * controller directly, so that it can destroy the controller and keep the action.
 */
#include "app/views/design/more_tab_navigation_bar_hider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

struct FakeNavigation final : MoreTabNavigationController {
    std::vector<std::string> calls;
    void setNavigationBarHidden(bool hidden, bool animated) override {
        // Hidden without animation is recorded as "hide", shown with animation as "show animated".
        calls.push_back(std::string(hidden ? "hide" : "show") + (animated ? " animated" : ""));
    }
    void popToRootViewController(bool animated) override { calls.push_back(animated ? "pop animated" : "pop"); }
};

struct FakeTabs final : MoreTabTabBarController {
    std::shared_ptr<FakeNavigation> more = std::make_shared<FakeNavigation>();
    std::shared_ptr<MoreTabNavigationController> moreNavigationController() const override { return more; }
};

struct FakePlacement final : MoreTabPlacement {
    std::shared_ptr<FakeTabs> tabs = std::make_shared<FakeTabs>();
    std::shared_ptr<FakeNavigation> own = std::make_shared<FakeNavigation>();
    bool inMore = false;
    std::shared_ptr<MoreTabTabBarController> tabBarController() const override { return tabs; }
    std::shared_ptr<MoreTabNavigationController> navigationController() const override {
        // This is the same object the tab bar returns as its More controller, so the probe's
        // pointer comparison succeeds; own is a separate object and fails it.
        if (inMore) return tabs->more;
        return own;
    }
};

// The tab root reads `moreTabBack` as the home screen does.
struct TabRoot {
    ui::Environment<MoreTabBackKey> back;
    // Shared with the fixture, so a test can call the action that the body last read.
    std::shared_ptr<std::function<void()>> seen;
    ui::AnyView body() const {
        *seen = back.get();
        return ui::Text(back.get() ? "with back" : "no back");
    }
};

struct Screen final : combine::ObservableObject {
    combine::Published<bool> shown{this, true};
};

struct Root {
    ui::ObservedObject<Screen> screen;
    std::shared_ptr<std::function<void()>> seen;
    ui::AnyView body() const {
        // Clearing shown takes the hider out of the tree, which fires the probe's disappearance;
        // setting it again brings a new appearance.
        return ui::If(screen->shown.get(), [&] { return moreTabNavigationBarHider(TabRoot{{}, seen}); });
    }
};

struct HiderFixture : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<FakePlacement> placement = std::make_shared<FakePlacement>();
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<std::function<void()>> seen = std::make_shared<std::function<void()>>();
    std::unique_ptr<ui::HeadlessHost> host;

    void show() {
        host = std::make_unique<ui::HeadlessHost>(
            ui::AnyView(Root{screen, seen}).environment<MoreTabPlacementKey>(placement),
            ui::HeadlessHost::Options{ui::Size{300, 300}, ui::EdgeInsets{}});
        host->drain();
    }
    // Leaves the screen, is moved (or not) while away, and comes back.
    void reappear(bool inMore) {
        screen->shown = false;
        host->drain();
        // Changed after the drain, so the disappearance still sees the old place and the next
        // appearance sees the new one.
        placement->inMore = inMore;
        screen->shown = true;
        host->drain();
    }
};

TEST_F(HiderFixture, ShownDirectlyInTheTabBarNothingChanges) {
    show();
    EXPECT_TRUE(host->find("no back"));
    EXPECT_FALSE(*seen);
    EXPECT_TRUE(placement->own->calls.empty());
    EXPECT_TRUE(placement->tabs->more->calls.empty());
    // Without any tab bar controller around it either.
    ui::HeadlessHost bare(moreTabNavigationBarHider(ui::Text("plain")), {ui::Size{100, 100}, ui::EdgeInsets{}});
    // No placement is in this environment, so the probe's lookup returns null at its first check.
    bare.drain();
    EXPECT_TRUE(bare.find("plain"));
}

TEST_F(HiderFixture, InsideMoreTheBarIsHiddenAndBackReturnsToTheList) {
    show();
    reappear(true);  // the tab set grew
    auto& more = placement->tabs->more->calls;
    // There is no "show" before it: the screen was left while still outside More, where the
    // disappearance touches no bar.
    EXPECT_EQ(more, std::vector<std::string>{"hide"});
    ASSERT_TRUE(host->find("with back"));
    ASSERT_TRUE(*seen);
    (*seen)();
    // The view's handlers pass false for animated and the back action passes true, hence a plain
    // hide and an animated pop.
    EXPECT_EQ(more, (std::vector<std::string>{"hide", "pop animated"}));
    screen->shown = false;  // the list shows again with its bar
    host->drain();
    EXPECT_EQ(more.back(), "show");
    screen->shown = true;
    host->drain();
    EXPECT_EQ(more.back(), "hide") << "hidden again on every appearance inside More";
    EXPECT_TRUE(host->find("with back"));

    reappear(false);  // moved out again
    EXPECT_TRUE(host->find("no back"));
}

TEST(MoreTabProbeTest, ABackActionOutlivingItsControllerDoesNothing) {
    auto placement = std::make_shared<FakePlacement>();
    // Stays true to the end, so the missing pop below comes from the expired weak pointer and not
    // from a changed place.
    placement->inMore = true;
    std::function<void()> back;
    int changes = 0;
    {
        auto probe = std::make_shared<MoreTabProbe::ProbeController>();
        probe->placement = placement;
        probe->onChange = [&](std::function<void()> a) {
            back = std::move(a);
            ++changes;
        };
        probe->viewIsAppearing(true);
        probe->viewIsAppearing(true);  // same place: nothing published
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(probe->isInMore);
        // The second appearance hides the bar again even though the place, and with it the
        // published action, is unchanged.
        EXPECT_EQ(placement->tabs->more->calls, (std::vector<std::string>{"hide animated", "hide animated"}));
    }
    // The function object itself is still set; what has gone is the controller its weak pointer
    // refers to.
    ASSERT_TRUE(back);
    back();
    EXPECT_EQ(placement->tabs->more->calls.size(), 2u) << "no pop after the controller went";
}

}  // namespace
}  // namespace orvane
