/*
 * Declares an observable model that holds the channel list, its categories, the selection and the
 * guide bookkeeping for several screens at once. Writers change the source properties, and private
 * handlers recompute what depends on them, such as categoriesWithRecent and
 * selectedCategoryChannels. Slow work is offered as tasks, while the handles, timers and time
 * stamps that cancel or throttle it are plain members beside the published state. Collaborators
 * arrive in one struct, and the constructor resolves its missing entries into private members that
 * the methods use.
 */
#pragma once

// The Live TV state: the active (or browsed) playlist's channels and categories as the live
// screens, home, search, sports and the car show them; the selection; the recent channels; and
// the current and next programmes of the channels on screen.
//
// A main-executor type: every member is called on the main executor, every task it starts runs
// there, and tasks, subscriptions and timers hold it weakly unless noted. Property observers run
// inside the set that triggers them. Create it with create(); setup() starts the playlist
// observation and the first load.
//
// Loads carry a generation: a load that a newer one has overtaken, or whose playlist is no longer
// the one Live TV shows, drops its result (and logs it) instead of applying another playlist.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_source.h"
#include "app/services/livetv/live_tv_collaborators.h"
#include "app/services/livetv/live_tv_types.h"
#include "app/services/livetv/observed_property.h"
#include "app/services/livetv/program_refresh_trigger.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/generation.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/uuid.h"

namespace dispatch {
class Timer;
}
namespace foundation {
class UserDefaults;
}

namespace orvane {

// These five are used here through pointers and references alone, so declarations suffice; the
// .cpp file includes their headers.
class CacheManager;
class EnhancedIPTVAppState;
class FastEPGService;
class IPTVLogger;
class MultiPlaylistManager;

// Every entry may be left out. The raw pointers are borrowed, so what they point to must outlive
// the model, while the shared ones are kept alive by it.
struct LiveTVViewModelCollaborators {
    const IPTVLogger* logger = nullptr;        // the shared logger when null
    CacheManager* cacheManager = nullptr;      // the shared disk cache when null
    FastEPGService* fastEPGService = nullptr;  // the shared guide service when null
    // When this or one of the four entries below it is null, the constructor creates a default
    // object for this model alone. Two models then share recents or preferences only if they are
    // given the same instance.
    std::shared_ptr<RecentChannelsManaging> recentChannels;
    std::shared_ptr<LiveTVPreferences> preferences;
    std::shared_ptr<ContentRestricting> contentLock;
    std::shared_ptr<LiveTVToasts> toasts;
    std::shared_ptr<EditorStateSyncing> editorStateSync;
    // The active profile's settings, where the last active Live TV playlist is recorded.
    foundation::UserDefaults* profileDefaults = nullptr;  // the standard defaults when null
    std::string profileKeyPrefix;
    foundation::NotificationCenter* notificationCenter = nullptr;  // the default centre when null
    // The playlist hub; the app state's when null.
    std::shared_ptr<MultiPlaylistManager> playlistManager;
};

// Must be owned by a shared pointer, because its subscriptions are made from weak_from_this().
class LiveTVViewModel final : public combine::ObservableObject, public std::enable_shared_from_this<LiveTVViewModel> {
    // Makes the constructor public for make_shared while code outside the class cannot name its
    // first argument, which leaves create() as the way in and ensures that install() has run.
    struct Private {};

public:
    static std::shared_ptr<LiveTVViewModel> create(LiveTVViewModelCollaborators collaborators = {});
    LiveTVViewModel(Private, LiveTVViewModelCollaborators collaborators);
    ~LiveTVViewModel() override;

