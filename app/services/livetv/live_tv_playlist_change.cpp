// Following the playlist Live TV shows: changes of the active playlist, refreshes of its data, the
// reset before another playlist loads, the empty state, and the reset to the provider's defaults.

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"

namespace orvane {

using namespace std::chrono_literals;

// Keeps the channel list in step with the active playlist. Two debounced subscriptions feed it: a
// change of the playlist or its signature goes through handleLiveTVPlaylistChange to
// handlePlaylistChange, and a data refresh goes to reloadAfterPlaylistRefresh. Both are ignored
// while the user browses another playlist or a load is running. lastLoadedPlaylistId and
// lastLoadedPlaylistSignature record what is on screen and decide between doing nothing, a silent
// reload and a full switch. The subscriptions hold the model weakly and live in its cancellables,
// so appState_ and manager_ must be set before this is called.
void LiveTVViewModel::observePlaylistChanges() {
    if (!appState_ || !manager_) return;
    std::weak_ptr<LiveTVViewModel> weak = weak_from_this();
    auto& main = dispatch::mainExecutor();
    // Read before subscribing. If a playlist is already set, the first key describes that one and
    // is dropped, so subscribing does not trigger a reload. If none is set, compactMap removes the
    // empty value and the first real playlist must get through, hence dropFirst(0).
    bool presentAtStart = appState_->currentLiveTVPlaylist.get().has_value();
    auto keys = appState_->currentLiveTVPlaylist.publisher()
                    .compactMap([](const std::optional<MultiPlaylistConfiguration>& p) { return p; })
                    .map([](const MultiPlaylistConfiguration& p) {
                        // Joining id and signature lets an edit of the same playlist pass
                        // removeDuplicates, while an update that alters neither is filtered out.
                        return p.id.uuidString() + "|" + LiveTVViewModel::playlistSignature(p);
                    })
                    .removeDuplicates();
    (presentAtStart ? keys.dropFirst() : keys.dropFirst(0))
        .debounce(500ms, main)
        .sink([weak](const std::string&) {
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                // The lock is taken when the task runs, so a model destroyed during the debounce
                // is skipped; self then keeps it alive across the await.
                if (auto self = weak.lock()) co_await self->handleLiveTVPlaylistChange();
            });
        })
        .store(cancellables);
    manager_->playlistDataRefreshed.eraseToAnyPublisher()
        .debounce(300ms, main)
        .sink([weak](const foundation::UUID& id) {
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak, id]() -> dispatch::Task<void> {
                if (auto self = weak.lock()) co_await self->reloadAfterPlaylistRefresh(id);
            });
        })
        .store(cancellables);
}

// Reads the playlist afresh instead of taking it from the event, so after the debounce it acts on
// the current value. Returns quietly when no playlist is set or another one is being browsed.
dispatch::Task<void> LiveTVViewModel::handleLiveTVPlaylistChange() {
    auto self = shared_from_this();
    if (!appState_) co_return;
    auto playlist = appState_->currentLiveTVPlaylist.get();
    if (!playlist) co_return;
    if (browsingPlaylistId.get()) co_return;
    if (isLoadingChannels.get() || isLoadingData.get()) {
        logger_->info("LiveTVViewModel: Playlist change ignored - loading already in progress");
        co_return;
    }
    logger_->info("LiveTVViewModel: Detected Live TV playlist change to: " + playlist->name);
    co_await handlePlaylistChange(*playlist);
}

// Ends in one of three ways. Same id and signature: nothing to do. Same id, new signature: reload
// in place, without a reset or a toast, so the selection survives. Another id: wait for a turn,
// reset everything and load.
dispatch::Task<void> LiveTVViewModel::handlePlaylistChange(MultiPlaylistConfiguration playlist) {
    auto self = shared_from_this();
    auto signature = playlistSignature(playlist);
    if (lastLoadedPlaylistId == playlist.id && lastLoadedPlaylistSignature == signature) {
        logger_->info("LiveTVViewModel: Playlist " + playlist.name + " already loaded, skipping duplicate refresh");
        co_return;
    }
    bool samePlaylist = lastLoadedPlaylistId == playlist.id;
    logger_->info("LiveTVViewModel: Handling playlist change to: " + playlist.name +
                  " (samePlaylist=" + (samePlaylist ? "true" : "false") + ")");
    if (samePlaylist) {
        co_await loadLiveTVChannels(true);
        lastLoadedPlaylistSignature = signature;
        if (auto selected = selectedCategory.get()) {
            // Only the selected category's guide is reloaded here; its title leaves
            // categoriesWithEPG first, so it no longer counts as having guide data.
            categoriesWithEPG.erase(selected->title);
            co_await reloadCategoryEPG(selected->title);
        }
        co_return;
    }
    // One switch at a time: a second one waits here until the first has finished, then loads only
    // when it still names the playlist Live TV should show.
    while (switchInProgress_) {
        // The surrounding loop tests again after each resume, because all waiters are woken
        // together and the first to run may already have started another switch; the rest then
        // park again.
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> k) { switchWaiters_.push_back(std::move(k)); });
    }
    // Covers two requests for the same playlist: the second waited while the first loaded it, and
    // now finds its id and signature recorded.
    if (lastLoadedPlaylistId == playlist.id && lastLoadedPlaylistSignature == signature) co_return;
    // A browsed playlist takes precedence over the active one. For example, if a switch to A was
    // waiting and the active playlist has since become B, A is skipped. When neither is known, the
    // load goes ahead.
    auto wanted = browsingPlaylistId.get();
    if (!wanted && appState_) {
        if (auto current = appState_->currentLiveTVPlaylist.get()) wanted = current->id;
    }
    if (wanted && *wanted != playlist.id) {
        logger_->info("LiveTVViewModel: Playlist switch to " + playlist.name + " superseded, skipping");
        co_return;
    }
    // Nothing suspends between the loop's last test and this line, so on the main executor two
    // switches cannot both get past it.
    switchInProgress_ = true;
    auto toast = toasts_->showLoading("Loading channels from '" + playlist.name + "'...", std::nullopt);
    // Clears lastLoadedPlaylistId as well, so if it equals this playlist's id after the load, it
    // was set during that load; a failed load leaves the signature empty.
    resetStateForPlaylistChange();
    co_await loadLiveTVChannels(false);
    // The signature describes what is on screen: only the playlist that actually loaded gets it.
    if (lastLoadedPlaylistId == playlist.id) lastLoadedPlaylistSignature = signature;
    toasts_->dismiss(toast);
    if (auto error = errorMessage.get(); error && lastLoadedPlaylistId != playlist.id)
        toasts_->showError("Failed to load " + playlist.name, std::nullopt, 5);
    // Must come before the waiters are resumed, or they would find the flag still up and park
    // again.
    switchInProgress_ = false;
    // Moved into a local first, since a resumed waiter may add itself to switchWaiters_ again
    // while this loop is still running.
    auto waiters = std::move(switchWaiters_);
    switchWaiters_.clear();
    for (auto& w : waiters) w.resume();
}

