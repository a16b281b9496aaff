// The live screen's playback operations: channel selection, input over the video, quick
// switching, the category fallback and the way back to browsing.

#include "app/views/livescreen/live_tv_view.h"

#include <gtest/gtest.h>

#include "app/views/livescreen/live_tv_view_test_support.h"

namespace orvane {
namespace {

using State = LiveTVOverlayState;
using testing::LiveScreenFixture;

// Exercises the view's playback operations against the fixture's model, coordinator and
// controllable clock. An operation typically changes focus or the model at once, while the
// coordinator's published state follows a turn later and some focus moves only after a delay; the
// tests therefore check before and after settle(), and advance the clock where a delay is
// involved. Log lines serve as evidence of which branch ran or that a request was ignored. Tests
// that loop over a table reset the state a previous case could leave behind.
class LiveTVViewSelectionTest : public LiveScreenFixture {};

// Where focus is expected: untouched (still the marker), the video, or the selected channel's row.
enum class Focus { untouched, video, row };

// Checks each selection twice: focus right after the call, then focus, playback, overlay and timer
// once the queued updates have run. The first check matters because a row can be focused briefly
// before the video takes over.
TEST_F(LiveTVViewSelectionTest, TheFlagsDecideFocusExpansionAndTheOverlayAfterTheSelection) {
    struct Case {
        const char* name;
        bool videoShowing;
        State overlayBefore;
        bool miniIsSelected;
        bool fromHome;
        bool keepFocus;
        Focus focusAtOnce;
        Focus focusAtEnd;
        bool expanding;
        State overlayAtEnd;
        bool recentsTimer;
    };
    // The first two rows differ only in fromHome: the mini player's channel expands straight to
    // the minimal overlay, but the same channel handed over from home goes through loading. The
    // recents timer starts just in the two expanding rows. With keepFocus the marker survives both
    // checks, whether the video is already showing or expanding.
    const Case cases[] = {
        {"expand the mini player", false, State::menus, true, false, false, Focus::untouched, Focus::video, true,
         State::minimal, true},
        {"the mini channel handed over from home", false, State::menus, true, true, false, Focus::untouched,
         Focus::video, false, State::loading, false},
        {"a hidden video, another channel", false, State::hidden, false, false, false, Focus::untouched, Focus::video,
         false, State::minimal, false},
        {"over open menus", true, State::menus, false, false, false, Focus::row, Focus::video, false, State::loading,
         false},
        {"over the minimal overlay", true, State::minimal, false, false, false, Focus::video, Focus::video, false,
         State::loading, false},
        {"keep focus over the menus", true, State::menus, false, false, true, Focus::untouched, Focus::untouched, false,
         State::loading, false},
        {"keep focus expanding", false, State::menus, true, false, true, Focus::untouched, Focus::untouched, true,
         State::minimal, true},
    };
    // A focus value the view has no reason to choose, so untouched focus can be told from focus
    // that was cleared or moved.
    const auto marker = FocusableElement::category("Marker");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Replaced before makeView() so that no overlay, playing channel or expansion flag carries
        // over from the previous case.
        coordinator = LiveTVPlaybackCoordinator::make(7);
        showVideo(k.videoShowing, k.overlayBefore);
        // Selection and the recents marker are cleared too; otherwise choosing b again in the next
        // case would start from an already selected channel.
        model->selectedChannel = std::nullopt;
        model->lastRecentChannelMarkedReadyId.reset();
        // When b is not in the mini player, c is, so those cases have an occupied mini player
        // holding a different channel.
        model->miniPlayerChannel = k.miniIsSelected ? std::optional<Channel>(b) : std::optional<Channel>(c);
        auto view = makeView();
        view.setFocus(marker);
        auto expect = [&](Focus f) {
            switch (f) {
                case Focus::untouched:
                    EXPECT_EQ(view.focusedElement.get(), marker);
                    break;
                case Focus::video:
                    EXPECT_EQ(view.focusedElement.get(), FocusableElement::videoPlayer());
                    break;
                case Focus::row:
                    EXPECT_EQ(view.focusedElement.get(), FocusableElement::channel(b.id));
                    break;
            }
        };

        view.selectChannel(b, k.fromHome, k.keepFocus);
        expect(k.focusAtOnce);
        // The overlay must still have its old value here, while focus may already have moved.
        EXPECT_EQ(coordinator->overlayState.get(), k.overlayBefore) << "published a turn later";
        settle();
        expect(k.focusAtEnd);
        EXPECT_TRUE(coordinator->showVideo.get());
        EXPECT_TRUE(coordinator->isPlaying.get());
        EXPECT_EQ(coordinator->isExpandingFromMiniPlayer.get(), k.expanding);
        EXPECT_EQ(coordinator->currentPlaybackChannelId.get(), b.id);
        EXPECT_EQ(coordinator->overlayState.get(), k.overlayAtEnd);
        EXPECT_EQ(model->selectedChannel.get()->id, b.id);
        // A pending task shows that the channel is waiting to be counted as recent. Cases ending
        // in the loading overlay have none yet.
        EXPECT_EQ(model->pendingRecentChannelTask.has_value(), k.recentsTimer);
    }
    EXPECT_TRUE(generalLogged("🎬 LiveTVView selectChannel requested: B"));
}

// Reselecting the playing channel must publish neither the overlay nor the channel id again, yet
// the request still has to reach the model.
TEST_F(LiveTVViewSelectionTest, ALoadingOverlayIsNotRequestedAgainAndReselectingAsksTheModelAgain) {
    auto view = makeView();
    view.selectChannel(a, false, false);
    settle();
    int overlays = 0, ids = 0;
    // A subscriber receives the current value first; dropFirst skips it so that the counters see
    // changes alone.
    auto s1 = coordinator->overlayState.publisher().dropFirst().sink([&](State) { ++overlays; });
    auto s2 = coordinator->currentPlaybackChannelId.publisher().dropFirst().sink([&](auto) { ++ids; });
    coordinator->setOverlayState(State::loading, false);
    settle();
    // Bringing the overlay to loading may itself have been counted, so the counter restarts just
    // before the second selection.
    overlays = 0;
    // The log keeps the line of the first selection, so the check below expects exactly one more.
    const auto asked = generalCount("LiveTVViewModel: Selecting channel A");
    view.selectChannel(a, false, false);
    settle();
    EXPECT_EQ(overlays, 0);
    EXPECT_EQ(ids, 0) << "the same channel id is not published again";
    EXPECT_EQ(generalCount("LiveTVViewModel: Selecting channel A"), asked + 1);
}

class LiveTVViewInputTest : public LiveScreenFixture {};

// Opening the channel menus is refused for a short time after the minimal overlay appears, so that
// one press cannot both raise the overlay and open the guide. The test asks at 0, 200 and 250 ms:
// the first two requests are ignored and the third opens the menus.
TEST_F(LiveTVViewInputTest, TheChannelMenusWaitOutTheGraceWindowOfTheMinimalOverlay) {
    selectNow(b);
    // Gives the guide a channel list; the focus target checked further down is taken from it.
    model->selectedCategory = Category{"News", {}, 0};
    model->refreshSelectedCategoryChannels();
    showVideo(true, State::hidden);
    auto view = makeView();
    view.setFocus(FocusableElement::videoPlayer());

    // Raises the minimal overlay, which also starts the grace window.
    view.handleVideoSelect();
    EXPECT_FALSE(view.focusedElement.get()) << "select clears the focus";
    settle();
    ASSERT_EQ(coordinator->overlayState.get(), State::minimal);

    view.handleMinimalOverlayShowChannels();
    clock.advance(std::chrono::milliseconds(200));
    settle();
    view.handleMinimalOverlayShowChannels();
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::minimal);
    std::size_t ignored = 0;
    // The comparison yields 0 or 1, so the sum counts the matching lines.
    for (const auto& l : inputLines()) ignored += l == "↘️ Minimal overlay request ignored (grace window)";
    EXPECT_EQ(ignored, 2u);

