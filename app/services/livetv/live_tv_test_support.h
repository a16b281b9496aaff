/*
 * Builds channels, playlist payloads and M3U text, and provides the fixture that runs the Live TV
 * model against them. A full test calls startHub first, because addM3U, startAppState and
 * collaborators() all read the hub pointer it leaves behind; makeModel then wraps the same
 * objects. The fixture owns the server, the guide database and the collaborators, so a test can
 * change a preference or read a toast from outside while the model uses that same instance. Time
 * moves through settle and settleUntil: the first is for work on the main executor, the second for
 * answers that come from other threads.
 */
#pragma once

// A Live TV view model over the real playlist hub, disk cache and guide store in a temporary root,
// with M3U lists served on loopback, on the virtual clock, with the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/foundation/app_state_test_fakes.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/guide/epg_database.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/guide/guide_test_support.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlists/multi_playlist_manager_test_support.h"
#include "platform/network/testing/http_test_server.h"

namespace orvane::testing {

// The id is set before the stream URL because the URL embeds it, so channels with different ids
// also have different URLs.
inline Channel makeChannel(std::string name, std::string category, std::optional<std::string> epgId = std::nullopt) {
    Channel c;
    c.id = foundation::UUID();
    c.name = std::move(name);
    c.category = std::move(category);
    c.streamUrl = "http://s.example/" + c.id.uuidString() + ".ts";
    c.epgId = std::move(epgId);
    return c;
}

inline PlaylistData dataOf(std::vector<Channel> channels, std::optional<std::string> epgUrl = std::nullopt) {
    PlaylistData d;
    // Categories are derived before the channels are moved; after the move the vector could no
    // longer be relied on to hold them.
    d.categories = PlaylistData::uniqueCategories(channels);
    d.channels = std::move(channels);
    d.source = "M3U";
    d.epgUrl = std::move(epgUrl);
    return d;
}

// "#EXTM3U" with one entry per (name, group, tvg-id).
struct ListEntry {
    // An empty tvgId leaves the tvg-id attribute out of the entry altogether, which is how a test
    // gets a channel without a guide id.
    std::string name, group, tvgId;
};
// Writes one #EXTINF line and one URL line per entry. The first entry {One, News, one.id} gives
// tvg-id="one.id" group-title="News",One and a URL ending in 0.ts; the counter makes the next one
// 1.ts. Values are inserted as they are, so a group or tvg-id must not contain a double quote.
inline std::string m3u(const std::vector<ListEntry>& entries) {
    std::string text = "#EXTM3U\n";
    int i = 0;
    for (const auto& e : entries) {
        text += "#EXTINF:-1";
        if (!e.tvgId.empty()) text += " tvg-id=\"" + e.tvgId + "\"";
        text += " group-title=\"" + e.group + "\"," + e.name + "\nhttp://s.example/" + std::to_string(i++) + ".ts\n";
    }
    return text;
}

// The cache, logger, clock, notification centre and configuration used below come from the base
// class, which is constructed before and destroyed after everything declared here.
class LiveTVHarness : public ManagerHarness {
public:
    using Config = MultiPlaylistConfiguration;

    // The hub (started, or only constructed so that it never finishes its start-up).
    std::shared_ptr<MultiPlaylistManager> startHub(bool started = true) {
        if (started) {
            hub = make();
        } else {
            MultiPlaylistManagerCollaborators c;
            c.store = &store;
            c.cacheManager = &cache;
            c.logger = &logger;
            c.guideSources = guide;
            c.toasts = toasts;
            c.profileDefaults = &foundation::UserDefaults::standard();
            // Reads the fixture's configuration at the moment of the call, so a test may still
            // change it after the hub is built.
            c.loadConfiguration = [this] { return configuration; };
            c.notificationCenter = &center;
            hub = std::make_shared<MultiPlaylistManager>(std::move(c));
        }
        return hub;
    }

    // Call startHub first: the manager factory hands over whatever hub holds when it is invoked,
    // which is null until then. Apart from that hub and the in-memory recents, the services given
    // here are fakes.
    std::shared_ptr<EnhancedIPTVAppState> startAppState() {
        AppStateCollaborators c;
        c.makeMultiPlaylistManager = [this] { return std::static_pointer_cast<MultiPlaylistManaging>(hub); };
        c.makeVODManager = [this] { return std::make_shared<FakeVODManager>(calls); };
        c.recentChannelsManager = recent;
        c.toastService = std::make_shared<FakeToast>();
        c.infusePlaybackTracker = std::make_shared<FakeInfuseTracker>(calls);
        c.watchProgressManager = std::make_shared<FakeWatchProgress>(calls);
        c.rezurSyncManager = std::make_shared<FakeRezurSync>(calls);
        c.cloudSyncManager = std::make_shared<FakeCloudSync>(calls);
        c.dashboardRemoteSync = std::make_shared<FakeDashboardSync>(calls);
        c.epgSourceManager = std::make_shared<FakeEPGSources>();
        c.epgAutoRefreshManager = std::make_shared<FakeEPGAutoRefresh>(calls);
        c.fastEPGService = std::make_shared<FakeFastEPG>(calls);
        c.logger = &logger;
        c.notificationCenter = &center;
        c.loadConfiguration = [this] { return configuration; };
        // Detached work is sent to the main executor whatever its priority, so draining that
        // executor runs it in a repeatable order on the test's own thread.
        c.detachedExecutor = [](dispatch::Priority) -> dispatch::Executor& { return dispatch::mainExecutor(); };
        appState = EnhancedIPTVAppState::create(std::move(c));
        // With no limit this drains the main executor without moving the clock, so start-up work
        // that waits for a delay is still pending on return.
        settle();
        return appState;
    }

