#include "app/views/liveoverlay/live_tv_video_overlay_with_menus.h"

#include <gtest/gtest.h>

#include "app/views/livetv/live_tv_test_support.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using orvane::testing::category;

// Writes each command into one list in the order of arrival, so a test can check order and count
// together, and a call too many fails like a missing one.
class RecordingMenusModel final : public LiveTVOverlayMenusModel {
public:
    std::vector<std::string> calls;
    void selectCategory(const Category& c) override { calls.push_back("select " + c.title); }
    void startOverlayEPGRefresh() override { calls.push_back("start"); }
    void stopOverlayEPGRefresh() override { calls.push_back("stop"); }
    void endGuideSession() override { calls.push_back("end"); }
};

// Whether the menus are on screen, as the live screen decides.
class Shown final : public combine::ObservableObject {
public:
    // Starts as true, so the overlay appears as soon as a host is built around the stage.
    combine::Published<bool> value{this, true};
};

// Reads the flag inside its body, so publishing a new value rebuilds it. Putting the empty view in
// the overlay's place removes the overlay, and that is what runs its disappear hook.
struct Stage {
    ui::ObservedObject<Shown> shown;
    std::function<ui::AnyView()> content;
    ui::AnyView body() const { return shown->value.get() ? content() : ui::AnyView(ui::EmptyView()); }
};

class LiveTVVideoOverlayWithMenusTest : public ::testing::Test {
protected:
    // Builds the overlay with each member spelled out in declaration order, so the list must
    // change along with the struct. The active category binding reads and writes the fixture's own
    // value, which lets tests see what the overlay stored.
    LiveTVVideoOverlayWithMenus overlay(const LiveTVFocusBinding& focus) {
        return LiveTVVideoOverlayWithMenus{
            ui::Binding<SidebarTab>::constant(SidebarTab::liveTV),
            ui::Binding<bool>::constant(false),
            focus,
            ui::Binding<bool>::constant(false),
            ui::Binding<Category>([this] { return *active; }, [this](Category c) { *active = std::move(c); }),
            std::shared_ptr<LiveTVOverlayMenusModel>(model),
            true,
            [this](const Channel& c) { tuned.push_back(c.name); },
            [] {},
            [] {},
            onBack,
            ui::Binding<SidebarTab>::constant(SidebarTab::liveTV),
            browsingMode,
            [this] { ++guideClosed; },
            {},
            std::shared_ptr<LiveTVBrowsing>(browsing),
            std::shared_ptr<LiveTVGuideModel>(guide),
            std::shared_ptr<LiveTVListPreferences>(listPreferences),
            std::shared_ptr<ChannelPreferencesStore>(channelPreferences),
            std::make_shared<orvane::testing::FakeReminders>(),
            {},  // the view's own environment value and states, spelled out as a creator may
            {},
            {},
        };
    }
    // Builds the stage and drains it once, so on return the overlay has appeared, its width has
    // been measured and its refresh delay is running from virtual time zero of this host.
    std::unique_ptr<ui::HeadlessHost> host(ui::Size size, ui::EdgeInsets safeArea = {},
                                           ui::EnvironmentValues env = {}) {
        auto h = std::make_unique<ui::HeadlessHost>(
            ui::AnyView(Stage{shown,
                              [this] {
                                  return ui::AnyView(LiveTVFocusScope{{}, [this](const LiveTVFocusBinding& b) {
                                                                          // Kept for the tests; each new host replaces it with
                                                                          // the binding of its own scope.
                                                                          focus = b;
                                                                          return ui::AnyView(overlay(b));
                                                                      }});
                              }}),
            ui::HeadlessHost::Options{size, safeArea}, env);
        h->drain();
        return h;
    }

    dispatch::ScopedVirtualClock clock;
    // The overlay logs its start and stop at debug level, so debug messages must be captured even
    // where they are disabled.
    oslog::CaptureScope capture{oslog::CaptureOptions{.includeDisabledDebug = true}};
    std::shared_ptr<RecordingMenusModel> model = std::make_shared<RecordingMenusModel>();
    std::shared_ptr<orvane::testing::FakeBrowsing> browsing = std::make_shared<orvane::testing::FakeBrowsing>();
    std::shared_ptr<orvane::testing::RecordingLiveTVGuideModel> guide =
        std::make_shared<orvane::testing::RecordingLiveTVGuideModel>();
    std::shared_ptr<orvane::testing::RecordingPreferences> listPreferences =
        std::make_shared<orvane::testing::RecordingPreferences>();
    std::shared_ptr<InMemoryChannelPreferences> channelPreferences = std::make_shared<InMemoryChannelPreferences>();
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    std::shared_ptr<Category> active = std::make_shared<Category>(category("News"));
    std::function<void()> onBack;
    bool browsingMode = false;
    LiveTVFocusBinding focus;
    std::vector<std::string> tuned;
    int guideClosed = 0;
};

