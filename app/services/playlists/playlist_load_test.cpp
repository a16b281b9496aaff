// Playlists loaded end to end through the hub: M3U files from a local server, a portal account
// from the fake portal on 127.0.0.2.

#include <gtest/gtest.h>

#include "app/services/playlists/multi_playlist_manager.h"
#include "app/services/playlists/multi_playlist_manager_test_support.h"
#include "app/services/xtream/xtream_fake_portal.h"
#include "platform/network/testing/http_test_server.h"

namespace orvane {
namespace {

using Config = MultiPlaylistConfiguration;
using D = PlaylistConnectionDetails;
using Type = MultiPlaylistSourceType;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// Three channels in two groups, with News used twice, so a load has to report 3 channels but only
// 2 categories. The header names the guide address that the loading and guide checks look for.
constexpr const char* kList = R"(#EXTM3U url-tvg="http://guide.example/epg.xml"
#EXTINF:-1 tvg-id="one.uk" group-title="News",One
http://streams.example/one.m3u8
#EXTINF:-1 tvg-id="two.uk" group-title="Sport",Two
http://streams.example/two.m3u8
#EXTINF:-1 tvg-id="three.uk" group-title="News",Three
http://streams.example/three.m3u8
)";

// Builds a list of any size in a single group. The group name also goes into each stream address,
// so lists made for different groups share no address.
std::string listOf(int count, const std::string& group) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < count; ++i)
        text += "#EXTINF:-1 group-title=\"" + group + "\",Channel " + std::to_string(i) + "\nhttp://s.example/" +
                group + "/" + std::to_string(i) + ".ts\n";
    // With 200 entries of group "Big" the text is about 13 KB, well above the 4096 passed to
    // make() in the size limit case.
    return text;
}

// The harness base supplies the store, clock, logger and fakes, and outlives the server member
// declared here. A manager held as a local of a test body goes before both of them.
class PlaylistLoadTest : public ::testing::Test, protected testing::ManagerHarness {
protected:
    // The last constructor argument switches autoRefresh off, so no timer adds downloads to the
    // request counts. The returned copy keeps the id needed for loading, but it is a snapshot from
    // before the load; what a load changes has to be read from the manager or the store.
    Config addM3U(const std::shared_ptr<MultiPlaylistManager>& manager, const char* name, const std::string& url) {
        Config c(std::nullopt, name, Type::m3u, D::m3u(url), std::nullopt, true, false);
        run(manager->addPlaylist(c));
        return c;
    }
    // Fresh for each test, so request counts start at zero.
    HTTPTestServer server;
};

// Follows one list through download, cache hit and forced reload, using the server's request count
// to tell a cached answer from a new download.
TEST_F(PlaylistLoadTest, AnM3UListLoadsOnceAndIsThenServedFromTheCache) {
    server.setResponse("/list.m3u", HTTPTestResponse::text(kList));
    auto manager = make();
    Config home = addM3U(manager, "Home", server.baseURL() + "/list.m3u");

    // Declared before the subscription that writes to it, so it is destroyed after it.
    std::vector<std::string> phases;
    // Subscribed before the load starts, so that the first phase is recorded too.
    auto watch = manager->loadingProgress.publisher().sink([&](const std::optional<PlaylistLoadingProgress>& p) {
        // Progress goes back to empty when a load ends; that is not a phase and is left out.
        if (!p) return;
        // Indexed by the position of the phase's alternative, so the order here has to follow the
        // order of the phase type: index 2 reads "downloading". A phase added or moved there needs
        // the same change here, or later names shift.
        const char* names[] = {"connecting", "authenticating", "downloading", "parsing", "vod", "shows",
                               "epg",        "caching",        "completed",   "failed"};
        std::string name = names[p->phase.value().index()];
        // Several updates within one phase collapse into one entry, while a phase entered again
        // after another one would show up twice.
        if (phases.empty() || phases.back() != name) phases.push_back(name);
    });

    PlaylistData data = run(manager->loadPlaylistData(home.id));
    ASSERT_EQ(data.channels.size(), 3u);
    EXPECT_EQ(data.categories, (std::vector<std::string>{"News", "Sport"}));
    EXPECT_EQ(data.epgUrl, "http://guide.example/epg.xml");
    // A plain list passes through neither authenticating nor the vod and shows phases, so those
    // names must be absent.
    EXPECT_EQ(phases,
              (std::vector<std::string>{"connecting", "downloading", "parsing", "epg", "caching", "completed"}));
    EXPECT_FALSE(manager->isLoading.get());
    EXPECT_FALSE(manager->loadingProgress.get());

    // Taken after the load, because the statistics, date and guide address are written to the
    // manager's own entry and not to the local configuration.
    const Config loaded = manager->playlists()[0];
    ASSERT_TRUE(loaded.statistics);
    EXPECT_EQ(loaded.statistics->channelCount, 3);
    EXPECT_EQ(loaded.statistics->categoryCount, 2);
    EXPECT_TRUE(loaded.lastUpdated);
    EXPECT_EQ(loaded.epgUrl, "http://guide.example/epg.xml");
    EXPECT_EQ(loaded.embeddedEpgUrl, "http://guide.example/epg.xml");
    EXPECT_EQ(guide->autoAdded, (std::vector<std::string>{"http://guide.example/epg.xml"}));
    // The store must hold the same statistics as the entry in memory, otherwise they would be lost
    // with the manager.
    EXPECT_EQ(run(store.loadConfiguration(home.id))->statistics, loaded.statistics);

    // Switching back to the playlist reads the cache: no second download.
    PlaylistData again = run(manager->loadPlaylistData(home.id));
    EXPECT_EQ(again.channels.size(), 3u);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(logged("Successfully loaded playlist data from cache for ID: " + home.id.uuidString()));

    // A forced refresh downloads again.
    run(manager->loadPlaylistData(home.id, false, true));
    // The third argument set to true is what bypasses the cache; the count goes from 1 to 2.
    EXPECT_EQ(server.requestCount(), 2u);
}

