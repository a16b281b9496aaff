// The start-up load: the last active playlist's cached channels before the hub is ready, then the
// playlist Live TV should show, from the disk cache or loaded.

#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playback/profile_scope.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/error.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {
// The snapshot read and the normal cache read share this key, so both find the same entry.
std::string playlistKey(const foundation::UUID& id) { return "playlist_" + id.uuidString(); }
const char* startTimeoutText =
    "Live TV is taking longer than expected to start.\n\nPlease check your connection and try refreshing.";
}  // namespace

// Decides whether an unforced load can be skipped. A single channel without a name makes the whole
// list invalid.
bool LiveTVViewModel::hasValidLiveTVData() const {
    auto list = channels.snapshot();
    if (list->empty() || categories.snapshot()->empty()) return false;
    for (const auto& ch : *list)
        if (ch.name.empty()) return false;
    return true;
}

void LiveTVViewModel::loadLiveTVData(bool forceReload) {
    // A running load wins even over a forced one. Both flags are set below before the task is
    // spawned, so a second call made before the task starts is turned away too.
    if (isLoadingChannels.get() || isLoadingData.get()) {
        logger_->info("LiveTV data loading already in progress, skipping");
        return;
    }
    if (!forceReload && hasValidLiveTVData()) {
        logger_->info("LiveTV data already loaded and valid.");
        return;
    }
    isLoadingChannels = true;
    isLoadingData = true;
    logger_->info(std::string("⚡ Starting fast LiveTV data load (forceReload: ") + (forceReload ? "true" : "false") +
                  ")");
    auto self = shared_from_this();
    // Taking a new generation makes results of earlier loads stale; loadIsCurrent compares against
    // it after the waits.
    auto generation = loadGeneration_.next();
    (void)dispatch::spawn(dispatch::mainExecutor(), [self, generation]() -> dispatch::Task<void> {
        co_await self->performFastLiveTVLoad(generation);
        // The flags are cleared here once for the many exits of the load, which therefore need not
        // do it themselves.
        self->isLoadingData = false;
        self->isLoadingChannels = false;
    });
}

void LiveTVViewModel::signalInitialGuideReady() {
    if (hasSignaledInitialGuideReady) return;
    hasSignaledInitialGuideReady = true;
    if (appState_) appState_->markLiveTVGuideReady();
}

// A result may be shown if no newer load has begun and, when a playlist is given, that playlist is
// still the one wanted. The browsed playlist takes precedence over the active one: data for A that
// arrives after the user has moved to B is dropped. Without a playlist id only the generation
// counts.
bool LiveTVViewModel::loadIsCurrent(dispatch::Generation::Value generation,
                                    const std::optional<foundation::UUID>& playlistId, std::string_view what) const {
    bool current = loadGeneration_.isCurrent(generation);
    if (current && playlistId && manager_) {
        auto target = browsingPlaylistId.get();
        if (!target) target = manager_->activeLiveTVPlaylistId();
        current = target == playlistId;
    }
    if (!current)
        logger_->info("LiveTVViewModel: Dropping stale load result for " + std::string(what) +
                      " (a newer load or another playlist took over)");
    return current;
}

void LiveTVViewModel::clearLists() {
    // The channels are emptied first, so the refresh that follows already works from the empty
    // list.
    channels.setQuietly({});
    if (!isApplyingEPGPatch) refreshSelectedCategoryChannels();
    categories = std::vector<Category>{};
}

// Ends a load with a message and empty lists. The guide is still signalled as ready, so start-up
// does not wait for data that will not come.
void LiveTVViewModel::failLoad(const std::exception_ptr& error) {
    auto text = userFacingMessage(error);
    logger_->logError(IPTVError::unknown(error));
    errorMessage = text;
    clearLists();
    signalInitialGuideReady();
}

