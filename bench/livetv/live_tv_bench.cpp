// The Live TV apply step on a large playlist: 50,000 channels in 500 categories with 1,000 editor
// preference keys (hidden, ordered, renamed and overridden categories and channels), through the
// real playlist hub, building the channel list, the categories and the lookup maps; and a
// 200-channel programme patch written into that list.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/services/foundation/app_state_test_fakes.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/profile_managing.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlist/playlist_store.h"
#include "app/services/playlist/playlist_store_records.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

using P = PlaylistEditorPreferences;

// Starts the task on the main executor, then turns that executor from the calling thread until the
// task is done, for at most ten minutes. Rig makes its thread the main one before the first call.
template <class T>
T run(dispatch::Task<T> task) {
    auto handle = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
    dispatch::mainExecutor().runUntil([&] { return handle.isDone(); }, std::chrono::minutes(10));
    return handle.wait();
}

constexpr int channelCount = 50000;
constexpr int categoryCount = 500;

std::string categoryName(int c) { return "Category " + std::to_string(c); }

// Channel i has stream id i and falls in category i % 500, so 1234 is in Category 234 and
// neighbours in the list have different categories. makePreferences relies on this when it picks
// its sid: numbers.
std::vector<Channel> makeChannels() {
    std::vector<Channel> out;
    out.reserve(channelCount);
    for (int i = 0; i < channelCount; ++i) {
        Channel ch;
        ch.number = i + 1;
        ch.name = "Channel " + std::to_string(i);
        ch.category = categoryName(i % categoryCount);
        ch.streamUrl = "http://streams.example/live/" + std::to_string(i) + ".ts";
        ch.streamId = i;
        ch.epgId = "ch" + std::to_string(i) + ".example";
        out.push_back(std::move(ch));
    }
    return out;
}

// 1,000 keys in all.
PlaylistEditorPreferences makePreferences() {
    // The total is 50 + 250 + 200 + 100 + 100 + 150 + 75 + 75, with the ten channel orders counted
    // by their entries. Changing a loop bound below changes it.
    P p;
    for (int c = 0; c < 50; ++c) p.hiddenCategoryKeys.push_back(P::categoryKey(categoryName(c)));
    // Runs backwards from Category 499 to Category 250, so the saved order reverses the playlist's
    // own and leaves the other 250 categories unnamed.
    for (int c = 0; c < 250; ++c) p.categoryOrderKeys.push_back(P::categoryKey(categoryName(categoryCount - 1 - c)));
    // Ids 1000, 1007 and so on to 2393. As 7 and 500 share no factor, they fall in 200 different
    // categories, some already hidden: 1000 is in Category 0.
    for (int i = 0; i < 200; ++i) p.hiddenChannelKeys.push_back("sid:" + std::to_string(1000 + i * 7));
    for (int c = 0; c < 10; ++c) {
        auto& order = p.channelOrderByCategory[P::categoryKey(categoryName(100 + c))];
        // Adding multiples of 500 keeps each id inside category 100 + c. For c = 0 the list runs
        // 4600, 4100 and so on down to 100, the reverse of playlist order, and names 10 of the
        // category's 100 channels.
        for (int k = 0; k < 10; ++k) order.push_back("sid:" + std::to_string(100 + c + (9 - k) * categoryCount));
    }
    for (int c = 0; c < 100; ++c)
        p.categoryNameByKey[P::categoryKey(categoryName(200 + c))] = "  Renamed  " + std::to_string(c);
    // The ranges from 20000, 30000 and 40000 do not overlap, so a channel gets at most one of a
    // new name, guide id or stream address. The first 50 ids of each lie in the hidden categories
    // 0 to 49.
    for (int i = 0; i < 150; ++i)
        p.channelNameByKey["sid:" + std::to_string(20000 + i)] = "Renamed channel " + std::to_string(i);
    for (int i = 0; i < 75; ++i)
        p.channelEpgIdByKey["sid:" + std::to_string(30000 + i)] = "override" + std::to_string(i);
    for (int i = 0; i < 75; ++i)
        p.channelStreamUrlByKey["sid:" + std::to_string(40000 + i)] = "http://other.example/" + std::to_string(i);
    return p;
}

// Members are built top to bottom and destroyed in reverse, so the Rig lets go of the model, app
// state and manager before the store, cache and logger they were given by pointer. The factory
// lambdas capture this, so a Rig must stay where it was built.
struct Rig {
    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root{directory.path()};
    oslog::CaptureScope quiet{oslog::CaptureOptions{.silence = true}};
    IPTVLogger logger{false};
    security::Keychain recordsKeychain{directory.path() / "records"};
    security::Keychain credentialsKeychain{directory.path() / "credentials"};
    PlaylistStore store{std::make_shared<KeychainPlaylistStoreRecords>(recordsKeychain), credentialsKeychain,
                        std::make_shared<StorageProfileIdHolder>()};
    CacheManager cache{directory.path() / "cache", &logger};
    testing::CallLog calls;
    std::shared_ptr<MultiPlaylistManager> manager;
    std::shared_ptr<EnhancedIPTVAppState> appState;
    std::shared_ptr<LiveTVViewModel> model;
    std::vector<Channel> channels = makeChannels();
    PlaylistData data;

