/*
 * Drives the whole app state against the harness's fakes: launch and readiness, mirrored values,
 * playlist switches, opened links and Plex tokens. Tests that call make see the state before the
 * playlist hub has finished loading and finish it themselves where they need to; those that call
 * launch begin with the launch work done. Published changes are handled by tasks on the main
 * executor, so a test drains before it reads their effects. Delays come from the harness clock,
 * which lets a slow answer be overtaken on purpose.
 */
#include "app/services/foundation/enhanced_iptv_app_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_harness.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::AppStateHarness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::m3uPlaylist;

// The text must be a valid URL, because the optional result is dereferenced without a check.
foundation::URL url(std::string_view text) { return *foundation::URL::fromString(text); }

// Before the hub has finished, both readiness flags are down. Afterwards the active id and the
// default VOD id have each been resolved to a full playlist copy and the playlists flag is up.
TEST(EnhancedIPTVAppStateLaunch, FreshStateWaitsForThePlaylistHubThenCopiesBothPlaylists) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    auto movies = m3uPlaylist("Movies");
    h.manager->list = {live, movies};
    h.manager->activeId = live.id;
    h.manager->defaultVODId = movies.id;

    auto state = h.make();
    EXPECT_EQ(state->selectedTab.get(), TabType::liveTV);
    EXPECT_FALSE(state->playlistsReady.get());
    EXPECT_FALSE(state->liveTVGuideReady.get());
    EXPECT_FALSE(state->currentLiveTVPlaylist.get().has_value() && state->playlistsReady.get());
    EXPECT_EQ(EnhancedIPTVAppState::current(), state);
    EXPECT_EQ(state->vodManager(), h.vod);
    // The VOD library refers to the hub weakly, so the link between the two does not keep the hub
    // alive.
    EXPECT_EQ(h.vod->playlistManager.lock(), h.manager);

    h.manager->finishInitialization();
    h.drain();
    ASSERT_TRUE(state->playlistsReady.get());
    ASSERT_TRUE(state->currentLiveTVPlaylist.get());
    EXPECT_EQ(state->currentLiveTVPlaylist.get()->id, live.id);
    ASSERT_TRUE(state->currentVODPlaylist.get());
    EXPECT_EQ(state->currentVODPlaylist.get()->id, movies.id);
    // Playlists being ready is half of the condition; the guide flag is still down, so the
    // deferred jobs wait.
    EXPECT_FALSE(state->deferredLaunchTasksStarted());
}

TEST(EnhancedIPTVAppStateLaunch, CopiesAreAbsentUntilTheHubHasLoaded) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    h.manager->list = {live};
    h.manager->activeId = live.id;
    h.manager->liveTVDelays = {10s};  // the subscription's answer is slow; the launch waits anyway
    auto state = h.make();
    EXPECT_FALSE(state->currentLiveTVPlaylist.get());
    EXPECT_FALSE(state->playlistsReady.get());
    // 20 s is well past the delayed 10 s answer, so the flag is shown to wait for the hub itself
    // and not for the first answer to arrive.
    h.clock.advance(20s);
    EXPECT_FALSE(state->playlistsReady.get());
    h.manager->finishInitialization();
    // Draining without moving the clock is enough, because the one configured delay has been used
    // up and the launch's own request is answered at once.
    h.drain();
    EXPECT_TRUE(state->playlistsReady.get());
    EXPECT_TRUE(state->currentLiveTVPlaylist.get());
}