// Tries the sources from fastest to slowest and stops at the first that answers: the snapshot from
// disk, then, once the hub is ready, the target playlist's cache or a full load, and last the
// legacy cache. After each cache read loadIsCurrent is asked before anything is shown, because the
// user may have moved on meanwhile.
dispatch::Task<void> LiveTVViewModel::performFastLiveTVLoad(dispatch::Generation::Value generation) {
    auto self = shared_from_this();
    if (!appState_) {
        errorMessage = std::string("Playlist manager not available.");
        co_return;
    }
    auto manager = manager_;
    // The snapshot belongs to the last active playlist, so it is not used while another one is
    // being browsed.
    if (!browsingPlaylistId.get()) {
        auto snapshot = co_await loadPreInitSnapshot();
        if (snapshot) {
            // The hub may not have settled its active playlist yet, so there is no playlist to
            // compare with and only the generation is checked.
            if (!loadIsCurrent(generation, std::nullopt, "the pre-init snapshot")) co_return;
            co_await applyPlaylistData(snapshot->second);
            // The id is recorded without a signature, which needs the hub's configuration;
            // validatePreInitSnapshot adds it later.
            lastLoadedPlaylistId = snapshot->first;
            logger_->info("⚡ Pre-init snapshot shown: " + std::to_string(snapshot->second.channels.size()) +
                          " channels from disk before MPM init");
            signalInitialGuideReady();
            // Validation has to wait for the hub, so it runs as a task of its own. This load can
            // then finish and clear the loading flags while the snapshot is already on screen.
            std::weak_ptr<LiveTVViewModel> weak = self;
            (void)dispatch::spawn(dispatch::mainExecutor(), [weak, id = snapshot->first]() -> dispatch::Task<void> {
                if (auto s = weak.lock()) co_await s->validatePreInitSnapshot(id);
            });
            co_return;
        }
    }
    bool ready = co_await withLoadTimeout(loadWaitSeconds, "MultiPlaylistManager.waitForInitialization",
                                          manager->waitForInitialization());
    if (!ready) {
        errorMessage = std::string(startTimeoutText);
        signalInitialGuideReady();
        co_return;
    }
    // An empty list means no playlists only after the wait above; before that the hub might simply
    // not have read them.
    if (manager->playlists().empty()) {
        logger_->info("LiveTVViewModel: No playlists configured. Displaying empty state.");
        handleMissingActivePlaylist();
        signalInitialGuideReady();
        co_return;
    }
    logger_->info("⚡ Fast loading LiveTV data from cache...");
    auto target = co_await targetLiveTVPlaylist();
    if (target) {
        logger_->info("⚡ Loading from target Live TV playlist: " + target->name);
        std::optional<PlaylistData> cached;
        // A failed read and a missing entry are kept apart: the first ends in an error state, the
        // second leads to a full load.
        std::exception_ptr failure;
        try {
            cached = co_await cache_->retrieve<PlaylistData>(playlistKey(target->id), CacheType::playlist);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            failLoad(failure);
            co_return;
        }
        if (!cached) {
            logger_->info("⚠️ No cache available, performing full load...");
            co_await loadPlaylistData(false);
            co_return;
        }
        if (!loadIsCurrent(generation, target->id, target->name)) co_return;
        co_await applyPlaylistData(std::move(*cached));
        lastLoadedPlaylistId = target->id;
        // The signature covers the playlist's source and editor preferences, so it is stored
        // together with the id of the data shown.
        lastLoadedPlaylistSignature = playlistSignature(*target);
        logger_->info("✅ Fast loaded cached playlist data: " + target->name);
        signalInitialGuideReady();
        co_return;
    }
    // No target while browsing means the browsed playlist was not found. Falling through to the
    // legacy cache would show channels of something else under its name.
    if (auto browsed = browsingPlaylistId.get()) {
        foundation::Error notFound("LiveTV", 404, {{foundation::Error::localizedDescriptionKey, "Playlist not found"}});
        failLoad(std::make_exception_ptr(MultiPlaylistError::loadingFailed(*browsed, notFound)));
        co_return;
    }
    logger_->info("No active Live TV playlist, falling back to legacy configuration");
    std::optional<PlaylistData> legacy;
    std::exception_ptr failure;
    try {
        legacy = co_await cache_->retrieve<PlaylistData>("current_playlist", CacheType::playlist);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failLoad(failure);
        co_return;
    }
    if (legacy) {
        if (!loadIsCurrent(generation, std::nullopt, "the legacy cache")) co_return;
        co_await applyPlaylistData(std::move(*legacy));
        // Legacy data belongs to no configured playlist, so the id and signature of an earlier
        // load must not stay on record.
        lastLoadedPlaylistId.reset();
        lastLoadedPlaylistSignature.reset();
        logger_->info("Loaded channel data from legacy cache.");
        signalInitialGuideReady();
        co_return;
    }
    logger_->warning("No active Live TV playlist and no legacy cache - showing error state");
    handleMissingActivePlaylist();
    signalInitialGuideReady();
}

