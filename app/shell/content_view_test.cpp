#include "app/shell/content_view.h"
#include "app/views/design/orvanix_player_opt_in_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/changelog_view.h"
#include "app/shell/shell_test_fixture.h"
#include "app/views/design/theme.h"
#include "app/views/design/theme_manager.h"
#include "platform/ui/host.h"
#include "platform/ui/navigation.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

class ContentViewTest : public shelltest::ShellFixture {
protected:
    void SetUp() override { previous_ = ui::render::installPangoTextMeasurer(); }
    void TearDown() override {
        host_.reset();
        ui::setTextMeasurer(previous_);
    }

    // The root in a landscape window, as the program shows it.
    ui::HeadlessHost& show(ContentViewScreens screens = {}, ui::EnvironmentValues environment = {}) {
        make();
        ui::HeadlessHost::Options options;
        options.size = ui::Size{1280, 800};
        options.safeArea = ui::EdgeInsets{};
        host_ = std::make_unique<ui::HeadlessHost>(ContentView(state, std::move(screens)), options, environment);
        host_->drain();
        return *host_;
    }
    void passSplash(std::size_t playlistCount) {
        playlists->finishInitialization(playlistCount);
        host_->drain();
        host_->advanceSeconds(2);
    }
    ui::Node* tabView() {
        auto e = host_->findView("TabView");
        return e ? e.node() : nullptr;
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

TEST_F(ContentViewTest, TheSplashCoversTheStartThenOnboardingShowsOverTheBackdrop) {
    auto& host = show();
    EXPECT_TRUE(host.findById("splash.logo"));
    EXPECT_FALSE(host.find(ContentViewState::onboardingMessage));
    passSplash(0);
    EXPECT_FALSE(host.findById("splash.logo"));
    EXPECT_TRUE(host.find(ContentViewState::onboardingMessage));
    EXPECT_EQ(tabView(), nullptr) << "no tabs while there is nothing to watch";
    std::filesystem::create_directories(ORVANE_PICTURES_DIR);
    EXPECT_TRUE(ui::render::renderPicture(host).writePNG(std::string(ORVANE_PICTURES_DIR) + "/onboarding.png"));

    playlists->count = 1;
    host.drain();
    EXPECT_FALSE(host.find(ContentViewState::onboardingMessage));
    ASSERT_NE(tabView(), nullptr);
    EXPECT_EQ(ui::selectedTabOf(*tabView()), ui::ID(std::string("home")));
}

TEST_F(ContentViewTest, TheTabBarFollowsTheSectionsWithSearchLastAndOneSettings) {
    sections->order = {"settings", "movies", "search", "bogus", "profile", "liveTV"};
    ContentViewScreens screens;
    screens.tabContent = [](SidebarTab) { return ui::Text("screen"); };
    auto& host = show(screens);
    passSplash(2);
    ASSERT_NE(tabView(), nullptr);
    // Labels in bar order.
    std::vector<std::string> titles;
    for (const char* t : {"Movies", "Profile", "Live TV", "Settings", "Search"})
        if (auto e = host.find(t)) titles.push_back(t);
    EXPECT_THAT(titles, ::testing::ElementsAre("Movies", "Profile", "Live TV", "Settings", "Search"));
    EXPECT_LT(host.get("Live TV").frame().minX(), host.get("Settings").frame().minX());
    EXPECT_LT(host.get("Settings").frame().minX(), host.get("Search").frame().minX());
    EXPECT_EQ(host.findAll("Settings").size(), 1u);

    // Choosing Profile opens the menu and stays where it was.
    const ui::ID before = ui::selectedTabOf(*tabView());
    host.selectTab(ui::ID(std::string("profile")));
    host.drain();
    EXPECT_EQ(ui::selectedTabOf(*tabView()), before);
    EXPECT_EQ(std::count(log->begin(), log->end(), "profiles.menu"), 1);

    sections->hidden = {"search"};
    sections->order = {"liveTV"};
    host.drain();
    EXPECT_FALSE(host.find("Search")) << "hidden search: no search tab";
}

TEST_F(ContentViewTest, AnEmptyToastBannerLetsTapsThroughToTheScreen) {
    int taps = 0;
    ContentViewScreens screens;
    screens.tabContent = [&](SidebarTab) { return ui::Button("Watch", [&] { ++taps; }).padding(80); };
    markSeenVersion("2.4.118");
    auto& host = show(screens);
    passSplash(1);
    ASSERT_FALSE(toasts->toast.get());
    host.tap(host.get("Watch"));
    host.drain();
    EXPECT_EQ(taps, 1);
}

TEST_F(ContentViewTest, TabLabelsDropTheirTitlesOnlyInACompactWidthAtAccessibilitySizes) {
    using ui::DynamicTypeSize;
    using ui::UserInterfaceSizeClass;
    EXPECT_TRUE(showsTabTitles(UserInterfaceSizeClass::regular, DynamicTypeSize::accessibility3));
    EXPECT_TRUE(showsTabTitles(std::nullopt, DynamicTypeSize::accessibility3));
    EXPECT_TRUE(showsTabTitles(UserInterfaceSizeClass::compact, DynamicTypeSize::xxxLarge));
    EXPECT_FALSE(showsTabTitles(UserInterfaceSizeClass::compact, DynamicTypeSize::accessibility1));

    ui::EnvironmentValues env;
    env.set<ui::HorizontalSizeClassKey>(UserInterfaceSizeClass::compact);
    env.set<ui::DynamicTypeSizeKey>(DynamicTypeSize::accessibility2);
    auto& host = show({}, env);
    passSplash(1);
    EXPECT_TRUE(host.findByLabel("Live TV")) << "the title stays the accessibility label";
}

// A screen with state of its own: how often it was tapped since it was built.
struct CountingScreen {
    ui::State<int> taps{0};
    ui::AnyView body() const {
        auto t = taps;
        return ui::Button("Tapped " + std::to_string(taps.get()), [t] { t.set(t.get() + 1); });
    }
};

TEST_F(ContentViewTest, AThemeChangeBuildsTheScreensAnewButKeepsTheRootState) {
    auto profiles = std::make_shared<StaticThemeProfileSource>(
        std::vector<ThemeProfileSource::Profile>{{"p1", std::nullopt}}, "p1");
    ContentViewScreens screens;
    screens.themeManager = ThemeManager::make(profiles);
    screens.tabContent = [](SidebarTab) { return ui::AnyView(CountingScreen{}); };
    markSeenVersion("2.4.118");
    auto& host = show(screens);
    passSplash(1);
    host.tap(host.get("Tapped 0"));
    host.drain();
    ASSERT_TRUE(host.find("Tapped 1"));
    const auto tabs = state->tabs();
    const auto& themes = OrvaneTheme::all();
    ASSERT_GE(themes.size(), 2u);
    const std::string other = themes[0].id == screens.themeManager->theme.get().id ? themes[1].id : themes[0].id;
    profiles->setProfiles({{"p1", other}});
    host.drain();
    EXPECT_TRUE(host.find("Tapped 0")) << "the screen was built anew";
    EXPECT_EQ(state->tabs(), tabs) << "the root's own state survives";
}

TEST_F(ContentViewTest, MultiviewHidesTheTabBar) {
    bool multiview = true;
    ContentViewScreens screens;
    screens.isMultiviewActive = [&] { return multiview; };
    auto& host = show(screens);
    passSplash(1);
    ASSERT_NE(tabView(), nullptr);
    EXPECT_TRUE(ui::isTabBarHidden(*tabView()));
    multiview = false;
    state->tabs()->showExpandedSidebar = true;  // any change re-renders the root
    host.drain();
    EXPECT_FALSE(ui::isTabBarHidden(*tabView()));
}

TEST_F(ContentViewTest, TheDefaultVODQuestionStaysUntilAButtonAnswersIt) {
    auto& host = show();
    passSplash(2);
    playlists->pending = DefaultVODSelectionRequest(foundation::UUID(), "Bob's TV");
    host.drain();
    ASSERT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::alert));
    EXPECT_TRUE(host.find("Set 'Bob's TV' as the default playlist for Movies and TV Shows?"));
    host.tap(host.get("Set Default"));
    host.drain();
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::alert));
    EXPECT_EQ(std::count(log->begin(), log->end(), "playlists.respondToDefaultVODPrompt true"), 1);
}

