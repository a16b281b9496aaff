/*
 * Drives the browse panel through a headless host with fakes for the model, preferences and
 * reminders, and checks the calls they record as well as what is on screen. The fixture wires one
 * panel to shared test state, and the focus scope around it supplies the binding that tests use to
 * move and read focus. Time comes from a virtual clock, so reminder checks move it by hand.
 * Draining the host after building it or after queuing work lets pending tasks run before anything
 * is asserted.
 */
#include "app/views/livetv/category_browse_panel.h"

#include <gtest/gtest.h>

#include "app/views/design/toast_notification_service.h"
#include "app/views/livetv/livetv_test_support.h"
#include "app/views/livetv/modern_categories_view.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

// Passes no id, so tests compare against the id the finished configuration carries. The name also
// goes into the source, which keeps Home and Work distinct.
MultiPlaylistConfiguration playlist(const std::string& name) {
    return MultiPlaylistConfiguration(std::nullopt, name, MultiPlaylistSourceType::m3u,
                                      PlaylistConnectionDetails::m3u("http://127.0.0.1/" + name + ".m3u"));
}

// The shared pointers let bindings and hosted views hold the same objects that a test changes and
// inspects. The clock is declared first, so it is in place before the other members are built and
// goes away last.
struct BrowsePanelTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<testing::FakeBrowsing> model = std::make_shared<testing::FakeBrowsing>();
    std::shared_ptr<testing::RecordingPreferences> prefs = std::make_shared<testing::RecordingPreferences>();
    std::shared_ptr<testing::FakeReminders> reminders = std::make_shared<testing::FakeReminders>();
    std::shared_ptr<ToastNotificationService> toasts = ToastNotificationService::make();
    std::shared_ptr<Category> active = std::make_shared<Category>(testing::category("News"));
    std::shared_ptr<bool> sidebar = std::make_shared<bool>(false);
    std::vector<std::string> tuned;
    int backs = 0;
    // Empty until a hosted view has been built; hosted() fills it in.
    LiveTVFocusBinding focus;

    // Each call makes a new panel value over the same model, category, sidebar flag and focus, so
    // a test can call a method on a fresh panel and see the effect in the hosted one.
    LiveTVCategoryBrowsePanel panel(bool browsing = false) {
        auto a = active;
        auto s = sidebar;
        // Aggregate initialisation by position: the values must follow the field order of the
        // panel, and a field inserted in the middle shifts the ones after it. The reminder target
        // is left out and starts empty.
        return LiveTVCategoryBrowsePanel{
            std::shared_ptr<LiveTVBrowsing>(model),
            focus,
            ui::Binding<Category>([a] { return *a; }, [a](Category c) { *a = std::move(c); }),
            ui::Binding<bool>([s] { return *s; }, [s](bool v) { *s = v; }),
            false,
            340,
            testing::categories({"News", "Sport"}),
            [this](const Channel& c) { tuned.push_back(c.name); },
            [] {},
            [this] { ++backs; },
            browsing,
            false,
            false,
            false,
            false,
            0,
            std::shared_ptr<LiveTVListPreferences>(prefs),
            reminders,
            toasts.get()};
    }

    ui::AnyView hosted(bool browsing = false) {
        return LiveTVFocusScope{{}, [this, browsing](const LiveTVFocusBinding& binding) {
                                    // Captured while the scope builds its content, so it belongs
                                    // to the most recently built host.
                                    focus = binding;
                                    return ui::AnyView(panel(browsing));
                                }};
    }
    static ui::HeadlessHost::Options screen() { return {ui::Size{1400, 800}, ui::EdgeInsets{}}; }
};

TEST_F(BrowsePanelTest, ATappedRowRemembersItsCategoryThenTunes) {
    model->selectedCategory = testing::category("News");
    // The two numbers are start and end in seconds from now: Talk began a minute ago and ends in
    // ten.
    model->selectedCategoryChannels = std::vector<Channel>{channel("One", programme("Talk", -60, 600))};
    ui::HeadlessHost host(hosted(), screen());
    host.drain();
    host.tap(host.get("Talk"));
    // The appear entry comes from the row being drawn, before the tap. Tuning itself goes to the
    // host's callback and so is checked separately in tuned.
    EXPECT_EQ(model->calls, (std::vector<std::string>{"appear:One", "remember:One"}));
    EXPECT_EQ(tuned, std::vector<std::string>{"One"});

    host.tap(host.getById("category.Sport"));
    EXPECT_EQ(active->title, "Sport") << "the column marks the new category at once";
    // Searched for rather than compared with the whole log, since other calls may be recorded
    // around it.
    EXPECT_NE(std::find(model->calls.begin(), model->calls.end(), "selectCategory:Sport"), model->calls.end());
}