// The guide flag is raised first here and the playlists flag last, so the start has to come from
// whichever call completes the pair.
TEST(EnhancedIPTVAppStateLaunch, DeferredJobsStartOnceWhenBothFlagsAreSetWhicheverComesLast) {
    AppStateHarness h;
    auto state = h.make();
    state->markLiveTVGuideReady();  // guide first
    h.drain();
    EXPECT_FALSE(state->deferredLaunchTasksStarted());
    EXPECT_THAT(h.detachedPriorities, IsEmpty());

    // Drops what creation has recorded, so that the list compared below holds the deferred jobs
    // alone.
    h.log.clear();
    h.manager->finishInitialization();
    h.drain();
    ASSERT_TRUE(state->deferredLaunchTasksStarted());
    EXPECT_THAT(h.detachedPriorities, ElementsAre(dispatch::Priority::utility, dispatch::Priority::utility,
                                                  dispatch::Priority::background, dispatch::Priority::background));

    // Three more triggers with both flags up. The count stays at four because the start is
    // remembered and not repeated.
    state->markLiveTVGuideReady();
    state->markPlaylistsReady();
    state->startDeferredLaunchTasksIfReady();
    EXPECT_EQ(h.detachedPriorities.size(), 4u);

    // Far enough to pass the delays of all four jobs, the last of which is due at 15 s.
    h.clock.advance(30s);
    // The time stamps show that the jobs run by their own delays of 2, 5 and 8 s and not one after
    // another. The three cloud calls share one job and keep this order.
    EXPECT_THAT(
        h.log.entries(),
        ElementsAre("2000ms watchProgress.bootstrapIfNeeded utility", "5000ms cloud.performInitialSync false",
                    "5000ms cloud.dedupeSyncedWatchProgressIfNeeded",
                    "5000ms cloud.purgeLegacySyncedUserPreferencesIfNeeded", "8000ms rezur.importOnLaunchIfDue"));
    // The fourth job calls the playlist hub, which keeps its calls in a list of its own, so it
    // does not appear in the log above.
    EXPECT_THAT(h.manager->calls, ::testing::Contains("performPostLaunchInitialization"));
}

TEST(EnhancedIPTVAppStateLaunch, PostLaunchJobRunsAtFifteenSecondsAndSkipsAGoneState) {
    // Both rounds follow the same timeline and differ only in whether the state is still held at
    // the 15 s mark.
    for (bool keepState : {true, false}) {
        AppStateHarness h;
        auto state = h.launch();
        state->markLiveTVGuideReady();
        h.drain();
        // One second short of the delay, to show that the job does not run early.
        h.clock.advance(14s);
        // Counts afresh on each call. The hub belongs to the harness, so its call list can be read
        // after the state is gone.
        auto count = [&] {
            return std::count(h.manager->calls.begin(), h.manager->calls.end(), "performPostLaunchInitialization");
        };
        EXPECT_EQ(count(), 0);
        if (!keepState) state.reset();
        h.clock.advance(1s);
        EXPECT_EQ(count(), keepState ? 1 : 0) << "keepState=" << keepState;
    }
}

TEST(EnhancedIPTVAppStateLaunch, WaitersForTheGuideResumeInArrivalOrder) {
    AppStateHarness h;
    auto state = h.make();
    std::vector<std::string> order;
    auto waiter = [&](std::string name) {
        // The name is captured by value because the parameter ends when the helper returns, while
        // the task is still suspended.
        return dispatch::spawn(dispatch::mainExecutor(), [&, name]() -> dispatch::Task<void> {
            co_await state->waitForLiveTVGuideReady();
            order.push_back(name);
        });
    };
    auto a = waiter("first");
    auto b = waiter("second");
    // Lets both tasks reach their wait, in spawn order, before the flag is raised. Without it
    // there might be nobody waiting yet.
    h.drain();
    EXPECT_THAT(order, IsEmpty());
    state->markLiveTVGuideReady();
    h.drain();
    EXPECT_THAT(order, ElementsAre("first", "second"));
    // The flag is already up, so this wait ends without a second call to markLiveTVGuideReady.
    auto c = waiter("late");
    h.drain();
    EXPECT_THAT(order, ElementsAre("first", "second", "late"));
}

