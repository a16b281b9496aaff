#include "app/shell/content_view_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/shell_test_fixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using foundation::UserDefaults;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ContentViewStateTest : public shelltest::ShellFixture {};

TEST_F(ContentViewStateTest, TheSplashEndsAtTheLaterOfItsMinimumTimeAndTheHubsFirstLoad) {
    struct Case {
        const char* name;
        std::optional<double> initialisedAfter;  // nothing: already loaded when the root appears
        double expectedEnd;
    };
    for (const Case& c : {Case{"fast hub", 0.3, 1.8}, Case{"slow hub", 5.0, 5.0}, Case{"loaded before", {}, 1.8}}) {
        SCOPED_TRACE(c.name);
        playlists = std::make_shared<shelltest::FakePlaylistManager>(log);
        services.playlistManager = playlists;
        if (!c.initialisedAfter) playlists->finishInitialization(1);
        markSeenVersion("2.4.118");
        const auto start = clock.now();
        launch();
        if (c.initialisedAfter) {
            auto hub = playlists;
            (void)dispatch::asyncAfter(
                dispatch::mainExecutor(),
                std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(*c.initialisedAfter)),
                [hub] { hub->finishInitialization(1); });
        }
        EXPECT_FALSE(state->mainContentBuilt.get());
        advance(0.1);
        EXPECT_TRUE(state->mainContentBuilt.get()) << "the content is built under the splash after 0.1 s";
        while (state->showSplashScreen.get() && clock.now() - start < 10s) advance(0.05);
        const double ended = std::chrono::duration<double>(clock.now() - start).count();
        EXPECT_NEAR(ended, c.expectedEnd, 0.051);
        state.reset();
    }
}

TEST_F(ContentViewStateTest, AFirstInstallShowsOnboardingAndNeverTheWhatsNewOverlay) {
    launch();
    EXPECT_FALSE(state->needsOnboarding()) << "a hub still loading does not count as empty";
    advance(1.0);
    playlists->finishInitialization(0);
    drain();
    advance(3.0);
    EXPECT_TRUE(state->needsOnboarding());
    EXPECT_FALSE(state->showChangelog.get()) << "the overlay would cover the onboarding screen";
    EXPECT_FALSE(state->showSplashScreen.get());

    // The first playlist arrives: the tabs take over on Home and the version counts as seen.
    playlists->count = 1;
    drain();
    EXPECT_FALSE(state->needsOnboarding());
    EXPECT_EQ(state->tabs()->currentTab.get(), SidebarTab::home);
    EXPECT_EQ(UserDefaults::standard().string(ChangelogManager::lastSeenVersionKey), "2.4.118");
}

TEST_F(ContentViewStateTest, AnUpdateShowsWhatsNewHalfASecondAfterTheHubLoadedAndClosingItOffersTheEngineOnce) {
    markSeenVersion("2.3.100");
    launch();
    advance(0.8);
    playlists->finishInitialization(2);
    drain();
    advance(0.4);
    EXPECT_FALSE(state->showChangelog.get());
    advance(0.1);
    ASSERT_TRUE(state->showChangelog.get());
    EXPECT_TRUE(UserDefaults::standard().boolValue(ReviewPromptManager::pendingPostChangelogKey))
        << "two playlists and a changelog: the review waits for a later launch";

    state->changelogGotIt();
    EXPECT_FALSE(state->showChangelog.get());
    EXPECT_EQ(UserDefaults::standard().string(ChangelogManager::lastSeenVersionKey), "2.4.118");
    advance(0.4);
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get());
    advance(0.05);
    ASSERT_TRUE(state->showOrvanixPlayerPrompt.get());
    EXPECT_EQ(reviewRequests, 0) << "closing the changelog asks for no review by itself";

    state->declineOrvanixPlayer();
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get());
    EXPECT_TRUE(UserDefaults::standard().boolValue(OrvanixPlayerOptIn::hasAskedKey));
    EXPECT_EQ(player->engine, VideoPlayerEngine::avPlayer);

    // Asked once: a later close of the changelog raises nothing.
    state->setShowChangelog(true);
    state->setShowChangelog(false);
    advance(1.0);
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get());
}