TEST_F(BrowsePanelTest, WhileChannelsLoadTheRightColumnShowsProgress) {
    model->isLoadingChannels = true;
    // The model holds a channel on purpose, to show that loading hides the list even when there is
    // something to show.
    model->selectedCategoryChannels = std::vector<Channel>{channel("One")};
    ui::HeadlessHost host(hosted(), screen());
    host.drain();
    EXPECT_TRUE(host.findView("ProgressView"));
    EXPECT_FALSE(host.find("One"));
}

TEST_F(BrowsePanelTest, RemindersAreOfferedOnlyForProgrammesThatHaveNotStarted) {
    // Match starts at 10 seconds and Highlights at 900. After the clock moves to 15, the first has
    // begun and is refused, while 900 is still ahead and is offered.
    const auto match = programme("Match", 10, 900);
    const auto later = programme("Highlights", 900, 1800);
    model->selectedCategoryChannels = std::vector<Channel>{channel("Sport", programme("Build-up", -300, 10), match),
                                                           channel("Extra", programme("Replay", -300, 900), later)};
    ui::HeadlessHost host(hosted(), screen());
    host.drain();

    // The row still shows the match as next until its 30-second tick, after it has begun.
    host.advanceSeconds(15);
    // The title may appear in more than one place, so the first hit is tapped.
    auto cards = host.findAll("Match");
    ASSERT_FALSE(cards.empty());
    host.tap(cards.front());
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::confirmationDialog)) << "already on air";

    host.tap(host.get("Highlights"));
    ASSERT_TRUE(host.find("Set reminder for Highlights?")) << host.dump();
    EXPECT_TRUE(host.find("We'll notify you 1 minute before it starts on Extra."));
    // Nothing is stored yet, so the dialog must offer Set and not Clear.
    EXPECT_FALSE(host.find("Clear Reminder"));
    host.tap(host.get("Set Reminder"));
    host.drain();
    EXPECT_EQ(reminders->calls, std::vector<std::string>{"add:Highlights@Extra"});
    ASSERT_TRUE(toasts->toast.get());
    EXPECT_EQ(toasts->toast.get()->title, "Reminder set");
    EXPECT_EQ(toasts->toast.get()->message, "We'll notify you 1 min before Highlights starts.");

    // The same programme again, now with a stored reminder, which must turn the dialog's action
    // into Clear.
    host.tap(host.get("Highlights"));
    EXPECT_TRUE(host.find("Clear Reminder"));
    EXPECT_FALSE(host.find("Set Reminder"));
    host.tap(host.get("Clear Reminder"));
    host.drain();
    EXPECT_TRUE(reminders->stored.empty());
    EXPECT_EQ(toasts->toast.get()->title, "Reminder cleared");
    EXPECT_FALSE(toasts->toast.get()->message);
}

TEST_F(BrowsePanelTest, FocusMovesToTheCategoryActiveWhenAsked) {
    ui::HeadlessHost host(hosted(), screen());
    host.drain();
    // Called directly on a separate panel, which shares the hosted one's focus binding and active
    // category. The move is only queued here, so the category can still change before the drain
    // runs it.
    panel().moveToCategories();
    *active = testing::category("Sport");  // changes before the queued move runs
    host.drain();
    ASSERT_TRUE(focus->get());
    EXPECT_EQ(*focus->get(), FocusableElement::category("News"));
    EXPECT_EQ(host.focused().label(), "News");
}

TEST_F(BrowsePanelTest, ThePlaylistSwitcherCarriesItsFocusIdentityAndSwitchesTheBrowsedPlaylist) {
    auto home = playlist("Home");
    auto work = playlist("Work");
    model->configured = {home, work};
    model->activeId = home.id;
    {
        // Scoped so that this host is gone before the next one is built and takes over the focus
        // member.
        ui::HeadlessHost host(hosted(false), screen());
        host.drain();
        EXPECT_FALSE(host.findById("playlistSwitcher"));
    }
    ui::HeadlessHost host(hosted(true), screen());
    host.drain();
    ASSERT_TRUE(host.findById("playlistSwitcher"));
    // No playlist is being browsed yet, so the name comes from the active id.
    EXPECT_TRUE(host.find("Home"));
    focus->set(playlistSwitcherFocusTarget());
    host.drain();
    ASSERT_TRUE(host.focused()) << "a focus move to the switcher lands on it";
    // Frame and text are compared to tell that focus landed on the switcher itself and not on a
    // neighbour.
    EXPECT_EQ(host.focused().frame(), host.findById("playlistSwitcher").frame());
    EXPECT_EQ(host.focused().text(), host.findById("playlistSwitcher").text());

    host.tap(host.getById("playlistSwitcher"));
    host.drain();
    host.tap(host.get("Work"));
    host.drain();
    EXPECT_EQ(model->browsingPlaylistId.get(), work.id);
    // Only the last two calls matter here; drawing the panel may have logged others before them.
    // The id in the load entry shows that the browsed playlist was set before loading began.
    const std::vector<std::string> tail(model->calls.end() - 2, model->calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"reset", "load:" + work.id.uuidString()}));
}