// One list in an older encoding has to load, then three bad bodies have to fail with the same
// error case and a message of their own.
TEST_F(PlaylistLoadTest, OlderListsInWindows1252LoadAndBadBodiesFailClearly) {
    // A lone E9 byte is é in Windows-1252. In UTF-8 it would open a three-byte sequence, which the
    // letter, quote or line break after it cannot continue, so the text is invalid there and the
    // fallback has to step in.
    server.setResponse("/latin.m3u", HTTPTestResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"T\xE9l\xE9\",Caf\xE9\n"
                                                            "http://s.example/1.ts\n"));
    // The length is given because the text holds a NUL: 8 characters for the first line, the NUL
    // and a line break make 10. Without it the string would end after the first line.
    server.setResponse("/nul.m3u", HTTPTestResponse::text(std::string("#EXTM3U\n\0\n", 10)));
    server.setResponse("/gone.m3u", HTTPTestResponse::text("missing", 404));
    server.setResponse("/big.m3u", HTTPTestResponse::text(listOf(200, "Big")));
    // The small limit lets the 200-entry list fail as too large while the one-channel list still
    // fits.
    auto manager = make(4096);
    Config latin = addM3U(manager, "Latin", server.baseURL() + "/latin.m3u");
    PlaylistData data = run(manager->loadPlaylistData(latin.id));
    ASSERT_EQ(data.channels.size(), 1u);
    // The name comes out as UTF-8, with the single byte E9 turned into the pair C3 A9.
    EXPECT_EQ(data.channels[0].name, "Caf\xC3\xA9");
    EXPECT_EQ(data.categories, (std::vector<std::string>{"T\xC3\xA9l\xC3\xA9"}));
    EXPECT_TRUE(logged("is not valid UTF-8; decoded as Windows-1252"));

    // A path on the server and the part of the error description that its failure must contain.
    struct Case {
        const char* path;
        const char* text;
    };
    const Case failing[] = {
        {"/nul.m3u", "Unable to decode M3U content as UTF-8"},
        {"/gone.m3u", "Playlist not found at '"},
        {"/big.m3u", "larger than the limit"},
    };
    for (const auto& c : failing) {
        // Adds the path to failure messages, since the cases run through the same lines.
        SCOPED_TRACE(c.path);
        Config p = addM3U(manager, c.path, server.baseURL() + c.path);
        try {
            run(manager->loadPlaylistData(p.id));
            // Records the failure and returns from the test, so a load that wrongly succeeds also
            // skips the remaining cases.
            FAIL() << "expected a load failure";
        } catch (const MultiPlaylistError& error) {
            // The case is the same for all three causes, so only the description tells them apart.
            EXPECT_EQ(error.errorCase(), MultiPlaylistError::Case::loadingFailed);
            EXPECT_NE(error.errorDescription().value_or("").find(c.text), std::string::npos)
                << error.errorDescription().value_or("");
        }
        // A failed load must leave no statistics behind in the store and must still clear the
        // loading flag.
        EXPECT_FALSE(run(store.loadConfiguration(p.id))->statistics);
        EXPECT_FALSE(manager->isLoading.get());
    }
}