// Data without channels sets an error message and leaves the shown lists alone. It does not throw,
// so the caller carries on with its next step.
dispatch::Task<void> LiveTVViewModel::applyPlaylistData(PlaylistData data) {
    if (data.channels.empty()) {
        foundation::Error empty("LiveTV", -1,
                                {{foundation::Error::localizedDescriptionKey, "Empty playlist data received"}});
        logger_->logError(IPTVError::unknown(empty));
        errorMessage = std::string("No channels or categories found in playlist");
        co_return;
    }
    applyLoadedChannels(data.channels, data);
    co_return;
}

// A browsed playlist that the hub does not know gives no result instead of the active playlist,
// and the caller relies on this to report it as not found.
dispatch::Task<std::optional<MultiPlaylistConfiguration>> LiveTVViewModel::targetLiveTVPlaylist() {
    auto self = shared_from_this();
    if (!appState_ || !manager_) co_return std::nullopt;
    if (auto browsed = browsingPlaylistId.get()) {
        for (const auto& p : manager_->playlists())
            if (p.id == *browsed) co_return p;
        co_return std::nullopt;
    }
    co_return co_await manager_->activeLiveTVPlaylist();
}

// ---- the pre-init snapshot ----

dispatch::Task<std::optional<std::pair<foundation::UUID, PlaylistData>>> LiveTVViewModel::loadPreInitSnapshot() {
    auto self = shared_from_this();
    // Without injected defaults, read where the hub writes it: the active profile's own settings.
    std::optional<std::string> stored;
    if (c_.profileDefaults) {
        stored = c_.profileDefaults->string(c_.profileKeyPrefix + MultiPlaylistManager::lastActiveLiveTVKey);
    } else {
        const ProfileDefaults profile = ProfileDefaults::active();
        stored = profile.store->string(profile.key(MultiPlaylistManager::lastActiveLiveTVKey));
    }
    if (!stored) co_return std::nullopt;
    // A stored value that is not a valid id is treated like a missing one, and the normal load
    // takes over.
    auto id = foundation::UUID::fromString(*stored);
    if (!id) co_return std::nullopt;
    std::optional<PlaylistData> data;
    try {
        data = co_await cache_->retrieve<PlaylistData>(playlistKey(*id), CacheType::playlist);
    } catch (...) {
        // The cache has logged the failure and removed the file; the normal load goes on.
    }
    if (!data) co_return std::nullopt;
    co_return std::make_pair(*id, std::move(*data));
}

// Compares the snapshot on screen with the playlist the hub reports as active. The same playlist
// gets its signature, another one is loaded in its place, and none at all leads to the missing
// playlist state.
dispatch::Task<void> LiveTVViewModel::validatePreInitSnapshot(foundation::UUID playlistId) {
    auto self = shared_from_this();
    if (!appState_) co_return;
    auto manager = manager_;
    bool ready =
        co_await withLoadTimeout(loadWaitSeconds, "MultiPlaylistManager.waitForInitialization (pre-init validation)",
                                 manager->waitForInitialization());
    // On a timeout the snapshot stays on screen, since nothing has shown it to be wrong.
    if (!ready) co_return;
    // The user may have opened another playlist during the wait, and a reload for the active one
    // would interfere with it.
    if (browsingPlaylistId.get()) co_return;
    auto active = co_await manager->activeLiveTVPlaylist();
    if (!active) {
        handleMissingActivePlaylist();
        co_return;
    }
    if (active->id == playlistId) {
        lastLoadedPlaylistSignature = playlistSignature(*active);
        logger_->info("✅ Pre-init snapshot validated — signature set, no reload needed");
        co_return;
    }
    logger_->info("⚡ Pre-init snapshot mismatch: was " + playlistId.uuidString() + ", active is " + active->name +
                  ". Reloading.");
    // The snapshot's playlist is forgotten before the reload, so the old id is not on record while
    // the new data loads.
    lastLoadedPlaylistId.reset();
    lastLoadedPlaylistSignature.reset();
    co_await loadPlaylistData(false);
}

}  // namespace orvane