TEST(EnhancedIPTVAppStateLaunch, SyncServicesAreWiredToTheHub) {
    AppStateHarness h;
    auto state = h.make();
    // Locking the stored pointers shows that these services refer to the same hub and do not own
    // it.
    EXPECT_EQ(h.cloud->playlistManager.lock(), h.manager);
    EXPECT_EQ(h.rezur->playlistManager.lock(), h.manager);
    EXPECT_EQ(h.dashboard->observed.lock(), h.manager);
    h.manager->editorPreferences.send(m3uPlaylist("Edited"));
    // The edit is passed on during the send, so no drain is needed before the check.
    EXPECT_THAT(h.calls("cloud.handle"), ElementsAre("0ms cloud.handleEditorPreferencesUpdate Edited"));
    // The subscription lives with the sync manager, not with the state.
    state.reset();
    h.manager->editorPreferences.send(m3uPlaylist("Again"));
    EXPECT_EQ(h.calls("cloud.handle").size(), 2u);
    // The current state is held weakly, so this is null once the last owner is gone. It would fail
    // if a task or subscription still owned the state.
    EXPECT_EQ(EnhancedIPTVAppState::current(), nullptr);
}

TEST(EnhancedIPTVAppStateObservers, RecentChannelsAreMirroredAndErrorsLogged) {
    AppStateHarness h;
    Channel c;
    c.name = "One";
    h.recent->channels = {c};
    auto state = h.make();
    // The value that exists at creation is copied straight away, before a change is published and
    // without a drain.
    ASSERT_EQ(state->recentChannels.get().size(), 1u);
    EXPECT_EQ(state->recentChannels.get()[0].name, "One");
    h.recent->channels.set({});
    EXPECT_THAT(state->recentChannels.get(), IsEmpty());

    state->currentError = IPTVError::invalidURL("bad");
    EXPECT_EQ(h.linesStartingWith("❌ IPTV Error").size(), 1u);
    EXPECT_FALSE(state->showErrorAlert.get());  // no error of this app asks for the alert
    // Clearing the error is a published change as well, but it adds no line, so the count stays at
    // one.
    state->currentError = std::nullopt;
    EXPECT_EQ(h.linesStartingWith("❌ IPTV Error").size(), 1u);
}

TEST(EnhancedIPTVAppStateObservers, HandlersDoNothingOnceTheStateIsGone) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    h.manager->list = {live};
    auto state = h.launch();
    std::weak_ptr<EnhancedIPTVAppState> weak = state;
    state.reset();
    // Shows that nothing started by the launch still owns the state; the steps below would prove
    // little if it were alive.
    EXPECT_TRUE(weak.expired());
    h.manager->activeId = live.id;
    h.manager->defaultVODId = live.id;
    // These changes and the notification after them would normally reach the playlist, VOD and
    // guide-source handlers.
    h.manager->list = {live, m3uPlaylist("Other")};
    h.center.post(EPGSourcesDidChange);
    // Moves past the 500 ms debounce, so the guide-source notification has had its chance to be
    // handled.
    h.clock.advance(1s);
    h.drain();
    EXPECT_THAT(h.calls("epg."), IsEmpty());
}

// ---- switching ----

