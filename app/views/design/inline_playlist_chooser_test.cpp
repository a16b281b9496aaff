/*
 * Tests the chooser at two levels. Tables of cases check the free functions for listing and
 * subtitles; fixture tests then run the whole panel in a headless host over a real app state,
 * whose playlist hub is a gate in front of the harness's fake. Tests set ids on the fake and drain
 * so the app state follows, show the panel, tap rows, drain again, and read the toast, the chosen
 * ids and the tree. The gate can hold or refuse a Live TV switch, which makes its middle and its
 * failure observable.
 */
#include "app/views/design/inline_playlist_chooser.h"

#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_harness.h"
#include "app/views/design/picture_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Type = MultiPlaylistSourceType;
using Mode = PlaylistSwitcherMode;
using Details = PlaylistConnectionDetails;

// Statistics stay absent unless given, which the listing rules treat differently from zero counts.
// An explicit id is needed only where the id itself decides the outcome, as for an add-on's Live
// TV playlist.
MultiPlaylistConfiguration playlist(std::string name, Type type, Details details,
                                    std::optional<MultiPlaylistStatistics> stats = std::nullopt,
                                    std::optional<foundation::UUID> id = std::nullopt) {
    MultiPlaylistConfiguration p(id, name, type, details);
    p.statistics = stats;
    return p;
}

MultiPlaylistStatistics counts(std::int64_t channels, std::int64_t movies, std::int64_t shows) {
    MultiPlaylistStatistics s;
    s.channelCount = channels;
    s.movieCount = movies;
    s.tvShowCount = shows;
    return s;
}

const std::string kAddon = "https://addon.test/manifest.json";

// Each case states the expected answer for both modes, so a change to one mode's rule that leaks
// into the other shows up.
TEST(InlinePlaylistChooserRulesTest, WhichPlaylistsEachModeLists) {
    struct Case {
        const char* name;
        MultiPlaylistConfiguration playlist;
        bool liveTV, vod;
    };
    // The add-on cases share one manifest address and differ in id or statistics. The derived id
    // alone takes a playlist out of the movie list, while for other add-ons the channel count
    // decides Live TV: 3 channels list it, 0 or no statistics do not.
    const Case cases[] = {
        {"m3u without statistics", playlist("a", Type::m3u, Details::m3u("http://a.test/x.m3u")), true, true},
        {"m3u counting no titles", playlist("b", Type::m3u, Details::m3u("http://b.test/x.m3u"), counts(50, 0, 0)),
         true, false},
        {"m3u with shows only", playlist("c", Type::m3u, Details::m3u("http://c.test/x.m3u"), counts(0, 0, 5)), true,
         true},
        {"xtream", playlist("d", Type::xtreamCodes, Details::xtreamCodes("http://d.test", "u", "p")), true, true},
        {"plex", playlist("e", Type::plex, Details::plex("http://e.test", "t")), true, true},
        {"silo", playlist("f", Type::silo, Details::m3u("")), false, true},
        {"installed add-ons entry", playlist("g", Type::stremio, Details::stremio("orvane://stremio-addons")), false,
         true},
        {"add-on Live TV playlist without statistics",
         playlist("h", Type::stremio, Details::stremio(kAddon), std::nullopt,
                  MultiPlaylistConfiguration::stableStremioLiveTVID(kAddon)),
         true, false},
        {"other add-on without statistics", playlist("i", Type::stremio, Details::stremio(kAddon)), false, true},
        {"other add-on with channels", playlist("j", Type::stremio, Details::stremio(kAddon), counts(3, 0, 0)), true,
         true},
        {"other add-on with no channels", playlist("k", Type::stremio, Details::stremio(kAddon), counts(0, 9, 0)),
         false, true},
        {"jellyfin", playlist("l", Type::jellyfin, Details::jellyfin("http://l.test", "t", "u")), true, true},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since the expectations themselves are the same
        // lines for all cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isListedInPlaylistChooser(c.playlist, Mode::liveTV), c.liveTV);
        EXPECT_EQ(isListedInPlaylistChooser(c.playlist, Mode::vod), c.vod);
    }
}

TEST(InlinePlaylistChooserRulesTest, RowSubtitles) {
    struct Case {
        std::optional<MultiPlaylistStatistics> stats;
        Type type;
        const char* liveTV;
        const char* vod;
    };
    // The cases cover one count, both counts, no statistics and all zeros. The last two must both
    // end in the kind's label.
    const Case cases[] = {
        {counts(0, 0, 5), Type::m3u, "M3U Playlist", "5 TV shows"},
        {counts(120, 12, 5), Type::xtreamCodes, "120 channels", "12 movies \u00b7 5 TV shows"},
        {counts(1, 1, 0), Type::m3u, "1 channels", "1 movies"},
        {std::nullopt, Type::jellyfin, "Jellyfin", "Jellyfin"},
        {counts(0, 0, 0), Type::stremio, "Addon", "Addon"},
        {std::nullopt, Type::silo, "Silo", "Silo"},
    };
    for (const auto& c : cases) {
        // The same connection details serve every kind here, because the subtitle depends only on
        // the type and the statistics.
        auto p = playlist("x", c.type, Details::m3u(""), c.stats);
        EXPECT_EQ(playlistChooserRowSubtitle(p, Mode::liveTV), c.liveTV);
        EXPECT_EQ(playlistChooserRowSubtitle(p, Mode::vod), c.vod);
    }
}