    // ---- constants ----
    static constexpr const char* recentsCategoryTitle = "Recent";
    // The titles also serve as keys: the recents handler compares the selected title with
    // recentsCategoryTitle. Changing or translating the text for display therefore changes which
    // entry is recognised.
    static constexpr const char* favouritesCategoryTitle = "Favourites";
    static constexpr int categoryEPGInitialBatchSize = 15;
    static constexpr double epgCheckCooldown = 5.0;
    static constexpr double overlayEPGRefreshInterval = 90.0;
    static constexpr double foregroundRefreshStalenessThreshold = 60.0;
    static constexpr double wakeWatchdogInterval = 30.0;
    // Three times the interval above. It has to stay larger than the interval, or an ordinary tick
    // could not be told from a gap.
    static constexpr double wakeWatchdogGapThreshold = 90.0;
    static constexpr double visibleEPGFetchCooldown = 12.0;
    static constexpr int visibleEPGBatchLimit = 12;
    static constexpr int nonStreamingProgramRefreshLimit = 40;
    static constexpr int visibleResyncChannelLimit = 200;
    static constexpr double guideSessionInitialRefreshSuppressWindow = 2.0;
    static constexpr double loadWaitSeconds = 20.0;
    // The longest the guide flag waits for the guide service to open before giving up.
    static constexpr double guideStartupWaitSeconds = 20.0;

    // ---- published state (writes that have observers go through the property's set) ----
    ObservedProperty<std::vector<Channel>> channels;
    // Holds the list after the viewer's order and hidden titles are applied; rawCategories keeps
    // the one before. Setting it rebuilds categoriesWithRecent.
    ObservedProperty<std::vector<Category>> categories;
    // Derived from categories by displayCategories(). It is overwritten when categories, the
    // recents or the favourites settings change, so a value written here directly does not last.
    combine::Published<std::vector<Category>> categoriesWithRecent{this, {}};
    // The handler looks at the title alone, so a new copy with the same title does not refresh
    // selectedCategoryChannels.
    ObservedProperty<std::optional<Category>> selectedCategory;
    // The starting point of tuning: a change of id also moves currentStreamChannelId, and an empty
    // value clears the stream's description. Setting another copy of the same channel has none of
    // these effects.
    ObservedProperty<std::optional<Channel>> selectedChannel;
    combine::Published<bool> isLoadingChannels{this, false};
    combine::Published<bool> isFilterBlackout{this, false};
    combine::Published<bool> isLoadingEPG{this, false};
    combine::Published<bool> isLoadingData{this, false};
    combine::Published<bool> hasLoadedEPG{this, false};
    combine::Published<std::optional<std::string>> errorMessage{this, std::nullopt};
    // Cleared by the selection handler only when the selection becomes empty; on a switch from one
    // channel to another the handler leaves it for other code to replace.
    combine::Published<std::optional<StreamInfo>> currentStreamInfo{this, std::nullopt};
    // Follows selectedChannel. A change restarts the programme timer, so the next refresh is timed
    // from the moment of tuning.
    ObservedProperty<std::optional<foundation::UUID>> currentStreamChannelId;
    // A mirror of the recents manager's list, replaced whole with each publication. Its handler
    // refreshes lists and stores nothing, so writing here does not reach the manager.
    ObservedProperty<std::vector<Channel>> recentChannels;
    // Derived state. It is refreshed when the channels, the selected title, the hidden-channel
    // settings or, with Recent open, the recents change, but not by a channel set made while
    // isApplyingEPGPatch is true.
    combine::Published<std::vector<Channel>> selectedCategoryChannels{this, {}};
    combine::Published<std::optional<Channel>> miniPlayerChannel{this, std::nullopt};
    combine::Published<bool> miniPlayerIsPlaying{this, false};
    combine::Published<bool> miniPlayerShowOverlay{this, false};
    combine::Published<std::optional<Channel>> pendingChannelFromHome{this, std::nullopt};
    // Belongs together with the matches below: tuning a channel outside them empties both, this
    // one first.
    ObservedProperty<std::optional<SportEvent>> currentSportEvent;
    ObservedProperty<std::vector<MatchedChannel>> currentSportMatchedChannels;
    // While true, a channel outside the offered matches can be tuned without dropping the sports
    // match.
    combine::Published<bool> returnsToSportsHub{this, false};
    combine::Published<std::optional<SportsHubReturn>> pendingSportsHubReturn{this, std::nullopt};
    combine::Published<std::optional<foundation::UUID>> browsingPlaylistId{this, std::nullopt};