TEST_F(ContentViewStateTest, TheEngineOfferFollowsOnlyAClosedChangelogAndAdoptingSwitchesTheEngine) {
    make();
    state->setShowChangelog(true);
    advance(1.0);
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get()) << "opening never raises it";
    state->setShowChangelog(false);
    advance(0.45);
    ASSERT_TRUE(state->showOrvanixPlayerPrompt.get());
    state->adoptOrvanixPlayer();
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get());
    EXPECT_EQ(player->engine, VideoPlayerEngine::orvanix);
    EXPECT_TRUE(UserDefaults::standard().boolValue(OrvanixPlayerOptIn::hasAskedKey));

    // Already on the in-app engine: nothing is offered and the flag stays as it was.
    UserDefaults::standard().removeObject(OrvanixPlayerOptIn::hasAskedKey);
    state->setShowChangelog(true);
    state->setShowChangelog(false);
    advance(1.0);
    EXPECT_FALSE(state->showOrvanixPlayerPrompt.get());
    EXPECT_FALSE(UserDefaults::standard().boolValue(OrvanixPlayerOptIn::hasAskedKey));
}

TEST_F(ContentViewStateTest, ScenePhasePausesInOrderAndResumesOnlyAfterARealBackgroundStay) {
    playlists->finishInitialization(1);
    make();
    takeLog();
    printed.clear();

    state->scenePhaseChanged(ui::ScenePhase::active);
    state->scenePhaseChanged(ui::ScenePhase::inactive);
    state->scenePhaseChanged(ui::ScenePhase::active);
    drain();
    EXPECT_THAT(takeLog(), ElementsAre()) << "a trip through inactive calls no service";
    EXPECT_THAT(printed, ElementsAre("☀️ App returning from inactive (Siri/overlay) - no resume needed",
                                     "☀️ App returning from inactive (Siri/overlay) - no resume needed"));
    printed.clear();

    state->scenePhaseChanged(ui::ScenePhase::background);
    drain();
    EXPECT_THAT(takeLog(), ElementsAre("liveTV.pause true", "epg.pause", "playlists.pause", "watchProgress.flush",
                                       "recentChannels.flush", "cloud.flushPushes", "cloud.flushDeletions",
                                       "dashboard.flushPushes"));
    state->scenePhaseChanged(ui::ScenePhase::inactive);
    state->scenePhaseChanged(ui::ScenePhase::active);
    state->scenePhaseChanged(ui::ScenePhase::active);
    drain();
    EXPECT_THAT(takeLog(), ElementsAre("liveTV.resync", "matchReminders.prune", "reminders.prune", "playlists.resume",
                                       "epg.resume", "dashboard.attach", "dashboard.refreshListeners scenePhase.active",
                                       "appState.refreshEPGIfDue", "infuse.settle"));
    EXPECT_THAT(printed, ElementsAre("💤 App entering background - pausing all timers to prevent device wake",
                                     "☀️ App returning to foreground - resuming timers",
                                     "☀️ App returning from inactive (Siri/overlay) - no resume needed"));

    // Signed out: the flushes still run, the listener refresh is skipped.
    dashboard->signedIn = false;
    state->scenePhaseChanged(ui::ScenePhase::background);
    state->scenePhaseChanged(ui::ScenePhase::active);
    drain();
    auto calls = takeLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dashboard.flushPushes"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dashboard.refreshListeners scenePhase.active"), 0);
}