// The hub over the harness's fake, with the Live TV switch held until the test lets it go, and
// optionally refused (as the real hub refuses a playlist it cannot activate).
class GatedManager final : public MultiPlaylistManaging {
public:
    explicit GatedManager(std::shared_ptr<testing::FakeMultiPlaylistManager> fake) : fake_(std::move(fake)) {}
    // While set, each new Live TV switch waits until released. Releasing does not clear it, so a
    // later switch would wait again.
    bool hold = false;
    bool refuse = false;
    void letGo() {
        // The list is emptied before anything is resumed. A resumed switch may run at once and add
        // a new waiter, which must neither disturb this loop nor be resumed by it, and no
        // continuation is resumed twice.
        auto waiting = std::exchange(waiters_, {});
        for (auto& w : waiting) w.resume();
    }

    dispatch::Task<void> waitForInitialization() override { return fake_->waitForInitialization(); }
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> activeLiveTVPlaylist() override {
        return fake_->activeLiveTVPlaylist();
    }
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> defaultVODPlaylist() override {
        return fake_->defaultVODPlaylist();
    }
    std::optional<foundation::UUID> activeLiveTVPlaylistId() const override { return fake_->activeLiveTVPlaylistId(); }
    combine::AnyPublisher<std::optional<foundation::UUID>> activeLiveTVPlaylistIdPublisher() const override {
        return fake_->activeLiveTVPlaylistIdPublisher();
    }
    std::optional<foundation::UUID> defaultVODPlaylistId() const override { return fake_->defaultVODPlaylistId(); }
    combine::AnyPublisher<std::optional<foundation::UUID>> defaultVODPlaylistIdPublisher() const override {
        return fake_->defaultVODPlaylistIdPublisher();
    }
    std::vector<MultiPlaylistConfiguration> playlists() const override { return fake_->playlists(); }
    combine::AnyPublisher<std::vector<MultiPlaylistConfiguration>> playlistsPublisher() const override {
        return fake_->playlistsPublisher();
    }
    combine::AnyPublisher<MultiPlaylistConfiguration> editorPreferencesUpdated() const override {
        return fake_->editorPreferencesUpdated();
    }
    // The wait comes first and the refusal is checked after it, so the two can be combined. A
    // refusal raises no error: the task simply ends with the active id unchanged, and the chooser
    // can notice that only by reading the id back.
    dispatch::Task<void> setActiveLiveTVPlaylist(foundation::UUID id) override {
        if (hold) {
            co_await dispatch::withCheckedContinuation<void>(
                [this](dispatch::Continuation<void> c) { waiters_.push_back(c); });
        }
        if (!refuse) co_await fake_->setActiveLiveTVPlaylist(id);
    }
    // Passed straight on: holding and refusing affect Live TV switches only.
    dispatch::Task<void> setDefaultVODPlaylist(foundation::UUID id) override {
        return fake_->setDefaultVODPlaylist(id);
    }
    dispatch::Task<void> performPostLaunchInitialization() override { return fake_->performPostLaunchInitialization(); }
    dispatch::Task<void> loadPlaylists() override { return fake_->loadPlaylists(); }
    dispatch::Task<void> loadActiveSelection() override { return fake_->loadActiveSelection(); }

private:
    std::shared_ptr<testing::FakeMultiPlaylistManager> fake_;
    std::vector<dispatch::Continuation<void>> waiters_;
};

struct ChooserFixture : ::testing::Test {
    testing::AppStateHarness harness;
    // Built from the harness's fake, so the harness must stay declared above this member. Both
    // names lead to the same state: an id set on the fake is what the gate reports.
    std::shared_ptr<GatedManager> gated = std::make_shared<GatedManager>(harness.manager);
    std::shared_ptr<EnhancedIPTVAppState> appState;
    std::vector<foundation::UUID> chosen;
    int addTaps = 0;