    // ---- plain state the screens read or write ----
    bool isSetup = false;
    bool isCatchupPlaying = false;
    SidebarTab sportsHubOrigin = SidebarTab::home;
    // Raised around a channel set that comes from a guide patch. It has to be lowered again,
    // because as long as it is true no channel set refreshes the open category's rows.
    bool isApplyingEPGPatch = false;
    bool isRefreshingEPG = false;
    std::unordered_set<std::string> loadedCategories;
    std::unordered_set<std::string> categoriesWithEPG;
    std::unordered_set<std::string> categoriesCurrentlyLoadingEPG;
    // Stores ids and not copies of the channels, so an entry does not go out of date when only a
    // channel's programmes change.
    std::unordered_map<std::string, std::vector<foundation::UUID>> categoryChannelsCache;
    // The categories before order and hiding are applied. Preference changes are worked out from
    // here; when it is empty, the categories are rebuilt from the channels instead.
    std::vector<Category> rawCategories;
    std::vector<std::string> allCategoryTitlesUnfiltered;
    std::optional<std::vector<Category>> cachedCategoriesForFilterEditor;
    // A trigger without an entry is not throttled. resetStateForPlaylistChange() empties this map
    // together with the category map below, so the new playlist's first refresh does not wait on
    // the old one's times.
    std::unordered_map<ProgramRefreshTrigger, foundation::Date> lastProgramRefreshByTrigger;
    std::unordered_map<ProgramRefreshTrigger, std::string> lastProgramRefreshCategoryByTrigger;
    std::optional<foundation::UUID> lastLoadedPlaylistId;
    std::optional<std::string> lastLoadedPlaylistSignature;
    std::optional<std::int64_t> lastAppliedChannelSignature;
    std::optional<foundation::UUID> lastRecentChannelMarkedReadyId;
    std::optional<TuneInCategory> tuneInCategory;
    // Position of each channel in channels. A position is valid for just the list it was built
    // from, so a change in order or size calls for rebuildChannelIndexMap() before the next
    // lookup.
    std::unordered_map<foundation::UUID, std::size_t> channelIndexMap;
    std::unordered_map<std::string, Category> categoryTitleMap;
    bool hasSignaledInitialGuideReady = false;
    // Owns the recents, preference, content lock and editor subscriptions; clearing it ends them
    // all. Calling an observe method a second time adds to it and would make each change run
    // twice.
    combine::CancellableSet cancellables;
    std::optional<std::string> currentEPGURLString;
    std::unordered_map<std::string, foundation::Date> lastEPGCheckTime;
    // Keyed by channel id, so it holds at most one programme pair per channel however many patches
    // are staged.
    GuidePatch pendingEPGPatch;

    // For this and the handles below, an empty optional means that no task is recorded, so test it
    // before calling cancel().
    std::optional<dispatch::TaskHandle<void>> focusDebounceTask;
    std::optional<dispatch::TaskHandle<void>> focusCategoryEPGTask;
    std::optional<dispatch::TaskHandle<void>> selectedChannelEPGTask;
    // Cancelled and reset as soon as the selection becomes empty, so it does not go on for a
    // channel that was left.
    std::optional<dispatch::TaskHandle<void>> pendingRecentChannelTask;
    std::optional<dispatch::TaskHandle<void>> epgInitializationTask;
    std::optional<dispatch::TaskHandle<void>> epgPatchApplyTask;

