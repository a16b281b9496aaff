// The start-up load and the full load against the real playlist hub, disk cache and a loopback
// M3U server, on the virtual clock.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/livetv/live_tv_test_support.h"
#include "platform/dispatch/continuation.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using testing::ListEntry;
using testing::m3u;

// Drives LiveTVViewModel through its start-up paths and checks what ends up on screen, in the log
// and in the crash reports. A test typically starts the hub and the app state, builds the model,
// calls setup, then advances time until a log line or a loading flag shows that the work has
// ended. Since the loads are asynchronous, order matters: hub contents and stored defaults have to
// be in place before setup runs. Later tests hold back a download or a continuation to make a load
// finish late, and check that its late result changes nothing.
const std::vector<ListEntry> homeList = {{"One", "News", "one.uk"}, {"Two", "Sport", "two.uk"}, {"Three", "News", ""}};
const std::vector<ListEntry> awayList = {{"Alpha", "Films", ""}, {"Beta", "Kids", ""}};

std::vector<std::string> names(const std::vector<Channel>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// Shared fixture for the load tests. The hub can be seeded through startWithTwoPlaylists, or built
// by the test itself when it needs an empty or unstarted one.
class LoadTest : public ::testing::Test, protected testing::LiveTVHarness {
protected:
    // A hub with Home (active, cached) and Away (cached), and the app state over it.
    void startWithTwoPlaylists(bool cacheHome = true) {
        startHub();
        home = addM3U("Home", "/home.m3u", m3u(homeList));
        away = addM3U("Away", "/away.m3u", m3u(awayList));
        run(hub->loadPlaylistData(away.id));
        // With cacheHome false, the active playlist has nothing on disk while Away still has, so
        // start-up cannot show Home from a snapshot and has to go through the hub.
        if (cacheHome) run(hub->loadPlaylistData(home.id));
        run(hub->setActiveLiveTVPlaylist(home.id));
        startAppState();
    }
    // True when neither loading flag is up, whatever the outcome: a load that ended in an error
    // counts too. It may also hold before a load has begun, so tests that start one pair it with a
    // second condition, such as the loaded id or an empty list.
    bool loaded() const { return model && !model->isLoadingData.get() && !model->isLoadingChannels.get(); }

    // Placeholder values that startWithTwoPlaylists overwrites with what addM3U returns; tests
    // that skip that helper have no usable id in home or away.
    Config home{std::nullopt, "x", MultiPlaylistSourceType::m3u, PlaylistConnectionDetails::m3u("http://x"),
                std::nullopt};
    Config away = home;
    std::shared_ptr<LiveTVViewModel> model;
};

TEST_F(LoadTest, TheLastActivePlaylistShowsFromDiskAndIsThenValidated) {
    startWithTwoPlaylists();
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return generalLogged("✅ Pre-init snapshot validated"); }));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_TRUE(generalLogged("⚡ Pre-init snapshot shown: 3 channels from disk before MPM init"));
    EXPECT_EQ(model->lastLoadedPlaylistId, home.id);
    EXPECT_EQ(model->lastLoadedPlaylistSignature, LiveTVViewModel::playlistSignature(home));
    EXPECT_TRUE(appState->liveTVGuideReady.get());
    EXPECT_FALSE(model->errorMessage.get());
    EXPECT_TRUE(loaded());
    // Valid data on screen: an unforced load does nothing.
    model->loadLiveTVData(false);
    EXPECT_TRUE(generalLogged("LiveTV data already loaded and valid."));
    // Checked without letting time pass, so a load started by the call above would still have its
    // flag up here.
    EXPECT_FALSE(model->isLoadingData.get());
    // A second set-up starts nothing.
    auto lines = generalLines().size();
    model->setup(appState);
    settle();
    // Set-up writes log lines as it works, so an unchanged line count shows that the second call
    // had no effect.
    EXPECT_EQ(generalLines().size(), lines);
}

TEST_F(LoadTest, ASnapshotOfAnotherPlaylistIsReplacedByTheActiveOne) {
    startWithTwoPlaylists();
    // The last run showed Away; the hub has Home active since.
    foundation::UserDefaults::standard().set(MultiPlaylistManager::lastActiveLiveTVKey, away.id.uuidString());
    model = makeModel();
    model->setup(appState);
    // Waiting for loaded() alone could stop while Away's snapshot is still on screen; the id
    // changes to Home's only once the replacement has been applied.
    ASSERT_TRUE(settleUntil([&] { return model->lastLoadedPlaylistId == home.id && loaded(); }));
    EXPECT_TRUE(generalLogged("⚡ Pre-init snapshot shown: 2 channels"));
    EXPECT_TRUE(
        generalLogged("⚡ Pre-init snapshot mismatch: was " + away.id.uuidString() + ", active is Home. Reloading."));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(LoadTest, WithoutACacheTheHubLoadsThePlaylist) {
    startWithTwoPlaylists(false);
    // The stored id cannot be parsed and Home has no cache, so neither the early snapshot nor the
    // cached load has anything to show.
    foundation::UserDefaults::standard().set(MultiPlaylistManager::lastActiveLiveTVKey, std::string("not a uuid"));
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return generalLogged("Loaded fresh playlist data: Home"); }));
    EXPECT_TRUE(generalLogged("⚠️ No cache available, performing full load..."));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_TRUE(settleUntil([&] { return loaded(); }));
}