    // Brings the total to 250 ms, past the end of the window.
    clock.advance(std::chrono::milliseconds(50));
    view.handleMinimalOverlayShowChannels();
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::channel(c.id)) << "the channel after the playing one";
    // The accepted request also clears the deadline. Focus and deadline change at once, while the
    // overlay needs the settle() below.
    EXPECT_FALSE(view.minimalOverlayGraceDeadline.get());
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::menus);
    EXPECT_TRUE(coordinator->hasMenuTimer());
    EXPECT_TRUE(generalLogged("📂 Guide opening on 'News' for B"));
    const auto lines = inputLines();
    ASSERT_FALSE(lines.empty());
    // The line reports the state before the press was handled: focus is still on the video
    // although the handler then cleared it.
    EXPECT_EQ(lines.front(), "🅰️ Select pressed on video | overlay=hidden | focus=videoPlayer | showVideo=true");
}

// While a channel is tuning, neither select nor a menu request may replace the loading overlay;
// the playback-ready handler is what moves it on to minimal. From there a further select hides the
// overlay.
TEST_F(LiveTVViewInputTest, SelectTogglesTheMinimalOverlayAndATuningChannelKeepsItsLoadingOverlay) {
    showVideo(true, State::loading);
    auto view = makeView();
    view.setFocus(FocusableElement::videoPlayer());
    view.handleVideoSelect();
    view.showMenusAndStartTimer();
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::loading);
    // Select gives up the focus even though the overlay stays as it was.
    EXPECT_FALSE(view.focusedElement.get());

    view.handlePlaybackReady();
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::minimal);
    view.handleVideoSelect();
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::hidden);
    // Hiding the overlay hands focus back to the video, unlike the press that raises it, which
    // leaves no focus.
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::videoPlayer());

    // Ready while the video is not full screen changes nothing.
    coordinator->setShowVideo(false, false);
    // Puts loading back with the video off, so a ready handler that ignored the video flag would
    // show up as a change to minimal.
    coordinator->setOverlayState(State::loading, false);
    settle();
    view.handlePlaybackReady();
    settle();
    EXPECT_EQ(coordinator->overlayState.get(), State::loading);
    // No recents timer may start either, since the channel is not being watched full screen.
    EXPECT_FALSE(model->pendingRecentChannelTask);
}