TEST_F(ContentViewTest, GotItClosesTheWhatsNewOverlayAndTheDimmedLayerDoesNot) {
    markSeenVersion("2.3.1");
    auto& host = show();
    passSplash(2);
    ASSERT_TRUE(state->showChangelog.get());
    EXPECT_TRUE(host.find("Faster guide"));
    host.tap(ui::Point{10, 10});
    host.drain();
    EXPECT_TRUE(state->showChangelog.get()) << "the dimmed layer does not close it";
    host.tap(host.getById("changelog.gotIt"));
    host.drain();
    EXPECT_FALSE(state->showChangelog.get());
    EXPECT_FALSE(host.find("Faster guide"));
    host.advanceSeconds(0.5);
    EXPECT_TRUE(host.findById("engineOptIn")) << "then the engine is offered";
    host.tap(host.get("Keep Current Player"));
    host.drain();
    EXPECT_FALSE(host.findById("engineOptIn"));
}

// Notes in one column below six, in two from six on (the left one rounded up).
TEST(ChangelogView, NotesSplitIntoTwoColumnsFromSix) {
    auto previous = ui::render::installPangoTextMeasurer();
    struct Case {
        std::size_t notes, left;
    };
    for (Case c : {Case{5, 5}, Case{6, 3}, Case{7, 4}, Case{0, 0}}) {
        SCOPED_TRACE(c.notes);
        ChangelogContent content{"2.4", {}, "discord.gg/orvane"};
        for (std::size_t i = 0; i < c.notes; ++i) content.items.push_back("Note " + std::to_string(i + 1));
        ui::HeadlessHost::Options options;
        options.size = ui::Size{1280, 900};
        ui::HeadlessHost host(ChangelogView(content, [] {}), options);
        host.drain();
        EXPECT_TRUE(host.find("What's New"));
        EXPECT_TRUE(host.find("Version 2.4"));
        EXPECT_TRUE(host.find("Got it"));
        if (c.notes == 0) continue;
        const double leftX = host.get("Note 1").frame().minX();
        std::size_t inLeft = 0;
        for (std::size_t i = 0; i < c.notes; ++i)
            if (host.get("Note " + std::to_string(i + 1)).frame().minX() == leftX) ++inLeft;
        EXPECT_EQ(inLeft, c.left);
    }
    ui::setTextMeasurer(previous);
}