    // Started by install(), before setup() has provided a hub, and started again whenever the
    // streaming channel changes.
    std::shared_ptr<dispatch::Timer> programRefreshTimer;
    std::shared_ptr<dispatch::Timer> overlayEPGRefreshTimer;
    bool isGuideSessionActive = false;
    std::optional<foundation::Date> lastGuideSessionRefreshAt;
    std::unordered_set<foundation::UUID> pendingVisibleChannelIds;
    std::unordered_set<foundation::UUID> inFlightVisibleEPGChannelIds;
    std::unordered_set<foundation::UUID> channelsWithoutEPGIdDuringGuide;
    std::unordered_map<foundation::UUID, foundation::Date> lastVisibleEPGFetchAt;
    std::optional<dispatch::TaskHandle<void>> visibleEPGLoadTask;
    std::optional<dispatch::TaskHandle<void>> epgForegroundResyncTask;
    // Started as the last step of setup() and invalidated by the destructor, so a model that was
    // never set up has none.
    std::shared_ptr<dispatch::Timer> wakeWatchdogTimer;
    std::optional<foundation::Date> didEnterBackgroundAt;
    std::optional<foundation::Date> lastForegroundResyncAt;
    std::optional<foundation::Date> lastWakeWatchdogTick;
    std::optional<foundation::Date> lastDetectedWakeAt;

    // Answers from the selected stream's id and not from the player, so it is already true while a
    // newly tuned channel is still opening.
    bool hasActiveStream() const { return currentStreamChannelId.snapshot()->has_value(); }
    // Null before setup(), and also afterwards when setup() found no hub, so callers have to test
    // it even on a model that is set up.
    const std::shared_ptr<EnhancedIPTVAppState>& appState() const { return appState_; }
    // A reference is possible because the constructor replaces a missing object; the same holds
    // for the recents manager and the logger below.
    LiveTVPreferences& userPreferences() const { return *preferences_; }
    RecentChannelsManaging& recentChannelsManager() const { return *recent_; }
    const IPTVLogger& logger() const { return *logger_; }

    // ---- set-up ----
    void setup(std::shared_ptr<EnhancedIPTVAppState> appState);
    // Called by install(), whereas the editor, playlist and stream observers below wait for
    // setup().
    void observePreferenceChanges();
    void observeEditorStateSync();
    void observePlaylistChanges();
    void observeStreamInfoUpdates();

    // ---- categories and selection ----
    std::vector<Channel> filterHiddenAndAdultChannels(const std::vector<Channel>& input) const;
    // Expects the raw list. Passing a list that was already filtered would lose the hidden
    // categories for good.
    std::vector<Category> applyCategoryPreferences(const std::vector<Category>& input) const;
    // The way to get categories when no raw list is kept, reached when a category preference
    // changes while rawCategories is empty.
    void rebuildCategoriesFromChannels();
    std::vector<Category> displayCategories(const std::vector<Category>& input) const;
    std::vector<Channel> recentChannelsForDisplay() const;
    std::vector<Channel> favouriteChannelsForDisplay() const;
    std::optional<Category> favouritesCategory() const;
    std::vector<foundation::UUID> channelIdsForCategory(const std::string& title);
    std::vector<Channel> channelsWithIds(const std::vector<foundation::UUID>& ids) const;
    std::vector<Channel> channelsForCategory(const std::string& title);
    // The one place the property handlers go to recompute the open category's rows, so a new
    // setting that affects those rows needs a call to it.
    void refreshSelectedCategoryChannels();
    void selectCategory(const Category& category);
    // The title is taken by value because the task may still be running after the caller's string
    // is gone.
    dispatch::Task<void> forceReloadCategoryGuide(std::string title);
    void focusCategory(const Category& category);
    void focusCategoryDebounced(const Category& category);
    void rememberTuneInCategory(const foundation::UUID& channelId);
    std::optional<Category> categoryToFocus(const Channel& channel) const;
    // Reached when the content lock really flips; repeated values and the state found on
    // subscribing are filtered out before it.
    void handleContentRestrictionChange();
    std::vector<Category> categoriesForFilterEditor();
    void seedLoadedCategories();
    static bool isAdultNamed(std::string_view text);