// Calls the two change handlers directly, so each transition can be checked without the steps that
// normally lead to it.
TEST_F(LiveTVViewInputTest, TheOverlayStateMovesFocusAndTheGuideSession) {
    selectNow(b);
    showVideo(true, State::hidden);
    auto view = makeView();
    view.activeCategory.set(Category{"News", {}, 0});
    view.surfingChannelList.set(std::vector<Channel>{a});
    view.setFocus(FocusableElement::category("News"));

    // Set to false first, so that true afterwards must come from the handler.
    overlay->isMenuVisible = false;
    view.handleOverlayStateChange(State::menus);
    EXPECT_TRUE(overlay->isMenuVisible.get());
    EXPECT_TRUE(model->isGuideSessionActive);
    // Opening the menus drops the surfing list, so the next quick switch has to build it anew.
    EXPECT_FALSE(view.surfingChannelList.get());
    // The direct handler call left the coordinator at hidden. It is brought to menus before the
    // 200 ms pass, after which focus lands on the playing channel's row.
    coordinator->setOverlayState(State::menus, false);
    settle();
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::channel(b.id));

    // Hiding undoes the opening: menu flag and guide session go off and focus returns to the
    // video, with no delay this time.
    view.handleOverlayStateChange(State::hidden);
    EXPECT_FALSE(overlay->isMenuVisible.get());
    EXPECT_FALSE(model->isGuideSessionActive);
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::videoPlayer());
    view.handleOverlayStateChange(State::loading);
    EXPECT_FALSE(view.focusedElement.get());

    // Focus moves: a category under the focus becomes active, a row is remembered.
    view.handleFocusChange(FocusableElement::channel(a.id), FocusableElement::category("Sport"));
    EXPECT_EQ(view.activeCategory->title, "Sport");
    view.handleFocusChange(std::nullopt, FocusableElement::category("News"));
    EXPECT_EQ(view.activeCategory->title, "Sport") << "from no focus the category stays";
    view.handleFocusChange(FocusableElement::channel(a.id), FocusableElement::category("Nowhere"));
    EXPECT_EQ(view.activeCategory->title, "Sport");
    // A channel row is remembered even when focus comes from nowhere; the value is used later to
    // restore focus.
    view.handleFocusChange(std::nullopt, FocusableElement::channel(c.id));
    EXPECT_EQ(view.lastChannelFocused.get(), c.id);
}