TEST_F(LoadTest, AHubThatNeverStartsGivesTheStartTextAfterTwentySecondsAndOneStallReport) {
    // The hub stays uninitialised until markInitialized is called near the end, so the model's
    // wait for it can only end by its timer.
    startHub(false);
    startAppState();
    model = makeModel();
    model->setup(appState);
    // 19.9 s is just short of the 20 s limit, so no message may appear yet; the further 200 ms
    // below brings the clock to 20.1 s, just past it.
    settle(std::chrono::milliseconds(19900));
    EXPECT_FALSE(model->errorMessage.get());
    EXPECT_TRUE(model->isLoadingData.get());
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(model->errorMessage.get(),
              "Live TV is taking longer than expected to start.\n\nPlease check your connection and try refreshing.");
    EXPECT_TRUE(loaded());
    auto reports = crashes->capturedErrors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].description,
              "LiveTV load stalled: MultiPlaylistManager.waitForInitialization exceeded 20s timeout");
    EXPECT_EQ(reports[0].tags, (std::map<std::string, std::string>{{"operation", "livetv_load_timeout"}}));
    EXPECT_EQ(reports[0].context.at("livetv_load_stall"),
              foundation::JSONValue::object(
                  {{"context", "MultiPlaylistManager.waitForInitialization"}, {"timeout_seconds", 20.0}}));
    // The guide is marked ready even though the load failed, so whatever waits for that flag is
    // not held up by a hub that never starts.
    EXPECT_TRUE(appState->liveTVGuideReady.get());
    // The hub finishing later resumes its parked waiter without touching the finished load.
    hub->markInitialized();
    // The parked wait now completes, finds the race already settled by the timer and returns, so
    // the report count stays at one.
    settle();
    EXPECT_EQ(crashes->capturedErrors().size(), 1u);
}

TEST_F(LoadTest, EmptyStates) {
    // No playlists at all: the empty state, without a message.
    startHub();
    startAppState();
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return loaded(); }));
    // Gives a message that would be set late the chance to appear before its absence is checked.
    settle();
    EXPECT_FALSE(model->errorMessage.get());
    EXPECT_TRUE(generalLogged("LiveTVViewModel: No playlists configured. Displaying empty state."));
    EXPECT_TRUE(appState->liveTVGuideReady.get());

    // Playlists but none to show: the empty state asks the user to pick one.
    addM3U("Home", "/home.m3u", m3u(homeList));
    // A tuned channel is put in place first, so that the checks below show it being cleared rather
    // than never having been set.
    model->selectedChannel = testing::makeChannel("Tuned", "News");
    model->handleMissingActivePlaylist();
    settle();
    EXPECT_EQ(model->errorMessage.get(),
              "No Live TV playlist selected.\n\nPlease go to Settings > Active Playlists to choose one.");
    EXPECT_TRUE(model->channels.get().empty());
    EXPECT_FALSE(model->selectedChannel.get());
    EXPECT_FALSE(model->currentStreamChannelId.get());
}

TEST_F(LoadTest, ABrowsedPlaylistThatWasDeletedEmptiesTheLists) {
    startWithTwoPlaylists();
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return generalLogged("✅ Pre-init snapshot validated"); }));
    // A newly made id belongs to no playlist in the hub, which stands for one deleted while it was
    // being browsed.
    model->browsingPlaylistId = foundation::UUID();
    model->loadLiveTVData(true);
    ASSERT_TRUE(settleUntil([&] { return loaded() && model->channels.get().empty(); }));
    // Has to be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(model->errorMessage.get());
    EXPECT_NE(model->errorMessage.get()->find("Playlist not found"), std::string::npos) << *model->errorMessage.get();
    EXPECT_TRUE(model->categories.get().empty());
}

