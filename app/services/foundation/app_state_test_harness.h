#pragma once

// A ready-wired app state over fakes, on a virtual clock, with the log captured. Detached work runs
// on the main loop so a test can step through it; the priorities asked for are recorded.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_fakes.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/log_capture.h"

namespace orvane::testing {

struct AppStateHarness {
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    IPTVLogger logger{false};
    foundation::NotificationCenter center;
    CallLog log;
    IPTVConfiguration config;
    std::vector<dispatch::Priority> detachedPriorities;

    std::shared_ptr<FakeMultiPlaylistManager> manager = std::make_shared<FakeMultiPlaylistManager>();
    std::shared_ptr<FakeVODManager> vod = std::make_shared<FakeVODManager>(log);
    std::shared_ptr<FakeToast> toast = std::make_shared<FakeToast>();
    std::shared_ptr<FakeRecentChannels> recent = std::make_shared<FakeRecentChannels>();
    std::shared_ptr<FakeInfuseTracker> infuse = std::make_shared<FakeInfuseTracker>(log);
    std::shared_ptr<FakeWatchProgress> watchProgress = std::make_shared<FakeWatchProgress>(log);
    std::shared_ptr<FakeRezurSync> rezur = std::make_shared<FakeRezurSync>(log);
    std::shared_ptr<FakeCloudSync> cloud = std::make_shared<FakeCloudSync>(log);
    std::shared_ptr<FakeDashboardSync> dashboard = std::make_shared<FakeDashboardSync>(log);
    std::shared_ptr<FakeEPGSources> epgSources = std::make_shared<FakeEPGSources>();
    std::shared_ptr<FakeEPGAutoRefresh> epgRefresh = std::make_shared<FakeEPGAutoRefresh>(log);
    std::shared_ptr<FakeFastEPG> fastEPG = std::make_shared<FakeFastEPG>(log);

    AppStateCollaborators collaborators() {
        AppStateCollaborators c;
        c.makeMultiPlaylistManager = [this] { return manager; };
        c.makeVODManager = [this] { return vod; };
        c.recentChannelsManager = recent;
        c.toastService = toast;
        c.infusePlaybackTracker = infuse;
        c.watchProgressManager = watchProgress;
        c.rezurSyncManager = rezur;
        c.cloudSyncManager = cloud;
        c.dashboardRemoteSync = dashboard;
        c.epgSourceManager = epgSources;
        c.epgAutoRefreshManager = epgRefresh;
        c.fastEPGService = fastEPG;
        c.logger = &logger;
        c.notificationCenter = &center;
        c.loadConfiguration = [this] { return config; };
        c.detachedExecutor = [this](dispatch::Priority p) -> dispatch::Executor& {
            detachedPriorities.push_back(p);
            return dispatch::mainExecutor();
        };
        return c;
    }

    std::shared_ptr<EnhancedIPTVAppState> make() {
        auto state = EnhancedIPTVAppState::create(collaborators());
        drain();
        return state;
    }

    // Creates the state and lets its launch task finish.
    std::shared_ptr<EnhancedIPTVAppState> launch() {
        auto state = make();
        manager->finishInitialization();
        drain();
        return state;
    }

    static void drain() { dispatch::mainExecutor().drain(); }

    // Lets every task a test left waiting run to its end before the virtual clock and the fakes
    // go, so their frames are freed (the state itself is gone by now, so they stop at once).
    ~AppStateHarness() {
        manager->finishInitialization();
        for (int i = 0; i < 10; ++i) {
            clock.advance(std::chrono::hours(1));
            drain();
        }
    }

    // Lines whose text begins with `prefix`.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& t : capture.texts()) {
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        }
        return out;
    }
    std::vector<std::string> calls(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) {
            auto call = e.substr(e.find(' ') + 1);
            if (call.rfind(prefix, 0) == 0) out.push_back(e);
        }
        return out;
    }
};

}  // namespace orvane::testing