    // ---- sports match ----
    std::optional<std::string> sportCategoryTitle() const;
    std::vector<Channel> sportChannelsForDisplay() const;
    Channel resolveChannel(const Channel& channel) const;

    // ---- loading ----
    void loadLiveTVData(bool forceReload);
    bool hasValidLiveTVData() const;
    // The full load of the playlist Live TV shows; `silent` keeps the list and the loading flag.
    dispatch::Task<void> loadPlaylistData(bool callerOwnsLoadingState);
    // The silent flag is handed on as callerOwnsLoadingState, so a silent caller answers for the
    // loading flag itself.
    dispatch::Task<void> loadLiveTVChannels(bool silent) { return loadPlaylistData(silent); }
    dispatch::Task<void> applyPlaylistData(PlaylistData data);
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> targetLiveTVPlaylist();
    dispatch::Task<std::optional<MultiPlaylistConfiguration>> resolvedLiveTVPlaylist() {
        return targetLiveTVPlaylist();
    }
    dispatch::Task<std::optional<std::pair<foundation::UUID, PlaylistData>>> loadPreInitSnapshot();
    dispatch::Task<void> validatePreInitSnapshot(foundation::UUID playlistId);
    dispatch::Task<bool> withLoadTimeout(double seconds, std::string operation, dispatch::Task<void> body);
    void signalInitialGuideReady();
    static std::string loadErrorMessage(const std::exception& error);
    // Recovers the concrete type from the pointer and picks the text by it. A timed-out URL error
    // becomes "Connection timed out." with advice after a blank line, a URL error without a text
    // of its own starts with "Network error: ", and an exception of no known kind gives its what()
    // text.
    static std::string loadErrorMessage(const std::exception_ptr& error);
    static std::string userFacingMessage(const std::exception_ptr& error) { return loadErrorMessage(error); }

    // ---- apply and editor preferences ----
    void applyLoadedChannels(const std::vector<Channel>& loaded, const PlaylistData& data);
    std::int64_t channelContentSignature(const std::vector<Channel>& loaded, const PlaylistData& data) const;
    std::optional<PlaylistEditorPreferences> targetEditorPreferences() const;
    std::vector<Channel> applyRemoteEditorPreferences(const std::vector<Channel>& input);
    static std::vector<std::string> orderedCategoryTitles(const std::vector<std::string>& titles,
                                                          const std::vector<std::string>& orderKeys);
    static std::vector<Channel> orderedChannels(const std::vector<Channel>& channels,
                                                const std::vector<std::string>& orderKeys);
    static std::optional<std::string> normalizedEditorName(const std::optional<std::string>& value);
    void syncUserPreferencesFromEditorPreferences();
    static std::string playlistSignature(const MultiPlaylistConfiguration& playlist);
    dispatch::Task<void> refreshData();
    void clearEPGCache();
    void rebuildChannelIndexMap();
    void rebuildCategoryTitleMap();
    // Returns a copy, so changing the result leaves the list as it was. The optional is empty for
    // an id that is not found.
    std::optional<Channel> channelWithId(const foundation::UUID& id) const;

    // ---- playlist changes ----
    dispatch::Task<void> handleLiveTVPlaylistChange();
    dispatch::Task<void> handlePlaylistChange(MultiPlaylistConfiguration playlist);
    dispatch::Task<void> reloadAfterPlaylistRefresh(foundation::UUID playlistId);
    // Also empties the throttle records, so it belongs before the new playlist's first refresh and
    // not after it.
    void resetStateForPlaylistChange();
    void handleMissingActivePlaylist();
    dispatch::Task<void> resetActivePlaylistToProviderDefaults();

