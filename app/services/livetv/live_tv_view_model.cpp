/*
 * Builds the Live TV model, subscribes it to its collaborators and keeps the derived lists in step
 * with their sources. create() constructs the object and then installs the recents and preference
 * subscriptions; setup() later finds the hub, adds the remaining observers and starts the first
 * load. From then on a change takes one of two roads: a collaborator publishes and a sink on the
 * main executor reacts, or a property is set and its handler runs at once. Both end in
 * refreshDisplayCategories or refreshSelectedCategoryChannels, so those two decide what the
 * screens list.
 */
#include "app/services/livetv/live_tv_view_model.h"

#include <chrono>

#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {
// Keeps the absence of a category apart from any title, so that none compared with none is equal
// and none compared with a title is not.
std::optional<std::string> titleOf(const std::optional<Category>& c) {
    if (!c) return std::nullopt;
    return c->title;
}
template <class T>
std::optional<foundation::UUID> idOf(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return v->id;
}
}  // namespace

std::shared_ptr<LiveTVViewModel> LiveTVViewModel::create(LiveTVViewModelCollaborators collaborators) {
    auto model = std::make_shared<LiveTVViewModel>(Private{}, std::move(collaborators));
    // A separate step because weak_from_this() is empty while the constructor runs; sinks set up
    // there would hold a pointer that never locks.
    model->install();
    return model;
}

// The handlers capture this directly because the properties are members and end with the model.
// The sinks in install() and the observe methods outlive a call and take a weak pointer instead.
LiveTVViewModel::LiveTVViewModel(Private, LiveTVViewModelCollaborators collaborators)
    : channels(this, {}, [this](const auto&) { onChannelsSet(); }),
      categories(this, {}, [this](const auto&) { refreshDisplayCategories(); }),
      selectedCategory(this, std::nullopt, [this](const auto& old) { onSelectedCategorySet(old); }),
      selectedChannel(this, std::nullopt, [this](const auto& old) { onSelectedChannelSet(old); }),
      currentStreamChannelId(this, std::nullopt, [this](const auto& old) { onCurrentStreamChannelIdSet(old); }),
      recentChannels(this, {}, [this](const auto&) { onRecentChannelsSet(); }),
      currentSportEvent(this, std::nullopt, [this](const auto& old) { onSportEventSet(old); }),
      currentSportMatchedChannels(this, {}, [this](const auto& old) { onSportMatchesSet(old); }),
      c_(std::move(collaborators)) {
    // Missing collaborators are filled in here, so the other methods dereference these members
    // without a null test. The logger, cache and guide service are borrowed and must outlive the
    // model.
    logger_ = c_.logger ? c_.logger : &IPTVLogger::shared();
    cache_ = c_.cacheManager ? c_.cacheManager : &CacheManager::shared();
    epg_ = c_.fastEPGService ? c_.fastEPGService : &FastEPGService::shared();
    recent_ = c_.recentChannels ? c_.recentChannels : std::make_shared<InMemoryRecentChannels>();
    preferences_ = c_.preferences ? c_.preferences : std::make_shared<LiveTVPreferences>();
    contentLock_ = c_.contentLock ? c_.contentLock : std::make_shared<ContentLockState>();
    toasts_ = c_.toasts ? c_.toasts : std::make_shared<RecordingLiveTVToasts>();
    editorSync_ = c_.editorStateSync ? c_.editorStateSync : std::make_shared<LocalEditorStateSync>();
}

void LiveTVViewModel::install() {
    // The sinks are stored in the model's own cancellables. A shared pointer captured in them
    // would close a cycle and the destructor would never run.
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    // The stored recent channels first, so the Recent entry shows before any load.
    recentChannels.setQuietly(recent_->recentChannels());
    // Builds the displayed categories from the stored list at once, without waiting for the
    // publisher's first value to come round through the main executor.
    onRecentChannelsSet();
    recent_->recentChannelsPublisher()
        .receive(dispatch::mainExecutor())
        .sink([weak](const std::vector<Channel>& list) {
            if (auto self = weak.lock()) self->recentChannels = list;
        })
        .store(cancellables);
    startProgramRefreshTimer();
    observePreferenceChanges();
}

