/*
 * Checks which playlists the switcher menus offer, in what order, and what a selection does. Two
 * tests call the free functions directly; the others use a fixture that fills the harness's
 * manager, launches an app state on it and hosts a view without a real screen, so that a tap
 * travels from a row to the manager, the callbacks and the toast service. launch() has to come
 * before host(), because host() injects the state that launch() stored.
 */
#include "app/views/design/playlist_switcher_menu.h"

#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_harness.h"
#include "app/views/design/shared_views_pictures_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::m3uPlaylist;
using testing::playlist;

// Leaving the statistics out is a case of its own, not the same as zero counts: the m3u playlist
// without statistics is expected in the vod list, while the one with stats(40, 0, 0) is not.
MultiPlaylistConfiguration ofKind(std::string name, MultiPlaylistSourceType type, PlaylistConnectionDetails details,
                                  std::optional<MultiPlaylistStatistics> stats = std::nullopt,
                                  std::optional<foundation::UUID> id = std::nullopt) {
    MultiPlaylistConfiguration p(id, name, type, details);
    p.statistics = stats;
    return p;
}

// The order is channels, movies, shows, so stats(40, 0, 1) means forty channels, no movies and one
// show.
MultiPlaylistStatistics stats(std::int64_t channels, std::int64_t movies, std::int64_t shows) {
    MultiPlaylistStatistics s;
    s.channelCount = channels;
    s.movieCount = movies;
    s.tvShowCount = shows;
    return s;
}

TEST(SwitcherPlaylistsTest, EachKindIsListedForTheModesItServes) {
    using T = MultiPlaylistSourceType;
    // Three cases share this address. The live TV one also derives its id from it, and that id
    // makes it a live TV entry without any statistics; the other two have ordinary ids and depend
    // on their channel count for the liveTV list.
    const std::string addon = "https://addon.test/manifest.json";
    struct Case {
        MultiPlaylistConfiguration playlist;
        bool liveTV, vod;
    };
    // The neighbouring cases pin down the limits: a single show is enough to bring an m3u playlist
    // into vod, and a single channel is enough to bring an add-on into liveTV, while nine movies
    // without a channel are not.
    const Case cases[] = {
        {ofKind("m3u no stats", T::m3u, PlaylistConnectionDetails::m3u("http://a.test/l.m3u")), true, true},
        {ofKind("m3u channels only", T::m3u, PlaylistConnectionDetails::m3u("http://a.test/l.m3u"), stats(40, 0, 0)),
         true, false},
        {ofKind("m3u with series", T::m3u, PlaylistConnectionDetails::m3u("http://a.test/l.m3u"), stats(40, 0, 1)),
         true, true},
        {ofKind("xtream", T::xtreamCodes, PlaylistConnectionDetails::xtreamCodes("http://x.test", "u", "p")), true,
         true},
        {ofKind("plex", T::plex, PlaylistConnectionDetails::plex("http://p.test", "t")), true, true},
        {ofKind("emby", T::emby, PlaylistConnectionDetails::emby("http://e.test", "t", "u")), true, true},
        {ofKind("jellyfin", T::jellyfin, PlaylistConnectionDetails::jellyfin("http://j.test", "t", "u")), true, true},
        {ofKind("silo", T::silo, PlaylistConnectionDetails::m3u("")), false, true},
        {ofKind("all add-ons", T::stremio, PlaylistConnectionDetails::stremio("orvane://stremio-addons")), false, true},
        {ofKind("add-on live tv", T::stremio, PlaylistConnectionDetails::stremio(addon), std::nullopt,
                MultiPlaylistConfiguration::stableStremioLiveTVID(addon)),
         true, false},
        {ofKind("add-on with channels", T::stremio, PlaylistConnectionDetails::stremio(addon), stats(1, 0, 0)), true,
         true},
        {ofKind("add-on without channels", T::stremio, PlaylistConnectionDetails::stremio(addon), stats(0, 9, 0)),
         false, true},
    };
    // Each playlist is passed alone, so the result has size 1 or 0 and no other entry can hide a
    // wrong answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist.name);
        EXPECT_EQ(switcherPlaylists({c.playlist}, PlaylistSwitcherMode::liveTV).size(), c.liveTV ? 1u : 0u);
        EXPECT_EQ(switcherPlaylists({c.playlist}, PlaylistSwitcherMode::vod).size(), c.vod ? 1u : 0u);
    }
}

