#include "app/services/rezur/rezur_sync_manager.h"

#include "app/services/foundation/fresh_install_guard.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlists/multi_playlist_collaborators.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/services/rezur/rezur_client.h"
#include "platform/dispatch/executor.h"

namespace orvane {

namespace {

// The manager's sign-in state under the hub's names (the published properties take them).
class RezurAccountStateView final : public AddonAccountState {
public:
    explicit RezurAccountStateView(std::weak_ptr<RezurSyncManager> manager) : manager_(std::move(manager)) {}
    bool hasResolvedAuthState() override {
        auto manager = manager_.lock();
        return manager && manager->hasResolvedAuthState.get();
    }
    bool isAuthenticated() override {
        auto manager = manager_.lock();
        return manager && manager->isAuthenticated.get();
    }

private:
    std::weak_ptr<RezurSyncManager> manager_;
};

}  // namespace

struct RezurSyncManager::Private {};

RezurSyncManager::RezurSyncManager(Private, RezurSyncManagerCollaborators collaborators)
    : client_(collaborators.client ? std::move(collaborators.client) : RezurClient::shared()),
      guard_(collaborators.freshInstallGuard ? std::move(collaborators.freshInstallGuard)
                                             : FreshInstallGuard::shared()),
      logger_(collaborators.logger ? collaborators.logger : &IPTVLogger::shared()) {}

RezurSyncManager::~RezurSyncManager() = default;

std::shared_ptr<RezurSyncManager> RezurSyncManager::shared() {
    static const std::shared_ptr<RezurSyncManager> instance = create({});
    return instance;
}

std::shared_ptr<RezurSyncManager> RezurSyncManager::create(RezurSyncManagerCollaborators collaborators) {
    auto manager = std::make_shared<RezurSyncManager>(Private{}, std::move(collaborators));
    ProfileScopeRegistry::register_(manager);
    std::weak_ptr<RezurSyncManager> weak = manager;
    manager->launchTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        if (auto self = weak.lock()) co_await self->runLaunchTask();
    });
    return manager;
}

dispatch::Task<void> RezurSyncManager::runLaunchTask() {
    auto self = shared_from_this();
    // True on an ordinary launch and when the user kept what an earlier install left behind.
    const bool restore = co_await guard_->awaitRestoreDecision();
    co_await dispatch::hop(dispatch::mainExecutor());
    if (!restore) co_await client_->clearStaleSession();
    co_await refreshAuthState();
}

dispatch::Task<void> RezurSyncManager::refreshAuthState() {
    auto self = shared_from_this();
    auto session = co_await client_->currentSession();
    co_await dispatch::hop(dispatch::mainExecutor());
    // All four are set before anyone hears of the resolution, so whoever reacts to it reads the
    // state it resolved to.
    isAuthenticated = session.has_value();
    currentEmail = session ? session->email : std::nullopt;
    currentUserId = session ? session->userId : std::nullopt;
    hasResolvedAuthState = true;
    logger_->generalLogger.info(std::string("[Rezur] refreshAuthState — isAuthenticated=") +
                                (isAuthenticated.get() ? "true" : "false"));
    if (auto hub = multiPlaylistManager_.lock()) co_await hub->syncAggregatedAddonPlaylistName();
}

std::shared_ptr<AddonAccountState> RezurSyncManager::addonAccountState() {
    return std::make_shared<RezurAccountStateView>(weak_from_this());
}

void RezurSyncManager::setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) {
    // The app state hands over its hub by the interface it knows; the account sync works with the
    // hub itself (a stand-in hub has nothing to rename).
    multiPlaylistManager_ = std::dynamic_pointer_cast<MultiPlaylistManager>(manager.lock());
}

dispatch::Task<void> RezurSyncManager::importOnLaunchIfDue() { co_return; }

}  // namespace orvane