TEST_F(LiveTVVideoOverlayWithMenusTest, TheFormFollowsTheWidthAndTheVerticalSizeClass) {
    model->categoriesWithRecent = orvane::testing::categories({"Recent", "News", "Sport"});
    // The width state starts at 0, which is below the limit of 900.
    EXPECT_TRUE(overlay(nullptr).usesCompactGuide()) << "nothing measured yet: the compact guide";
    struct Case {
        double width;
        ui::UserInterfaceSizeClass vertical;
        bool compact;
    };
    // The limit itself counts as wide: 900 gives the panel and 899.5 the guide. A compact height
    // wins over any width, as 1400 with the compact class shows.
    const Case cases[] = {{900, ui::UserInterfaceSizeClass::regular, false},
                          {899.5, ui::UserInterfaceSizeClass::regular, true},
                          {1400, ui::UserInterfaceSizeClass::regular, false},
                          {1400, ui::UserInterfaceSizeClass::compact, true},
                          {600, ui::UserInterfaceSizeClass::compact, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ui::EnvironmentValues env;
        env.set<ui::VerticalSizeClassKey>(c.vertical);
        auto h = host({c.width, 700}, {}, env);
        // Checks both forms, so a host showing the two together or neither would fail.
        EXPECT_EQ(bool(h->findView("LiveTVCompactGuideOverlay")), c.compact);
        EXPECT_EQ(bool(h->findView("LiveTVCategoryBrowsePanel")), !c.compact);
    }
}

TEST_F(LiveTVVideoOverlayWithMenusTest, TheGuideRefreshRunsFromHalfASecondAfterAppearingUntilItGoes) {
    auto h = host({1280, 720});
    // The start is due at 0.5 seconds: 0.49 stops just short of it and the next 0.01 reaches it.
    h->advanceSeconds(0.49);
    EXPECT_TRUE(model->calls.empty());
    h->advanceSeconds(0.01);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"start"}));
    EXPECT_TRUE(capture.contains("📺 Overlay appeared - started frequent EPG refresh (90s interval)"));
    shown->value = false;
    h->drain();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"start", "stop", "end"}));
    EXPECT_TRUE(capture.contains("📺 Overlay closed - stopped frequent EPG refresh"));

    // Shown and gone again within the half second: the start is withdrawn, so nothing keeps
    // refreshing with the menus gone.
    model->calls.clear();
    shown->value = true;
    h->drain();
    h->advanceSeconds(0.3);
    shown->value = false;
    h->drain();
    // Goes far past the moment when the withdrawn start would have run, so a start that had
    // survived would show in the list.
    h->advanceSeconds(5);
    // Stop and end are sent on leaving even though no start came before them, so a model must
    // accept a stop without a start.
    EXPECT_EQ(model->calls, (std::vector<std::string>{"stop", "end"}));

    // Shown twice in a row starts once.
    model->calls.clear();
    shown->value = true;
    h->drain();
    h->advanceSeconds(1);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"start"}));
}