TEST(SwitcherPlaylistsTest, CurrentFirstKeepsTheOthersInOrder) {
    auto a = m3uPlaylist("A"), b = m3uPlaylist("B"), c = m3uPlaylist("C");
    auto names = [](const std::vector<MultiPlaylistConfiguration>& v) {
        std::vector<std::string> out;
        for (const auto& p : v) out.push_back(p.name);
        return out;
    };
    // The current playlist is moved, not swapped with the first: a swap would give C, B, A here.
    EXPECT_EQ(names(currentFirst({a, b, c}, c.id)), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(names(currentFirst({a, b, c}, std::nullopt)), (std::vector<std::string>{"A", "B", "C"}));
    // An id that is not in the list, such as that of a removed playlist, must leave the order
    // alone just as no id does.
    EXPECT_EQ(names(currentFirst({a, b, c}, foundation::UUID::random())), (std::vector<std::string>{"A", "B", "C"}));
}

class SwitcherMenuTest : public ::testing::Test {
protected:
    // The toast service is shared by the whole process, so a toast left by an earlier test would
    // otherwise be read by toastTitle() in this one.
    void SetUp() override {
        ToastNotificationService::shared().dismissCurrentToast();
        h.manager->list = {a, b, c};
    }
    // The active id is set before the harness launches, so the state starts with that playlist
    // instead of switching to it later.
    std::shared_ptr<EnhancedIPTVAppState> launch(std::optional<foundation::UUID> active) {
        h.manager->activeId = active;
        state = h.launch();
        return state;
    }
    // Draining runs the pending work, so a test finds the settled first rendering. The size is
    // fixed to keep layout and pictures the same from run to run.
    void host(ui::AnyView view) {
        screen = std::make_unique<ui::HeadlessHost>(view.environmentObject(state),
                                                    ui::HeadlessHost::Options{ui::Size{390, 500}, ui::EdgeInsets{}});
        screen->drain();
    }
    // The texts of the open menu's rows, in order.
    std::vector<std::string> openMenu(const std::string& label) {
        // The label is the text on the closed menu, usually the current playlist's name, so it
        // changes after a switch.
        screen->tap(screen->get(label));
        screen->drain();
        for (const auto& p : screen->presentations())
            if (p.kind == ui::PresentationInfo::Kind::menu && p.content) return ui::textsIn(*p.content);
        // This failure does not stop the test; the empty result then also fails the caller's
        // comparison with the expected rows.
        ADD_FAILURE() << "no menu open";
        return {};
    }
    std::optional<std::string> toastTitle() {
        auto t = ToastNotificationService::shared().toast.get();
        return t ? std::optional(t->title) : std::nullopt;
    }

    // Members are destroyed in reverse order, so the screen goes first, then the state it shows,
    // and the harness last.
    testing::AppStateHarness h;
    MultiPlaylistConfiguration a = m3uPlaylist("Alpha"), b = m3uPlaylist("Bravo"), c = m3uPlaylist("Charlie");
    std::shared_ptr<EnhancedIPTVAppState> state;
    std::unique_ptr<ui::HeadlessHost> screen;
};

TEST_F(SwitcherMenuTest, StyledMenuPutsTheCurrentPlaylistFirstAndSwitchesLiveTV) {
    launch(c.id);
    std::vector<foundation::UUID> changed;
    host(IOSPlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV,
                                 .onPlaylistChanged = [&](foundation::UUID id) { changed.push_back(id); }});
    // The stored order is Alpha, Bravo, Charlie; the active Charlie moves to the front and the
    // other two keep their order.
    EXPECT_EQ(openMenu("Charlie"), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
    EXPECT_TRUE(screen->findView("Section"));

    screen->tap(screen->get("Charlie"));  // the current one: nothing happens
    screen->drain();
    EXPECT_TRUE(changed.empty());

    // The first tap changed nothing, so the menu is still found under Charlie when it is opened
    // for the second choice.
    openMenu("Charlie");
    screen->tap(screen->get("Alpha"));
    screen->drain();
    EXPECT_EQ(changed, std::vector<foundation::UUID>{a.id});
    EXPECT_EQ(toastTitle(), "Switched to Alpha");
    // The manager logs other calls too, so the switch is searched for in the log and not expected
    // at a fixed position.
    EXPECT_NE(
        std::find(h.manager->calls.begin(), h.manager->calls.end(), "setActiveLiveTVPlaylist " + a.id.uuidString()),
        h.manager->calls.end());
    EXPECT_TRUE(screen->find("Alpha")) << "the label follows the new current playlist";
}

TEST_F(SwitcherMenuTest, StyledMenuNeedsAChoiceAndListsInOrderWithoutACurrentOne) {
    launch(std::nullopt);
    host(IOSPlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV, .fullWidth = true});
    EXPECT_TRUE(screen->find("No Playlist"));
    EXPECT_EQ(openMenu("No Playlist"), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    // The section appears only when a current playlist is set apart from the others; the previous
    // test, which has one, expects it.
    EXPECT_FALSE(screen->findView("Section"));

    // The list is replaced while the menu is on screen, which checks that the menu follows the
    // published list and not the one it was first drawn with.
    h.manager->list = {a};
    screen->drain();
    EXPECT_FALSE(screen->find("No Playlist")) << "one playlist is no choice";
}

TEST_F(SwitcherMenuTest, VODSwitchGoesToTheDefaultVODPlaylist) {
    // The vod mode takes its current playlist from the default VOD id, so the menu shows Bravo
    // although no live TV playlist is active.
    h.manager->defaultVODId = b.id;
    launch(std::nullopt);
    host(IOSPlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::vod, .toolbarIcon = true});
    // The toolbar form is found by its accessibility label, so it is opened here by hand;
    // openMenu() looks for visible text.
    ASSERT_TRUE(screen->findByLabel("Playlist: Bravo"));
    screen->tap(screen->getByLabel("Playlist: Bravo"));
    screen->drain();
    screen->tap(screen->get("Charlie"));
    screen->drain();
    EXPECT_EQ(h.manager->defaultVODId.get(), c.id);
    EXPECT_EQ(toastTitle(), "Switched to Charlie");
}