LiveTVViewModel::~LiveTVViewModel() {
    // Subscriptions go first, so no sink can react while the tasks and timers below are being
    // stopped.
    cancellables.clear();
    for (auto* task : {&focusCategoryEPGTask, &selectedChannelEPGTask, &epgPatchApplyTask})
        if (*task) (*task)->cancel();
    for (auto* task : {&visibleEPGLoadTask})
        if (*task) (*task)->cancel();
    for (auto* timer : {&programRefreshTimer, &overlayEPGRefreshTimer, &wakeWatchdogTimer})
        if (*timer) (*timer)->invalidate();
    notificationObservers_.clear();
    lifecycleObservers_.clear();
    // A load that is still running now holds an outdated number, so its result no longer counts as
    // current.
    loadGeneration_.invalidate();
}

foundation::NotificationCenter& LiveTVViewModel::center() const {
    return c_.notificationCenter ? *c_.notificationCenter : foundation::NotificationCenter::defaultCenter();
}

// ---- set-up ----

void LiveTVViewModel::observePreferenceChanges() {
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    auto& p = *preferences_;
    auto& main = dispatch::mainExecutor();
    // The three settings are combined because each of them calls for the same rebuild. dropFirst()
    // skips the combination delivered on subscribing, which reports the present state and not a
    // change.
    p.categoryOrder.publisher()
        .combineLatest(p.hiddenCategories.publisher(), p.showRecents.publisher())
        .dropFirst()
        .receive(main)
        .sink([weak](const auto&) {
            auto self = weak.lock();
            if (!self) return;
            if (!self->rawCategories.empty()) {
                // Starts from the raw list, since categories has already lost the hidden entries
                // and could not bring one back when it is shown again.
                self->categories = self->applyCategoryPreferences(self->rawCategories);
            } else {
                self->rebuildCategoriesFromChannels();
            }
        })
        .store(cancellables);
    // Favourites affect the displayed list alone, so the filtered categories are left as they are.
    p.showFavourites.publisher()
        .combineLatest(p.favouriteChannelIds.publisher())
        .dropFirst()
        .receive(main)
        .sink([weak](const auto&) {
            if (auto self = weak.lock()) self->refreshDisplayCategories();
        })
        .store(cancellables);
    // Duplicates are removed before the first value is dropped. For false, false, true this passes
    // just the true; the other way round, the second false would get through and be handled as a
    // change.
    contentLock_->isLockedPublisher()
        .removeDuplicates()
        .dropFirst()
        .receive(main)
        .sink([weak](bool) {
            if (auto self = weak.lock()) self->handleContentRestrictionChange();
        })
        .store(cancellables);
    p.hiddenChannelIds.publisher()
        .combineLatest(p.showHiddenChannels.publisher())
        .dropFirst()
        .receive(main)
        .sink([weak](const auto&) {
            auto self = weak.lock();
            if (!self) return;
            // A hidden channel can affect both the rows of the open category and the displayed
            // categories, so both are recomputed.
            self->refreshSelectedCategoryChannels();
            self->refreshDisplayCategories();
        })
        .store(cancellables);
}

void LiveTVViewModel::setup(std::shared_ptr<EnhancedIPTVAppState> appState) {
    // Later calls do nothing and their argument is ignored, even when the first call found no hub.
    if (isSetup) return;
    appState_ = std::move(appState);
    // A hub given as a collaborator wins over the one the app state holds.
    manager_ = c_.playlistManager;
    // The app state offers its manager through an interface. If the object behind it is another
    // implementation, the cast gives null and the model continues as if there were no hub.
    if (!manager_ && appState_)
        manager_ = std::dynamic_pointer_cast<MultiPlaylistManager>(appState_->multiPlaylistManager());
    if (!manager_) appState_.reset();  // without the hub nothing here can load
    // The observers are in place before the first load, so a change that arrives while it runs is
    // not missed.
    observePlaylistChanges();
    observeStreamInfoUpdates();
    observeEPGNotifications();
    observeEditorStateSync();
    loadLiveTVData(false);
    startWakeWatchdog();
    isSetup = true;
}