    Rig() {
        foundation::UserDefaults::resetForTesting();
        dispatch::mainExecutor().makeCurrentThreadMain();
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        manager = MultiPlaylistManager::create(std::move(c));
        run(manager->waitForInitialization());
        MultiPlaylistConfiguration playlist(std::nullopt, "Bench", MultiPlaylistSourceType::m3u,
                                            PlaylistConnectionDetails::m3u("http://127.0.0.1:9/list.m3u"), std::nullopt,
                                            true, false);
        auto added = run(manager->addPlaylist(playlist));
        // Takes the manager's own record of the playlist, matched by id, so the update below
        // changes the preferences and keeps whatever else the manager stored.
        for (const auto& p : manager->playlists())
            if (p.id == added.id) playlist = p;
        playlist.editorPreferences = makePreferences();
        run(manager->updatePlaylist(added.id, playlist));
        run(manager->setActiveLiveTVPlaylist(added.id));

        AppStateCollaborators a;
        a.makeMultiPlaylistManager = [this] { return std::static_pointer_cast<MultiPlaylistManaging>(manager); };
        a.makeVODManager = [this] { return std::make_shared<testing::FakeVODManager>(calls); };
        a.recentChannelsManager = std::make_shared<testing::FakeRecentChannels>();
        a.toastService = std::make_shared<testing::FakeToast>();
        a.infusePlaybackTracker = std::make_shared<testing::FakeInfuseTracker>(calls);
        a.watchProgressManager = std::make_shared<testing::FakeWatchProgress>(calls);
        a.rezurSyncManager = std::make_shared<testing::FakeRezurSync>(calls);
        a.cloudSyncManager = std::make_shared<testing::FakeCloudSync>(calls);
        a.dashboardRemoteSync = std::make_shared<testing::FakeDashboardSync>(calls);
        a.epgSourceManager = std::make_shared<testing::FakeEPGSources>();
        a.epgAutoRefreshManager = std::make_shared<testing::FakeEPGAutoRefresh>(calls);
        a.fastEPGService = std::make_shared<testing::FakeFastEPG>(calls);
        a.logger = &logger;
        // Sends detached work to the main executor too, so the drain after create can run it on
        // this thread.
        a.detachedExecutor = [](dispatch::Priority) -> dispatch::Executor& { return dispatch::mainExecutor(); };
        appState = EnhancedIPTVAppState::create(std::move(a));
        dispatch::mainExecutor().drain();

        LiveTVViewModelCollaborators m;
        m.logger = &logger;
        m.cacheManager = &cache;
        m.playlistManager = manager;
        model = LiveTVViewModel::create(std::move(m));
        model->setup(appState);
        dispatch::mainExecutor().runUntil([&] { return !model->isLoadingData.get(); }, std::chrono::seconds(30));
        data.channels = channels;
        data.categories = PlaylistData::uniqueCategories(channels);
        data.source = "M3U";
    }
};

void BM_ApplyLargePlaylistWithEditorPreferences(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.model->lastAppliedChannelSignature.reset();  // a full rebuild every time
        state.ResumeTiming();
        rig.model->applyLoadedChannels(rig.channels, rig.data);
        state.PauseTiming();
        // Kept out of the timing, and done each round so that queued work does not run into the
        // next one.
        dispatch::mainExecutor().drain();  // the guide work the apply starts
        state.ResumeTiming();
    }
    state.counters["channels_in"] = channelCount;
    state.counters["channels_shown"] = static_cast<double>(rig.model->channels.snapshot()->size());
    state.counters["categories"] = static_cast<double>(rig.model->categories.snapshot()->size());
}
BENCHMARK(BM_ApplyLargePlaylistWithEditorPreferences)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ApplyProgrammePatch(benchmark::State& state) {
    Rig rig;
    rig.model->applyLoadedChannels(rig.channels, rig.data);
    dispatch::mainExecutor().drain();
    // Patch ids come from the model's own list rather than rig.channels, so they name channels
    // that got through the preferences.
    auto shown = rig.model->channels.get();
    rig.model->selectedCategory = rig.model->categories.get()[0];
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GuidePatch patch;
        // Steps of 97 spread the entries over rows 0, 97, 194 and on to 19,303. All 200 differ
        // while the list is longer than that, and the remainder keeps the index in range for a
        // shorter one.
        for (std::size_t i = 0; i < 200; ++i) {
            EPGProgram now;
            // The round number changes the titles, so no patch repeats the one before it.
            now.title = "Programme " + std::to_string(round) + "/" + std::to_string(i);
            now.channelId = *shown[i * 97 % shown.size()].epgId;
            patch[shown[i * 97 % shown.size()].id] = ProgramPair{now, std::nullopt};
        }
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.model->applyEPGPatch(patch, ProgramRefreshTrigger::manual));
    }
    state.counters["patch_entries"] = 200;
}
BENCHMARK(BM_ApplyProgrammePatch)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace orvane

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