// Runs a slow and a fast load side by side to show that the end of one neither clears the shared
// loading flag nor releases a waiter while the other still runs.
TEST_F(PlaylistLoadTest, OverlappingLoadsKeepTheirOwnProgressAndReleaseWaitersAtTheEnd) {
    HTTPTestResponse slow = HTTPTestResponse::text(listOf(40, "Slow"));
    // Holds back the answer long enough for the fast load to finish first; without it the order of
    // the two would be open.
    slow.delayBeforeHead = std::chrono::milliseconds(150);
    server.setResponse("/slow.m3u", slow);
    server.setResponse("/fast.m3u", HTTPTestResponse::text(listOf(5, "Fast")));
    auto manager = make();
    Config a = addM3U(manager, "Slow", server.baseURL() + "/slow.m3u");
    Config b = addM3U(manager, "Fast", server.baseURL() + "/fast.m3u");

    // Spawned rather than run, because run would finish the first load before the second could
    // start.
    auto slowLoad = dispatch::spawn(dispatch::mainExecutor(), manager->loadPlaylistData(a.id));
    auto fastLoad = dispatch::spawn(dispatch::mainExecutor(), manager->loadPlaylistData(b.id));
    // Both loads have to be running before the waiter starts, otherwise it could find nothing to
    // wait for.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->runningLoadCount() == 2; }));
    bool waiterReleased = false;
    bool slowDoneWhenReleased = false;
    // The state is captured inside the coroutine, at the moment of release. Checked only after the
    // test loop, it would be true even for a waiter released too early.
    auto waiter = dispatch::spawn(dispatch::mainExecutor(), [&, manager]() -> dispatch::Task<void> {
        co_await manager->waitForCurrentLoadToFinish();
        waiterReleased = true;
        // Released only once no load runs, the slow one's result already published.
        slowDoneWhenReleased = !manager->isLoading.get() && manager->runningLoadCount() == 0 &&
                               manager->playlists()[0].statistics.has_value();
    });
    // Only the fast load is awaited here, which leaves the slow one in flight for the next two
    // checks.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return fastLoad.isDone(); }));
    EXPECT_TRUE(manager->isLoading.get());  // the slow load still runs
    EXPECT_FALSE(waiterReleased);
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return slowLoad.isDone() && waiter.isDone(); }));
    EXPECT_TRUE(waiterReleased);
    EXPECT_TRUE(slowDoneWhenReleased);
    EXPECT_FALSE(manager->isLoading.get());

    // Entries stand in the order they were added. Counts of 40 and 5 show that neither load wrote
    // its result to the other's playlist.
    auto list = manager->playlists();
    EXPECT_EQ(list[0].statistics->channelCount, 40);
    EXPECT_EQ(list[1].statistics->channelCount, 5);
}

// Account answer shared by the portal tests. The user name and password repeat those the tests log
// in with, and ts as the single allowed format is what the format query later has to return.
constexpr const char* kAccount = R"({
  "user_info":{"username":"alice","password":"s3cr3tpw","auth":1,"status":"Active","exp_date":"1767225600",
               "active_cons":"0","max_connections":"1","allowed_output_formats":["ts"]},
  "server_info":{"url":"127.0.0.2","port":"80","server_protocol":"http","timezone":"Europe/London"}})";