class LiveTVViewSwitchTest : public LiveScreenFixture {};

// Steps through a list of three channels, a, b and c, and wraps at both ends, also for steps
// longer than the list.
TEST_F(LiveTVViewSwitchTest, QuickSwitchingWrapsAroundTheSurfingList) {
    model->selectedCategory = Category{"News", {}, 0};
    model->refreshSelectedCategoryChannels();
    auto view = makeView();
    view.activeCategory.set(Category{"News", {}, 0});
    struct Case {
        const Channel* playing;
        int step;
        const Channel* want;
    };
    // With a, b and c at 0, 1 and 2, a step of 4 from a gives 4 mod 3 = 1, which is b. A step of
    // -4 from c gives -2, which has to be brought back to 1, again b; a plain C++ remainder would
    // stay negative and point outside the list.
    const Case cases[] = {{&b, 1, &c}, {&b, -1, &a}, {&c, 1, &a}, {&a, -1, &c}, {&a, 4, &b}, {&c, -4, &b}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.playing->name + " " + std::to_string(k.step));
        // Sets the starting channel without a switch, so each row is independent of where the last
        // one ended.
        selectNow(*k.playing);
        view.quickChannelSwitch(k.step, false);
        settle();
        EXPECT_EQ(model->selectedChannel.get()->id, k.want->id);
    }
    EXPECT_TRUE(generalLogged("📺 Quick Channel Switch: Previous -> C"));
    EXPECT_TRUE(generalLogged("📺 Quick Channel Switch: Next -> A"));
    ASSERT_TRUE(view.surfingChannelList.get());
    EXPECT_EQ(view.surfingChannelList.get()->size(), 3u) << "the list is cached while surfing";

    // A channel outside the cached list starts from the list's first channel, without the line.
    const auto lines = generalCount("📺 Quick Channel Switch");
    // d is not in the News list that is still cached, so there is no position to step from: the
    // switch goes to a, whatever the step, and writes no switch line.
    selectNow(d);
    view.quickChannelSwitch(1, false);
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, a.id);
    EXPECT_EQ(generalCount("📺 Quick Channel Switch"), lines);
}

// Covers the defaults around stepping: what a missing offset means, and which list is surfed when
// the active category is not an ordinary one.
TEST_F(LiveTVViewSwitchTest, TheStepNotificationAndTheSurfingListRules) {
    model->selectedCategory = Category{"News", {}, 0};
    model->refreshSelectedCategoryChannels();
    auto view = makeView();
    view.activeCategory.set(Category{"News", {}, 0});

    // With no selected channel there is nothing to step from, so the default offset must not start
    // playback.
    view.handleStepChannelNotification({liveTVNowPlayingStepChannelNotification, nullptr, {}});
    settle();
    EXPECT_FALSE(model->selectedChannel.get()) << "nothing selected: ignored";

    selectNow(a);
    view.handleStepChannelNotification({liveTVNowPlayingStepChannelNotification, nullptr, {}});
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, b.id) << "no offset: one ahead";
    // An explicit 0 stays on b, so it must not be confused with a missing offset, which counts as
    // 1.
    view.handleStepChannelNotification({liveTVNowPlayingStepChannelNotification, nullptr, {{"offset", 0}}});
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, b.id);
    view.handleStepChannelNotification({liveTVNowPlayingStepChannelNotification, nullptr, {{"offset", -1}}});
    settle();
    EXPECT_EQ(model->selectedChannel.get()->id, a.id);

    // Recents active: the playing channel's own category is surfed.
    view.activeCategory.set(Category{LiveTVViewModel::recentsCategoryTitle, {}, 0});
    // d is the one channel of its own category, so the list holds just d and nothing from News or
    // the recents.
    selectNow(d);
    const auto list = view.surfingChannels();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().id, d.id);

    // focusOnNextChannel: the last one playing wraps to the first.
    view.activeCategory.set(Category{"News", {}, 0});
    // c is the last of the three News channels, so the next one is a. Only focus moves here;
    // nothing is tuned.
    selectNow(c);
    view.focusOnNextChannel();
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::channel(a.id));
}