TEST_F(SwitcherMenuTest, PlainMenuMarksTheCustomCurrentAndHandsSelectionsToTheCaller) {
    launch(a.id);
    std::vector<std::string> picked, changed;
    host(PlaylistSwitcherMenu{
        .mode = PlaylistSwitcherMode::liveTV,
        .onPlaylistChanged = [&](foundation::UUID id) { changed.push_back(id == c.id ? "Charlie" : "?"); },
        .customSelectionAction = [&](const MultiPlaylistConfiguration& p) { picked.push_back(p.name); },
        .customCurrentPlaylistId = b.id,
        .customCurrentPlaylistName = "Browsing Bravo"});
    // The plain menu keeps the stored order, and the Active mark follows the caller's Bravo even
    // though the app state's active playlist is Alpha.
    EXPECT_EQ(openMenu("Browsing Bravo"), (std::vector<std::string>{"Alpha", "Bravo", "Active", "Charlie"}));
    screen->tap(screen->get("Bravo"));
    screen->drain();
    // Tapping the caller's current playlist does nothing, so the custom id also decides which row
    // counts as already chosen.
    EXPECT_TRUE(picked.empty());
    openMenu("Browsing Bravo");
    screen->tap(screen->get("Charlie"));
    screen->drain();
    // With a custom action the menu does not switch by itself: the action and onPlaylistChanged
    // each run once, no toast appears and the manager's active id stays Alpha.
    EXPECT_EQ(picked, std::vector<std::string>{"Charlie"});
    EXPECT_EQ(changed, std::vector<std::string>{"Charlie"});
    EXPECT_EQ(toastTitle(), std::nullopt);
    EXPECT_EQ(h.manager->activeId.get(), a.id);
}

TEST_F(SwitcherMenuTest, PlainMenuWithOnePlaylistHasNoChevron) {
    // This replaces the three playlists from SetUp before the launch, so the menu has no second
    // playlist from its first rendering on.
    h.manager->list = {a};
    launch(a.id);
    host(PlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV});
    EXPECT_TRUE(screen->find("Alpha"));
    // Unlike the styled menu, the plain one stays visible with a single playlist, so the test
    // looks for the missing symbol in the dump.
    EXPECT_EQ(screen->dump().find("chevron.down"), std::string::npos);
}

TEST_F(SwitcherMenuTest, WritesPicture) {
    ORVANE_SKIP_PICTURE_UNDER_TSAN();
    testing::ScopedPictureText text;
    launch(b.id);
    auto screenView = ui::VStack(ui::VStackOptions{.spacing = 16},
                                 {IOSPlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV, .fullWidth = true},
                                  IOSPlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV},
                                  PlaylistSwitcherMenu{.mode = PlaylistSwitcherMode::liveTV}, ui::Spacer()})
                          .padding(20)
                          .background(ui::ColorView(ui::Color::rgb(0.08, 0.09, 0.12)).ignoresSafeArea());
    host(screenView);
    ASSERT_TRUE(testing::writeSharedViewPicture(*screen, "switcher_menus.png"));
    // Bravo is current in all three menus, so its name matches several times and one match has to
    // be picked by index.
    screen->tap(screen->findAll("Bravo")[1]);
    screen->drain();
    // Without this check the second picture could show closed menus and still be written
    // successfully.
    ASSERT_TRUE(screen->isPresenting(ui::PresentationInfo::Kind::menu));
    ASSERT_TRUE(testing::writeSharedViewPicture(*screen, "switcher_menu_open.png"));
}

}  // namespace
}  // namespace orvane