TEST(ShellPictures, WhatsNewAndTheEngineOptInPrompt) {
    auto previous = ui::render::installPangoTextMeasurer();
    std::filesystem::path dir = ORVANE_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    ChangelogContent content{"2.4",
                             {"Faster channel start on the in-app engine", "Programme guide loads in the background",
                              "Reminders for matches and programmes", "New splash screen", "Toasts can be swiped away",
                              "Fixes for Xtream logins", "Better logos"},
                             "discord.gg/orvane"};
    auto backdrop = [](ui::AnyView overlay) {
        return ui::ZStack({ui::Rectangle().fill(ui::Color::rgb(0.05, 0.06, 0.12)).ignoresSafeArea(), overlay});
    };
    EXPECT_TRUE(ui::render::writePNG(backdrop(ChangelogView(content, [] {})), ui::Size{1024, 768}, 2,
                                     (dir / "whats_new.png").string()));
    EXPECT_TRUE(ui::render::writePNG(backdrop(OrvanixPlayerOptInPrompt{[] {}, [] {}}.body()), ui::Size{1024, 768}, 2,
                                     (dir / "engine_opt_in.png").string()));
    EXPECT_TRUE(ui::render::writePNG(backdrop(OrvanixPlayerOptInPrompt{[] {}, [] {}}.body()), ui::Size{390, 844}, 2,
                                     (dir / "engine_opt_in_narrow.png").string()));
    ui::setTextMeasurer(previous);
}

}  // namespace
}  // namespace orvane