    // The four playlists cover the rules between them: channels without titles, both kinds of
    // content, no statistics, and a Silo entry that is offered for movies and series but not for
    // Live TV.
    MultiPlaylistConfiguration news =
        playlist("News TV", Type::m3u, Details::m3u("http://news.test/a.m3u"), counts(120, 0, 0));
    MultiPlaylistConfiguration films = playlist("Film Club", Type::xtreamCodes,
                                                Details::xtreamCodes("http://films.test", "u", "p"), counts(40, 12, 5));
    MultiPlaylistConfiguration home = playlist("Home Plex", Type::plex, Details::plex("http://plex.test", "t"));
    MultiPlaylistConfiguration archive = playlist("Archive", Type::silo, Details::m3u(""));

    void SetUp() override {
        // The toast service is shared by the whole process, so a toast left by an earlier test
        // would otherwise be read as this one's.
        ToastNotificationService::shared().dismissCurrentToast();
        harness.manager->list = std::vector<MultiPlaylistConfiguration>{news, films, home, archive};
        auto collaborators = harness.collaborators();
        // Puts the gate where the app state would get its playlist hub, so this must be set before
        // the app state is created.
        collaborators.makeMultiPlaylistManager = [this] {
            return std::static_pointer_cast<MultiPlaylistManaging>(gated);
        };
        appState = EnhancedIPTVAppState::create(collaborators);
        harness.manager->finishInitialization();
        harness.drain();
    }
    void TearDown() override {
        // Lets a switch that is still held run to its end while the fixture is alive, since its
        // callback writes to the fixture's list of chosen ids.
        gated->letGo();
        harness.drain();
        ToastNotificationService::shared().dismissCurrentToast();
    }

    // Without the add button an empty function is passed, which is how the chooser is told to
    // leave the button out. The drain lets the first build and its appearance action finish, so
    // the initial focus is set on return.
    std::unique_ptr<ui::HeadlessHost> show(Mode mode, bool withAdd = true) {
        ui::AnyView chooser = InlinePlaylistChooser(
            mode, [this](foundation::UUID id) { chosen.push_back(id); },
            withAdd ? std::function<void()>([this] { ++addTaps; }) : std::function<void()>());
        auto host = std::make_unique<ui::HeadlessHost>(chooser.environmentObject(appState),
                                                       ui::HeadlessHost::Options{ui::Size{600, 900}, ui::EdgeInsets{}});
        host->drain();
        return host;
    }
    // Finds a row by the accessibility identifier built from its playlist's id, so the lookup does
    // not depend on the texts shown.
    static ui::Element rowOf(ui::HeadlessHost& host, const MultiPlaylistConfiguration& p) {
        return host.getById("playlist-" + p.id.uuidString());
    }
    static std::optional<Toast> toast() { return ToastNotificationService::shared().toast.get(); }
};

TEST_F(ChooserFixture, ListsTheModesPlaylistsMarksTheActiveOneAndFocusesIt) {
    harness.manager->activeId = films.id;
    // Lets the app state take over the new active id before the chooser is built, so that the
    // first build already knows the current playlist.
    harness.drain();
    auto host = show(Mode::liveTV);
    EXPECT_TRUE(host->find("Try a different playlist for Live TV"));
    EXPECT_TRUE(host->find("News TV"));
    EXPECT_TRUE(host->find("120 channels"));
    EXPECT_TRUE(host->find("Home Plex"));
    EXPECT_TRUE(host->find("Plex")) << "kind label without statistics";
    EXPECT_FALSE(host->find("Archive")) << "silo serves no Live TV";
    auto active = host->get("Active");
    // Checking the ancestor ties the badge to the right row; its mere presence would not.
    EXPECT_TRUE(active.node()->isDescendantOf(rowOf(*host, films).node()));
    EXPECT_LT(rowOf(*host, news).frame().minY(), rowOf(*host, films).frame().minY()) << "the hub's order";
    // The focused row is drawn brighter.
    const std::string tree = host->dump();
    // These two opacities are used for a focused row alone, the others being drawn with 0.08 and
    // 0.12, so finding them shows that appearing set the focus.
    EXPECT_NE(tree.find("fill: white@0.22"), std::string::npos);
    EXPECT_NE(tree.find("stroke: white@0.9"), std::string::npos);
    host->tap(host->get("Add another playlist"));
    host->drain();
    EXPECT_EQ(addTaps, 1);
}

TEST_F(ChooserFixture, WithNothingToListTheHeaderAndAddButtonStay) {
    // Leaves only the Silo playlist, which Live TV does not list, so the first panel has no rows.
    harness.manager->list = std::vector<MultiPlaylistConfiguration>{archive};
    harness.drain();
    auto host = show(Mode::liveTV);
    EXPECT_TRUE(host->find("Choose a playlist for Live TV"));
    EXPECT_TRUE(host->find("Add another playlist"));
    EXPECT_FALSE(host->findById("playlist-" + archive.id.uuidString()));
    auto none = show(Mode::vod, false);
    EXPECT_TRUE(none->find("Choose a playlist for Movies & TV Shows"));
    EXPECT_FALSE(none->find("Add another playlist"));
}