class LiveTVViewCategoryTest : public LiveScreenFixture {};

// When the category list is replaced, the active category is looked up again by title. If it is
// gone, the first entry takes over, and focus moves with it unless this is the initial choice.
TEST_F(LiveTVViewCategoryTest, TheActiveCategoryIsReboundByTitleOrFallsBackToTheFirst) {
    auto view = makeView();
    const std::vector<Category> list{{"News", {a, b, c}, 3}, {"Sport", {d}, 1}};
    view.reconcileActiveCategory(list);
    EXPECT_EQ(view.activeCategory->title, "News");
    EXPECT_EQ(model->selectedCategory.get()->title, "News");
    EXPECT_FALSE(view.focusedElement.get()) << "the initial choice leaves the focus";
    EXPECT_TRUE(generalLogged("📂 Setting initial category: News"));
    EXPECT_TRUE(generalLogged("📂 Called selectCategory for initial category"));

    // A stale copy with the right title and a count of 0. The match is by title, so the fresh
    // entry with its count of 7 replaces it.
    view.activeCategory.set(Category{"Sport", {}, 0});
    view.setFocus(FocusableElement::videoPlayer());
    view.reconcileActiveCategory({{"News", {}, 3}, {"Sport", {d}, 7}});
    EXPECT_EQ(view.activeCategory->channelCount, 7) << "the refreshed category is kept";
    // The category still exists, so a refresh during playback must not take focus away from the
    // video.
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::videoPlayer());

    view.surfingChannelList.set(std::vector<Channel>{a});
    // Sport is missing here and News is present, but the choice is Films because it comes first;
    // the previously used News has no priority.
    view.reconcileActiveCategory({{"Films", {}, 0}, {"News", {}, 3}});
    EXPECT_EQ(view.activeCategory->title, "Films");
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::category("Films"));
    EXPECT_TRUE(generalLogged("📂 Active category 'Sport' no longer exists, falling back to: Films"));
    // The list was built for the old category and must not outlive it.
    EXPECT_FALSE(view.surfingChannelList.get());

    // An empty list, or the full guide open: the category stays, the surfing list is still dropped.
    for (bool epg : {false, true}) {
        // With the guide open the passed list holds News and Sport but not Films, so without the
        // guide check the category would fall back to News. The other round passes an empty list,
        // which has no first entry to fall back to.
        view.isInEPGMode.set(epg);
        view.surfingChannelList.set(std::vector<Channel>{a});
        view.reconcileActiveCategory(epg ? list : std::vector<Category>{});
        EXPECT_EQ(view.activeCategory->title, "Films");
        EXPECT_FALSE(view.surfingChannelList.get());
    }
}

