#pragma once

// The playlist hub: adds, edits, deletes, loads, caches and activates the configured playlists of
// every kind, keeps the guide URL a playlist declares in step with the guide sources, and keeps the
// refresh timer of the active Live TV playlist.
//
// A main-executor type: every member is called on the main executor and every coroutine hops back
// to it after each await. Changes of one stored playlist go through the store's per-id update, so
// two operations that overlap at an await never overwrite each other's fields. Loads may overlap:
// each load keeps its own progress (its token is the progress id); `loadingProgress` shows the
// most recently started load, `isLoading` stays true while any load runs, and waiters of
// waitForCurrentLoadToFinish() are released only when none runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_loading_progress.h"
#include "app/model/playlist/playlist_source.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/multi_playlist_managing.h"
#include "app/services/playback/profile_scope.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "app/services/playlists/multi_playlist_collaborators.h"
#include "app/services/xtream/xtream_client_environment.h"
#include "platform/combine/published.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/logger.h"

namespace dispatch {
class Timer;
}
namespace foundation {
class NotificationCenter;
class UserDefaults;
}  // namespace foundation
namespace network {
class URLSession;
}

namespace orvane {

class CacheManager;
class IPTVLogger;
class PlaylistStore;
class XtreamCodesClient;

enum class PlaylistActivationRole { none, liveTV, vod };

// What addPlaylist did: the id the playlist is stored under and whether a playlist for the same
// source already existed (then nothing was added, and callers must not treat the id as new).
struct AddPlaylistResult {
    foundation::UUID id;
    bool alreadyExisted = false;
};

struct MultiPlaylistManagerCollaborators {
    PlaylistStore* store = nullptr;        // the shared store when null
    CacheManager* cacheManager = nullptr;  // the shared cache when null
    const IPTVLogger* logger = nullptr;    // the shared logger when null
    std::shared_ptr<PlaylistGuideSources> guideSources;
    std::shared_ptr<PlaylistCloudSync> cloudSync;
    std::shared_ptr<PlaylistAppSurfaces> surfaces;
    std::shared_ptr<PlexConnecting> plex;
    std::shared_ptr<AddonLiveTVLoading> addonLiveTV;
    // The account's sign-in state, which names the aggregated add-on playlist; unknown when null.
    std::shared_ptr<AddonAccountState> accountState;
    std::shared_ptr<PlaylistGuideRefreshing> guideRefresh;
    std::shared_ptr<PlaylistToasts> toasts;
    // Downloads of M3U files; the platform's shared session when null.
    std::shared_ptr<network::URLSession> downloadSession;
    // The portal clients' session; the manager's own when null.
    std::shared_ptr<network::URLSession> portalSession;
    XtreamClientEnvironment xtreamEnvironment = XtreamClientEnvironment::current();
    std::function<IPTVConfiguration()> loadConfiguration = [] { return IPTVConfiguration::load(); };
    // Where the last active Live TV playlist is recorded: the active profile's settings when null
    // (looked up at each write, so a profile switch re-points it), else these with the key prefix.
    foundation::UserDefaults* profileDefaults = nullptr;
    std::string profileKeyPrefix;
    // True while a profile switch re-points the profile-scoped stores; the registry's flag unless given.
    std::function<bool()> isSwitchingProfile = [] { return ProfileScopeRegistry::isProfileSwitchInProgress(); };
    // The playlists the active profile may see (all of them unless the profile lists some).
    std::function<std::vector<MultiPlaylistConfiguration>(std::vector<MultiPlaylistConfiguration>)>
        playlistsVisibleToActiveProfile = [](std::vector<MultiPlaylistConfiguration> all) { return all; };
    // Where "EPGSourcesDidChange" and "stremioAddonsDidChange" are heard; the default centre when null.
    foundation::NotificationCenter* notificationCenter = nullptr;
    // Makes a new Now Playing publisher; the deferred start-up makes one early and drops it at once.
    std::function<std::shared_ptr<void>()> makeNowPlayingPublisher;
    // Downloads past this size fail with a clear error instead of filling memory.
    std::int64_t maxPlaylistBytes = 512ll * 1024 * 1024;
};

class MultiPlaylistManager final : public combine::ObservableObject,
                                   public MultiPlaylistManaging,
                                   public ProfileScoped,
                                   public std::enable_shared_from_this<MultiPlaylistManager> {
public:
    static constexpr const char* lastActiveLiveTVKey = "OrvaneLastActiveLiveTVPlaylistId";
    static constexpr double cacheLifetimeFloor = 604800;
    static constexpr double timerPeriodCap = 900;

    // Starts the start-up load of stored playlists and selection on the main executor and registers
    // the hub with the profile-scope registry, which holds it weakly.
    static std::shared_ptr<MultiPlaylistManager> create(MultiPlaylistManagerCollaborators collaborators);
    explicit MultiPlaylistManager(MultiPlaylistManagerCollaborators collaborators);
    ~MultiPlaylistManager() override;

    combine::Published<std::vector<MultiPlaylistConfiguration>> playlistList{this, {}};
    combine::Published<std::optional<foundation::UUID>> activeLiveTVPlaylistIdValue{this, std::nullopt};
    combine::Published<std::optional<foundation::UUID>> defaultVODPlaylistIdValue{this, std::nullopt};
    combine::Published<bool> isLoading{this, false};
    combine::Published<std::optional<PlaylistLoadingProgress>> loadingProgress{this, std::nullopt};
    combine::Published<bool> isInitialized{this, false};
    combine::Published<std::optional<VODDetectionRequest>> pendingVODDetection{this, std::nullopt};
    combine::Published<std::optional<DefaultVODSelectionRequest>> pendingDefaultVODSelection{this, std::nullopt};
    combine::Published<bool> isManuallyRefreshing{this, false};
    combine::PassthroughSubject<MultiPlaylistConfiguration> editorPreferencesSubject;
    combine::PassthroughSubject<foundation::UUID> playlistDataRefreshed;
    // Set by the account sync before it applies editor preferences it received, so the next local
    // editor change is not sent back to it; cleared by that change.
    bool suppressNextEditorSync = false;

    // ---- MultiPlaylistManaging ----
    dispatch::Task<void> waitForInitialization() override;
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> activeLiveTVPlaylist() override;
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> defaultVODPlaylist() override;
    std::optional<foundation::UUID> activeLiveTVPlaylistId() const override {
        return activeLiveTVPlaylistIdValue.get();
    }
    combine::AnyPublisher<std::optional<foundation::UUID>> activeLiveTVPlaylistIdPublisher() const override {
        return activeLiveTVPlaylistIdValue.publisher();
    }
    std::optional<foundation::UUID> defaultVODPlaylistId() const override { return defaultVODPlaylistIdValue.get(); }
    combine::AnyPublisher<std::optional<foundation::UUID>> defaultVODPlaylistIdPublisher() const override {
        return defaultVODPlaylistIdValue.publisher();
    }
    std::vector<MultiPlaylistConfiguration> playlists() const override { return playlistList.get(); }
    combine::AnyPublisher<std::vector<MultiPlaylistConfiguration>> playlistsPublisher() const override {
        return playlistList.publisher();
    }
    combine::AnyPublisher<MultiPlaylistConfiguration> editorPreferencesUpdated() const override {
        return editorPreferencesSubject.eraseToAnyPublisher();
    }
    dispatch::Task<void> setActiveLiveTVPlaylist(foundation::UUID id) override;
    dispatch::Task<void> setDefaultVODPlaylist(foundation::UUID id) override;
    dispatch::Task<void> performPostLaunchInitialization() override;
    dispatch::Task<void> loadPlaylists() override;
    dispatch::Task<void> loadActiveSelection() override;

    // ---- start-up and profile switches ----
    dispatch::Task<void> loadInitialData();
    void markInitialized();
    // ProfileScoped: a switch first clears both selections (remembering the outgoing Live TV
    // playlist), then loads the incoming profile's selection in a task that holds the hub weakly.
    void resetForProfileSwitch() override;
    void reloadForActiveProfile() override;
    dispatch::Task<void> reloadSelectionAfterProfileSwitch();

    // ---- adding, updating, deleting ----
    dispatch::Task<AddPlaylistResult> addPlaylist(MultiPlaylistConfiguration configuration,
                                                  bool offerDefaultVODChoice = false);
    std::string uniquePlaylistName(const std::string& proposed) const;
    // Throws playlistNotFound, duplicatePlaylistName, invalidConfiguration with the finding code
    // "duplicate_source" when the new version reaches the server account of another playlist
    // (nothing was stored then), or the store's error. Editor changes throw the same finding.
    dispatch::Task<void> updatePlaylist(foundation::UUID id, MultiPlaylistConfiguration configuration);
    dispatch::Task<void> deletePlaylist(foundation::UUID id);

    // ---- roles and recorded state ----
    PlaylistActivationRole activationRole(const foundation::UUID& id) const;
    dispatch::Task<void> setLastLoadError(std::optional<std::string> message, foundation::UUID id);
    std::vector<MultiPlaylistConfiguration> vodCapablePlaylists() const;
    static bool isVODCapable(const MultiPlaylistConfiguration& configuration);

    // ---- changes from elsewhere ----
    // Keeps each M3U and portal playlist's guide URL equal to its primary guide source.
    dispatch::Task<void> syncEPGURLsWithPrimaryAssignments();
    // Applies playlists that arrived from the user's account: updates by id (keeping the local
    // load state), inserts new ones, skips duplicates of a source, name clashes and invalid ones,
    // and adopts the first suitable ones into an empty selection. Never throws.
    dispatch::Task<void> remoteUpsertPlaylists(std::vector<MultiPlaylistConfiguration> configurations);

    // Keeps one Live TV playlist per enabled add-on that serves live channels: adds, renames and
    // removes them; one the user added as a playlist of its own gets none.
    dispatch::Task<void> syncStremioLiveTVSources();
    // Caches the live channels of the active add-on playlist and of add-on playlists never loaded;
    // content whose signature did not change is not cached again. One run at a time: a second
    // caller waits for the running one.
    dispatch::Task<void> refreshStremioLiveChannels();
    // Names the aggregated add-on playlist after the account state: "Rezur" when signed in, else
    // "Addons" (localized); nothing happens until that state is known. Never throws.
    dispatch::Task<void> syncAggregatedAddonPlaylistName();
    static bool isAggregatedAddonPlaylist(const MultiPlaylistConfiguration& configuration);
    static bool isAddonLiveTVSource(const MultiPlaylistConfiguration& configuration);

    // ---- editor preferences ----
    dispatch::Task<void> clearEditorPreferences(foundation::UUID playlistId);
    dispatch::Task<void> adoptGlobalCategoryPreferences(foundation::UUID playlistId, bool hasCategoryOrder,
                                                        std::vector<std::string> categoryOrderKeys,
                                                        bool hasHiddenCategories,
                                                        std::vector<std::string> hiddenCategoryKeys);
    dispatch::Task<void> saveCategoryEdits(foundation::UUID playlistId, std::vector<std::string> categoryOrderKeys,
                                           std::vector<std::string> hiddenCategoryKeys);

    // ---- content ----
    dispatch::Task<PlaylistData> loadPlaylistData(foundation::UUID id, bool includeVODContent = false,
                                                  bool bypassCache = false, bool checkForVODContent = false);
    dispatch::Task<PlaylistData> loadPlaylist(MultiPlaylistConfiguration configuration, bool includeVODContent,
                                              bool checkForVODContent);
    dispatch::Task<void> waitForCurrentLoadToFinish();
    std::size_t runningLoadCount() const { return loads_.size(); }
    PlaylistSource playlistSource(const MultiPlaylistConfiguration& configuration) const;
    PlaylistSource playlistSourceForPlaylistId(const foundation::UUID& id) const;

    // The portal client of a portal playlist, made once per playlist and dropped when the
    // playlist is updated or deleted, so edited credentials take effect.
    std::shared_ptr<XtreamCodesClient> xtreamClient(const MultiPlaylistConfiguration& configuration);

    // The stream formats the playlist's portal allows; empty when it cannot be had.
    dispatch::Task<std::vector<XtreamOutputFormat>> allowedOutputFormats(foundation::UUID playlistId);

    // The guide address to request for a playlist's stored guide URL. Portal guide URLs are stored
    // and logged without the account's credentials; they are filled in here, at request time.
    std::string guideRequestURL(const foundation::UUID& playlistId, const std::string& storedURL) const;

    // ---- checks before saving ----
    dispatch::Task<bool> validateM3UURL(foundation::URL url);
    // Throws IPTVError invalidURL when the server address is not usable; false for other failures.
    dispatch::Task<bool> validateXtreamCredentials(XtreamCredentials credentials);
    dispatch::Task<bool> validatePlexCredentials(std::string serverUrl, std::string token);
    dispatch::Task<bool> validatePlaylistSource(PlaylistSource source);
    // A load that keeps nothing: no cache, no saved statistics, no guide URL, no refresh event.
    dispatch::Task<PlaylistData> testLoadPlaylist(MultiPlaylistConfiguration configuration);

    // ---- VOD behind M3U playlists ----
    // Portal credentials in the first channel address of a loaded M3U playlist, verified.
    dispatch::Task<std::optional<XtreamCredentials>> checkPlaylistForVODContent(foundation::UUID id);
    dispatch::Task<foundation::UUID> createVODPlaylist(XtreamCredentials credentials, std::string name);
    // The answer of the VOD-detection dialog.
    void respondToVODDetection(bool accepted);
    void respondToDefaultVODPrompt(bool accepted);
    void offerDefaultVODSelection(const MultiPlaylistConfiguration& configuration);
    // Asks the user whether to add the portal's VOD; one question at a time: a new question
    // answers a still-open earlier one with "no", so no caller waits forever.
    dispatch::Task<bool> askUserForVODAddition(foundation::UUID playlistId, std::string playlistName,
                                               XtreamCredentials credentials);
    // Only loads a user waits on ask (checkForVODContent); refreshes and start-up never do.
    dispatch::Task<bool> detectXtreamVODContent(std::vector<Channel> channels,
                                                MultiPlaylistConfiguration configuration);
    static std::optional<XtreamCredentials> portalCredentials(const std::string& streamURL);

    // ---- the data cache ----
    static std::string cacheKey(const foundation::UUID& id);
    dispatch::Task<void> cachePlaylistData(PlaylistData data, foundation::UUID id);
    dispatch::Task<std::optional<PlaylistData>> cachedPlaylistData(foundation::UUID id);
    dispatch::Task<void> clearCache(foundation::UUID id);

    // ---- manual refreshes ----
    dispatch::Task<void> refreshAllPlaylists();
    dispatch::Task<void> refreshActiveLiveTVPlaylist();
    // After a reload of the active Live TV playlist: refreshes its guide sources when the channel
    // line-up changed, or always when `force` (a manual refresh).
    dispatch::Task<void> handlePlaylistRefreshed(foundation::UUID id, PlaylistData data, std::string trigger,
                                                 bool force);
    static constexpr const char* channelSignatureKeyPrefix = "OrvanePlaylistChannelSignature.";

    // ---- refresh timers ----
    dispatch::Task<void> startAutoRefresh(foundation::UUID id);
    void stopAutoRefresh(const foundation::UUID& id);
    // After the refresh interval changed: every running timer again, with the new period.
    dispatch::Task<void> restartAutoRefreshTimers();
    bool hasAutoRefreshTimer(const foundation::UUID& id) const { return autoRefreshTimers_.count(id) > 0; }
    // When the refresh timer or the launch check last reloaded a playlist, in this process.
    std::optional<foundation::Date> lastRefreshDate(const foundation::UUID& id) const {
        auto it = lastRefreshDates_.find(id);
        return it == lastRefreshDates_.end() ? std::nullopt : std::optional(it->second);
    }
    void pauseAutoRefreshForBackground();
    dispatch::Task<void> resumeAutoRefreshFromBackground();
    dispatch::Task<void> refreshPlaylistsIfDue(std::string trigger);
    dispatch::Task<void> runLaunchAutoRefresh();
    bool needsRefresh(const MultiPlaylistConfiguration& playlist) const;
    // Refresh on open is on and its 30-minute cooldown has passed.
    bool shouldRefreshOnOpen() const;
    static constexpr const char* lastRefreshOnOpenKey = "OrvaneLastPlaylistRefreshOnOpen";
    dispatch::Task<void> performAutoRefresh(foundation::UUID id, bool refreshOnOpen);
    // The timer period for a refresh interval: at most 900 s, and never below one minute, so an
    // interval of zero or less cannot make a tight timer.
    static double timerPeriod(double refreshInterval);

    const oslog::Logger& logger() const { return logger_; }

private:
    void announceEditorChange(const MultiPlaylistConfiguration& stored);
    // Logs and reports a failed change of the Live TV or default VOD choice.
    void reportActivationFailure(std::exception_ptr failure, const char* logFormat, const foundation::UUID& id,
                                 const char* operation);
    struct LoadState;

    PlaylistStore& store() const;
    CacheManager& cache() const;
    const IPTVLogger& iptvLogger() const;
    std::optional<MultiPlaylistConfiguration> find(const foundation::UUID& id) const;
    void replaceInList(const MultiPlaylistConfiguration& configuration);
    void publishActiveLiveTV(std::optional<foundation::UUID> id);
    void reportFailure(const std::exception& error, const std::string& context,
                       std::map<std::string, std::string> values, const std::string& operation) const;

    // One load's progress, by its token.
    void updateProgress(const foundation::UUID& token, const std::function<void(PlaylistLoadingProgress&)>& change);
    void beginLoad(PlaylistLoadingProgress progress);
    PlaylistLoadingProgress endLoad(const foundation::UUID& token);
    void resumeLoadingContinuations();

    dispatch::Task<PlaylistData> fetchPlaylistData(PlaylistSource source, MultiPlaylistConfiguration configuration,
                                                   bool checkForVOD, foundation::UUID token);
    dispatch::Task<PlaylistData> downloadM3UPlaylist(PlaylistSource source, MultiPlaylistConfiguration configuration,
                                                     bool checkForVOD, foundation::UUID token);
    dispatch::Task<std::string> downloadPlaylistBody(foundation::URL url);
    dispatch::Task<PlaylistData> loadXtreamPlaylist(PlaylistSource source, MultiPlaylistConfiguration configuration,
                                                    foundation::UUID token);
    dispatch::Task<PlaylistData> loadPlexPlaylist(PlaylistSource source, MultiPlaylistConfiguration configuration,
                                                  foundation::UUID token);
    struct PlexConnection {
        std::string serverUrl;
        std::string token;
    };
    dispatch::Task<std::optional<PlexConnection>> resolvePlexConnection(PlaylistSource source);
    dispatch::Task<void> persistResolvedPlexConnection(MultiPlaylistConfiguration configuration, std::string serverUrl,
                                                       std::string token);
    dispatch::Task<void> loadVODContent(PlaylistSource source, MultiPlaylistConfiguration playlist,
                                        foundation::UUID token);
    void applyEmbeddedGuideURL(MultiPlaylistConfiguration& copy, const std::optional<std::string>& url);
    void scheduleAutoRefreshTimer(const foundation::UUID& id, double period);
    dispatch::Task<void> createAcceptedVODPlaylist(foundation::UUID originalPlaylistId, XtreamCredentials credentials,
                                                   std::string name);

    struct PendingVODCreation {
        foundation::UUID originalPlaylistId;
        XtreamCredentials credentials;
        std::string name;
    };
    std::optional<PendingVODCreation> pendingVODCreation_;
    void observeNotifications();
    void debounce(std::shared_ptr<dispatch::Timer>& slot, double seconds,
                  std::function<dispatch::Task<void>(std::shared_ptr<MultiPlaylistManager>)> action);
    std::vector<std::shared_ptr<void>> observers_;
    std::shared_ptr<dispatch::Timer> epgSourcesDebounce_;
    std::shared_ptr<dispatch::Timer> addonsDebounce_;
    dispatch::Task<void> cacheStremioLiveChannels();
    bool stremioLiveRefreshRunning_ = false;
    std::vector<dispatch::Continuation<void>> stremioLiveRefreshWaiters_;
    std::map<foundation::UUID, std::uint64_t> stremioLiveSignatures_;
    std::optional<dispatch::Continuation<bool>> vodDetectionContinuation_;
    std::vector<DefaultVODSelectionRequest> defaultVODSelectionQueue_;

    MultiPlaylistManagerCollaborators c_;
    oslog::Logger logger_{"com.Orvane.multiplaylist", "MultiPlaylistManager"};
    std::shared_ptr<network::URLSession> session_;
    std::vector<dispatch::Continuation<void>> initializationContinuations_;
    std::vector<dispatch::Continuation<void>> loadingContinuations_;
    std::map<foundation::UUID, PlaylistLoadingProgress> loads_;
    std::optional<foundation::UUID> shownLoad_;
    std::map<foundation::UUID, std::shared_ptr<XtreamCodesClient>> xtreamClients_;
    std::map<foundation::UUID, std::shared_ptr<dispatch::Timer>> autoRefreshTimers_;
    std::map<foundation::UUID, foundation::Date> lastRefreshDates_;
    std::set<foundation::UUID> pausedPlaylistIds_;
    bool hasRunLaunchAutoRefresh_ = false;
    std::optional<foundation::UUID> outgoingLiveTVPlaylistId_;
};

}  // namespace orvane
