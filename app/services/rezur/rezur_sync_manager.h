#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/foundation/app_state_collaborators.h"
#include "app/services/playback/profile_scope.h"
#include "platform/combine/published.h"
#include "platform/dispatch/task.h"

namespace orvane {

class AddonAccountState;
class FreshInstallGuard;
class IPTVLogger;
class MultiPlaylistManager;
class RezurClient;

struct RezurSyncManagerCollaborators {
    std::shared_ptr<RezurClient> client;                   // the shared client when null
    std::shared_ptr<FreshInstallGuard> freshInstallGuard;  // the shared guard when null
    const IPTVLogger* logger = nullptr;                    // the shared logger when null
};

// The app's one observable service for the user's Rezur account. So far it resolves the stored
// sign-in at launch and publishes the sign-in state, which names the aggregated add-on playlist.
//
// A main-executor type: every member is called on the main executor, and its tasks run there.
// `hasResolvedAuthState` goes from false to true once and never back.
class RezurSyncManager final : public combine::ObservableObject,
                               public RezurSyncManaging,
                               public ProfileScoped,
                               public std::enable_shared_from_this<RezurSyncManager> {
public:
    // The one manager of the process, made on first use (by the app state at start).
    static std::shared_ptr<RezurSyncManager> shared();
    // Registers the manager with the profile-scope registry and starts its launch task: wait for
    // the fresh-install guard's answer, forget a leftover session the user chose not to keep, then
    // resolve the sign-in state.
    static std::shared_ptr<RezurSyncManager> create(RezurSyncManagerCollaborators collaborators);

    struct Private;
    RezurSyncManager(Private, RezurSyncManagerCollaborators collaborators);
    ~RezurSyncManager() override;

    // ---- published ----
    // A session is stored and has not been found invalid.
    combine::Published<bool> isAuthenticated{this, false};
    // The sign-in state has been resolved once.
    combine::Published<bool> hasResolvedAuthState{this, false};
    combine::Published<std::optional<std::string>> currentEmail{this, std::nullopt};
    combine::Published<std::optional<std::string>> currentUserId{this, std::nullopt};

    // Reads the stored session and publishes the sign-in state, then has the playlist hub name
    // the aggregated add-on playlist after it.
    dispatch::Task<void> refreshAuthState();

    // The sign-in state as the playlist hub reads it. Holds the manager weakly.
    std::shared_ptr<AddonAccountState> addonAccountState();

    // The launch task, from creation on.
    const dispatch::TaskHandle<void>& launchTask() const { return launchTask_; }
    std::shared_ptr<MultiPlaylistManager> multiPlaylistManager() const { return multiPlaylistManager_.lock(); }

    // ---- RezurSyncManaging ----
    // Held weakly; the hub is set once by the app state at start.
    void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) override;
    // Importing from the account is not part of this build yet: returns at once.
    dispatch::Task<void> importOnLaunchIfDue() override;

    // ---- ProfileScoped ----
    // The sign-in state belongs to the account, not the local profile: it stays across a switch.
    void resetForProfileSwitch() override {}
    void reloadForActiveProfile() override {}

private:
    dispatch::Task<void> runLaunchTask();

    std::shared_ptr<RezurClient> client_;
    std::shared_ptr<FreshInstallGuard> guard_;
    const IPTVLogger* logger_;
    std::weak_ptr<MultiPlaylistManager> multiPlaylistManager_;
    dispatch::TaskHandle<void> launchTask_;
};

}  // namespace orvane