TEST_F(ChooserFixture, SwitchingLiveTVGuardsTapsShowsProgressThenConfirms) {
    harness.manager->activeId = news.id;
    harness.drain();
    auto host = show(Mode::liveTV);
    // A tap on the current row returns before the flag is set, so neither a toast nor a callback
    // may follow.
    host->tap(rowOf(*host, news));
    host->drain();
    EXPECT_FALSE(toast());
    EXPECT_TRUE(chosen.empty()) << "the current playlist's row changes nothing";

    // From here the tapped switch stays suspended in the gate, which keeps the switching flag set
    // while the spinners are counted.
    gated->hold = true;
    host->tap(rowOf(*host, films));
    host->drain();
    std::size_t spinners = 0;
    // The predicate rejects each node it sees, so the search never stops early and serves to count
    // the spinners in the whole tree.
    ui::findNode(host->root(), [&](const ui::Node& n) {
        if (n.view().name() == "ProgressView") ++spinners;
        return false;
    });
    // Live TV lists three of the four playlists. News is still current and shows its badge, which
    // leaves Film Club and Home Plex with spinners.
    EXPECT_EQ(spinners, 2u) << "every row but the current one";
    host->tap(rowOf(*host, home));  // ignored while the switch runs
    host->drain();
    gated->letGo();
    host->drain();
    ASSERT_TRUE(toast());
    EXPECT_TRUE(toast()->type.isSuccess());
    EXPECT_EQ(toast()->title, "Switched to Film Club");
    // Exactly one id must arrive: the tap on Home Plex was dropped by the guard, not kept for
    // later.
    EXPECT_EQ(chosen, std::vector<foundation::UUID>{films.id});
    EXPECT_EQ(harness.manager->activeId.get(), films.id) << "the second tap started no switch";
    // The spinners go because the task clears its copy of the flag, and that reaches the state the
    // panel reads.
    EXPECT_FALSE(host->findView("ProgressView"));
    EXPECT_TRUE(rowOf(*host, films).node() && host->get("Active").node()->isDescendantOf(rowOf(*host, films).node()))
        << "the badge follows the app state";
}

TEST_F(ChooserFixture, ASwitchThatDidNotTakeIsNotReportedAsDone) {
    harness.manager->activeId = news.id;
    harness.drain();
    auto host = show(Mode::liveTV);
    // The switch now completes without changing the active id. The hub still names News, so the
    // comparison with Film Club fails and the error toast is shown.
    gated->refuse = true;
    host->tap(rowOf(*host, films));
    host->drain();
    ASSERT_TRUE(toast());
    EXPECT_TRUE(toast()->type.isError());
    EXPECT_EQ(toast()->title, "Couldn't switch to Film Club");
    // The embedding screen must not be told of a playlist that did not become active.
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(host->findView("ProgressView")) << "the chooser takes taps again";
}

TEST_F(ChooserFixture, VODModeSwitchesTheDefaultVODPlaylist) {
    // Shows the other side of the listing rules: the Silo entry appears, News with 0 movies and 0
    // shows does not, and Film Club's line counts titles instead of channels.
    auto host = show(Mode::vod);
    EXPECT_TRUE(host->find("12 movies \u00b7 5 TV shows"));
    EXPECT_FALSE(host->find("News TV")) << "an m3u with no titles";
    EXPECT_TRUE(host->find("Archive"));
    host->tap(rowOf(*host, home));
    host->drain();
    // Reads the fake directly, so this proves that the tap reached the default for movies and
    // series through the app state and the gate.
    EXPECT_EQ(harness.manager->defaultVODId.get(), home.id);
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->title, "Switched to Home Plex");
    EXPECT_EQ(chosen, std::vector<foundation::UUID>{home.id});
}

TEST_F(ChooserFixture, Picture) {
    // Declared before the host, so it is in place while the panel is laid out and is destroyed
    // after the host.
    testing::ScopedRealTextMeasurer measurer;
    harness.manager->activeId = films.id;
    harness.drain();
    // The add callback does nothing but is not empty, so the button is drawn. The app state is
    // supplied around the whole stack and reaches the chooser through the environment.
    ui::AnyView screen = ui::ZStack({ui::ColorView(ui::Color::rgb(0.05, 0.06, 0.1)),
                                     ui::AnyView(InlinePlaylistChooser(Mode::liveTV, {}, [] {})).padding(28)})
                             .environmentObject(appState);
    ui::HeadlessHost host(screen, {ui::Size{560, 520}, ui::EdgeInsets{}});
    host.drain();
    ASSERT_TRUE(ui::render::renderPicture(host, 2).writePNG(testing::picturePath("inline_playlist_chooser")));
}

}  // namespace
}  // namespace orvane