    // ---- channel selection ----
    dispatch::Task<void> selectChannel(Channel channel);
    void startSustainedPlaybackTracking();
    // Looks at the current programme first and at the next one only when there is no current. At
    // 1000, a current programme ending at 1000 or, without one, a next programme starting at 1000
    // is stale; a channel with neither is not.
    static bool programsAreStale(const Channel& channel, foundation::Date at);
    // Inherits the rule above, so a channel without any programmes answers false here and has to
    // be found by other means.
    static bool channelNeedsGuideRefresh(const Channel& channel, foundation::Date now) {
        return programsAreStale(channel, now);
    }

    // ---- guide ----
    static constexpr double programRefreshInterval = 300.0;
    // Called again on every change of the streaming channel, so it has to cope with a timer that
    // is already running.
    void startProgramRefreshTimer();
    void stopProgramRefreshTimer();
    dispatch::Task<void> handleProgramRefreshTick();
    bool canRefreshPrograms() const;
    void requestProgramRefresh(ProgramRefreshTrigger trigger, double throttle);
    // One refresh of the selected channel and the selected category's expired slots.
    dispatch::Task<void> refreshPrograms(ProgramRefreshTrigger trigger);
    dispatch::Task<void> refreshExpiredProgramSlots(ProgramRefreshTrigger trigger, std::optional<std::size_t> limit);
    dispatch::Task<void> refreshStreamingChannelPrograms(Channel channel, ProgramRefreshTrigger trigger);
    void startOverlayEPGRefreshTimer();
    void stopOverlayEPGRefreshTimer();
    dispatch::Task<void> handleOverlayRefreshTick();
    dispatch::Task<void> refreshOverlayPrograms();
    void beginGuideSession(const std::optional<std::string>& categoryTitle);
    void endGuideSession();
    dispatch::Task<void> runInitialGuideLoad();
    // More than a question: a true answer also records the time and category for the trigger, so
    // ask once per refresh. A changed category passes before the throttle is considered; a
    // repeated one passes once the elapsed time reaches it.
    bool shouldRunProgramRefresh(ProgramRefreshTrigger trigger, const std::optional<std::string>& category,
                                 double throttle);
    void initializeEPGFromResolvedURL();
    dispatch::Task<void> startInitialGuideLoad();
    bool categoryNeedsGuideLoad(const std::string& title) const;
    dispatch::Task<bool> refreshPrograms(std::vector<Channel> list, ProgramRefreshTrigger trigger);
    void observeEPGNotifications();
    dispatch::Task<void> handleEPGDataUpdated();
    // Refreshes the shown channels when more than a fifth of those with a guide id show nothing.
    void validateEPGData();
    // The reload of the selected category's (and Recent's) guide after new guide data.
    dispatch::Task<void> reloadSelectedCategoryGuide();
    dispatch::Task<void> loadEPGForCategory(std::string title);
    dispatch::Task<void> reloadCategoryEPG(std::string title) { return forceReloadCategoryGuide(std::move(title)); }
    void scheduleForegroundResync(const std::string& reason, int maxAttempts);
    dispatch::Task<void> resyncVisibleEPG(std::string reason, int maxAttempts);
    dispatch::Task<std::size_t> loadCurrentAndNextPrograms(std::vector<Channel> list);
    void noteEnteredBackground(bool pauseTimer);
    void resumeProgramRefreshTimer();
    void startWakeWatchdog();
    void detectWake(const std::string& source);
    void handleReturnToForeground();
    bool visibleRowsLookStale() const;
    std::vector<Channel> visibleResyncChannels() const;
    std::size_t countStaleRows(const std::vector<Channel>& list) const;
    void channelDidBecomeVisible(const Channel& channel);
    void scheduleVisibleEPGLoad();
    dispatch::Task<void> loadPendingVisibleEPG();
    std::optional<Channel> visibleChannelNeedingGuide(const foundation::UUID& id, foundation::Date now) const;
    bool stageEPGPatch(const GuidePatch& patch, ProgramRefreshTrigger trigger);
    void scheduleEPGPatchApply(ProgramRefreshTrigger trigger);
    void applyPendingEPGPatch(ProgramRefreshTrigger trigger);
    bool applyEPGPatch(const GuidePatch& patch, ProgramRefreshTrigger trigger);

