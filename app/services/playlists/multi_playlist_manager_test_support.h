/*
 * Builds a MultiPlaylistManager whose guide sources, guide refresh, toasts and app surfaces are
 * recorders that a test can fill and read. A test prepares the harness's members, calls make() to
 * create the manager and wait out its initialization, drives it through run(), then checks the
 * recorders and the captured log. The manager works on pointers into the harness and on objects
 * shared with it, so a change made by the test reaches it later too, and the harness has to
 * outlive that use.
 */
#pragma once

// A playlist hub over a real store, cache and guide-source fake in a temporary root, on the
// virtual clock, with the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/profile_managing.h"
#include "app/services/playlist/playlist_store.h"
#include "app/services/playlist/playlist_store_test_support.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/services/xtream/xtream_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane::testing {

class FakeGuideSources final : public PlaylistGuideSources {
public:
    std::size_t sourceCount(const foundation::UUID&) override { return 0; }
    std::optional<std::string> epgURL(const foundation::UUID& id, const std::optional<std::string>& embedded) override {
        // An entry in primary wins even when its value is nullopt, so a test can make a playlist
        // report no guide URL although embedded has one. Without an entry, embedded passes
        // through.
        if (auto it = primary.find(id); it != primary.end()) return it->second;
        return embedded;
    }
    std::map<foundation::UUID, std::optional<std::string>> primary;
    bool registerUserSource(const MultiPlaylistConfiguration&, const std::string& url,
                            const std::optional<std::string>&) override {
        // A repeated URL is appended again and still answered with true, so duplicates show up in
        // the list.
        registered.push_back(url);
        return true;
    }
    void autoAddSource(const MultiPlaylistConfiguration&, const std::string& url) override { autoAdded.push_back(url); }
    bool isDismissed(const std::string& url) override {
        return std::find(dismissed.begin(), dismissed.end(), url) != dismissed.end();
    }
    // Looking up an id that is not in urls adds an empty list under it, so an unknown playlist
    // yields no URLs instead of failing.
    std::vector<std::string> sourceURLs(const foundation::UUID& id) override { return urls[id]; }
    void migrateLegacyEPGURLs(const std::vector<MultiPlaylistConfiguration>& playlists) override {
        // Names are added per playlist, the origin once per call: a call with two playlists grows
        // migrated by two and migrationOrigins by one, so the lists do not match by index.
        for (const auto& p : playlists) migrated.push_back(p.name);
        migrationOrigins.push_back(EPGSourceManaging::mutationOrigin.get());
    }
    std::vector<std::string> registered, autoAdded, dismissed, migrated;
    std::vector<EPGMutationOrigin> migrationOrigins;
    std::map<foundation::UUID, std::vector<std::string>> urls;
};

class RecordingGuideRefresh final : public PlaylistGuideRefreshing {
public:
    dispatch::Task<void> performEPGUpdate(std::optional<std::string> url, bool manual) override {
        // URL and flag are folded into one string: "u" with manual set becomes "u manual", and a
        // manual update without a URL becomes " manual" with its leading space. A missing URL and
        // an empty one look alike here.
        updates.push_back(url.value_or("") + (manual ? " manual" : ""));
        co_return;
    }
    std::vector<std::string> updates;
};

// The three kinds share one list, so their relative order can be checked; the prefix tells them
// apart and the double is dropped.
class RecordingToasts final : public PlaylistToasts {
public:
    void showInfo(const std::string& title, double) override { shown.push_back("info: " + title); }
    void showSuccess(const std::string& title, double) override { shown.push_back("success: " + title); }
    void showError(const std::string& title, double) override { shown.push_back("error: " + title); }
    std::vector<std::string> shown;
};