// Loads a portal account from loosely typed JSON and checks that the password turns up only in the
// guide request itself, not in the stored guide address, the guide sources or the log.
TEST_F(PlaylistLoadTest, APortalAccountLoadsWithItsGuideStoredWithoutCredentials) {
    testing::FakePortal portal;
    portal.script("", {testing::jsonResponse(kAccount)});
    // The second category has no id, yet its name must still appear among the categories.
    portal.script("get_live_categories",
                  {testing::jsonResponse(R"([{"category_id":1,"category_name":"News"},{"category_name":"Other"}])")});
    // Ids come both as strings and as numbers, and both forms must be read. The first two items
    // share stream 11 under different categories; the third has a number where its name should be
    // and counts as nameless.
    portal.script("get_live_streams", {testing::jsonResponse(R"([
        {"num":1,"name":"One","stream_id":"11","epg_channel_id":1001,"category_id":"1"},
        {"num":2,"name":"One","stream_id":"11","epg_channel_id":1001,"category_id":"0"},
        {"num":3,"name":7,"stream_id":12,"stream_type":1}])")});
    auto manager = make();
    Config account(std::nullopt, "Portal", Type::xtreamCodes,
                   D::xtreamCodes(portal.serverURL(), "alice", "s3cr3tpw", XtreamOutputFormat::ts), std::nullopt, true,
                   false);
    run(manager->addPlaylist(account));

    PlaylistData data = run(manager->loadPlaylistData(account.id));
    ASSERT_EQ(data.channels.size(), 2u);  // the nameless item is skipped, the one listed twice is kept twice
    // Both entries come from stream 11, so the channel id cannot depend on the stream id alone.
    EXPECT_NE(data.channels[0].id, data.channels[1].id);
    EXPECT_EQ(data.categories, (std::vector<std::string>{"News", "Other"}));
    // The guide address is kept without user name and password.
    EXPECT_EQ(data.epgUrl, portal.serverURL() + "/xmltv.php");

    const Config loaded = manager->playlists()[0];
    EXPECT_EQ(loaded.epgUrl, portal.serverURL() + "/xmltv.php");
    EXPECT_EQ(loaded.statistics->channelCount, 2);
    // The credentials are added only when the request address is asked for, taken from the
    // playlist's connection details.
    EXPECT_EQ(manager->guideRequestURL(account.id, *loaded.epgUrl),
              portal.serverURL() + "/xmltv.php?username=alice&password=s3cr3tpw");
    for (const auto& url : guide->autoAdded) EXPECT_EQ(url.find("s3cr3tpw"), std::string::npos);
    EXPECT_FALSE(anyLineContains("s3cr3tpw"));

    // The same client serves the next load of the playlist.
    auto client = manager->xtreamClient(loaded);
    run(manager->loadPlaylistData(account.id, false, true));
    // The entry is read afresh, so a configuration updated by the reload must still lead to the
    // same client.
    EXPECT_EQ(manager->xtreamClient(manager->playlists()[0]), client);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// An M3U list whose streams point at a portal account can bring a VOD playlist with it. The test
// covers a load that must not ask, then one that asks, gets a yes and adds the playlist.
TEST_F(PlaylistLoadTest, PortalVODBehindAnM3UListIsAskedForOnlyWhenTheUserIsThere) {
    testing::FakePortal portal;
    portal.script("", {testing::jsonResponse(kAccount)});
    portal.script("get_live_categories", {testing::jsonResponse("[]")});
    portal.script("get_live_streams", {testing::jsonResponse("[]")});
    portal.script("get_vod_categories", {testing::jsonResponse("[]")});
    portal.script("get_series_categories", {testing::jsonResponse("[]")});
    // The stream address carries the portal's address, user name and password in its path. It is
    // the only place in the list from which the credentials in the question can come.
    server.setResponse("/export.m3u", HTTPTestResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\n" +
                                                             portal.serverURL() + "/live/alice/s3cr3tpw/11.ts\n"));
    auto manager = make();
    Config home(std::nullopt, "Home", Type::m3u, D::m3u(server.baseURL() + "/export.m3u"), std::nullopt, true, false);
    run(manager->addPlaylist(home));

    // A load nobody waits on (the default, as refreshes use) never asks.
    run(manager->loadPlaylistData(home.id, false, true, false));
    // The fourth argument was false, so the load ended without leaving a question open.
    EXPECT_FALSE(manager->pendingVODDetection.get());

    // Spawned, because this load stays suspended until the question is answered and run would
    // never return. The third argument forces a download, as the load before may have filled the
    // cache.
    auto load = dispatch::spawn(dispatch::mainExecutor(), manager->loadPlaylistData(home.id, false, true, true));
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->pendingVODDetection.get().has_value(); }));
    // The user name was read out of the stream address, since the M3U playlist itself has no
    // account.
    EXPECT_EQ(manager->pendingVODDetection.get()->xtreamCredentials.username, "alice");
    // The answer resumes the suspended load, which then adds the playlist before it ends.
    manager->respondToVODDetection(true);
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return load.isDone(); }));
    load.wait();
    EXPECT_FALSE(manager->pendingVODDetection.get());

    auto list = manager->playlists();
    ASSERT_EQ(list.size(), 2u);
    // The name is built from the list's own: "Home" gives "Home - VOD". Its type is the portal's,
    // not M3U.
    EXPECT_EQ(list[1].name, "Home - VOD");
    EXPECT_EQ(list[1].type, Type::xtreamCodes);
    // With no default VOD playlist chosen before, the new one takes that place without a further
    // question.
    EXPECT_EQ(manager->defaultVODPlaylistId(), list[1].id);
    // Its content loads in the background; let that end before the store goes away.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->playlists()[1].lastUpdated.has_value(); }));
}