TEST_F(ContentViewStateTest, TheLaunchGuideCheckDownloadsInOrderAndSchedulesTheRefresh) {
    struct Case {
        const char* name;
        bool enabled, autoRefresh, needed;
        std::vector<std::string> urls;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"disabled", false, true, true, {"http://a/g.xml"}, {}},
        {"not due",
         true,
         true,
         false,
         {"http://a/g.xml"},
         {"epg.loadLastUpdateDate", "epg.needsUpdate 86400", "epg.schedule 1 86400"}},
        {"due, no sources",
         true,
         true,
         true,
         {},
         {"epg.loadLastUpdateDate", "epg.needsUpdate 86400", "epg.schedule 0 86400"}},
        {"due, one source",
         true,
         false,
         true,
         {"http://a/g.xml"},
         {"epg.loadLastUpdateDate", "epg.needsUpdate 86400", "epg.update http://a/g.xml"}},
        {"due, three sources",
         true,
         true,
         true,
         {"http://a/1.xml", "http://a/2.xml", "http://a/3.xml"},
         {"epg.loadLastUpdateDate", "epg.needsUpdate 86400", "epg.update http://a/1.xml 1/3",
          "epg.update http://a/2.xml 2/3", "epg.update http://a/3.xml 3/3", "epg.schedule 3 86400"}},
    };
    playlists->finishInitialization(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appState->config.epgEnabled = c.enabled;
        appState->config.epgAutoRefresh = c.autoRefresh;
        appState->guideURLs = c.urls;
        guide->updateNeeded = c.needed;
        make();
        takeLog();
        printed.clear();
        auto task = dispatch::spawn(dispatch::mainExecutor(), state->performLaunchEPGCheck());
        drain();
        EXPECT_THAT(takeLog(), ElementsAreArray(c.expected));
        if (!c.enabled)
            EXPECT_THAT(printed, ElementsAre("[EPG] 🚀 performLaunchEPGCheck called",
                                             "[EPG] ⏳ Waiting for MultiPlaylistManager initialization...",
                                             "[EPG] ✅ MultiPlaylistManager initialized",
                                             "[EPG] 📋 EPG Configuration:", "[EPG]    - Enabled: false",
                                             "[EPG]    - Auto-refresh: true", "[EPG]    - Interval: 24.0 hours",
                                             "[EPG]    - EPG URLs: [\"http://a/g.xml\"]",
                                             "[EPG] ✅ performLaunchEPGCheck completed"));
    }
}

TEST_F(ContentViewStateTest, TheLaunchGuideCheckStartsOnceAfterTheGuideIsReady) {
    appState->guideReady.open = false;
    appState->guideURLs = {"http://a/g.xml"};
    playlists->finishInitialization(1);
    launch();
    EXPECT_EQ(std::count(log->begin(), log->end(), "epg.loadLastUpdateDate"), 0);
    appState->guideReady.release();
    drain();
    state->appear();
    drain();
    EXPECT_EQ(std::count(log->begin(), log->end(), "epg.loadLastUpdateDate"), 1);
}

TEST_F(ContentViewStateTest, AnAddedGuideIsAnnouncedAsUpdatedOnlyWhenItWasStored) {
    struct Case {
        const char* name;
        std::any value;
        bool succeeds;
        std::vector<std::string> calls;
        std::vector<std::string> toasts;
    };
    const std::vector<Case> cases = {
        {"stored",
         std::string("http://guide.test/epg.xml"),
         true,
         {"reader.initialize http://guide.test/epg.xml", "epg.update http://guide.test/epg.xml force"},
         {"Downloading program guide...", "Program guide updated"}},
        {"failed or skipped",
         std::string("http://guide.test/epg.xml"),
         false,
         {"reader.initialize http://guide.test/epg.xml", "epg.update http://guide.test/epg.xml force"},
         {"Downloading program guide..."}},
        {"not a URL",
         std::string("::not a url"),
         true,
         {"epg.update ::not a url force"},
         {"Downloading program guide...", "Program guide updated"}},
        {"a number", 42, true, {}, {}},
    };
    playlists->finishInitialization(1);
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        takeLog();
        toastTitles.clear();
        printed.clear();
        guide->updateSucceeds = c.succeeds;
        center.post(ContentViewState::epgURLAddedNotification, nullptr, {{"epgUrl", c.value}});
        drain();
        EXPECT_THAT(takeLog(), ElementsAreArray(c.calls));
        EXPECT_THAT(toastTitles, ElementsAreArray(c.toasts));
        if (c.calls.empty()) EXPECT_TRUE(printed.empty());
    }
    center.post(ContentViewState::epgURLAddedNotification);
    drain();
    EXPECT_TRUE(takeLog().empty()) << "no user info: nothing";
}

TEST_F(ContentViewStateTest, EveryReviewRequestAsksThePlatformOnce) {
    make();
    center.post(ReviewPromptManager::requestReviewNotification);
    center.post(ReviewPromptManager::requestReviewNotification);
    EXPECT_EQ(reviewRequests, 2);
    state.reset();
    center.post(ReviewPromptManager::requestReviewNotification);
    EXPECT_EQ(reviewRequests, 2) << "with no root nothing hears it";
}