// The recents category stays active while it has channels, and its count follows them; once it is
// empty, the view falls back to the first of the model's categories.
TEST_F(LiveTVViewCategoryTest, RecentsFallBackWhenTheLastRecentChannelGoes) {
    model->categoriesWithRecent = std::vector<Category>{{"News", {}, 3}, {"Sport", {}, 1}};
    auto view = makeView();
    view.activeCategory.set(Category{LiveTVViewModel::recentsCategoryTitle, {}, 0});
    // Two recents give a count of 2, in place of the 0 the active category was seeded with.
    model->recentChannels = std::vector<Channel>{c, a};
    view.refreshRecentsCategory();
    EXPECT_EQ(view.activeCategory->title, LiveTVViewModel::recentsCategoryTitle);
    EXPECT_EQ(view.activeCategory->channelCount, 2);
    // Removing the last recent leaves nothing to browse, so both the active category and focus
    // move to News.
    model->recentChannels = std::vector<Channel>{};
    view.refreshRecentsCategory();
    EXPECT_EQ(view.activeCategory->title, "News");
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::category("News"));
}

class LiveTVViewExitTest : public LiveScreenFixture {};

// Leaving playback clears the model and moves focus at once, while the coordinator's flags follow
// after settle(). Resetting the sports context is a separate call.
TEST_F(LiveTVViewExitTest, ExitReturnsToBrowsingAndTheSportsResetClearsTheContext) {
    selectNow(b);
    // The mini player is filled as well, to show that the exit stops it and does not fall back to
    // it.
    model->miniPlayerChannel = a;
    model->miniPlayerIsPlaying = true;
    showVideo(true, State::minimal);
    coordinator->setPlaying(true);
    settle();
    std::vector<std::optional<std::string>> olds;
    auto view = makeView();
    view.exitPlaybackToBrowse();
    EXPECT_FALSE(model->selectedChannel.get());
    EXPECT_FALSE(model->miniPlayerChannel.get());
    EXPECT_FALSE(model->miniPlayerIsPlaying.get());
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::category(""));
    settle();
    EXPECT_FALSE(coordinator->showVideo.get() || coordinator->isPlaying.get());
    EXPECT_EQ(coordinator->overlayState.get(), State::hidden);

    model->returnsToSportsHub = true;
    // Set to something other than home, so that the reset to home below is visible.
    model->sportsHubOrigin = SidebarTab::sports;
    model->currentSportEvent = SportEvent{"e1", "Home", "Away", std::nullopt};
    view.clearSportsContext();
    EXPECT_FALSE(model->returnsToSportsHub.get());
    EXPECT_EQ(model->sportsHubOrigin, SidebarTab::home);
    EXPECT_FALSE(model->currentSportEvent.get());

    struct Label {
        const char* text;
        const char* want;
    };
    // Surrounding blanks, scheme, port and path are dropped and the host's letter case is kept.
    // Text without a host, be it empty, loose words or a bare path, yields the fallback F.
    for (const auto& k :
         {Label{"  http://m3u.example:8080/list.m3u \n", "m3u.example"}, Label{"", "F"}, Label{"not a url", "F"},
          Label{"/just/a/path", "F"}, Label{"http://Host.Example/x", "Host.Example"}})
        EXPECT_EQ(LiveTVView::hostLabel(k.text, "F"), k.want) << k.text;
    // Focus kinds without a description of their own are logged as other, and no focus as nil.
    EXPECT_EQ(LiveTVView::focusDescription(FocusableElement::tabBar(TabType::liveTV)), "other");
    EXPECT_EQ(LiveTVView::focusDescription(std::nullopt), "nil");
}