    // Separate from makeModel so that a test can alter an entry before creating the model. The
    // guide service here is the real epg over the temporary database, not the fake that the app
    // state receives.
    LiveTVViewModelCollaborators collaborators() {
        LiveTVViewModelCollaborators c;
        c.logger = &logger;
        c.cacheManager = &cache;
        c.fastEPGService = &epg;
        c.recentChannels = recent;
        c.preferences = preferences;
        c.contentLock = lock;
        c.toasts = liveToasts;
        c.editorStateSync = editorSync;
        c.profileDefaults = &foundation::UserDefaults::standard();
        c.notificationCenter = &center;
        c.playlistManager = hub;
        return c;
    }

    // The model comes back with its preference and recents subscriptions in place but nothing
    // loaded; the test calls setup() itself when it wants the first load.
    std::shared_ptr<LiveTVViewModel> makeModel() { return LiveTVViewModel::create(collaborators()); }

    Config addM3U(const std::string& name, const std::string& path, const std::string& body) {
        // The response is registered before the playlist is added, so a fetch started by adding it
        // already finds the body.
        server.setResponse(path, network::testing::HTTPTestResponse::text(body));
        Config c(std::nullopt, name, MultiPlaylistSourceType::m3u,
                 PlaylistConnectionDetails::m3u(server.baseURL() + path), std::nullopt, true, false);
        auto result = run(hub->addPlaylist(c));
        // The hub's own entry is preferred to the local copy, as it carries whatever the hub
        // changed while adding. The local one is returned when no entry has the resulting id.
        for (const auto& p : hub->playlists())
            if (p.id == result.id) return p;
        return c;
    }

    // Lets due work run: the main loop until idle, moving virtual time by `step` while anything
    // waits, up to `limit`.
    void settle(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
        dispatch::mainExecutor().drain();
        // Whole steps of 100 ms are taken while t is below the limit: 250 ms gives steps at 0, 100
        // and 200 and moves the clock by 300 ms. Draining after each step lets a woken task
        // register its next delay before time moves again.
        for (auto t = std::chrono::milliseconds(0); t < limit; t += std::chrono::milliseconds(100)) {
            clock.advance(std::chrono::milliseconds(100));
            dispatch::mainExecutor().drain();
        }
    }
    // Runs until `done` (network answers arrive on real time), advancing virtual time meanwhile.
    // `realStep`: how long each step waits for work from other threads (network, the guide store).
    bool settleUntil(const std::function<bool()>& done, std::chrono::seconds virtualLimit = std::chrono::seconds(60),
                     std::chrono::milliseconds realStep = std::chrono::milliseconds(30)) {
        // The bound is inclusive, so the default 60 s means 601 rounds. With 30 ms of real waiting
        // in each, a condition that never holds costs about 18 s of real time before false comes
        // back.
        for (auto t = std::chrono::milliseconds(0); t <= virtualLimit; t += std::chrono::milliseconds(100)) {
            // Network answers arrive on real time: give them a moment before virtual time moves on.
            dispatch::mainExecutor().runUntil(done, realStep);
            dispatch::mainExecutor().drain();
            // Tested before the clock moves, so a condition that already holds uses up no virtual
            // time.
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(100));
        }
        // The last advance came after the last test in the loop, hence one more look.
        return done();
    }

    void dumpLog() const {
        for (const auto& l : capture.lines()) std::cerr << l.category << ": " << l.text << "\n";
    }
    std::vector<std::string> generalLines() const {
        std::vector<std::string> out;
        for (const auto& line : capture.lines("com.Orvane.iptv", "General")) out.push_back(line.text);
        return out;
    }
    // Matches a part of the line, so a test can leave out prefixes and variable endings.
    bool generalLogged(const std::string& text) const {
        for (const auto& l : generalLines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not occurrences: a line that contains the text twice adds one.
    std::size_t generalCount(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : generalLines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    ~LiveTVHarness() {
        // Let every task a test left waiting end before the clock and the services go.
        if (hub && !hub->isInitialized.get()) hub->markInitialized();
        // Work on the services' own executors comes back on real time.
        for (int i = 0; i < 40; ++i) {
            // Forty rounds of 30 s make 20 virtual minutes, enough to run out the waits of up to
            // 300 s that the model declares.
            clock.advance(std::chrono::seconds(30));
            // The predicate is never true, so the call spends its 5 ms on letting results from
            // other threads arrive; over all rounds that is about 0.2 s of real time per test.
            dispatch::mainExecutor().runUntil([] { return false; }, std::chrono::milliseconds(5));
            dispatch::mainExecutor().drain();
        }
    }

    network::testing::HTTPTestServer server;
    CallLog calls;
    // The order of these three matters: the database opens a file inside the directory and the
    // service is built from the database. Members are destroyed in reverse, so the directory goes
    // after both.
    TempDir guideDir;
    std::shared_ptr<EPGDatabase> guideDatabase = std::make_shared<EPGDatabase>(guideDir / "epg.sqlite");
    FastEPGService epg{guideDatabase};
    std::shared_ptr<InMemoryRecentChannels> recent = std::make_shared<InMemoryRecentChannels>();
    std::shared_ptr<LiveTVPreferences> preferences = std::make_shared<LiveTVPreferences>();
    std::shared_ptr<ContentLockState> lock = std::make_shared<ContentLockState>();
    std::shared_ptr<RecordingLiveTVToasts> liveToasts = std::make_shared<RecordingLiveTVToasts>();
    std::shared_ptr<LocalEditorStateSync> editorSync = std::make_shared<LocalEditorStateSync>();
    // Declared after the services it works with, so the fixture lets go of the app state first,
    // then the hub, then the services.
    std::shared_ptr<MultiPlaylistManager> hub;
    std::shared_ptr<EnhancedIPTVAppState> appState;
};

}  // namespace orvane::testing
