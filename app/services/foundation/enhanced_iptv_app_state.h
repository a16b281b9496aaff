#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/app_deep_link.h"
#include "app/services/foundation/app_state_collaborators.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/multi_playlist_managing.h"
#include "app/services/foundation/tab_type.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/generation.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class IPTVLogger;

// Which panel the left-edge sidebar gesture opens.
enum class LeftEdgeSidebarContext { none, liveTVCategories, settingsMenu };

// The one app-wide observable state: owns the playlist hub and the VOD library, mirrors the active
// Live TV and default VOD playlists, gates launch work on two readiness flags, routes opened links
// and keeps the active playlist's guide fresh. Lives on the main executor: every member is called
// there, and its tasks run there unless they say otherwise.
//
// Handlers of published values start one task per value; a task that an answer of a newer one has
// overtaken drops its result (and logs it), so an older, slower answer never overwrites newer state.
class EnhancedIPTVAppState final : public combine::ObservableObject,
                                   public std::enable_shared_from_this<EnhancedIPTVAppState> {
public:
    using TabType = orvane::TabType;

    // Creates and wires the state and starts its launch task.
    static std::shared_ptr<EnhancedIPTVAppState> create(AppStateCollaborators collaborators);
    // The most recently created state, while it lives.
    static std::shared_ptr<EnhancedIPTVAppState> current();

    ~EnhancedIPTVAppState() override;

    // ---- published ----
    combine::Published<TabType> selectedTab{this, TabType::liveTV};
    combine::Published<std::optional<AppDeepLink>> pendingDeepLink{this, std::nullopt};
    combine::Published<std::vector<Channel>> recentChannels{this, {}};
    combine::Published<LeftEdgeSidebarContext> leftEdgeSidebarContext{this, LeftEdgeSidebarContext::none};
    combine::Published<std::optional<IPTVError>> currentError{this, std::nullopt};
    combine::Published<bool> showErrorAlert{this, false};
    combine::Published<IPTVConfiguration> configuration;
    combine::Published<bool> forceShowOnboarding{this, false};
    combine::Published<bool> showAddPlaylistFromDeepLink{this, false};
    combine::Published<std::optional<MultiPlaylistConfiguration>> currentLiveTVPlaylist{this, std::nullopt};
    combine::Published<std::optional<MultiPlaylistConfiguration>> currentVODPlaylist{this, std::nullopt};
    combine::Published<bool> playlistsReady{this, false};
    combine::Published<bool> liveTVGuideReady{this, false};

    // ---- fixed after creation ----
    const std::shared_ptr<MultiPlaylistManaging>& multiPlaylistManager() const { return multiPlaylistManager_; }
    const std::shared_ptr<VODManaging>& vodManager() const { return vodManager_; }
    const IPTVLogger& logger() const { return *logger_; }

    const std::optional<foundation::UUID>& lastObservedLiveTVPlaylistId() const {
        return lastObservedLiveTVPlaylistId_;
    }
    const std::vector<std::string>& lastObservedEPGURLs() const { return lastObservedEPGURLs_; }
    bool deferredLaunchTasksStarted() const { return deferredLaunchTasksStarted_; }

    // ---- playlists ----
    dispatch::Task<void> switchToLiveTVPlaylist(foundation::UUID id);
    dispatch::Task<void> switchToVODPlaylist(foundation::UUID id);

    // ---- readiness ----
    void markPlaylistsReady();
    void markLiveTVGuideReady();
    dispatch::Task<void> waitForLiveTVGuideReady();
    void startDeferredLaunchTasksIfReady();

    // ---- links and Plex ----
    void handleDeepLink(const foundation::URL& url);
    bool hasPlexPlaylist() const;
    std::optional<foundation::URL> urlWithPlexToken(const std::optional<foundation::URL>& url,
                                                    const std::optional<foundation::UUID>& playlistId) const;
    std::optional<std::string> plexToken(const std::optional<foundation::UUID>& forPlaylist,
                                         const foundation::URL& url) const;

    // ---- guide checks of the active playlist ----
    std::vector<EPGSourceConfiguration> activeEPGSources();
    std::vector<std::string> activeEPGSourceURLs();
    std::vector<foundation::UUID> activeEPGSourceIDs();
    bool isEPGRefreshDue(const std::string& url);
    void refreshEPGIfDue(const std::optional<std::string>& sourceURL);

    // ---- handlers of the subscriptions ----
    void handleActiveLiveTVPlaylistChange(foundation::UUID id);
    void handleEPGSourcesChange();
    void handleDefaultVODPlaylistChange();
    void handlePlaylistsChange();

    struct Private;
    EnhancedIPTVAppState(Private, AppStateCollaborators collaborators);

private:
    void observeErrors();
    void observeRecentChannels();
    void observePlaylistManager();
    void startLaunchTask();
    void startEarlyEPGInitialization();
    void setLiveTVCopy(dispatch::Generation::Value ticket, std::optional<MultiPlaylistConfiguration> value,
                       std::string_view by);
    bool isCurrentVODTicket(dispatch::Generation::Value ticket, std::string_view by) const;
    std::vector<EPGSourceConfiguration> enabledStoredSources();
    template <class F>
    void startDetached(dispatch::Priority priority, F body);

    AppStateCollaborators services_;
    const IPTVLogger* logger_;
    std::shared_ptr<VODManaging> vodManager_;
    std::shared_ptr<MultiPlaylistManaging> multiPlaylistManager_;

    std::optional<foundation::UUID> lastObservedLiveTVPlaylistId_;
    std::vector<std::string> lastObservedEPGURLs_;
    combine::CancellableSet cancellables_;
    std::shared_ptr<void> epgSourcesObservation_;
    std::vector<dispatch::Continuation<void>> liveTVReadyContinuations_;
    bool deferredLaunchTasksStarted_ = false;

    // A switch of the active playlist whose guide refresh has not run yet (its task may have been
    // overtaken by a newer one, which then runs it).
    bool pendingSwitchRefresh_ = false;
    // One generation per handler, and one per playlist copy that several tasks write.
    dispatch::Generation activeLiveTVHandlerGeneration_;
    dispatch::Generation epgSourcesHandlerGeneration_;
    dispatch::Generation liveTVCopyWrites_;
    dispatch::Generation vodCopyWrites_;
};

template <class F>
void EnhancedIPTVAppState::startDetached(dispatch::Priority priority, F body) {
    if (services_.detachedExecutor) {
        (void)dispatch::spawn(services_.detachedExecutor(priority), std::move(body));
    } else {
        (void)dispatch::detached(priority, std::move(body));
    }
}

}  // namespace orvane