    // The playlist hub in use (none before set-up).
    const std::shared_ptr<MultiPlaylistManager>& playlistManager() const { return manager_; }

private:
    // The second half of construction, called by create() alone, once a shared pointer owns the
    // model.
    void install();
    void onChannelsSet();
    // The handlers receive the old value and read the new one from the property, so they run after
    // the new value is in place. The old one comes as a shared snapshot and stays readable even if
    // the handler sets further properties.
    void onSelectedCategorySet(const std::shared_ptr<const std::optional<Category>>& old);
    void onSelectedChannelSet(const std::shared_ptr<const std::optional<Channel>>& old);
    void onRecentChannelsSet();
    void onCurrentStreamChannelIdSet(const std::shared_ptr<const std::optional<foundation::UUID>>& old);
    void onSportEventSet(const std::shared_ptr<const std::optional<SportEvent>>& old);
    void onSportMatchesSet(const std::shared_ptr<const std::vector<MatchedChannel>>& old);
    void refreshDisplayCategories();
    void clearLists();
    void applySelectedChannelPrograms(const ProgramPair& pair, const foundation::UUID& channelId);
    void handleStreamInfo(const foundation::Notification& notification);
    // Carries the number its load started under, so that after each wait it can be compared with
    // the newest one through loadIsCurrent().
    dispatch::Task<void> performFastLiveTVLoad(dispatch::Generation::Value generation);
    // Whether a load started under `generation` for `playlistId` may still show its result; logs
    // the dropped result otherwise.
    bool loadIsCurrent(dispatch::Generation::Value generation, const std::optional<foundation::UUID>& playlistId,
                       std::string_view what) const;
    void failLoad(const std::exception_ptr& error);
    std::string fallbackFailureText(const std::exception_ptr& error) const;
    void reportLoadStall(double seconds, const std::string& operation) const;
    // Looks up the default centre on each call when no other was given, so c_.notificationCenter
    // itself may stay null.
    foundation::NotificationCenter& center() const;

    // Kept as it was passed in, so its entries may be null. Use the resolved members below for the
    // logger, stores and services.
    LiveTVViewModelCollaborators c_;
    const IPTVLogger* logger_;
    CacheManager* cache_;
    FastEPGService* epg_;
    std::shared_ptr<RecentChannelsManaging> recent_;
    std::shared_ptr<LiveTVPreferences> preferences_;
    std::shared_ptr<ContentRestricting> contentLock_;
    std::shared_ptr<LiveTVToasts> toasts_;
    std::shared_ptr<EditorStateSyncing> editorSync_;
    // Shared ownership: the model keeps the app state alive from setup() on, unless no hub was
    // found and it was released again.
    std::shared_ptr<EnhancedIPTVAppState> appState_;
    std::shared_ptr<MultiPlaylistManager> manager_;

    // Numbers every load; a result whose number is not the newest is dropped.
    dispatch::Generation loadGeneration_;
    // One playlist switch at a time (the reset-and-reload road).
    bool switchInProgress_ = false;
    // Tasks waiting for a running switch to end. Each one stays suspended until it is resumed, so
    // every way out of a switch has to release them, including the failing ones.
    std::vector<dispatch::Continuation<void>> switchWaiters_;
    std::vector<foundation::NotificationCenter::ObserverToken> notificationObservers_;
    // The activation observers (removed on teardown).
    std::vector<foundation::NotificationCenter::ObserverToken> lifecycleObservers_;
};

}  // namespace orvane