// Opening the guide ends the primary live session in both stores, whereas returning to the hub
// with an in-app engine moves that session so the stream can continue there.
TEST_F(LiveTVViewExitTest, TheGuideModeAndTheWayBackToTheSportsHub) {
    model->miniPlayerChannel = a;
    auto view = makeView();
    view.enterEPGMode();
    EXPECT_TRUE(view.isInEPGMode.get());
    EXPECT_FALSE(model->miniPlayerChannel.get());
    EXPECT_EQ(sessionCalls,
              (std::vector<std::string>{"orvanix end orvanix.live.primary", "veyra end orvanix.live.primary"}));

    // The remembered row is what the guide's exit goes back to.
    view.lastChannelFocused.set(c.id);
    view.exitEPGMode();
    EXPECT_FALSE(view.isInEPGMode.get());
    // Focus is first cleared and set again only after 100 ms, so checking it straight after the
    // exit finds nothing.
    EXPECT_FALSE(view.focusedElement.get());
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(view.focusedElement.get(), FocusableElement::channel(c.id));

    // Back from Live TV with libvlc: nothing moved, the origin tab is shown.
    sessionCalls.clear();
    selectNow(b);
    model->currentSportEvent = SportEvent{"e1", "Home", "Away", std::nullopt};
    model->sportsHubOrigin = SidebarTab::home;
    // This engine has no session to move. The pending return still carries the channel, so the hub
    // can tell which one was playing.
    engine->playerEngine = VideoPlayerEngine::vlcPlayer;
    view.returnToSportsHub();
    EXPECT_TRUE(sessionCalls.empty());
    ASSERT_TRUE(model->pendingSportsHubReturn.get());
    EXPECT_EQ(model->pendingSportsHubReturn.get()->channel.id, b.id);
    EXPECT_EQ(tab, SidebarTab::home);
    EXPECT_TRUE(generalLogged("⏎ Back from Live TV — returning to the sports hub for Home v Away"));

    // With the in-app engine the stream moves to the match centre.
    selectNow(b);
    model->currentSportEvent = SportEvent{"e2", "X", "Y", std::nullopt};
    engine->playerEngine = VideoPlayerEngine::orvanix;
    view.returnToSportsHub();
    // Both stores are asked to move the session, although only one engine is in use. The list from
    // the vlcPlayer return was empty, so these two calls are the complete record.
    EXPECT_EQ(sessionCalls, (std::vector<std::string>{"orvanix move orvanix.live.primary -> orvanix.live.matchCentre",
                                                      "veyra move orvanix.live.primary -> orvanix.live.matchCentre"}));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Covers choosing a programme in the guide, where its times relative to now decide between tuning
// the channel, logging a reminder and merely closing the guide.
class LiveTVViewProgrammeTest : public testing::LiveScreenFixture {};

TEST_F(LiveTVViewProgrammeTest, AProgrammeOnAirTunesItsChannelAndOthersOnlyCloseTheGuide) {
    // Read once from the dispatch clock and used for the whole table, so the exact borders at
    // offset 0 do not drift between cases.
    const auto now = dispatch::clock().wallNow();
    struct Case {
        const char* name;
        double start, end;
        bool tunes;
        bool reminderLine;
    };
    // Offsets are in seconds from now. The start is inclusive and the end exclusive: a programme
    // starting at 0 is on air, while one ending at 0 is over. Just the future one produces a
    // reminder line; the two that have ended do neither.
    const Case cases[] = {
        {"starting now", 0, 1800, true, false},
        {"ending now", -1800, 0, false, false},
        {"in the future", 60, 1800, false, true},
        {"long past", -7200, -3600, false, false},
    };
    auto view = makeView();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Removes the channel tuned by an earlier case, otherwise the first row's selection would
        // make the later ones look tuned.
        model->selectedChannel = std::nullopt;
        settle();
        EPGProgram programme;
        programme.title = k.name;
        programme.startTime = now + k.start;
        programme.endTime = now + k.end;
        // Opened again each time, since every choice closes the guide, whether or not it tunes.
        view.isInEPGMode.set(true);
        view.handleProgramSelect(programme, c);
        EXPECT_FALSE(view.isInEPGMode.get());
        settle();
        EXPECT_EQ(model->selectedChannel.get().has_value(), k.tunes);
        EXPECT_EQ(generalLogged(std::string("Reminder set for ") + k.name + " on C"), k.reminderLine);
    }
    // One line over all four cases: only the programme starting now took the live branch.
    EXPECT_EQ(generalCount("Program is currently airing - switching to live channel"), 1u);
    // Neither of the ended programmes may leave catch-up content behind.
    EXPECT_FALSE(view.catchupContent.get());
}

}  // namespace
}  // namespace orvane