void LiveTVViewModel::observeEditorStateSync() {
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    editorSync_->editorStateSyncNeeded()
        .receive(dispatch::mainExecutor())
        .sink([weak](const combine::Void&) {
            if (auto self = weak.lock()) self->syncUserPreferencesFromEditorPreferences();
        })
        .store(cancellables);
}

// ---- observers ----

void LiveTVViewModel::refreshDisplayCategories() { categoriesWithRecent = displayCategories(*categories.snapshot()); }

// A guide patch also sets channels, and recomputing the rows is skipped for it. Code that raises
// the flag has to update selectedCategoryChannels itself.
void LiveTVViewModel::onChannelsSet() {
    if (!isApplyingEPGPatch) refreshSelectedCategoryChannels();
}

// Compares titles, not whole values: replacing the selected category by a newer copy with the same
// title does not recompute the rows.
void LiveTVViewModel::onSelectedCategorySet(const std::shared_ptr<const std::optional<Category>>& old) {
    if (titleOf(*old) != titleOf(*selectedCategory.snapshot())) refreshSelectedCategoryChannels();
}

void LiveTVViewModel::onSelectedChannelSet(const std::shared_ptr<const std::optional<Channel>>& old) {
    auto now = selectedChannel.snapshot();
    // Setting a newer copy of the same channel, for example with other programmes, stops here, so
    // the stream id and the sports match stay untouched.
    if (idOf(*old) == idOf(*now)) return;
    if (!*now) {
        currentStreamInfo = std::nullopt;
        if (pendingRecentChannelTask) pendingRecentChannelTask->cancel();
        pendingRecentChannelTask.reset();
    }
    // Done for a new channel and for none alike. This set runs its own handler, which restarts the
    // programme timer when the id changes.
    currentStreamChannelId = idOf(*now);
    if (!*now) return;
    // Tuning a channel outside the offered match drops the match, unless Live TV returns to the hub.
    const Channel& selected = **now;
    // The snapshot keeps the old vector alive for the loop, independently of the property, which
    // is replaced further down.
    auto matches = currentSportMatchedChannels.snapshot();
    if (!returnsToSportsHub.get() && !matches->empty()) {
        // The id or the stream URL is enough, so a copy of a matched channel that carries another
        // id but plays the same stream still belongs to the match.
        bool inMatch = false;
        for (const auto& m : *matches)
            if (m.channel.id == selected.id || m.channel.streamUrl == selected.streamUrl) inMatch = true;
        if (!inMatch) {
            // The event goes first, so its handler runs while the old matches are still set.
            currentSportEvent = std::nullopt;
            currentSportMatchedChannels = std::vector<MatchedChannel>{};
        }
    }
}

// The open category's rows depend on this list only when Recent is the one selected, so the second
// refresh is limited to that case.
void LiveTVViewModel::onRecentChannelsSet() {
    refreshDisplayCategories();
    if (titleOf(*selectedCategory.snapshot()) == std::optional<std::string>(recentsCategoryTitle))
        refreshSelectedCategoryChannels();
}

// Setting the same id again leaves the running timer alone; restarting it each time would keep
// pushing the next refresh back.
void LiveTVViewModel::onCurrentStreamChannelIdSet(const std::shared_ptr<const std::optional<foundation::UUID>>& old) {
    if (*old != *currentStreamChannelId.snapshot()) startProgramRefreshTimer();
}

}  // namespace orvane