TEST_F(LiveTVVideoOverlayWithMenusTest, AnActiveCategoryThatLeftTheListIsReplacedByTheFirst) {
    auto recentEmpty = category("Recent");
    auto recentFull = category("Recent");
    recentFull.channels = {orvane::testing::channel("One")};
    struct Case {
        const char* name;
        Category active;
        std::vector<std::string> next;
        double delay;  // 0: stays
        std::string expected;
    };
    // Only an active category that is gone, or a Recent one without channels, is replaced. With
    // Kids active and the list now Sport, News, the title is not found and Sport takes over after
    // 0.1 seconds. An empty Recent is replaced after 0.3 seconds even if it is still listed, and
    // when it is also first, the first category chosen is Recent again. An empty list leaves the
    // active category alone, as there is nothing to choose.
    const std::vector<Case> cases = {
        {"still there, elsewhere", category("News"), {"Sport", "News"}, 0, "News"},
        {"gone", category("Kids"), {"Sport", "News"}, 0.1, "Sport"},
        {"empty list", category("Kids"), {}, 0, "Kids"},
        {"empty recents", recentEmpty, {"Recent", "Sport"}, 0.3, "Recent"},
        {"empty recents, other first", recentEmpty, {"Sport", "Recent"}, 0.3, "Sport"},
        {"recents with channels, gone", recentFull, {"Sport"}, 0.1, "Sport"},
        {"recents with channels, kept", recentFull, {"Sport", "Recent"}, 0, "Recent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Differs in its titles from each list a case moves to, so the assignment further down is
        // a change that the overlay notices.
        model->categoriesWithRecent = orvane::testing::categories({"Recent", "News", "Kids"});
        *active = c.active;
        auto h = host({1280, 720});
        // Lets the delayed refresh start run first; clearing the calls after it leaves only what
        // the category change causes.
        h->advanceSeconds(1);
        model->calls.clear();
        model->categoriesWithRecent = orvane::testing::categories(c.next);
        h->drain();
        if (c.delay > 0) {
            // For a delay of 0.3 this looks at 0.29 and then moves on to 0.30, which pins the
            // delay from both sides.
            h->advanceSeconds(c.delay - 0.01);
            EXPECT_EQ(active->title, c.active.title) << "not before the delay";
            h->advanceSeconds(0.01);
        } else {
            h->advanceSeconds(1);
        }
        EXPECT_EQ(active->title, c.expected);
        // Where the first entry is Recent again the title does not change, so the recorded select
        // call is the only proof that the replacement ran.
        EXPECT_EQ(model->calls,
                  c.delay > 0 ? std::vector<std::string>{"select " + c.expected} : std::vector<std::string>{});
    }
}

TEST_F(LiveTVVideoOverlayWithMenusTest, TheBackButtonAndEscapeGoBackAndKeepClearOfTheEdges) {
    model->categoriesWithRecent = orvane::testing::categories({"News"});
    {
        auto h = host({1280, 720});
        EXPECT_FALSE(h->find("Back")) << "no back action, no back button";
    }
    int backs = 0;
    onBack = [&] { ++backs; };
    struct Case {
        ui::EdgeInsets safe;
        double top, leading;  // the back button's distance from the screen's edges
    };
    // A control keeps its fixed distance unless the safe area reaches further in. With a top inset
    // of 20 the button sits at 20 + (32 - 20) = 32; with 47 nothing is added and it sits at 47.
    // The leading side works the same way: 10 gives 32 and 59 gives 59.
    const Case cases[] = {{{}, 32, 32}, {{20, 10, 0, 0}, 32, 32}, {{47, 59, 21, 59}, 47, 59}};
    for (const auto& c : cases) {
        auto h = host({1280, 720}, c.safe);
        // The text lies inside the label's padding, so its own frame would be off by that padding.
        // The climb to the enclosing button gives the frame whose distance from the edges is
        // meant.
        ui::Node* node = h->get("Back").node();
        while (node && node->view().name() != "Button") node = node->parent();
        ASSERT_TRUE(node);
        const ui::Element back(h.get(), node);
        EXPECT_NEAR(back.frame().minY(), c.top, 0.01) << h->dump();
        EXPECT_NEAR(back.frame().minX(), c.leading, 0.01);
        const auto clock = h->findView("OverlayClockView").frame();
        EXPECT_NEAR(clock.minY(), c.top, 0.01);
        // The clock's fixed trailing distance is 56, so only the last layout, with an inset of 59,
        // moves it further in.
        EXPECT_NEAR(1280 - clock.maxX(), std::max(56.0, c.safe.trailing), 0.01);
        const int before = backs;
        back.tap();
        EXPECT_EQ(backs, before + 1) << "tap";
        // Puts the focus inside the overlay, so the Escape key below is sent from there and
        // reaches the overlay's exit command.
        h->focus(back);
        EXPECT_EQ(h->focused().text(), "Back");

        h->pressKey(ui::Key::escape);
    }
    // Three layouts, each with one tap and one Escape, make six.
    EXPECT_EQ(backs, 6) << "the button and Escape, in each layout";
}

TEST_F(LiveTVVideoOverlayWithMenusTest, InBrowsingModeUpFromTheColumnsGoesToThePlaylistSwitcher) {
    model->categoriesWithRecent = orvane::testing::categories({"Recent", "News", "Sport"});
    // Reads the focus-up action from the environment of a category button inside the panel, which
    // shows that the value set on the panel reaches its contents. If no such button is found, it
    // returns an empty action and the caller's check fails or passes on that.
    auto focusUpOf = [](ui::HeadlessHost& h) {
        ui::Node* node = h.get("Sport").node();
        while (node && node->view().name() != "ModernCategoryButton") node = node->parent();
        return node ? node->environment().get<LiveTVFocusUpKey>() : LiveTVFocusUpKey::Value{};
    };
    {
        auto h = host({1280, 720});
        EXPECT_FALSE(focusUpOf(*h)) << "outside browsing mode the surrounding view decides (none here)";
    }
    // Taken up only when an overlay is built, so a new host is needed after the change.
    browsingMode = true;
    auto h = host({1280, 720});
    const auto up = focusUpOf(*h);
    ASSERT_TRUE(up);
    // Calls the action directly, so the test covers where it sends the focus and not how the Up
    // key gets to it.
    up();
    h->drain();
    // The binding now belongs to the second host, since building that host replaced the earlier
    // one.
    EXPECT_EQ(focus->get(), playlistSwitcherFocusTarget());
}

}  // namespace
}  // namespace orvane
