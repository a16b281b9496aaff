#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/multi_playlist_managing.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/publisher.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class IPTVLogger;

// The services the app state talks to, each reduced to the members it calls. The real services
// implement these; the app shell wires them, tests hand in fakes.

// The VOD library manager, made by the app state over the shared disk cache.
class VODManaging {
public:
    virtual ~VODManaging() = default;
    // Held weakly by the library.
    virtual void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) = 0;
};

// The toast service.
class ToastPresenting {
public:
    virtual ~ToastPresenting() = default;
    virtual void showInfo(const std::string& title, const std::optional<std::string>& message, double duration) = 0;
};

// The recent-channels manager: its published list (current value first, then every change).
class RecentChannelsProviding {
public:
    virtual ~RecentChannelsProviding() = default;
    virtual combine::AnyPublisher<std::vector<Channel>> recentChannelsPublisher() const = 0;
};

// The tracker of playback sessions handed to the external player.
class InfusePlaybackTracking {
public:
    virtual ~InfusePlaybackTracking() = default;
    virtual void handlePlaybackFinished(std::optional<foundation::UUID> contentId, std::optional<double> position) = 0;
    virtual void handlePlaybackFailed(std::optional<foundation::UUID> contentId) = 0;
};

// The watch-progress store: starts loading stored progress once; later calls do nothing.
class WatchProgressBootstrapping {
public:
    virtual ~WatchProgressBootstrapping() = default;
    virtual void bootstrapIfNeeded(dispatch::Priority priority) = 0;
};

// The Rezur account sync manager.
class RezurSyncManaging {
public:
    virtual ~RezurSyncManaging() = default;
    virtual void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) = 0;
    virtual dispatch::Task<void> importOnLaunchIfDue() = 0;
};

// The iCloud sync manager.
class CloudSyncManaging {
public:
    virtual ~CloudSyncManaging() = default;
    virtual void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) = 0;
    // Keeps a subscription for as long as the sync manager lives (its cancellables).
    virtual void storeCancellable(combine::AnyCancellable cancellable) = 0;
    virtual void handleEditorPreferencesUpdate(const MultiPlaylistConfiguration& playlist) = 0;
    virtual dispatch::Task<void> performInitialSync(bool force) = 0;
    virtual dispatch::Task<void> dedupeSyncedWatchProgressIfNeeded() = 0;
    virtual dispatch::Task<void> purgeLegacySyncedUserPreferencesIfNeeded() = 0;
};

// The account-service client: pushes editor preferences of the playlists the hub sends.
class DashboardRemoteSyncing {
public:
    virtual ~DashboardRemoteSyncing() = default;
    // Subscribes on the first call only.
    virtual void observeEditorPreferences(const std::shared_ptr<MultiPlaylistManaging>& manager) = 0;
};

// Everything the app state is built with. The two factories make the objects the state owns;
// the rest are the shared instances it uses.
struct AppStateCollaborators {
    std::function<std::shared_ptr<MultiPlaylistManaging>()> makeMultiPlaylistManager;
    // Makes the VOD library over the shared disk cache.
    std::function<std::shared_ptr<VODManaging>()> makeVODManager;

    std::shared_ptr<RecentChannelsProviding> recentChannelsManager;
    std::shared_ptr<ToastPresenting> toastService;
    std::shared_ptr<InfusePlaybackTracking> infusePlaybackTracker;
    std::shared_ptr<WatchProgressBootstrapping> watchProgressManager;
    std::shared_ptr<RezurSyncManaging> rezurSyncManager;
    std::shared_ptr<CloudSyncManaging> cloudSyncManager;
    std::shared_ptr<DashboardRemoteSyncing> dashboardRemoteSync;
    std::shared_ptr<EPGSourceManaging> epgSourceManager;
    std::shared_ptr<EPGAutoRefreshManaging> epgAutoRefreshManager;
    std::shared_ptr<FastEPGServicing> fastEPGService;

    // The shared logger unless given.
    const IPTVLogger* logger = nullptr;
    // The default centre unless given.
    foundation::NotificationCenter* notificationCenter = nullptr;
    // IPTVConfiguration::load unless given.
    std::function<IPTVConfiguration()> loadConfiguration;
    // Where detached work of a priority runs: the global executor of that priority unless given
    // (tests run it on the main loop to keep the order deterministic).
    std::function<dispatch::Executor&(dispatch::Priority)> detachedExecutor;
};

}  // namespace orvane