// Only one question can be open at a time. A new one must settle the older with no, or the load
// behind the older would stay suspended.
TEST_F(PlaylistLoadTest, ASecondVODQuestionAnswersTheFirstWithNo) {
    auto manager = make();
    XtreamCredentials credentials("http://p.example", "u", "p");
    auto first = dispatch::spawn(dispatch::mainExecutor(),
                                 manager->askUserForVODAddition(foundation::UUID(), std::string("A"), credentials));
    // Lets the first question get posted before the second is asked; the test depends on that
    // order.
    dispatch::mainExecutor().drain();
    auto second = dispatch::spawn(dispatch::mainExecutor(),
                                  manager->askUserForVODAddition(foundation::UUID(), std::string("B"), credentials));
    // Nothing has been answered yet, so only the arrival of the second question can have ended the
    // first.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return first.isDone(); }));
    EXPECT_FALSE(first.wait());
    EXPECT_EQ(manager->pendingVODDetection.get()->playlistName, "B");
    // The answer goes to the question now open, B, and cannot change the no already given to A.
    manager->respondToVODDetection(true);
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return second.isDone(); }));
    EXPECT_TRUE(second.wait());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Loads an account with VOD switched on and checks what the movie and show counts stand for.
TEST_F(PlaylistLoadTest, APortalLoadWithVODCountsItsCategoriesAndReportsItsFormats) {
    testing::FakePortal portal;
    portal.script("", {testing::jsonResponse(kAccount)});
    portal.script("get_live_categories", {testing::jsonResponse(R"([{"category_id":"1","category_name":"News"}])")});
    portal.script("get_live_streams", {testing::jsonResponse(R"([{"name":"One","stream_id":1,"category_id":"1"}])")});
    // Three categories, one of them without an id, which still counts.
    portal.script("get_vod_categories",
                  {testing::jsonResponse(
                      R"([{"category_id":1,"category_name":"Drama"},{"category_id":"2","category_name":"Kids"},
                                                {"category_name":"Other"}])")});
    portal.script("get_series_categories", {testing::jsonResponse(R"([{"category_id":"9","category_name":"Crime"}])")});
    auto manager = make();
    // No output format is chosen here, so the formats reported below come from the account answer.
    Config account(std::nullopt, "Portal", Type::xtreamCodes,
                   D::xtreamCodes(portal.serverURL(), "alice", "s3cr3tpw", std::nullopt), std::nullopt, true, false);
    run(manager->addPlaylist(account));
    // The second argument asks for the VOD and series categories as well.
    run(manager->loadPlaylistData(account.id, true));
    const auto stats = manager->playlists()[0].statistics;
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->channelCount, 1);
    // These two numbers count categories and not titles: three VOD categories and one for series.
    EXPECT_EQ(stats->movieCount, 3);
    EXPECT_EQ(stats->tvShowCount, 1);
    EXPECT_EQ(run(manager->allowedOutputFormats(account.id)),
              (std::vector<XtreamOutputFormat>{XtreamOutputFormat::ts}));
    // An unknown playlist id gives an empty list rather than an error.
    EXPECT_TRUE(run(manager->allowedOutputFormats(foundation::UUID())).empty());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Moves the harness clock instead of waiting. The refresh interval decides when a list is due, and
// the timer checks at half that interval.
TEST_F(PlaylistLoadTest, TheActivePlaylistsTimerReloadsItOnceItIsDue) {
    server.setResponse("/list.m3u", HTTPTestResponse::text(kList));
    configuration.playlistRefreshInterval = 1800;  // checked every 900 s
    auto manager = make();
    // The autoRefresh argument is left at its default here, which is what gives this playlist a
    // timer.
    Config home(std::nullopt, "Home", Type::m3u, D::m3u(server.baseURL() + "/list.m3u"));
    run(manager->addPlaylist(home));
    ASSERT_TRUE(manager->hasAutoRefreshTimer(home.id));
    run(manager->loadPlaylistData(home.id));
    ASSERT_EQ(server.requestCount(), 1u);

    // 900 s: the list is only 900 s old, not due.
    clock.advance(std::chrono::seconds(900));
    // Runs whatever the clock has just made ready, so an unwanted reload would have its chance to
    // start.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(server.requestCount(), 1u);
    // The date stays empty after the ordinary load above; it is set once the timer has reloaded
    // the list.
    EXPECT_FALSE(manager->lastRefreshDate(home.id).has_value());
    EXPECT_TRUE(logged("⏭️ Not updating playlist 'Home' as last updated on "));
    // The intervals are far below a day: 900 s is about 0.01 days and 1800 s about 0.02, so all
    // three print as 0.0.
    EXPECT_TRUE(logged(" which was 0.0 days ago (less than set interval of 0.0 days, 0.0 days remaining)"));
    // 1800 s: due; the timer's reload bypasses the cache.
    clock.advance(std::chrono::seconds(900));
    // The download goes over a real socket, so the loop runs until both signs are there. The
    // request count alone could rise while the reload is still under way.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] { return server.requestCount() == 2u && manager->lastRefreshDate(home.id); }));
    EXPECT_TRUE(logged("🔄 Performing auto-refresh for playlist: Home"));

    // In the background nothing fires; coming back runs the check and restarts the timer.
    manager->pauseAutoRefreshForBackground();
    // Twice the refresh interval, so the list is overdue and a timer still running would reload
    // it.
    clock.advance(std::chrono::seconds(3600));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(server.requestCount(), 2u);
    run(manager->resumeAutoRefreshFromBackground());
    // The overdue check is part of resuming, so the third request has been made by the time run
    // returns.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_TRUE(manager->hasAutoRefreshTimer(home.id));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Refresh on open ignores how fresh a list is. What limits it is one run per launch and a cooldown
// between returns from the background.
TEST_F(PlaylistLoadTest, RefreshOnOpenReloadsAtLaunchAndWaitsOutItsCooldown) {
    server.setResponse("/list.m3u", HTTPTestResponse::text(kList));
    // Set before the manager is made, so it is in place for the launch refresh.
    configuration.playlistRefreshOnAppOpenRaw = true;
    auto manager = make();
    Config home(std::nullopt, "Home", Type::m3u, D::m3u(server.baseURL() + "/list.m3u"));
    run(manager->addPlaylist(home));
    run(manager->loadPlaylistData(home.id));
    ASSERT_EQ(server.requestCount(), 1u);

    run(manager->runLaunchAutoRefresh());  // fresh, but refresh on open reloads it
    EXPECT_EQ(server.requestCount(), 2u);
    run(manager->runLaunchAutoRefresh());  // once per launch
    EXPECT_EQ(server.requestCount(), 2u);

    // Ten minutes after the launch refresh, which is the run the cooldown counts from.
    clock.advance(std::chrono::minutes(10));
    manager->pauseAutoRefreshForBackground();
    run(manager->resumeAutoRefreshFromBackground());  // inside the 30-minute cooldown
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(logged("⏭️ Refresh-on-open skipped — last run was 10m ago (cooldown 30m)"));
    // Now 35 minutes since the launch refresh and past the cooldown. Had the skipped attempt
    // restarted it, only 25 minutes would have gone by and nothing would reload.
    clock.advance(std::chrono::minutes(25));
    manager->pauseAutoRefreshForBackground();
    run(manager->resumeAutoRefreshFromBackground());
    EXPECT_EQ(server.requestCount(), 3u);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Source checks answer yes or no without loading a playlist, and a test load returns the data
// without keeping the playlist or its cache entry.
TEST_F(PlaylistLoadTest, SourceChecksAndATestLoadThatKeepsNothing) {
    server.setResponse("/list.m3u", HTTPTestResponse::text(kList));
    auto manager = make();
    PlaylistSource m3u;
    m3u.type = PlaylistSourceType::m3u;
    m3u.url = server.baseURL() + "/list.m3u";
    EXPECT_TRUE(run(manager->validatePlaylistSource(m3u)));
    // Only the first 1024 bytes are asked for, so checking a long list does not download it.
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=0-1023");
    m3u.url = server.baseURL() + "/missing.m3u";
    // A missing file gives false and not an exception.
    EXPECT_FALSE(run(manager->validatePlaylistSource(m3u)));
    PlaylistSource addon;
    addon.type = PlaylistSourceType::stremio;
    // Addon sources are judged by their address: ftp is refused, while https passes in capitals
    // too, although the reserved .example host cannot answer.
    addon.url = "ftp://addon.example/manifest.json";
    EXPECT_FALSE(run(manager->validatePlaylistSource(addon)));
    addon.url = "HTTPS://addon.example/manifest.json";
    EXPECT_TRUE(run(manager->validatePlaylistSource(addon)));
    PlaylistSource emby;
    emby.type = PlaylistSourceType::emby;
    // Passes with no address set at all, so this type is not checked against a server here.
    EXPECT_TRUE(run(manager->validatePlaylistSource(emby)));

    // Never added to the manager; its id is needed only for the cache lookup below.
    Config draft(std::nullopt, "Draft", Type::m3u, D::m3u(server.baseURL() + "/list.m3u"));
    PlaylistData data = run(manager->testLoadPlaylist(draft));
    EXPECT_EQ(data.channels.size(), 3u);
    EXPECT_TRUE(manager->playlists().empty());
    // Looked up under the draft's own id, so a test load that wrote to the cache would be caught.
    EXPECT_FALSE(run(manager->cachedPlaylistData(draft.id)));
    EXPECT_FALSE(manager->isLoading.get());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Shows when a playlist refresh goes on to update the guide, and that one failing playlist does
// not stop the others.
TEST_F(PlaylistLoadTest, ManualRefreshesChainTheGuideAndAutomaticOnesOnlyWhenTheLineUpChanged) {
    server.setResponse("/list.m3u", HTTPTestResponse::text(kList));
    server.setResponse("/broken.m3u", HTTPTestResponse::text("gone", 500));
    auto manager = make();
    Config home(std::nullopt, "Home", Type::m3u, D::m3u(server.baseURL() + "/list.m3u"), std::nullopt, true, false);
    Config broken(std::nullopt, "Broken", Type::m3u, D::m3u(server.baseURL() + "/broken.m3u"), std::nullopt, true,
                  false);
    run(manager->addPlaylist(home));
    run(manager->addPlaylist(broken));
    // Registers the guide addresses for this playlist only; the other one has none.
    guide->urls[home.id] = {"http://guide.example/epg.xml", ""};

    run(manager->refreshActiveLiveTVPlaylist());
    // The update is marked as manual because the user started the refresh.
    EXPECT_EQ(guideRefresh->updates, (std::vector<std::string>{"http://guide.example/epg.xml manual"}));
    EXPECT_FALSE(manager->isManuallyRefreshing.get());

    // The same line-up after an automatic reload leaves the guide alone.
    run(manager->handlePlaylistRefreshed(home.id, run(manager->loadPlaylistData(home.id)), std::string("auto-refresh"),
                                         false));
    // The last argument of that call was false, meaning not manual, and the channels are the same
    // as before, so the count stays at one.
    EXPECT_EQ(guideRefresh->updates.size(), 1u);
    EXPECT_TRUE(logged("[EPG] Channel line-up unchanged after auto-refresh — leaving the guide to its own schedule"));

    // Covers both playlists, one of which answers with status 500.
    run(manager->refreshAllPlaylists());
    EXPECT_EQ(guideRefresh->updates.size(), 2u);
    // The first message belongs to the single refresh and the other three to the refresh of all.
    // The automatic one in between shows nothing, and the closing success still comes after the
    // failure of one playlist.
    EXPECT_EQ(toasts->shown,
              (std::vector<std::string>{"info: Refreshing channels...", "info: Refreshing playlists...",
                                        "error: Failed to refresh Broken", "success: Playlists refreshed"}));
    // Cleared even though one of the playlists failed.
    EXPECT_FALSE(manager->isManuallyRefreshing.get());
}

}  // namespace
}  // namespace orvane