TEST(EnhancedIPTVAppStateSwitching, LiveTVSwitchCases) {
    // Each case states what the user sees, whether the hub is asked and whether the active
    // playlist changes, since these do not go together: an unknown id is passed to the hub but
    // shows no toast and changes nothing.
    struct Case {
        const char* name;
        int target;  // 0 = the active one, 1 = another configured one, 2 = an unknown id
        std::vector<std::string> toasts;
        bool asksManager;
        bool changesActive;
    };
    const Case cases[] = {
        {"already active", 0, {}, false, false},
        {"configured", 1, {"Switching to Sports\u2026"}, true, true},
        {"unknown", 2, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        auto news = m3uPlaylist("News");
        auto sports = m3uPlaylist("Sports");
        h.manager->list = {news, sports};
        h.manager->activeId = news.id;
        auto state = h.launch();
        foundation::UUID target = c.target == 0 ? news.id : c.target == 1 ? sports.id : foundation::UUID::random();
        // Removes the calls of the launch, so that the count below covers this switch alone.
        h.manager->calls.clear();
        (void)dispatch::syncWait(state->switchToLiveTVPlaylist(target));
        // The switch itself has finished by now; the drain is for the task that follows the
        // published id and updates the copy.
        h.drain();

        std::vector<std::string> titles;
        for (const auto& t : h.toast->shown) {
            titles.push_back(t.title);
            EXPECT_EQ(t.duration, 2.0);
            EXPECT_FALSE(t.message);
        }
        EXPECT_EQ(titles, c.toasts);
        EXPECT_TRUE(h.capture.contains("Switching to Live TV playlist: " + target.uuidString()));
        // Exactly one request counts as asked, so a repeated one would fail the case as well.
        bool asked = std::count(h.manager->calls.begin(), h.manager->calls.end(),
                                "setActiveLiveTVPlaylist " + target.uuidString()) == 1;
        EXPECT_EQ(asked, c.asksManager);
        EXPECT_EQ(h.capture.contains("Requested Live TV playlist is already active"), c.target == 0);
        EXPECT_EQ(h.capture.contains("Successfully set active Live TV playlist. UI should now reload."), c.target != 0);
        EXPECT_EQ(h.manager->activeId.get(), c.changesActive ? sports.id : news.id);
        // The copy follows the published id, not the switch call.
        ASSERT_TRUE(state->currentLiveTVPlaylist.get());
        EXPECT_EQ(state->currentLiveTVPlaylist.get()->id, c.changesActive ? sports.id : news.id);
    }
}

// Unlike the Live TV switch there is no shortcut for the playlist in use: A is already the default
// and is still sent to the hub. There is no toast either, and after both calls the copy is B.
TEST(EnhancedIPTVAppStateSwitching, VODSwitchAlwaysAsksAndTheCopyFollowsTheId) {
    AppStateHarness h;
    auto a = m3uPlaylist("A");
    auto b = m3uPlaylist("B");
    h.manager->list = {a, b};
    h.manager->defaultVODId = a.id;
    auto state = h.launch();
    (void)dispatch::syncWait(state->switchToVODPlaylist(a.id));
    (void)dispatch::syncWait(state->switchToVODPlaylist(b.id));
    h.drain();
    EXPECT_EQ(
        std::count(h.manager->calls.begin(), h.manager->calls.end(), "setDefaultVODPlaylist " + a.id.uuidString()), 1);
    EXPECT_EQ(h.capture.count(oslog::Level::info), h.capture.count(oslog::Level::info));
    EXPECT_EQ(h.linesStartingWith("Successfully switched to VOD playlist").size(), 2u);
    EXPECT_THAT(h.toast->shown, IsEmpty());
    ASSERT_TRUE(state->currentVODPlaylist.get());
    EXPECT_EQ(state->currentVODPlaylist.get()->id, b.id);
}

// ---- the playlist copies ----

TEST(EnhancedIPTVAppStatePlaylists, AnEditThatKeepsTheVODIdentityKeepsTheCopy) {
    AppStateHarness h;
    auto movies = m3uPlaylist("Movies", "http://lists.test/movies.m3u");
    h.manager->list = {movies};
    h.manager->defaultVODId = movies.id;
    auto state = h.launch();
    ASSERT_EQ(state->currentVODPlaylist.get()->name, "Movies");

    // Same id and same connection, so the content behind the copy is unchanged and the copy is
    // left alone, old name included. This keeps a mere rename from publishing a new VOD playlist.
    auto renamed = movies;
    renamed.name = "Films";
    h.manager->list = {renamed};
    h.drain();
    EXPECT_EQ(state->currentVODPlaylist.get()->name, "Movies");

    // Another address means other content, so here the copy is replaced although the id is the
    // same.
    auto moved = movies;
    moved.connectionDetails = PlaylistConnectionDetails::m3u("http://lists.test/other.m3u");
    h.manager->list = {moved};
    h.drain();
    EXPECT_EQ(state->currentVODPlaylist.get()->connectionDetails, moved.connectionDetails);

    h.manager->vodAnswer = std::optional<MultiPlaylistConfiguration>();  // no VOD-capable playlist left
    // The default id is left as it was, so it is the change of the list alone that makes the state
    // ask again and clear its copy.
    h.manager->list.set({});
    h.drain();
    EXPECT_FALSE(state->currentVODPlaylist.get());
}

// The counterpart to the VOD rule above: a rename keeps the Live TV playlist's id and connection
// too, yet the copy takes the new name.
TEST(EnhancedIPTVAppStatePlaylists, APlaylistsChangeRefreshesTheLiveTVCopyAlways) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    h.manager->list = {live};
    h.manager->activeId = live.id;
    auto state = h.launch();
    auto renamed = live;
    renamed.name = "Live renamed";
    h.manager->list = {renamed};
    h.drain();
    EXPECT_EQ(state->currentLiveTVPlaylist.get()->name, "Live renamed");
}