TEST_F(LoadTest, AStaleLoadNeverShowsItsPlaylist) {
    startWithTwoPlaylists();
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return generalLogged("✅ Pre-init snapshot validated"); }));

    // Home's list is slow to download: its fresh load is still out when the user browses Away.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        void release() {
            {
                // The flag changes under the mutex, so a handler that has just tested it cannot
                // miss the wake-up. The inner scope ends before notify_all, so the woken thread
                // does not run straight into a held lock.
                std::lock_guard lock(m);
                open = true;
            }
            cv.notify_all();
        }
    };
    // Shared ownership, because the handler stored in the server also uses the gate and may
    // outlive this scope.
    auto gate = std::make_shared<Gate>();
    std::string body = m3u(homeList);
    server.setHandler([gate, body](const network::testing::HTTPTestRequest& r) -> std::optional<HTTPTestResponse> {
        if (r.path != "/home.m3u") return std::nullopt;
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->open; });
        return HTTPTestResponse::text(body);
    });
    // A failed ASSERT returns from the test at once. Without this destructor the handler would
    // then wait on the gate forever; releasing it a second time on the normal path only sets the
    // flag again.
    struct OpenOnExit {
        std::shared_ptr<Gate> gate;
        ~OpenOnExit() { gate->release(); }
    } openOnExit{gate};
    // Home must leave the cache, or its load would be served without a download and never reach
    // the gate. Clearing the recorded requests next makes a count of 1 mean exactly that download.
    run(hub->clearCache(home.id));
    server.clearRequests();
    model->browsingPlaylistId = home.id;
    auto first = dispatch::spawn(dispatch::mainExecutor(), model->loadPlaylistData(true));
    ASSERT_TRUE(settleUntil([&] { return server.requestCount() == 1; }));
    model->browsingPlaylistId = away.id;
    auto second = dispatch::spawn(dispatch::mainExecutor(), model->loadPlaylistData(true));
    // Away's load gets time to run while Home's is still blocked. Only then is the gate opened, so
    // Home's result arrives last, the order in which it could overwrite Away.
    settle();
    gate->release();
    ASSERT_TRUE(settleUntil([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(names(model->channels.get()), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(model->lastLoadedPlaylistId, away.id);
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Dropping stale load result for Home"));
    EXPECT_FALSE(model->errorMessage.get());
}

TEST_F(LoadTest, EmptyDataKeepsTheListOnScreen) {
    startWithTwoPlaylists();
    model = makeModel();
    model->setup(appState);
    ASSERT_TRUE(settleUntil([&] { return generalLogged("✅ Pre-init snapshot validated"); }));
    // Default-constructed data has neither channels nor categories. The error is set, yet the
    // three channels from the snapshot must remain.
    auto run = dispatch::spawn(dispatch::mainExecutor(), model->applyPlaylistData(PlaylistData{}));
    settle();
    EXPECT_TRUE(run.isDone());
    EXPECT_EQ(model->errorMessage.get(), "No channels or categories found in playlist");
    EXPECT_EQ(model->channels.get().size(), 3u);
}

TEST_F(LoadTest, ATimedOutWaitResumesItsCallerOnceAndTheLateBodyEndsQuietly) {
    startHub();
    startAppState();
    model = makeModel();
    std::vector<dispatch::Continuation<void>> parked;
    auto never = [&parked]() -> dispatch::Task<void> {
        // The body suspends here and its continuation is kept in parked, so it ends only when the
        // test resumes it.
        co_await dispatch::withCheckedContinuation<void>(
            [&parked](dispatch::Continuation<void> k) { parked.push_back(std::move(k)); });
    };
    auto timed = dispatch::spawn(dispatch::mainExecutor(), model->withLoadTimeout(20, "Body", never()));
    settle(std::chrono::milliseconds(20100));
    ASSERT_TRUE(timed.isDone());
    // False means that the timer settled the race, not the body.
    EXPECT_FALSE(timed.wait());
    ASSERT_EQ(parked.size(), 1u);
    parked[0].resume();  // the late body must not resume the caller a second time
    settle();
    EXPECT_EQ(crashes->capturedErrors().size(), 1u);

    // This body never suspends, so it can finish before the caller has parked its continuation;
    // the result then has to be kept for the caller to pick up.
    auto quick = []() -> dispatch::Task<void> { co_return; };
    auto fast = dispatch::spawn(dispatch::mainExecutor(), model->withLoadTimeout(20, "Quick", quick()));
    settle();
    ASSERT_TRUE(fast.isDone());
    EXPECT_TRUE(fast.wait());
    // Moves well past the 20 s limit: a timer still running after the quick finish would fire
    // here, and the count must stay at the one report from the first half.
    settle(std::chrono::milliseconds(21000));
    EXPECT_EQ(crashes->capturedErrors().size(), 1u);
}

}  // namespace
}  // namespace orvane