TEST_F(ContentViewStateTest, AReviewHeldBackByAChangelogIsAskedForOnALaterLaunchWithout) {
    UserDefaults::standard().set(ReviewPromptManager::pendingPostChangelogKey, true);
    markSeenVersion("2.4.118");
    playlists->finishInitialization(2);
    launch();
    advance(1.6);
    EXPECT_EQ(reviewRequests, 1);
    EXPECT_FALSE(UserDefaults::standard().boolValue(ReviewPromptManager::pendingPostChangelogKey));
}

TEST_F(ContentViewStateTest, TheProfileGateOpensAtLaunchWhenAskedAndInSwitchModeFromTheMenu) {
    profiles->gateAtLaunch = true;
    make();
    EXPECT_TRUE(state->showProfileGate.get());
    EXPECT_FALSE(state->hasPassedLaunchGate.get()) << "launch mode: no cancel";
    state->profileGateCompleted();
    EXPECT_FALSE(state->showProfileGate.get());
    EXPECT_TRUE(state->hasPassedLaunchGate.get());

    profiles->switchRequested = true;
    drain();
    EXPECT_TRUE(state->showProfileGate.get());
    EXPECT_FALSE(profiles->switchRequested.get()) << "the request is taken";
    state->profileGateCancelled();
    EXPECT_FALSE(state->showProfileGate.get());
}

TEST_F(ContentViewStateTest, OnboardingFollowsItsFourReasons) {
    playlists->finishInitialization(2);
    make();
    EXPECT_FALSE(state->needsOnboarding());
    freshInstall->pending = true;
    EXPECT_TRUE(state->needsOnboarding()) << "a decision about an earlier install is pending";
    freshInstall->pending = false;
    appState->forceOnboarding = true;
    EXPECT_TRUE(state->needsOnboarding());
    appState->forceOnboarding = false;
    state->setOnboardingSheetPresented(true);
    EXPECT_TRUE(state->needsOnboarding()) << "a sheet of the onboarding screen keeps it up";
    state->setOnboardingSheetPresented(false);
    EXPECT_FALSE(state->needsOnboarding());
}

TEST_F(ContentViewStateTest, NavigationRequestsFromLinksRemindersAndMatchesBringTheirTabForward) {
    playlists->finishInitialization(2);
    make();
    auto tab = [&] { return state->tabs()->currentTab.get(); };
    EXPECT_EQ(tab(), SidebarTab::liveTV) << "the default tab skips home";
    appState->deepLink = AppDeepLink::addPlaylist();
    EXPECT_EQ(tab(), SidebarTab::settings);
    lifecycle->pendingMatchEvent = true;
    EXPECT_EQ(tab(), SidebarTab::home);
    center.post("ReminderRequestPlayChannel");
    EXPECT_EQ(tab(), SidebarTab::liveTV);
    state->tabs()->showExpandedSidebar = true;
    center.post("com.Orvane.navigateToTab", nullptr, {{"tab", std::string("tvShows")}});
    EXPECT_EQ(tab(), SidebarTab::liveTV) << "camel case is no tab";
    EXPECT_FALSE(state->tabs()->showExpandedSidebar.get()) << "but the sidebar still closes";
    center.post("com.Orvane.navigateToTab", nullptr, {{"tab", std::string("movies")}});
    EXPECT_EQ(tab(), SidebarTab::movies);
    state->openURL(*foundation::URL::fromString("orvane://add-playlist"));
    EXPECT_THAT(takeLog(), ::testing::Contains("appState.handleIncomingURL orvane://add-playlist"));
}

TEST_F(ContentViewStateTest, TheDefaultVODQuestionIsAnsweredThroughTheHub) {
    playlists->finishInitialization(2);
    make();
    playlists->pending = DefaultVODSelectionRequest(foundation::UUID(), "Bob's TV");
    EXPECT_TRUE(state->pendingDefaultVODSelection.get());
    state->answerDefaultVODPrompt(true);
    EXPECT_THAT(takeLog(), ElementsAre("playlists.respondToDefaultVODPrompt true"));
    EXPECT_FALSE(state->pendingDefaultVODSelection.get());
}

}  // namespace
}  // namespace orvane
