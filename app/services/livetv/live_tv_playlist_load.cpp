// The full load of the playlist Live TV shows: its cached data when there is some (then the fresh
// data once a running hub load ends), else a load through the hub.

#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "app/services/playlists/multi_playlist_manager.h"

namespace orvane {

namespace {
// Loads one playlist into the Live TV view model and turns failures into text for the screen. A
// load passes through three gates (app state, manager start-up, a target playlist), then tries the
// cache, then a hub load already running, and starts its own load last. The generation number
// taken at the start ties the steps together: data is applied only while loadIsCurrent still
// accepts that number and playlist. The paths that return early run the same closing step as the
// normal end, so loading flags and the guide signal stay consistent.
std::string playlistKey(const foundation::UUID& id) { return "playlist_" + id.uuidString(); }
}  // namespace

// Builds the message for a failed load by rethrowing the stored exception and sorting it by type
// and case. Errors of other types, and cases without their own text, end up with the generic
// message computed first.
std::string LiveTVViewModel::fallbackFailureText(const std::exception_ptr& error) const {
    auto generic = userFacingMessage(error);
    try {
        std::rethrow_exception(error);
    } catch (const MultiPlaylistError& e) {
        using C = MultiPlaylistError::Case;
        if (e.errorCase() == C::loadingFailed) {
            auto underlying = userFacingMessage(e.underlyingError());
            // The name is looked up by id because the error carries only the id. With a playlist
            // named Home the text begins "Failed to load playlist 'Home'."; when the id is absent
            // or no longer listed, the same text is given without a name.
            if (manager_ && e.playlistId()) {
                for (const auto& p : manager_->playlists())
                    if (p.id == *e.playlistId())
                        return "Failed to load playlist '" + p.name + "'.\n\n" + underlying +
                               "\n\nPlease check your playlist configuration or try refreshing.";
            }
            return "Failed to load playlist.\n\n" + underlying +
                   "\n\nPlease check your playlist configuration or try refreshing.";
        }
        // Only the Live TV kind gets this text; a missing active playlist of another type falls
        // through to the generic message.
        if (e.errorCase() == C::activePlaylistNotSet && e.playlistType() == MultiPlaylistError::PlaylistType::liveTV)
            return "No Live TV playlist selected.\n\nPlease go to Settings to select an active playlist.";
        if (e.errorCase() == C::noPlaylistsConfigured)
            return "No playlists configured.\n\nPlease go to Settings > Playlist Management to add a playlist.";
    } catch (...) {
    }
    return generic;
}

// With callerOwnsLoadingState set, isLoadingChannels is left untouched at both ends, so a caller
// that spans several steps keeps control of the flag.
dispatch::Task<void> LiveTVViewModel::loadPlaylistData(bool callerOwnsLoadingState) {
    // Holds the model alive across the suspensions below, since the coroutine uses its members
    // after each wait.
    auto self = shared_from_this();
    // Taken before the first wait, so that a later call gets a newer number and this one can be
    // recognised as outdated when it resumes.
    auto generation = loadGeneration_.next();
    // Has to run before each return, failures included: it drops the loading flag if this call
    // raised it, and signals the initial guide load.
    auto end = [this, callerOwnsLoadingState] {
        if (!callerOwnsLoadingState) isLoadingChannels = false;
        signalInitialGuideReady();
    };
    if (!callerOwnsLoadingState) isLoadingChannels = true;
    errorMessage = std::nullopt;
    if (!appState_) {
        errorMessage = std::string("Playlist manager not available.");
        end();
        co_return;
    }
    auto manager = manager_;
    bool ready = co_await withLoadTimeout(loadWaitSeconds, "MultiPlaylistManager.waitForInitialization",
                                          manager->waitForInitialization());
    if (!ready) {
        errorMessage = std::string(
            "Live TV is taking longer than expected to start.\n\nPlease check your connection and try refreshing.");
        end();
        co_return;
    }
    // Having no playlists is an empty state, not an error, so errorMessage stays clear here.
    if (manager->playlists().empty()) {
        logger_->info("LiveTVViewModel: No playlists configured. Displaying empty state.");
        handleMissingActivePlaylist();
        end();
        co_return;
    }
    auto target = co_await targetLiveTVPlaylist();
    if (!target) {
        // A playlist picked for browsing that cannot be resolved is reported differently from
        // having no active playlist at all.
        errorMessage = browsingPlaylistId.get()
                           ? std::string("Selected playlist could not be found.")
                           : std::string(
                                 "No Live TV playlist selected.\n\nPlease go to Settings to select an "
                                 "active playlist.");
        end();
        co_return;
    }
    const auto key = playlistKey(target->id);
    // Shared by the first read and the re-reads after a hub load, so they all use the same key and
    // cache type.
    auto readCache = [this, key]() -> dispatch::Task<std::optional<PlaylistData>> {
        return cache_->retrieve<PlaylistData>(key, CacheType::playlist);
    };
    std::optional<PlaylistData> cached;
    std::exception_ptr readError;
    try {
        cached = co_await readCache();
    } catch (...) {
        // A failed read is logged and then treated like a miss; it does not end the load.
        readError = std::current_exception();
    }
    if (readError) logger_->warning("Could not load from cache: " + localizedDescriptionOf(readError));

    // Applies data only while this load is still current, and returns whether it did. The last
    // loaded id and signature are written after the data is in place, so they never describe a
    // playlist that was skipped here.
    auto show = [&](PlaylistData data) -> dispatch::Task<bool> {
        if (!loadIsCurrent(generation, target->id, target->name)) co_return false;
        co_await applyPlaylistData(std::move(data));
        lastLoadedPlaylistId = target->id;
        lastLoadedPlaylistSignature = playlistSignature(*target);
        co_return true;
    };

    if (cached) {
        logger_->info("⚡ Found cached data for '" + target->name + "' - showing immediately");
        // Stops here if the load was overtaken or if no hub load is running; in the second case
        // nothing newer is on its way.
        if (!co_await show(std::move(*cached)) || !manager->isLoading.get()) {
            end();
            co_return;
        }
        logger_->info("LiveTVViewModel: Cache shown, waiting for fresh data to finish loading...");
        (void)co_await withLoadTimeout(loadWaitSeconds, "MultiPlaylistManager.waitForCurrentLoadToFinish (cache shown)",
                                       manager->waitForCurrentLoadToFinish());
        // The cache is read again even if the wait timed out. A miss or a failed read leaves the
        // data already on screen in place.
        std::optional<PlaylistData> fresh;
        try {
            fresh = co_await readCache();
        } catch (...) {
        }
        // Checked again because the user may have switched playlists during the wait.
        if (fresh && loadIsCurrent(generation, target->id, target->name)) {
            co_await applyPlaylistData(std::move(*fresh));
            logger_->info("✅ Updated with fresh playlist data");
        }
        end();
        co_return;
    }

    // On a miss, joining the running load avoids starting a second one alongside it.
    if (manager->isLoading.get()) {
        logger_->info("LiveTVViewModel: Cache miss but playlist is loading - waiting for load to complete...");
        auto toast = toasts_->showLoading("Loading playlist...", std::nullopt);
        bool loaded =
            co_await withLoadTimeout(loadWaitSeconds, "MultiPlaylistManager.waitForCurrentLoadToFinish (no cache)",
                                     manager->waitForCurrentLoadToFinish());
        // A timeout ends with an error instead of falling through to another load.
        if (!loaded) {
            toasts_->dismiss(toast);
            errorMessage = "Failed to load playlist '" + target->name +
                           "'.\n\nThe server is taking too long to respond. Please check your connection or "
                           "server status and try refreshing.";
            end();
            co_return;
        }
        std::optional<PlaylistData> after;
        std::exception_ptr afterError;
        try {
            after = co_await readCache();
        } catch (...) {
            afterError = std::current_exception();
        }
        // A failed read and a second miss both dismiss the toast and carry on to the direct load
        // below.
        if (afterError) {
            logger_->warning("⚠️ Error checking cache after load: " + localizedDescriptionOf(afterError));
            toasts_->dismiss(toast);
        } else if (!after) {
            logger_->warning("⚠️ Cache still not available after load - attempting fresh load as fallback");
            toasts_->dismiss(toast);
        } else {
            logger_->info("✅ Found cached data after load completed (cache timing resolved)");
            // Counted before the move, which may leave the channel list empty.
            auto count = after->channels.size();
            if (co_await show(std::move(*after))) {
                toasts_->completeToast(toast, "Loaded " + std::to_string(count) + " channels", std::nullopt, 4.0);
            } else {
                toasts_->dismiss(toast);
            }
            end();
            co_return;
        }
    }

    logger_->info("Starting fresh playlist data load...");
    std::optional<PlaylistData> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await manager->loadPlaylistData(target->id, false, false, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure of an overtaken load must not clear the lists or show an error over the newer
        // one.
        if (loadIsCurrent(generation, target->id, target->name)) {
            auto text = fallbackFailureText(failure);
            logger_->logError(IPTVError::unknown(failure));
            errorMessage = text;
            clearLists();
        }
        end();
        co_return;
    }
    // No failure was caught at this point, so fresh holds a value.
    if (co_await show(std::move(*fresh))) logger_->info("Loaded fresh playlist data: " + target->name);
    end();
}

}  // namespace orvane