TEST_F(BrowsePanelTest, TheSwitcherNamesTheBrowsedThenTheActiveThenTheCurrentPlaylist) {
    auto home = playlist("Home");
    auto work = playlist("Work");
    auto elsewhere = playlist("Elsewhere");
    struct Case {
        const char* name;
        std::optional<foundation::UUID> browsing, activeId;
        std::optional<MultiPlaylistConfiguration> current;
        std::optional<std::string> shown;
    };
    // Each row removes the source that won before it. In the second, Home wins although a current
    // playlist is set; in the third, the id matches neither configured playlist, so the lookup
    // falls through to Elsewhere.
    const Case cases[] = {
        {"browsing wins", work.id, home.id, elsewhere, "Work"},
        {"else the active one", std::nullopt, home.id, elsewhere, "Home"},
        {"unknown id: the current live playlist", foundation::UUID(), std::nullopt, elsewhere, "Elsewhere"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    model->configured = {home, work};
    for (const auto& c : cases) {
        // Puts the row's name into a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        model->browsingPlaylistId = c.browsing;
        model->activeId = c.activeId;
        model->current = c.current;
        EXPECT_EQ(panel().switcherCurrentName(), c.shown);
    }
}

TEST_F(BrowsePanelTest, TheListIsRebuiltForEachSelectedCategoryAndShowsTheMiniPlayerChannel) {
    const auto one = channel("One");
    const auto two = channel("Two");
    // No category is selected, which is why the list's identity is expected to be "none".
    model->selectedCategoryChannels = std::vector<Channel>{one, two};
    model->selectedChannel = one;
    model->miniPlayerChannel = two;
    ui::HeadlessHost host(hosted(), screen());
    host.drain();
    EXPECT_NE(host.dump().find("id \"none\""), std::string::npos) << host.dump();
    const auto live = host.findAll("LIVE");
    // Both a selected and a mini player channel are set, yet one mark is expected. It must lie
    // below the bottom of One, which places it on the row of Two.
    ASSERT_EQ(live.size(), 1u);
    EXPECT_GT(live[0].frame().minY(), host.get("One").frame().maxY()) << "the mini player's channel is marked";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// One walk through the focus order: category, first channel, second channel, tune, back to the
// categories, leave. Each key press starts from where the previous one left focus, so the steps
// cannot be reordered.
TEST_F(BrowsePanelTest, TheKeyboardMovesBetweenCategoriesAndChannelsAndReturnTunes) {
    model->selectedCategory = testing::category("News");
    const auto one = channel("One", programme("Talk", -60, 600));
    const auto two = channel("Two", programme("Film", -60, 600));
    model->selectedCategoryChannels = std::vector<Channel>{one, two};
    ui::HeadlessHost host(hosted(), screen());
    host.drain();
    focus->set(FocusableElement::category("News"));
    host.drain();
    EXPECT_EQ(host.focused().label(), "News");

    host.pressKey(ui::Key::right);
    ASSERT_TRUE(focus->get());
    EXPECT_EQ(*focus->get(), FocusableElement::channel(one.id));
    host.pressKey(ui::Key::down);
    EXPECT_EQ(*focus->get(), FocusableElement::channel(two.id));
    host.pressKey(ui::Key::returnKey);
    // Return must tune the focused second row, not the first one that focus passed through.
    EXPECT_EQ(tuned, std::vector<std::string>{"Two"});

    host.pressKey(ui::Key::left);
    ASSERT_TRUE(focus->get());
    // Only the kind of target is checked, not which category regains focus.
    EXPECT_TRUE(focus->get()->as<FocusableElement::Category>()) << focus->get()->description();

    host.pressKey(ui::Key::escape);
    EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace orvane