// Has no signature check, unlike a playlist change: a refresh brings new data for a configuration
// that may be unchanged, so equal signatures would wrongly suppress the reload.
dispatch::Task<void> LiveTVViewModel::reloadAfterPlaylistRefresh(foundation::UUID playlistId) {
    auto self = shared_from_this();
    if (!appState_) co_return;
    auto current = appState_->currentLiveTVPlaylist.get();
    if (!current) co_return;
    if (current->id != playlistId || browsingPlaylistId.get()) co_return;
    if (isLoadingChannels.get() || isLoadingData.get()) {
        logger_->info("LiveTVViewModel: Refresh reload ignored - loading already in progress");
        co_return;
    }
    logger_->info("LiveTVViewModel: Reloading channels after refresh of: " + current->name);
    co_await loadLiveTVChannels(true);
    // Uses the copy read before the load, so an edit made in the meantime still differs from the
    // recorded signature.
    lastLoadedPlaylistSignature = playlistSignature(*current);
}

// Drops everything tied to the previous playlist: lists, selection, guide and refresh bookkeeping,
// and recent channels. It starts no load itself; the caller has to do that next.
void LiveTVViewModel::resetStateForPlaylistChange() {
    logger_->info("LiveTVViewModel: Resetting state for playlist change");
    clearLists();
    allCategoryTitlesUnfiltered.clear();
    isFilterBlackout = false;
    selectedCategory = std::nullopt;
    selectedChannel = std::nullopt;
    loadedCategories.clear();
    categoriesWithEPG.clear();
    categoryChannelsCache.clear();
    // An old message left here would look like a failure of the next load, as handlePlaylistChange
    // reads errorMessage afterwards.
    errorMessage = std::nullopt;
    currentEPGURLString.reset();
    lastLoadedPlaylistId.reset();
    lastLoadedPlaylistSignature.reset();
    lastAppliedChannelSignature.reset();
    recent_->clearRecentChannels();
    lastProgramRefreshByTrigger.clear();
    lastProgramRefreshCategoryByTrigger.clear();
}

// Clears lists and selection in either case; only the message differs. With no playlists, or
// without app state or hub, there is nothing to choose from and no message is set.
void LiveTVViewModel::handleMissingActivePlaylist() {
    logger_->info("LiveTVViewModel: Handling missing active playlist scenario");
    auto self = shared_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [self]() -> dispatch::Task<void> {
        bool havePlaylists = self->appState_ && self->manager_ && !self->manager_->playlists().empty();
        self->errorMessage =
            havePlaylists
                ? std::optional<std::string>(
                      "No Live TV playlist selected.\n\nPlease go to Settings > Active Playlists to choose one.")
                : std::nullopt;
        self->clearLists();
        self->selectedChannel = std::nullopt;
        self->selectedCategory = std::nullopt;
        co_return;
    });
}

// Clears the hub's editor preferences first, then the local ones, then the synced editor state,
// and finally empties the lists and reloads.
dispatch::Task<void> LiveTVViewModel::resetActivePlaylistToProviderDefaults() {
    auto self = shared_from_this();
    if (!appState_ || !manager_) co_return;
    auto id = manager_->activeLiveTVPlaylistId();
    if (!id) {
        toasts_->showError("No active playlist to reset", std::nullopt, 5);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await manager_->clearEditorPreferences(*id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure ends the reset here, before local preferences, synced state or the shown lists
    // have been touched.
    if (failure) {
        auto description = localizedDescriptionOf(failure);
        toasts_->showError("Failed to reset playlist", description, 5);
        logger_->logErrorMessage("Failed to reset to provider defaults: " + description);
        co_return;
    }
    preferences_->resetAllPreferences();
    co_await editorSync_->clearEditorStateInFirestore(*id);
    channels.setQuietly({});
    if (!isApplyingEPGPatch) refreshSelectedCategoryChannels();
    categories = std::vector<Category>{};
    categoryChannelsCache.clear();
    // Starts the load without waiting for it, so the success toast can appear before the channels
    // are back.
    loadLiveTVData(true);
    toasts_->showSuccess("Playlist reset to provider defaults", std::nullopt, 3);
    logger_->info("Reset playlist " + id->uuidString() + " to provider defaults");
}

}  // namespace orvane