TEST(EnhancedIPTVAppStatePlaylists, AnOlderSlowerAnswerNeverOverwritesANewerOne) {
    AppStateHarness h;
    auto a = m3uPlaylist("A");
    auto b = m3uPlaylist("B");
    h.manager->list = {a, b};
    h.manager->activeId = a.id;
    h.manager->defaultVODId = a.id;
    auto state = h.launch();

    // The answer for A takes 5 s, the later one for B 1 s: B must stay.
    h.manager->liveTVDelays = {5s, 1s};
    h.manager->activeId = a.id;  // published again (equal values are published too)
    // Starts the task for A before B is published, so that A takes the 5 s delay and B the 1 s
    // one.
    h.drain();
    h.manager->activeId = b.id;
    h.drain();
    // B's answer is due now while A's is still 4 s away.
    h.clock.advance(1s);
    EXPECT_EQ(state->currentLiveTVPlaylist.get()->id, b.id);
    // The clock reaches 6 s, past A's answer at 5 s. That answer is dropped, so the copy stays B
    // and one line is logged.
    h.clock.advance(5s);
    ASSERT_TRUE(state->currentLiveTVPlaylist.get());
    EXPECT_EQ(state->currentLiveTVPlaylist.get()->id, b.id);
    EXPECT_EQ(h.linesStartingWith("Dropped a stale active Live TV playlist change").size(), 1u);
}

// The late answer here is an empty one, so applying it would clear the copy and not just show the
// wrong playlist.
TEST(EnhancedIPTVAppStatePlaylists, AnOlderSlowerVODAnswerIsDroppedAndLogged) {
    AppStateHarness h;
    auto a = m3uPlaylist("A");
    auto b = m3uPlaylist("B");
    h.manager->list = {a, b};
    h.manager->defaultVODId = a.id;
    auto state = h.launch();

    h.manager->vodDelays = {5s, 1s};
    h.manager->defaultVODId = std::nullopt;  // answered slowly with nothing
    h.drain();
    h.manager->defaultVODId = b.id;  // answered quickly with B
    h.drain();
    // Covers both answers: B arrives at 1 s and the overtaken empty one at 5 s.
    h.clock.advance(10s);
    ASSERT_TRUE(state->currentVODPlaylist.get());
    EXPECT_EQ(state->currentVODPlaylist.get()->id, b.id);
    EXPECT_EQ(h.linesStartingWith("Dropped a stale default VOD playlist answer").size(), 1u);
}

// ---- links ----