class RecordingSurfaces final : public PlaylistAppSurfaces {
public:
    void updateSectionOrder(const std::vector<MultiPlaylistConfiguration>&) override { ++sectionUpdates; }
    void removeHomeRows(const foundation::UUID& id) override { removedRows.push_back(id); }
    // Leaves no trace, so a test cannot tell from this object that it was called.
    void invalidateHomeRows(const foundation::UUID&) override {}
    void requestReviewIfNeeded() override { ++reviewRequests; }
    int sectionUpdates = 0;
    int reviewRequests = 0;
    std::vector<foundation::UUID> removedRows;
};

class ManagerHarness {
public:
    // run() drives the main executor from the test's own thread, so that thread has to be made the
    // main one before make() is called.
    ManagerHarness() { dispatch::mainExecutor().makeCurrentThreadMain(); }

    std::shared_ptr<MultiPlaylistManager> make(std::int64_t maxPlaylistBytes = 512ll * 1024 * 1024) {
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        c.guideSources = guide;
        c.surfaces = surfaces;
        c.guideRefresh = guideRefresh;
        c.toasts = toasts;
        c.xtreamEnvironment = xtreamFakes.environment();
        c.profileDefaults = &foundation::UserDefaults::standard();
        // Returns a copy of configuration as it stands at the time of the call, so edits made
        // after make() count for later calls.
        c.loadConfiguration = [this] { return configuration; };
        c.maxPlaylistBytes = maxPlaylistBytes;
        c.makeNowPlayingPublisher = [this] {
            ++nowPlayingPublishersMade;
            return std::make_shared<int>(0);
        };
        // A load a test leaves waiting keeps the hub and its session alive past the fixture's
        // virtual clock, so the portal session's timeouts run on the system clock.
        c.portalSession = newSession(30.0);
        c.notificationCenter = &center;
        c.isSwitchingProfile = [this] { return switchingProfile; };
        auto manager = MultiPlaylistManager::create(std::move(c));
        // Initialization runs to its end before the manager is handed out, so whatever it should
        // find in the store or the configuration has to be in place before make().
        run(manager->waitForInitialization());
        return manager;
    }

    // Runs a task on the main executor to its end; the main loop waits for work while the task
    // waits for the network, and virtual time only moves when a test advances it.
    template <class T>
    T run(dispatch::Task<T> task) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        // EXPECT rather than ASSERT, because a failing ASSERT returns void and this function
        // returns T.
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return handle.isDone(); }));
        return handle.wait();
    }

    // Matches a case-sensitive substring in the lines of one subsystem and category;
    // anyLineContains() searches the whole capture, which suits checks that a text was logged
    // nowhere.
    bool logged(const std::string& text) const {
        for (const auto& line : capture.lines("com.Orvane.multiplaylist", "MultiPlaylistManager"))
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    bool anyLineContains(const std::string& text) const {
        for (const auto& line : capture.texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared first and so destroyed last, after the keychains and the cache that are placed
    // under its path. The order below matters as well: store and cache are constructed from
    // members declared before them.
    IsolatedFiles files;
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    ScopedRecordingCrashReporter crashes;
    IPTVLogger logger{false};
    security::Keychain recordsKeychain{files.path() / "records-keychain"};
    security::Keychain credentialsKeychain{files.path() / "credentials-keychain"};
    std::shared_ptr<KeychainPlaylistStoreRecords> records =
        std::make_shared<KeychainPlaylistStoreRecords>(recordsKeychain);
    std::shared_ptr<StorageProfileIdHolder> profiles = std::make_shared<StorageProfileIdHolder>();
    PlaylistStore store{records, credentialsKeychain, profiles};
    CacheManager cache{files.path() / "cache", &logger};
    IPTVConfiguration configuration;
    foundation::NotificationCenter center;
    bool switchingProfile = false;
    int nowPlayingPublishersMade = 0;
    std::shared_ptr<FakeGuideSources> guide = std::make_shared<FakeGuideSources>();
    std::shared_ptr<RecordingSurfaces> surfaces = std::make_shared<RecordingSurfaces>();
    std::shared_ptr<RecordingGuideRefresh> guideRefresh = std::make_shared<RecordingGuideRefresh>();
    std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
    Fakes xtreamFakes;
};

}  // namespace orvane::testing