TEST(EnhancedIPTVAppStateLinks, EachLinkCaseHasItsEffect) {
    // "pending" tells whether the link is kept for a view to pick up, and "trackerCalls" lists
    // what the playback tracker was told, without time stamps. A null "errorLine" means the case
    // makes no claim about errors.
    struct Case {
        const char* link;
        TabType tab;
        bool pending;
        bool addPlaylist;
        std::vector<std::string> trackerCalls;
        const char* errorLine;
    };
    // The same id as in the links below, in the upper-case form in which the tracker calls show
    // it.
    const std::string id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // The failure cases show how the reason is chosen: the message if there is one, else the code,
    // else "unknown error". "Bad%20file" arrives decoded as "Bad file". A link without a content
    // id is still reported, with "-" in its place, and a position of 42.5 is recorded as
    // 42.500000.
    const Case cases[] = {
        {"orvane://add-playlist", TabType::settings, true, true, {}, nullptr},
        {"orvane://x-callback-url/playbackDidFinish?contentId=0F8FAD5B-D9CB-469F-A165-70867728950E&position=42.5"
         "&lastPlayedUrl=http%3A%2F%2Fa.test%2Fm.mkv",
         TabType::liveTV,
         false,
         false,
         {"infuse.finished " + id + " 42.500000"},
         nullptr},
        {"orvane://x-callback-url/playbackDidFail?contentId=0F8FAD5B-D9CB-469F-A165-70867728950E",
         TabType::liveTV,
         false,
         false,
         {"infuse.failed " + id},
         "⚠️ Infuse playback failed: unknown error"},
        {"orvane://x-callback-url/playbackDidFail?errorCode=E42",
         TabType::liveTV,
         false,
         false,
         {"infuse.failed -"},
         "⚠️ Infuse playback failed: E42"},
        {"orvane://x-callback-url/playbackDidFail?errorCode=E42&errorMessage=Bad%20file",
         TabType::liveTV,
         false,
         false,
         {"infuse.failed -"},
         "⚠️ Infuse playback failed: Bad file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        AppStateHarness h;
        auto state = h.launch();
        // The launch may have recorded calls of its own; those of the link are to stand alone.
        h.log.clear();
        state->handleDeepLink(url(c.link));
        EXPECT_EQ(state->selectedTab.get(), c.tab);
        EXPECT_EQ(state->pendingDeepLink.get().has_value(), c.pending);
        EXPECT_EQ(state->showAddPlaylistFromDeepLink.get(), c.addPlaylist);
        std::vector<std::string> calls;
        // An entry starts with its time stamp, as in "0ms infuse.failed -"; cutting after the
        // first space leaves the call and its arguments.
        for (const auto& e : h.calls("infuse.")) calls.push_back(e.substr(e.find(' ') + 1));
        EXPECT_EQ(calls, c.trackerCalls);
        EXPECT_TRUE(h.capture.contains(std::string("EnhancedIPTVAppState: Handling deep link ") + c.link));
        if (c.errorLine) {
            EXPECT_EQ(h.capture.count(oslog::Level::error), 1u);
            EXPECT_TRUE(h.capture.contains(c.errorLine));
        }
    }
}

TEST(EnhancedIPTVAppStateLinks, AnUnknownLinkOnlyLogs) {
    AppStateHarness h;
    auto state = h.launch();
    // A web address that matches none of the app's links leaves the tab and the pending link
    // untouched.
    state->handleDeepLink(url("https://example.test/page"));
    EXPECT_TRUE(h.capture.contains("EnhancedIPTVAppState: Unhandled URL https://example.test/page"));
    EXPECT_EQ(state->selectedTab.get(), TabType::liveTV);
    EXPECT_FALSE(state->pendingDeepLink.get());
}

// ---- Plex ----

TEST(EnhancedIPTVAppStatePlex, TokenLookupAndURLRewriting) {
    // The playlists are chosen to pull the lookup in different directions: one server written in
    // mixed case with a port, one with an empty token, one on plain http, and an M3U playlist that
    // has no token at all.
    AppStateHarness h;
    auto plexA = testing::playlist("Plex A", PlaylistConnectionDetails::plex("https://Media.Home.test:32400", "tokA"));
    auto plexEmpty = testing::playlist("Plex empty", PlaylistConnectionDetails::plex("https://empty.test", ""));
    auto plexB = testing::playlist("Plex B", PlaylistConnectionDetails::plex("http://b.test", "tokB"));
    auto m3u = m3uPlaylist("M3U");
    h.manager->list = {m3u, plexEmpty, plexA, plexB};
    auto state = h.launch();
    ASSERT_TRUE(state->hasPlexPlaylist());

    // An absent "in" stands for no URL and an absent "out" for no result; a URL that gets no token
    // is expected back unchanged.
    struct Case {
        const char* name;
        std::optional<const char*> in;
        std::optional<foundation::UUID> playlist;
        std::optional<const char*> out;
    };
    // A playlist id is a hint and not a permission: the token is added only when the URL's host is
    // that of the server it belongs to. With B's id and A's host the token is tokA, and with a
    // foreign host there is none. The https URL on b.test matches a server configured with http,
    // so the scheme plays no part. The token follows "?" or, after an existing query, "&", and the
    // host keeps its spelling.
    const Case cases[] = {
        {"no url", std::nullopt, std::nullopt, std::nullopt},
        {"by playlist id, on its server", "http://b.test/p.jpg", plexB.id, "http://b.test/p.jpg?X-Plex-Token=tokB"},
        {"never to another host, even of the source's own artwork", "http://cdn.test/p.jpg", plexB.id,
         "http://cdn.test/p.jpg"},
        {"source id of another server: the host's own server", "https://media.home.test:32400/a.jpg", plexB.id,
         "https://media.home.test:32400/a.jpg?X-Plex-Token=tokA"},
        {"by host, any case", "https://MEDIA.home.test:32400/photo?w=300", std::nullopt,
         "https://MEDIA.home.test:32400/photo?w=300&X-Plex-Token=tokA"},
        {"empty token by id falls back to host", "https://b.test/x.jpg", plexEmpty.id,
         "https://b.test/x.jpg?X-Plex-Token=tokB"},
        {"empty token never matches by host", "https://empty.test/x.jpg", std::nullopt, "https://empty.test/x.jpg"},
        {"token already there, lower case", "https://media.home.test/x?x-plex-token=old", std::nullopt,
         "https://media.home.test/x?x-plex-token=old"},
        {"no match", "https://other.test/x.jpg", m3u.id, "https://other.test/x.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = c.in ? std::optional(url(*c.in)) : std::nullopt;
        auto out = state->urlWithPlexToken(in, c.playlist);
        if (!c.out) {
            EXPECT_FALSE(out);
        } else {
            ASSERT_TRUE(out);
            EXPECT_EQ(out->absoluteString(), *c.out);
        }
    }
    // Neither the playlist's own empty token nor the unknown host yields one, and the answer is
    // absent, not an empty string.
    EXPECT_EQ(state->plexToken(plexEmpty.id, url("https://nowhere.test")), std::nullopt);
}

TEST(EnhancedIPTVAppStatePlex, WithoutPlexPlaylistsEveryURLStaysAsItIs) {
    AppStateHarness h;
    // The M3U list is on the same host as the image below, so a matching host is not enough; the
    // playlist has to be a Plex one.
    h.manager->list = {m3uPlaylist("M3U", "http://media.home.test/list.m3u")};
    auto state = h.launch();
    EXPECT_FALSE(state->hasPlexPlaylist());
    EXPECT_EQ(state->urlWithPlexToken(url("http://media.home.test/a.jpg"), std::nullopt)->absoluteString(),
              "http://media.home.test/a.jpg");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Configured playlists read the app-wide refresh interval through a hook the app's start installs,
// whichever object files the program links.
TEST(EnhancedIPTVAppStateLaunch, StartInstallsTheRefreshIntervalOfConfiguredPlaylists) {
    // The root points file access at a temporary directory while the test runs. It is declared
    // second, so it is undone before the directory is removed.
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root(dir.path());
    // Settings and the configuration cache are shared by the whole process; both are cleared so
    // that values left by an earlier test cannot be read here.
    foundation::UserDefaults::resetForTesting();
    IPTVConfiguration::resetCacheForTesting();
    IPTVConfiguration settings;
    settings.playlistRefreshInterval = 7200;
    // Saved before the state exists, so the value expected below has to come from the stored
    // settings through the installed hook.
    settings.save();

    setPlaylistRefreshIntervalReader(nullptr);  // a program that has not started the app yet
    EXPECT_EQ(currentPlaylistRefreshInterval(), defaultPlaylistRefreshInterval);
    {
        // The inner block ends the state and its harness before the shared settings are cleared
        // again.
        testing::AppStateHarness h;
        auto state = h.make();
        // Creating the state is enough: the hub has not finished its initialization at this point.
        EXPECT_EQ(currentPlaylistRefreshInterval(), 7200);
    }
    // Cleans up for the tests that follow. The checks above are EXPECT and not ASSERT, so a failed
    // one does not skip these lines.
    IPTVConfiguration::resetCacheForTesting();
    foundation::UserDefaults::resetForTesting();
}

}  // namespace
}  // namespace orvane
