/*
 * Keeps the user's playlists, loads their content and decides which one serves live TV and which
 * one serves VOD. The store holds the saved truth: a change is sent there first, and the value it
 * returns then replaces the entry in the published list. A load runs from loadPlaylistData through
 * loadPlaylist and fetchPlaylistData to the loader for the source type, and its result goes to the
 * cache, then the store, then the refresh signal. Members are shared by coroutines that return to
 * the main executor after outside work, so they carry no locks. An instance comes from create(),
 * because timers and coroutines take weak and shared pointers to it, and the stored list is loaded
 * before the active selection, which is picked from it.
 */
#include "app/services/playlists/multi_playlist_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/services/foundation/background_process_tracker.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/playback/playback_activity.h"
#include "app/services/playlist/m3u_parser.h"
#include "app/services/playlist/playlist_store.h"
#include "app/services/playlists/playlist_download.h"
#include "app/services/playlists/playlist_hub_utilities.h"
#include "app/services/xtream/xtream_codes_client.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/url_session.h"
#include "platform/network/url_session_delegate.h"
#include "platform/network/url_session_task.h"

namespace orvane {

namespace {

// Awaiting this moves the coroutine to the main executor. Members are read and written without
// locks, so a method awaits it on entry and again after an await that may have resumed it on
// another executor; leaving it out would let two threads touch the same map or list.
dispatch::HopAwaiter onMain() { return dispatch::hop(dispatch::mainExecutor()); }

// A save the store declined because another playlist reaches the same server account.
MultiPlaylistError duplicateSourceError() {
    return MultiPlaylistError::invalidConfiguration({MultiPlaylistValidationError{
        foundation::UUID(), "connectionDetails", "Another playlist already uses this server and account",
        std::string("duplicate_source")}});
}

// The program's wall time (the virtual clock's in tests).
foundation::Date wallNow() { return dispatch::clock().wallNow(); }

// Positive when the start lies in the past. It follows the wall clock, so a clock that was set
// back gives a negative number, and needsRefresh() then treats the playlist as fresh because its
// interval is greater than that.
double secondsSince(const foundation::Date& start) { return wallNow().timeIntervalSince(start); }

// The format must take exactly one double. The text is cut at 63 characters by the buffer, which
// is ample for the short forms used here: "%.1f" with 0.5 gives "0.5" and "%.2fs" with 1.234 gives
// "1.23s".
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A portal guide URL without the account's user name and password: stored, logged and handed to
// the guide sources in this form.
std::string withoutCredentials(const std::string& url) {
    auto components = foundation::URLComponents::fromString(url);
    if (!components) return url;
    auto items = components->queryItems();
    if (!items) return url;
    // Other parameters survive in their order. "/xmltv.php?username=u&password=p&days=3" keeps
    // only days=3, and guideRequestURL() puts the two account items back when the guide is really
    // fetched.
    std::vector<foundation::URLQueryItem> kept;
    for (auto& item : *items)
        if (item.name != "username" && item.name != "password") kept.push_back(std::move(item));
    // With nothing left the query is removed as a whole instead of being set to an empty list, so
    // "/xmltv.php?username=u&password=p" becomes plain "/xmltv.php".
    if (kept.empty())
        components->setQuery(std::nullopt);
    else
        components->setQueryItems(kept);
    auto rebuilt = components->url();
    return rebuilt ? rebuilt->absoluteString() : url;
}

// The path has to match exactly. A portal that serves its guide below another folder, such as
// "/tv/xmltv.php", does not count, and guideRequestURL() then returns its address unchanged.
bool isPortalGuidePath(const std::string& url) {
    auto parsed = foundation::URL::fromString(url);
    return parsed && parsed->path() == "/xmltv.php";
}

// Cancels a download that grows past the limit, before the body fills the disk or memory.
class SizeLimitDelegate final : public network::URLSessionDelegate {
public:
    explicit SizeLimitDelegate(std::int64_t limit) : limit_(limit) {}
    // Tests both the bytes already written and the announced total, so a body that declares itself
    // too large is stopped at the first progress call and one that declares nothing useful is
    // stopped once it really passes the limit. A body of exactly the limit is let through.
    void didWriteData(network::URLSessionDownloadTask& task, std::int64_t, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override {
        if (totalBytesWritten > limit_ || totalBytesExpectedToWrite > limit_) {
            // Set before the cancel, because the cancel ends the download with an ordinary
            // failure; downloadPlaylistBody() reads this flag first to tell the size limit from a
            // network problem.
            exceeded_ = true;
            task.cancel();
        }
    }
    bool exceeded() const { return exceeded_; }

private:
    std::int64_t limit_;
    // Atomic because the session's progress callback writes it while the coroutine that waits for
    // the download reads it, and the two need not run on the same thread.
    std::atomic<bool> exceeded_{false};
};

}  // namespace

// ---- lifetime ----------------------------------------------------------------------------------

MultiPlaylistManager::MultiPlaylistManager(MultiPlaylistManagerCollaborators collaborators)
    : c_(std::move(collaborators)) {
    // These limits apply only when no portal session was handed in: 30 seconds for a request and
    // 60 for the whole resource. The resulting session is shared by the portal clients and by the
    // M3U address check.
    network::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = 30;
    configuration.timeoutIntervalForResource = 60;
    session_ = c_.portalSession ? c_.portalSession : std::make_shared<network::URLSession>(configuration);
}

// Stops the repeating refresh timers and the two one-shot debounce timers. Their callbacks hold
// only weak pointers, so even a callback that is already under way finds no manager and returns.
MultiPlaylistManager::~MultiPlaylistManager() {
    for (auto& [id, timer] : autoRefreshTimers_) timer->invalidate();
    for (auto* timer : {&epgSourcesDebounce_, &addonsDebounce_})
        if (*timer) (*timer)->invalidate();
}

// Runs the action once, after the given quiet time has passed since the last call for the same
// slot. With 0.3 seconds, changes at 0.0, 0.1 and 0.2 lead to a single run at 0.5, because each
// call invalidates the timer of the one before.
void MultiPlaylistManager::debounce(std::shared_ptr<dispatch::Timer>& slot, double seconds,
                                    std::function<dispatch::Task<void>(std::shared_ptr<MultiPlaylistManager>)> action) {
    if (slot) slot->invalidate();
    // A weak pointer, so that a waiting timer does not keep the manager alive. Once the timer
    // fires, the spawned coroutine holds a strong pointer and the manager lives until the action
    // ends.
    std::weak_ptr<MultiPlaylistManager> weak = weak_from_this();
    slot = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)), false,
        dispatch::mainExecutor(), [weak, action]() {
            auto manager = weak.lock();
            // Changes that come before the start-up load ends are dropped, not replayed.
            if (!manager || !manager->isInitialized.get()) return;
            dispatch::spawn(dispatch::mainExecutor(),
                            [manager, action]() -> dispatch::Task<void> { co_await action(manager); });
        });
}

// Has to run after construction: weak_from_this() gives an empty pointer until a shared_ptr owns
// the object, and every handler made here would then do nothing.
void MultiPlaylistManager::observeNotifications() {
    foundation::NotificationCenter& center =
        c_.notificationCenter ? *c_.notificationCenter : foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<MultiPlaylistManager> weak = weak_from_this();
    // A notification can be posted from another thread, so the handler itself only queues work.
    // The debounce slots are thereby touched on the main executor alone, and the manager is looked
    // up when the queued work runs, not when the notification arrives.
    auto onMainLoop = [weak](auto body) {
        return [weak, body](const foundation::Notification&) {
            dispatch::mainExecutor().enqueue([weak, body]() {
                if (auto manager = weak.lock()) body(*manager);
            });
        };
    };
    auto epg = std::make_shared<foundation::NotificationCenter::ObserverToken>(center.addObserver(
        std::string("EPGSourcesDidChange"), onMainLoop([](MultiPlaylistManager& m) {
            // Guide-source changes tend to come in groups, so the stored guide addresses are
            // compared with the registry once the registry has been quiet for 0.3 seconds.
            m.debounce(m.epgSourcesDebounce_, 0.3, [](std::shared_ptr<MultiPlaylistManager> manager) {
                return manager->syncEPGURLsWithPrimaryAssignments();
            });
        })));
    observers_.push_back(epg);
    auto addons = std::make_shared<foundation::NotificationCenter::ObserverToken>(
        center.addObserver(std::string("stremioAddonsDidChange"), onMainLoop([](MultiPlaylistManager& m) {
                               m.debounce(m.addonsDebounce_, 1.0,
                                          [](std::shared_ptr<MultiPlaylistManager> manager) -> dispatch::Task<void> {
                                              // The order matters: the sync adds playlists for new
                                              // add-ons, and these have no statistics yet, which
                                              // is one of the marks by which the channel refresh
                                              // picks the playlists it fills.
                                              co_await manager->syncStremioLiveTVSources();
                                              co_await manager->refreshStremioLiveChannels();
                                          });
                           })));
    observers_.push_back(addons);
}

// The one playlist that stands for all add-ons together is known by its special manifest address,
// not by its name, so syncAggregatedAddonPlaylistName() can rename it without it being lost.
bool MultiPlaylistManager::isAggregatedAddonPlaylist(const MultiPlaylistConfiguration& c) {
    const auto* addon = c.connectionDetails.get<PlaylistConnectionDetails::Stremio>();
    return addon && addon->manifestUrl == MultiPlaylistConfiguration::stremioAddonsURL;
}

// True for a playlist that syncStremioLiveTVSources() made. Such a playlist has an id derived from
// its manifest address; one the user added for the same add-on has another id, so it is neither
// renamed nor deleted by the sync.
bool MultiPlaylistManager::isAddonLiveTVSource(const MultiPlaylistConfiguration& c) {
    const auto* addon = c.connectionDetails.get<PlaylistConnectionDetails::Stremio>();
    return addon && addon->manifestUrl != MultiPlaylistConfiguration::stremioAddonsURL &&
           c.id == MultiPlaylistConfiguration::stableStremioLiveTVID(addon->manifestUrl);
}

// Brings the automatic add-on playlists in line with the enabled add-ons. It works out the wanted
// set, deletes its own playlists that are no longer in it, then adds or renames the rest, and last
// moves live TV off the aggregate. Without an add-on service it returns at once, so a missing
// service does not look like "no add-ons" and delete everything.
dispatch::Task<void> MultiPlaylistManager::syncStremioLiveTVSources() {
    auto self = shared_from_this();
    co_await onMain();
    if (!c_.addonLiveTV) co_return;
    // The source identities of the playlists this sync does not own. An add-on the user has
    // already added by hand is skipped further down, so the same source does not show up twice.
    std::set<std::string> userKeys;
    for (const auto& p : playlistList.get())
        if (!isAggregatedAddonPlaylist(p) && !isAddonLiveTVSource(p)) userKeys.insert(p.sourceIdentityKey());
    std::vector<MultiPlaylistConfiguration> wanted;
    for (const auto& addon : c_.addonLiveTV->enabledAddons()) {
        // Both are needed: live catalogues give the channels, and the stream resource gives
        // something to play for them.
        if (!addon.servesStreams || !addon.hasLiveCatalogs) continue;
        // Trimmed before the id is derived from it. isAddonLiveTVSource() computes the id again
        // from the stored address, and a stray space in only one of the two would make the
        // playlist unrecognisable as an automatic one.
        const std::string manifest = foundation::trimmingWhitespaceAndNewlines(addon.manifestUrl);
        MultiPlaylistConfiguration source(MultiPlaylistConfiguration::stableStremioLiveTVID(manifest),
                                          foundation::trimmingWhitespaceAndNewlines(addon.displayName),
                                          MultiPlaylistSourceType::stremio,
                                          PlaylistConnectionDetails::stremio(manifest), std::nullopt, false, true);
        source.refreshInterval = c_.loadConfiguration().playlistRefreshInterval;
        if (userKeys.count(source.sourceIdentityKey())) continue;
        // Two enabled entries with the same manifest address have the same id, so the first one
        // wins and a single playlist results.
        if (std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.id == source.id; }))
            wanted.push_back(std::move(source));
    }
    for (const auto& p : playlistList.get()) {
        if (!isAddonLiveTVSource(p)) continue;
        if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.id == p.id; })) continue;
        std::string failure;
        try {
            // Goes through the full delete, which also stops the timer, drops the cached channels
            // and picks another playlist for any role this one held. A failure is kept as text and
            // logged below, and the remaining sources are still handled.
            co_await deletePlaylist(p.id);
        } catch (const std::exception& e) {
            failure = localizedDescriptionOf(e);
        }
        co_await onMain();
        if (failure.empty())
            logger_.info("Removed Live TV source '%s' — its addon no longer serves live content", p.name);
        else
            logger_.error("Failed to remove Live TV source '%s': %s", p.name, failure);
    }
    for (const auto& source : wanted) {
        auto existing = find(source.id);
        // For a playlist that already exists only the name is compared and changed. Its other
        // stored settings and statistics are left alone, and an unchanged name costs no write.
        if (existing && existing->name == source.name) continue;
        std::string failure;
        std::optional<MultiPlaylistConfiguration> stored;
        try {
            if (!existing) {
                co_await store().saveConfiguration(source, true, true);
                stored = source;
            } else {
                const std::string name = source.name;
                PlaylistStore::ConfigurationChange change = [name](MultiPlaylistConfiguration& c) { c.name = name; };
                stored = co_await store().updateConfiguration(source.id, std::move(change));
            }
        } catch (const std::exception& e) {
            failure = localizedDescriptionOf(e);
        }
        co_await onMain();
        // No value means that the save threw or that the store declined the rename. A failed
        // rename is passed over without a log line; the name still differs, so the next sync tries
        // it again.
        if (!stored) {
            if (!existing) logger_.error("Failed to add Live TV source '%s': %s", source.name, failure);
            continue;
        }
        if (existing) {
            replaceInList(*stored);
        } else {
            auto list = playlistList.get();
            list.push_back(*stored);
            playlistList = std::move(list);
            logger_.info("Added Live TV source '%s' from Stremio addon", source.name);
        }
    }
    // Only a live TV role held by the aggregate is moved, and the first automatic add-on playlist
    // in list order takes it. A user who chose another playlist keeps that choice.
    if (auto live = activeLiveTVPlaylistIdValue.get())
        if (auto current = find(*live); current && isAggregatedAddonPlaylist(*current))
            for (const auto& p : playlistList.get())
                if (isAddonLiveTVSource(p)) {
                    co_await setActiveLiveTVPlaylist(p.id);
                    logger_.info("Moved Live TV from the Rezur aggregate to '%s'", p.name);
                    break;
                }
    co_await onMain();
    // Sent at the end of each completed run, even when no playlist changed, so the sections are
    // rebuilt from the final list.
    if (c_.surfaces) c_.surfaces->updateSectionOrder(playlistList.get());
}

// Makes the stored guide address of each M3U and portal playlist equal to its primary guide
// source. The current address is passed along as the fallback, so a playlist without an assigned
// source keeps its own address, while one whose address the user dismissed may end up with none.
dispatch::Task<void> MultiPlaylistManager::syncEPGURLsWithPrimaryAssignments() {
    auto self = shared_from_this();
    co_await onMain();
    if (!c_.guideSources) co_return;
    // Walks by index, reads the size anew on each turn and copies the entry, because the awaits in
    // the body let other work replace the list in between.
    for (std::size_t i = 0; i < playlistList.get().size(); ++i) {
        const MultiPlaylistConfiguration p = playlistList.get()[i];
        if (p.type != MultiPlaylistSourceType::m3u && p.type != MultiPlaylistSourceType::xtreamCodes) continue;
        const std::optional<std::string> primary = c_.guideSources->epgURL(p.id, p.epgUrl);
        // Equal values cost no write. This keeps a change notification that does not concern this
        // playlist from causing a save.
        if (primary == p.epgUrl) continue;
        logger_.info("[EPG] Synced '%s' epgUrl to its primary assignment: %s", p.name, primary.value_or("none"));
        std::optional<MultiPlaylistConfiguration> stored;
        try {
            PlaylistStore::ConfigurationChange change = [primary](MultiPlaylistConfiguration& c) {
                // Written by the store onto its current value, so only this field changes even if
                // a load saved new statistics in the meantime.
                c.epgUrl = primary;
            };
            stored = co_await store().updateConfiguration(p.id, std::move(change));
        } catch (...) {
            // The next change of the guide sources tries again.
        }
        co_await onMain();
        if (stored) replaceInList(*stored);
    }
}

// Applies playlists that arrived from another device. Each one is checked against a working copy
// that also receives the earlier entries of the batch, so two entries for the same source or with
// the same name cannot both get in. The list is reloaded and the selection saved once, after the
// whole batch. An entry that fails a check is skipped and the others go on.
dispatch::Task<void> MultiPlaylistManager::remoteUpsertPlaylists(std::vector<MultiPlaylistConfiguration> batch) {
    auto self = shared_from_this();
    co_await onMain();
    if (batch.empty()) co_return;
    logger_.info("Applying %ld remote playlist sync(s) in batch", static_cast<long>(batch.size()));
    std::vector<std::pair<MultiPlaylistConfiguration, bool>> applied;
    std::string failure;
    try {
        // Read from the store and not from the published list, so the checks below compare with
        // what is really saved.
        std::vector<MultiPlaylistConfiguration> working = co_await store().loadAllConfigurations();
        ActivePlaylistSelection selection = co_await store().loadActiveSelection();
        bool selectionChanged = false;
        for (const auto& c : batch) {
            const std::string identity = c.sourceIdentityKey();
            // The same source under another id: the local playlist stays and the incoming one is
            // dropped, which spares the user a second copy of the same server.
            auto twin = std::find_if(working.begin(), working.end(),
                                     [&](const auto& w) { return w.id != c.id && w.sourceIdentityKey() == identity; });
            if (twin != working.end()) {
                logger_.info(
                    "Remote sync found playlist '%s' that already exists locally as '%s' (ID: %s). Skipping to avoid "
                    "duplicate.",
                    c.name, twin->name, twin->id.uuidString());
                continue;
            }
            if (std::any_of(working.begin(), working.end(),
                            [&](const auto& w) { return w.id != c.id && w.name == c.name; })) {
                logger_.error("Remote sync name clash for '%s'. Skipping to avoid storage error.", c.name);
                continue;
            }
            const PlaylistValidationResult validation = co_await store().validateConfiguration(c);
            if (!validation.isValid) {
                logger_.error("Remote sync skipping invalid config '%s'", c.name);
                continue;
            }
            // The iterator stays valid across the awaits below because the vector is local and is
            // only appended to in the branch that does not use the iterator afterwards.
            auto same = std::find_if(working.begin(), working.end(), [&](const auto& w) { return w.id == c.id; });
            const bool inserted = same == working.end();
            if (inserted) {
                co_await store().saveConfiguration(c, true, false);
                working.push_back(c);
            } else {
                // Applied to the stored value: the local load state stays, the rest is the account's.
                PlaylistStore::ConfigurationChange change = [c](MultiPlaylistConfiguration& stored) {
                    MultiPlaylistConfiguration next = c;
                    next.lastUpdated = stored.lastUpdated;
                    next.statistics = stored.statistics;
                    next.lastLoadError = stored.lastLoadError;
                    stored = std::move(next);
                };
                auto stored = co_await store().updateConfiguration(c.id, std::move(change));
                if (stored) *same = *stored;
            }
            // Only an empty role is filled. A playlist from sync does not take live TV or VOD away
            // from one that is already chosen, and the first fitting entry of the batch wins.
            if (!selection.liveTVPlaylistId && supportsLiveTV(c.type)) {
                selection.liveTVPlaylistId = c.id;
                selectionChanged = true;
            }
            if (!selection.vodPlaylistId && isVODCapable(c)) {
                selection.vodPlaylistId = c.id;
                selectionChanged = true;
            }
            applied.emplace_back(c, inserted);
        }
        co_await onMain();
        if (applied.empty()) {
            logger_.info("Batch remote sync produced no applicable changes");
            co_return;
        }
        // The list is reloaded before the selection is published, so whoever reacts to a new
        // active id can already find its playlist.
        co_await loadPlaylists();
        if (selectionChanged) {
            co_await store().setActiveSelection(selection);
            co_await onMain();
            publishActiveLiveTV(selection.liveTVPlaylistId);
            defaultVODPlaylistIdValue = selection.vodPlaylistId;
        }
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!failure.empty()) {
        logger_.error("Batch remote playlist sync failed: %s", failure);
        co_return;
    }
    for (const auto& [c, inserted] : applied) {
        // Timers come after the selection is published, since startAutoRefresh() declines a
        // playlist that does not hold the live TV role. For the others the call has no effect
        // beyond a log line.
        if (c.autoRefresh)
            co_await startAutoRefresh(c.id);
        else
            stopAutoRefresh(c.id);
        logger_.info("Applied remote playlist %s: %s", inserted ? "insert" : "update", c.name);
    }
}

// The way to build a manager. The observers and the start-up load need a shared_ptr that already
// owns the object, so the constructor cannot set them up. The load runs on its own: the returned
// manager may still have an empty list, and a caller that needs the stored playlists awaits
// waitForInitialization().
std::shared_ptr<MultiPlaylistManager> MultiPlaylistManager::create(MultiPlaylistManagerCollaborators collaborators) {
    auto manager = std::make_shared<MultiPlaylistManager>(std::move(collaborators));
    manager->observeNotifications();
    dispatch::spawn(dispatch::mainExecutor(),
                    [manager]() -> dispatch::Task<void> { co_await manager->loadInitialData(); });
    ProfileScopeRegistry::register_(manager);
    return manager;
}

// A store that was handed in is preferred and the shared one is the fallback. The accessors for
// the cache and the logger follow the same rule.
PlaylistStore& MultiPlaylistManager::store() const { return c_.store ? *c_.store : PlaylistStore::shared(); }
CacheManager& MultiPlaylistManager::cache() const {
    return c_.cacheManager ? *c_.cacheManager : CacheManager::shared();
}
const IPTVLogger& MultiPlaylistManager::iptvLogger() const { return c_.logger ? *c_.logger : IPTVLogger::shared(); }

// Returns a copy, which stays usable across awaits even if the list is replaced meanwhile, but may
// be out of date by then. That is why small edits are sent to the store as a function on the
// stored value and not by writing this copy back.
std::optional<MultiPlaylistConfiguration> MultiPlaylistManager::find(const foundation::UUID& id) const {
    for (const auto& p : playlistList.get())
        if (p.id == id) return p;
    return std::nullopt;
}

// Changes a copy and assigns it as a whole, which publishes the new list in one step. A playlist
// that is no longer listed is not added again, so one that was deleted while its load ran does not
// come back when the load ends.
void MultiPlaylistManager::replaceInList(const MultiPlaylistConfiguration& configuration) {
    auto list = playlistList.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == configuration.id; });
    if (it == list.end()) return;
    *it = configuration;
    playlistList = std::move(list);
}

void MultiPlaylistManager::reportFailure(const std::exception& error, const std::string& context,
                                         std::map<std::string, std::string> values,
                                         const std::string& operation) const {
    // The values are grouped in one object under the context name, while the operation is passed
    // separately, so reports can be told apart by operation without reading the values.
    foundation::JSONObject scope;
    for (auto& [key, value] : values) scope[key] = foundation::JSONValue(value);
    CrashReporter::shared()->captureError(error, {{context, foundation::JSONValue(std::move(scope))}},
                                          {{"operation", operation}});
}

// ---- start-up ------------------------------------------------------------------------------------

dispatch::Task<void> MultiPlaylistManager::loadInitialData() {
    // Holds the manager alive until the coroutine ends, even if its last outside owner lets go
    // during an await. The other coroutines here do the same.
    auto self = shared_from_this();
    co_await onMain();
    auto& tracker = BackgroundProcessTracker::shared();
    std::map<std::string, std::string> noMetadata;
    auto job = co_await tracker.startProcess(std::string("Initial Data Load"),
                                             BackgroundProcessTracker::Category::playlist, std::move(noMetadata));
    co_await onMain();
    std::string failure;
    try {
        // Migration comes before the first read, so the lists below are read in the current form.
        // If it throws, the error is only logged and start-up goes on with whatever can be loaded.
        co_await store().migrateIfNeeded();
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!failure.empty()) logger_.error("Failed to load initial data: %s", failure);
    // Metadata only: the stored playlists and the selection, repaired where it no longer fits.
    co_await loadPlaylists();
    // Needs the list in place: the roles are chosen from the published playlists, and with an
    // empty list both would be cleared.
    co_await loadActiveSelection();
    logger_.debug("Loaded %ld playlists, active selection - Live TV: %s, Default VOD: %s",
                  static_cast<long>(playlistList.get().size()),
                  activeLiveTVPlaylistIdValue.get() ? activeLiveTVPlaylistIdValue.get()->uuidString() : "none",
                  defaultVODPlaylistIdValue.get() ? defaultVODPlaylistIdValue.get()->uuidString() : "none");
    if (c_.surfaces && !playlistList.get().empty()) c_.surfaces->updateSectionOrder(playlistList.get());
    // Reached even if the store failed, since both load steps handle their own errors. Otherwise
    // callers of waitForInitialization() would stay suspended.
    markInitialized();
    co_await tracker.endProcess(job);
    co_await onMain();
}

// Does its work once; later calls return at the first line. The waiting list is taken out of the
// member before anyone is resumed, so each continuation is resumed exactly once and resumed code
// cannot alter the vector being walked.
void MultiPlaylistManager::markInitialized() {
    if (isInitialized.get()) return;
    isInitialized = true;
    auto waiting = std::exchange(initializationContinuations_, {});
    for (auto& w : waiting) w.resume();
}

dispatch::Task<void> MultiPlaylistManager::waitForInitialization() {
    auto self = shared_from_this();
    co_await onMain();
    if (isInitialized.get()) co_return;
    // The flag was checked just above with no await in between, and both this and
    // markInitialized() run on the main executor. The load can therefore not finish between the
    // check and the moment the continuation is stored.
    co_await dispatch::withCheckedContinuation<void>(
        [this](dispatch::Continuation<void> c) { initializationContinuations_.push_back(c); });
}

dispatch::Task<void> MultiPlaylistManager::performPostLaunchInitialization() {
    auto self = shared_from_this();
    co_await onMain();
    // Made early so the first playback does not pay for them.
    (void)PlaybackActivity::shared();
    if (c_.makeNowPlayingPublisher) (void)c_.makeNowPlayingPublisher();
    logger_.info("🚀 Starting post-launch initialization...");
    if (c_.guideSources) {
        const auto list = playlistList.get();
        // The migration runs with the system origin bound for the length of this call, so the
        // guide sources it writes are not recorded as edits made by the user.
        EPGSourceManaging::mutationOrigin.withValue(EPGMutationOrigin::system,
                                                    [&] { c_.guideSources->migrateLegacyEPGURLs(list); });
    }
    co_await syncStremioLiveTVSources();
    co_await refreshStremioLiveChannels();
    co_await syncAggregatedAddonPlaylistName();
    // Last, so that it works on the final state: the add-on playlists exist and the live TV role
    // may have moved from the aggregate to one of them.
    co_await runLaunchAutoRefresh();
    co_await onMain();
    logger_.info("✅ Post-launch initialization complete");
}

dispatch::Task<void> MultiPlaylistManager::syncAggregatedAddonPlaylistName() {
    auto self = shared_from_this();
    co_await onMain();
    // The account state may resolve before the stored playlists are in: a rename asked for then
    // would find no playlist to rename.
    co_await waitForInitialization();
    co_await onMain();
    // While the sign-in state is still unknown nothing is renamed; taking unknown for signed out
    // could rename the playlist now and back again a moment later.
    if (!c_.accountState || !c_.accountState->hasResolvedAuthState()) co_return;
    std::optional<MultiPlaylistConfiguration> aggregated;
    for (const auto& p : playlistList.get())
        if (isAggregatedAddonPlaylist(p)) {
            aggregated = p;
            break;
        }
    if (!aggregated) co_return;
    const std::string wanted = MultiPlaylistConfiguration::stremioAddonsSourceName(c_.accountState->isAuthenticated());
    if (aggregated->name == wanted) co_return;
    std::optional<MultiPlaylistConfiguration> stored;
    std::string failure;
    try {
        PlaylistStore::ConfigurationChange change = [wanted](MultiPlaylistConfiguration& c) { c.name = wanted; };
        stored = co_await store().updateConfiguration(aggregated->id, std::move(change));
        // The store reports a declined change by returning no value, not by throwing, so the log
        // text is taken from the matching error.
        if (!stored) failure = localizedDescriptionOf(duplicateSourceError());
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!stored) {
        logger_.error("Failed to rename the aggregated addon playlist: %s", failure);
        co_return;
    }
    replaceInList(*stored);
    logger_.info("Renamed the aggregated addon playlist '%s' → '%s'", aggregated->name, wanted);
}

// Allows one run at a time. A call that arrives during a run waits for that run and returns with
// it instead of starting a second one, for example when an add-on change comes while the launch
// refresh is still going. The check and the raising of the flag have no await between them, so two
// callers cannot both pass.
dispatch::Task<void> MultiPlaylistManager::refreshStremioLiveChannels() {
    auto self = shared_from_this();
    co_await onMain();
    if (stremioLiveRefreshRunning_) {
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { stremioLiveRefreshWaiters_.push_back(c); });
        co_return;
    }
    stremioLiveRefreshRunning_ = true;
    co_await cacheStremioLiveChannels();
    co_await onMain();
    // Lowered before the waiters are resumed, so a resumed caller that asks for another refresh
    // starts a new run.
    stremioLiveRefreshRunning_ = false;
    auto waiting = std::exchange(stremioLiveRefreshWaiters_, {});
    for (auto& w : waiting) w.resume();
}

dispatch::Task<void> MultiPlaylistManager::cacheStremioLiveChannels() {
    auto self = shared_from_this();
    co_await onMain();
    if (!c_.addonLiveTV) co_return;
    // Picks the add-on playlists that matter now: the one active for live TV, and those that have
    // no statistics because their channels were not stored yet. The aggregate is left out.
    std::vector<MultiPlaylistConfiguration> selected;
    for (const auto& p : playlistList.get())
        if (p.type == MultiPlaylistSourceType::stremio && !isAggregatedAddonPlaylist(p) &&
            (activeLiveTVPlaylistIdValue.get() == p.id || !p.statistics))
            selected.push_back(p);
    for (const auto& p : selected) {
        PlaylistData data = co_await c_.addonLiveTV->loadPlaylistData(playlistSource(p));
        co_await onMain();
        // An empty answer is skipped for a playlist that had no channels before, so it keeps its
        // missing statistics and is tried again next time. If channels were known, the empty
        // answer is stored and the count drops to zero.
        if (data.channels.empty() && (!p.statistics || p.statistics->channelCount == 0)) continue;
        // FNV-1a over the counts, the category titles and each channel's name and address, in order.
        std::uint64_t signature = 0xcbf29ce484222325ull;
        auto feed = [&signature](std::string_view bytes) {
            for (unsigned char b : bytes) {
                signature ^= b;
                signature *= 0x100000001b3ull;
            }
            // A closing byte after each field, so that "ab" followed by "c" and "a" followed by
            // "bc" give different signatures. The value 0xff does not occur in UTF-8 text and
            // cannot be mistaken for part of a name.
            signature ^= 0xff;
            signature *= 0x100000001b3ull;
        };
        // The two counts fix where the categories end and the channels begin; without them, moving
        // a text from one group to the other could leave the byte sequence unchanged.
        feed(std::to_string(data.channels.size()));
        feed(std::to_string(data.categories.size()));
        for (const auto& category : data.categories) feed(category);
        for (const auto& channel : data.channels) {
            feed(channel.name);
            feed(channel.streamUrl);
        }
        // The signatures live in this map only, which starts empty, so the first refresh after a
        // start writes the cache once even if the channels are the same as last time.
        if (auto it = stremioLiveSignatures_.find(p.id);
            it != stremioLiveSignatures_.end() && it->second == signature) {
            logger_.info("Stremio live channels for '%s' unchanged (%ld) — skipping re-cache", p.name,
                         static_cast<long>(data.channels.size()));
            continue;
        }
        stremioLiveSignatures_[p.id] = signature;
        std::string failure;
        try {
            co_await cachePlaylistData(data, p.id);
        } catch (const std::exception& e) {
            failure = localizedDescriptionOf(e);
        }
        co_await onMain();
        if (!failure.empty()) {
            logger_.error("Failed to cache Stremio live channels for '%s': %s", p.name, failure);
            continue;
        }
        MultiPlaylistStatistics statistics;
        statistics.channelCount = static_cast<std::int64_t>(data.channels.size());
        // This refresh learns only about channels, so the earlier movie and show counts are
        // carried over instead of being reset to zero.
        statistics.movieCount = p.statistics ? p.statistics->movieCount : 0;
        statistics.tvShowCount = p.statistics ? p.statistics->tvShowCount : 0;
        statistics.categoryCount = static_cast<std::int64_t>(data.categories.size());
        statistics.lastUpdated = wallNow();
        std::optional<MultiPlaylistConfiguration> stored;
        try {
            PlaylistStore::ConfigurationChange change = [statistics](MultiPlaylistConfiguration& c) {
                c.statistics = statistics;
                c.lastUpdated = wallNow();
            };
            stored = co_await store().updateConfiguration(p.id, std::move(change));
        } catch (...) {
        }
        co_await onMain();
        if (stored) replaceInList(*stored);
        // Sent even if saving the statistics failed, because the cache already holds the new
        // channels and the screens should read them.
        playlistDataRefreshed.send(p.id);
        logger_.info("Stremio live channels for '%s': %ld in %ld categor(ies)", p.name,
                     static_cast<long>(data.channels.size()), static_cast<long>(data.categories.size()));
    }
}

// Replaces the published list with the stored one. Errors are logged and reported but not thrown,
// and the list is then emptied, so callers go on and see no playlists instead of old ones.
dispatch::Task<void> MultiPlaylistManager::loadPlaylists() {
    auto self = shared_from_this();
    co_await onMain();
    // The exception is kept in a pointer and handled after the try block, because C++ does not
    // allow co_await inside a catch handler and the hop to the main executor has to come first.
    // The other methods use this pattern or keep the error's text.
    std::exception_ptr failure;
    std::vector<MultiPlaylistConfiguration> list;
    try {
        list = co_await store().loadAllConfigurations();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            logger_.error("Failed to load playlists: %s", localizedDescriptionOf(e));
            CrashReporter::shared()->captureError(e, {}, {{"operation", "load_playlists"}});
        }
        playlistList = std::vector<MultiPlaylistConfiguration>{};
        co_return;
    }
    playlistList = std::move(list);
    logger_.debug("Loaded %ld playlists", static_cast<long>(playlistList.get().size()));
}

// Restores both roles from the store and repairs them. Each role keeps its stored playlist if that
// one is visible to the profile and still fits, and otherwise goes to the first fitting playlist
// in list order, or to none. This is also how a role moves on after its playlist has been deleted.
dispatch::Task<void> MultiPlaylistManager::loadActiveSelection() {
    auto self = shared_from_this();
    co_await onMain();
    std::optional<ActivePlaylistSelection> stored;
    std::exception_ptr failure;
    try {
        stored = co_await store().loadActiveSelection();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            logger_.error("Failed to load active selection: %s", localizedDescriptionOf(e));
            CrashReporter::shared()->captureError(e, {}, {{"operation", "load_active_selection"}});
        }
        // If the selection cannot be read, both roles are cleared in memory only. The store is not
        // written, so a later read that succeeds brings the user's choice back.
        publishActiveLiveTV(std::nullopt);
        defaultVODPlaylistIdValue = std::nullopt;
        co_return;
    }
    // Only the playlists this profile may see take part, both for the stored choice and for the
    // fallback, so a profile does not end up on a playlist hidden from it.
    const auto candidates = c_.playlistsVisibleToActiveProfile(playlistList.get());
    std::optional<foundation::UUID> live;
    for (const auto& p : candidates)
        if (stored->liveTVPlaylistId == p.id && p.supportsLiveTV()) {
            live = p.id;
            break;
        }
    if (!live)
        for (const auto& p : candidates)
            if (supportsLiveTV(p.type)) {
                live = p.id;
                break;
            }
    std::optional<foundation::UUID> vod;
    for (const auto& p : candidates)
        if (stored->vodPlaylistId == p.id && isVODCapable(p)) {
            vod = p.id;
            break;
        }
    if (!vod)
        for (const auto& p : candidates)
            if (isVODCapable(p)) {
                vod = p.id;
                break;
            }
    publishActiveLiveTV(live);
    defaultVODPlaylistIdValue = vod;
    logger_.debug("Loaded active selection - Live TV: %s, Default VOD: %s", live ? live->uuidString() : "none",
                  vod ? vod->uuidString() : "none");
    // Written back only if something had to change. For example, if the stored live id belongs to
    // a deleted playlist and another playlist can serve live TV, that one's id replaces it; a
    // selection that still fits costs no write.
    if (live != stored->liveTVPlaylistId || vod != stored->vodPlaylistId) {
        ActivePlaylistSelection repaired;
        repaired.liveTVPlaylistId = live;
        repaired.vodPlaylistId = vod;
        try {
            co_await store().setActiveSelection(repaired);
        } catch (...) {
        }
        co_await onMain();
    }
    // The timer is started after the role has been published, because startAutoRefresh() asks for
    // the role and declines a playlist that is not active for live TV.
    if (live)
        if (auto p = find(*live); p && p->autoRefresh) co_await startAutoRefresh(*live);
}

// First half of a profile switch. The outgoing live id is remembered before the role is cleared;
// without it the second half could not tell whose timer to stop.
void MultiPlaylistManager::resetForProfileSwitch() {
    outgoingLiveTVPlaylistId_ = activeLiveTVPlaylistIdValue.get();
    publishActiveLiveTV(std::nullopt);
    defaultVODPlaylistIdValue = std::nullopt;
}

void MultiPlaylistManager::reloadForActiveProfile() {
    // Runs after the registry has lowered its flag, so the incoming selection is written normally.
    std::weak_ptr<MultiPlaylistManager> weak = weak_from_this();
    dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        auto manager = weak.lock();
        if (!manager) co_return;
        co_await manager->reloadSelectionAfterProfileSwitch();
    });
}

dispatch::Task<void> MultiPlaylistManager::reloadSelectionAfterProfileSwitch() {
    auto self = shared_from_this();
    co_await onMain();
    // Taken out of the member so that it is used once. The stop comes before the selection is
    // loaded, because the new profile may use the same playlist, and a later stop would then end
    // the timer that was just started for it.
    if (auto outgoing = std::exchange(outgoingLiveTVPlaylistId_, std::nullopt)) stopAutoRefresh(*outgoing);
    co_await loadActiveSelection();
}

// ---- roles ---------------------------------------------------------------------------------------

void MultiPlaylistManager::publishActiveLiveTV(std::optional<foundation::UUID> id) {
    activeLiveTVPlaylistIdValue = id;
    // During a profile switch the id changes in memory only. Going on would let the cleared role
    // from resetForProfileSwitch() erase the live TV choice saved for a profile.
    if (c_.isSwitchingProfile && c_.isSwitchingProfile()) return;
    std::optional<ProfileDefaults> active;
    // Without defaults handed in, the store and the key come from the active profile at this
    // moment, so each call writes under the profile that is active then. With them, the key is
    // built from the given prefix.
    if (!c_.profileDefaults) active.emplace(ProfileDefaults::active());
    foundation::UserDefaults& defaults = active ? *active->store : *c_.profileDefaults;
    const std::string key = active ? active->key(lastActiveLiveTVKey) : c_.profileKeyPrefix + lastActiveLiveTVKey;
    if (id)
        defaults.set(key, id->uuidString());
    else
        defaults.removeObject(key);
}

// Live TV is tested first, so a playlist that holds both roles counts as live TV. That decides its
// refreshing: live TV playlists are reloaded by timer, VOD-only ones wait until their content is
// asked for.
PlaylistActivationRole MultiPlaylistManager::activationRole(const foundation::UUID& id) const {
    if (auto live = activeLiveTVPlaylistIdValue.get(); live && *live == id) return PlaylistActivationRole::liveTV;
    if (auto vod = defaultVODPlaylistIdValue.get(); vod && *vod == id) return PlaylistActivationRole::vod;
    return PlaylistActivationRole::none;
}

dispatch::Task<void> MultiPlaylistManager::setLastLoadError(std::optional<std::string> message, foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    auto current = find(id);
    // An unchanged message is not written again, which spares a save when the same load keeps
    // failing in the same way. An empty optional clears an earlier message.
    if (!current || current->lastLoadError == message) co_return;
    std::optional<MultiPlaylistConfiguration> stored;
    try {
        // A named change: g++ 12 destroys a lambda temporary in a co_await argument twice.
        PlaylistStore::ConfigurationChange change = [message](MultiPlaylistConfiguration& c) {
            c.lastLoadError = message;
        };
        stored = co_await store().updateConfiguration(id, std::move(change));
    } catch (...) {
        // Only a note for the screens; a failed save leaves it as it was.
    }
    co_await onMain();
    if (stored) replaceInList(*stored);
}

// Tells whether a playlist may serve films and shows. An M3U playlist counts until its statistics
// prove otherwise: without statistics it is accepted, with 500 channels and neither movies nor
// shows it is not, with 3 shows it is. Portal and server types count. Of the add-on playlists, the
// aggregate and those the user added count, the automatic live TV ones do not.
bool MultiPlaylistManager::isVODCapable(const MultiPlaylistConfiguration& c) {
    if (c.type == MultiPlaylistSourceType::m3u)
        return !c.statistics || c.statistics->movieCount > 0 || c.statistics->tvShowCount > 0;
    const auto* addon = c.connectionDetails.get<PlaylistConnectionDetails::Stremio>();
    if (!addon) return true;
    if (addon->manifestUrl == MultiPlaylistConfiguration::stremioAddonsURL) return true;
    return c.id != MultiPlaylistConfiguration::stableStremioLiveTVID(addon->manifestUrl);
}

std::vector<MultiPlaylistConfiguration> MultiPlaylistManager::vodCapablePlaylists() const {
    std::vector<MultiPlaylistConfiguration> out;
    for (const auto& p : playlistList.get())
        if (isVODCapable(p)) out.push_back(p);
    return out;
}

// Moves the live TV role: the selection is saved first and published only after that worked, so
// memory does not run ahead of the store. Errors, including an unknown id, are logged and reported
// but not thrown, so a caller that must know reads the active id afterwards.
dispatch::Task<void> MultiPlaylistManager::setActiveLiveTVPlaylist(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Setting active Live TV playlist: %s", id.uuidString());
    std::exception_ptr failure;
    auto playlist = find(id);
    try {
        if (!playlist) throw MultiPlaylistError::playlistNotFound(id);
        if (auto previous = activeLiveTVPlaylistIdValue.get(); previous && *previous != id) stopAutoRefresh(*previous);
        // Read afresh from the store and changed in one field, so the VOD choice saved with it is
        // kept.
        auto selection = co_await store().loadActiveSelection();
        selection.liveTVPlaylistId = id;
        co_await store().setActiveSelection(selection);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        reportActivationFailure(failure, "Failed to set active Live TV playlist: %s", id, "set_active_livetv");
        co_return;
    }
    publishActiveLiveTV(id);
    // Only possible now that the role is published, since startAutoRefresh() checks it.
    if (playlist->autoRefresh) co_await startAutoRefresh(id);
    logger_.info("Successfully set active Live TV playlist");
}

// Shared by the two role setters. The log format must hold exactly one %s, which receives the
// error's description.
void MultiPlaylistManager::reportActivationFailure(std::exception_ptr failure, const char* logFormat,
                                                   const foundation::UUID& id, const char* operation) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        logger_.error(logFormat, localizedDescriptionOf(e));
        reportFailure(e, "playlist_activation", {{"playlist_id", id.uuidString()}}, operation);
    }
}

// Works like setActiveLiveTVPlaylist() but touches no timers: a VOD playlist is not reloaded on a
// schedule, only when its content is requested.
dispatch::Task<void> MultiPlaylistManager::setDefaultVODPlaylist(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Setting default VOD playlist: %s", id.uuidString());
    std::exception_ptr failure;
    try {
        if (!find(id)) throw MultiPlaylistError::playlistNotFound(id);
        auto selection = co_await store().loadActiveSelection();
        selection.vodPlaylistId = id;
        co_await store().setActiveSelection(selection);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        reportActivationFailure(failure, "Failed to set default VOD playlist: %s", id, "set_default_vod");
        co_return;
    }
    defaultVODPlaylistIdValue = id;
    logger_.info("Successfully set default VOD playlist");
}

// Gives nothing both when no role is set and when the id belongs to a playlist that is no longer
// in the list.
dispatch::Task<std::optional<MultiPlaylistConfiguration>> MultiPlaylistManager::activeLiveTVPlaylist() {
    auto self = shared_from_this();
    co_await onMain();
    auto id = activeLiveTVPlaylistIdValue.get();
    if (!id) {
        logger_.debug("No active Live TV playlist set");
        co_return std::nullopt;
    }
    co_return find(*id);
}

dispatch::Task<std::optional<MultiPlaylistConfiguration>> MultiPlaylistManager::defaultVODPlaylist() {
    auto self = shared_from_this();
    co_await onMain();
    if (auto id = defaultVODPlaylistIdValue.get())
        if (auto p = find(*id)) co_return p;
    // Reached when no default is set or when it is no longer listed. The first capable playlist
    // answers this call only; it is not saved as the default, so the choice stays open for the
    // user.
    for (const auto& p : playlistList.get()) {
        if (isVODCapable(p)) {
            logger_.info("No default VOD playlist set, falling back to '%s'", p.name);
            co_return p;
        }
    }
    logger_.debug("No VOD-capable playlists available for fallback");
    co_return std::nullopt;
}

// ---- adding, updating, deleting --------------------------------------------------------------------

std::string MultiPlaylistManager::uniquePlaylistName(const std::string& proposed) const {
    const auto list = playlistList.get();
    auto taken = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
    };
    std::string candidate = proposed;
    // The number is put after the proposed name each time, not after the last attempt. With "Home"
    // and "Home (2)" in use, the result is "Home (3)". Names are compared exactly, so "home" and
    // "Home" do not clash.
    for (int counter = 2; taken(candidate); ++counter) candidate = proposed + " (" + std::to_string(counter) + ")";
    return candidate;
}

// Adds a playlist or finds the one that already reaches the same source. The result carries the id
// and whether it was already there, so a caller goes on with the returned id and not with the one
// it passed in. Validation findings and a name that is taken are thrown, and nothing has been
// stored at that point.
dispatch::Task<AddPlaylistResult> MultiPlaylistManager::addPlaylist(MultiPlaylistConfiguration c,
                                                                    bool offerDefaultVODChoice) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Adding new playlist: %s", c.name);
    const foundation::Date start = wallNow();

    const PlaylistValidationResult validation = co_await store().validateConfiguration(c);
    co_await onMain();
    logger_.debug("Validation result for playlist '%s': valid=%d errors=%ld warnings=%ld", c.name,
                  validation.isValid ? 1 : 0, static_cast<long>(validation.errors.size()),
                  static_cast<long>(validation.warnings.size()));
    for (const auto& e : validation.errors) logger_.error("Validation error [%s]: %s", e.field, e.message);
    for (const auto& w : validation.warnings) logger_.error("Validation warning [%s]: %s", w.field, w.message);
    if (!validation.isValid) {
        // All findings are passed on in one error, so a form can mark several fields at once.
        std::vector<MultiPlaylistValidationError> findings;
        for (const auto& e : validation.errors)
            findings.push_back({foundation::UUID(), e.field, e.message, std::optional<std::string>(e.code)});
        throw MultiPlaylistError::validationFailed(std::move(findings));
    }

    // The source is compared before the name. Adding the same server again under its old name
    // therefore returns the existing playlist and does not fail with a duplicate name.
    const std::string identity = c.sourceIdentityKey();
    for (const auto& p : playlistList.get()) {
        if (p.sourceIdentityKey() == identity) {
            logger_.info(
                "Found existing playlist with same server identity: '%s' (ID: %s). Returning existing ID "
                "(deduplicated).",
                p.name, p.id.uuidString());
            co_return AddPlaylistResult{p.id, true};
        }
    }
    for (const auto& p : playlistList.get())
        if (p.name == c.name) throw MultiPlaylistError::duplicatePlaylistName(c.name);

    if (c_.cloudSync) c_.cloudSync->clearUserDeletedStatus(c.id);
    // The store makes the final decision on duplicates, because the check above used the list as
    // it was before this await, and another add may have been saved since.
    const PlaylistSaveOutcome outcome = co_await store().saveConfiguration(c, true, false);
    co_await onMain();
    co_await loadPlaylists();
    if (outcome == PlaylistSaveOutcome::skippedDuplicateSource) {
        // Another add stored the same source while this one waited: report that playlist.
        for (const auto& p : playlistList.get())
            if (p.sourceIdentityKey() == identity) co_return AddPlaylistResult{p.id, true};
    }
    logger_.debug("Playlist '%s' persisted. Total playlists: %ld", c.name,
                  static_cast<long>(playlistList.get().size()));

    // With an offer the user is asked, even if no default VOD playlist exists yet. Without one,
    // the playlist becomes the default silently, but only while that role is empty.
    const bool offer = offerDefaultVODChoice && isVODCapable(c);
    // The first playlist that can show live TV takes the role by itself; later ones leave it where
    // it is.
    if (!activeLiveTVPlaylistIdValue.get() && supportsLiveTV(c.type)) co_await setActiveLiveTVPlaylist(c.id);
    if (isVODCapable(c) && offer)
        offerDefaultVODSelection(c);
    else if (isVODCapable(c) && !defaultVODPlaylistIdValue.get())
        co_await setDefaultVODPlaylist(c.id);
    // May follow a start made by setActiveLiveTVPlaylist(); starting again only replaces that
    // timer. A playlist without the live TV role is declined there.
    if (c.autoRefresh) co_await startAutoRefresh(c.id);
    logger_.info("Successfully added playlist: %s (elapsed: %s, total playlists: %ld)", c.name,
                 formatted("%.2fs", secondsSince(start)), static_cast<long>(playlistList.get().size()));
    // Asks on the step to exactly two playlists, not on each add. A third playlist no longer
    // triggers it.
    if (playlistList.get().size() == 2 && c_.surfaces) c_.surfaces->requestReviewIfNeeded();
    if (c.epgUrl && !c.epgUrl->empty() && c_.guideSources)
        c_.guideSources->registerUserSource(c, *c.epgUrl, std::nullopt);
    if (c_.cloudSync) {
        co_await c_.cloudSync->syncPlaylist(c);
        co_await onMain();
    }
    if (c_.surfaces) c_.surfaces->updateSectionOrder(playlistList.get());
    co_return AddPlaylistResult{c.id, false};
}

// Replaces a stored playlist with an edited version and renews what was built from the old one:
// the portal client, the timer and the guide source. Throws if the id is unknown, if another
// playlist has the name, or if another playlist has the same source.
dispatch::Task<void> MultiPlaylistManager::updatePlaylist(foundation::UUID id,
                                                          MultiPlaylistConfiguration configuration) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Updating playlist: %s", configuration.name);
    const foundation::Date start = wallNow();
    // A copy of the old version, needed after the save, when the list no longer has it, to tell
    // the guide sources which address was replaced.
    auto previous = find(id);
    if (!previous) throw MultiPlaylistError::playlistNotFound(id);
    for (const auto& p : playlistList.get())
        if (p.id != id && p.name == configuration.name)
            throw MultiPlaylistError::duplicatePlaylistName(configuration.name);

    // Normally stored as given. If the caller's version carries another id, it is rebuilt under
    // the id that was asked for, since saving it as it is would address a different playlist.
    MultiPlaylistConfiguration version = configuration;
    if (configuration.id != id) {
        logger_.error("Playlist ID mismatch during update, correcting ID");
        const auto trim = [](const std::optional<std::string>& s) -> std::optional<std::string> {
            if (!s) return std::nullopt;
            return foundation::trimmingWhitespaceAndNewlines(*s);
        };
        version =
            MultiPlaylistConfiguration(id, foundation::trimmingWhitespaceAndNewlines(configuration.name),
                                       configuration.type, configuration.connectionDetails.trimmingWhitespace(),
                                       trim(configuration.epgUrl), configuration.isActive, configuration.autoRefresh);
        version.createdAt = configuration.createdAt;
        version.lastUpdated = wallNow();
        version.statistics = configuration.statistics;
        version.editorPreferences = configuration.editorPreferences;
        version.refreshInterval = c_.loadConfiguration().playlistRefreshInterval;
    }

    const PlaylistSaveOutcome outcome = co_await store().saveConfiguration(version, false, false);
    co_await onMain();
    // Tested before anything else is touched. On this path the old client, timer and list entry
    // all stay in force, matching the store, which kept the old version.
    if (outcome == PlaylistSaveOutcome::skippedDuplicateSource) {
        // The new version reaches the server account of another playlist: nothing was stored.
        logger_.error("Playlist update not saved: another playlist uses the same source: %s", configuration.name);
        throw duplicateSourceError();
    }
    // The portal client keeps the credentials it was made with.
    xtreamClients_.erase(id);
    co_await loadPlaylists();
    // Stopped without a condition, so switching auto-refresh off takes effect at once; if it is
    // still on, the next line starts a new timer.
    stopAutoRefresh(id);
    if (version.autoRefresh) co_await startAutoRefresh(id);
    logger_.info("update playlist took %f", secondsSince(start));
    logger_.info("Successfully updated playlist: %s", configuration.name);
    if (version.epgUrl && !version.epgUrl->empty() && c_.guideSources)
        c_.guideSources->registerUserSource(version, *version.epgUrl, previous->epgUrl);
    if (c_.cloudSync) {
        co_await c_.cloudSync->syncPlaylist(version);
        co_await onMain();
    }
}

// Removes a playlist with everything tied to it. The timer goes first so that no refresh begins
// while the rest is removed, and the roles are chosen again only after the list has been reloaded
// without the playlist. Throws if the id is unknown, and errors from the cache or the store also
// reach the caller.
dispatch::Task<void> MultiPlaylistManager::deletePlaylist(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Deleting playlist: %s", id.uuidString());
    auto playlist = find(id);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(id);
    stopAutoRefresh(id);
    co_await clearCache(id);
    co_await store().deleteConfiguration(id);
    co_await onMain();
    xtreamClients_.erase(id);
    co_await loadPlaylists();
    // Hands any role the deleted playlist held to the next fitting one and saves that, so the
    // selection does not point at a missing id.
    co_await loadActiveSelection();
    logger_.info("Successfully deleted playlist: %s", playlist->name);
    if (c_.surfaces) {
        // The home screen keeps rows per playlist id, so they are removed here before the section
        // order is rebuilt from the shorter list.
        c_.surfaces->removeHomeRows(id);
        c_.surfaces->invalidateHomeRows(id);
        c_.surfaces->updateSectionOrder(playlistList.get());
    }
}

// ---- editor preferences ----------------------------------------------------------------------------

void MultiPlaylistManager::announceEditorChange(const MultiPlaylistConfiguration& stored) {
    // A change that arrived from sync is not sent back to it: the flag skips exactly one announcement.
    if (suppressNextEditorSync) {
        suppressNextEditorSync = false;
        return;
    }
    // Carries the stored value and not the caller's version, so listeners receive exactly what was
    // saved, including fields the edit did not touch.
    editorPreferencesSubject.send(stored);
}

dispatch::Task<void> MultiPlaylistManager::clearEditorPreferences(foundation::UUID playlistId) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(playlistId);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(playlistId);
    PlaylistStore::ConfigurationChange change = [](MultiPlaylistConfiguration& c) {
        c.editorPreferences = PlaylistEditorPreferences::empty();
        c.lastUpdated = wallNow();
    };
    // The change is a function that the store applies to its own current value. Statistics or an
    // error message saved by a load since the lookup above are thereby kept. No value back means
    // that the store declined it, which is thrown below.
    auto stored = co_await store().updateConfiguration(playlistId, std::move(change));
    co_await onMain();
    if (!stored) throw duplicateSourceError();
    replaceInList(*stored);
    announceEditorChange(*stored);
    logger_.info("Cleared editor preferences for playlist: %s", stored->name);
}

// Fills a playlist's category order and hidden categories from the global ones where it has none
// of its own. The two flags say which part it already has, and each part is decided by itself:
// with its own order but no hidden list, only the hidden list is taken over.
dispatch::Task<void> MultiPlaylistManager::adoptGlobalCategoryPreferences(foundation::UUID playlistId,
                                                                          bool hasCategoryOrder,
                                                                          std::vector<std::string> categoryOrderKeys,
                                                                          bool hasHiddenCategories,
                                                                          std::vector<std::string> hiddenCategoryKeys) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(playlistId);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(playlistId);
    // The categories of such a playlist are not edited locally. The call ends without an error and
    // without a change, so callers see it as done.
    if (playlist->isResellerManaged) {
        logger_.info("Skipping local editor edit on reseller-managed playlist: %s", playlist->name);
        co_return;
    }
    PlaylistStore::ConfigurationChange change =
        [hasCategoryOrder, order = std::move(categoryOrderKeys), hasHiddenCategories,
         hidden = std::move(hiddenCategoryKeys)](MultiPlaylistConfiguration& c) {
            // An empty global list is not copied, as it has nothing to offer and would only
            // overwrite.
            if (!hasCategoryOrder && !order.empty()) c.editorPreferences.categoryOrderKeys = order;
            if (!hasHiddenCategories && !hidden.empty()) c.editorPreferences.hiddenCategoryKeys = hidden;
            c.lastUpdated = wallNow();
        };
    auto stored = co_await store().updateConfiguration(playlistId, std::move(change));
    co_await onMain();
    if (!stored) throw duplicateSourceError();
    replaceInList(*stored);
    announceEditorChange(*stored);
}

// Stores both lists exactly as given. Unlike adoptGlobalCategoryPreferences(), an empty list
// counts here: it clears the order or shows all categories again.
dispatch::Task<void> MultiPlaylistManager::saveCategoryEdits(foundation::UUID playlistId,
                                                             std::vector<std::string> categoryOrderKeys,
                                                             std::vector<std::string> hiddenCategoryKeys) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(playlistId);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(playlistId);
    if (playlist->isResellerManaged) {
        logger_.info("Skipping local editor edit on reseller-managed playlist: %s", playlist->name);
        co_return;
    }
    PlaylistStore::ConfigurationChange change =
        [order = std::move(categoryOrderKeys), hidden = std::move(hiddenCategoryKeys)](MultiPlaylistConfiguration& c) {
            c.editorPreferences.categoryOrderKeys = order;
            c.editorPreferences.hiddenCategoryKeys = hidden;
            c.lastUpdated = wallNow();
        };
    auto stored = co_await store().updateConfiguration(playlistId, std::move(change));
    co_await onMain();
    if (!stored) throw duplicateSourceError();
    replaceInList(*stored);
    announceEditorChange(*stored);
}

// ---- sources --------------------------------------------------------------------------------------

PlaylistSource MultiPlaylistManager::playlistSource(const MultiPlaylistConfiguration& c) const {
    return c.toPlaylistSource();
}

PlaylistSource MultiPlaylistManager::playlistSourceForPlaylistId(const foundation::UUID& id) const {
    auto playlist = find(id);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(id);
    return playlistSource(*playlist);
}

// Returns the portal client of a playlist, making it on first use, or null for a playlist that is
// not a portal. The clients share one session.
std::shared_ptr<XtreamCodesClient> MultiPlaylistManager::xtreamClient(const MultiPlaylistConfiguration& c) {
    const auto* portal = c.connectionDetails.get<PlaylistConnectionDetails::XtreamCodes>();
    if (!portal) return nullptr;
    // Looked up by id alone, without comparing credentials. Code that changes a playlist's server
    // or account therefore has to erase the entry, as updatePlaylist() does, or the old login
    // stays in use.
    if (auto it = xtreamClients_.find(c.id); it != xtreamClients_.end()) return it->second;
    auto client = std::make_shared<XtreamCodesClient>(
        XtreamCredentials(portal->serverUrl, portal->username, portal->password), session_, c_.xtreamEnvironment);
    xtreamClients_[c.id] = client;
    return client;
}

// Asks the portal which stream formats the account may use. An unknown playlist, another source
// type and a failed login each give an empty list and a log line, so an empty result does not mean
// that the portal allows none.
dispatch::Task<std::vector<XtreamOutputFormat>> MultiPlaylistManager::allowedOutputFormats(
    foundation::UUID playlistId) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(playlistId);
    if (!playlist) {
        logger_.error("Cannot get output formats: playlist not found");
        co_return std::vector<XtreamOutputFormat>{};
    }
    if (playlist->type != MultiPlaylistSourceType::xtreamCodes) {
        logger_.info("Playlist is not Xtream Codes type, no output format options available");
        co_return std::vector<XtreamOutputFormat>{};
    }
    auto client = xtreamClient(*playlist);
    if (!client) co_return std::vector<XtreamOutputFormat>{};
    std::optional<XtreamAuthInfo> info;
    std::string failure;
    try {
        info = co_await client->authenticate();
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!info) {
        logger_.error("Failed to fetch allowed output formats: %s", failure);
        co_return std::vector<XtreamOutputFormat>{};
    }
    std::string listed = "[";
    for (std::size_t i = 0; i < info->allowedOutputFormats.size(); ++i)
        listed += std::string(i ? ", " : "") + "\"" + std::string(toRaw(info->allowedOutputFormats[i])) + "\"";
    logger_.info("Fetched allowed output formats: %s", listed + "]");
    co_return info->allowedOutputFormats;
}

// Adds the VOD side of a portal to a running load. It does not throw: a failure is added to the
// load's errors, so the channels that were already fetched are still cached and the statistics
// show that something went wrong.
dispatch::Task<void> MultiPlaylistManager::loadVODContent(PlaylistSource source, MultiPlaylistConfiguration playlist,
                                                          foundation::UUID token) {
    auto self = shared_from_this();
    co_await onMain();
    if (source.type != PlaylistSourceType::xtreamCodes) co_return;
    auto client = xtreamClient(playlist);
    if (!client) {
        logger_.error("Failed to get XtreamCodesClient for VOD loading of '%s'", playlist.name);
        co_return;
    }
    std::exception_ptr failure;
    try {
        updateProgress(
            token, [](PlaylistLoadingProgress& p) { p.phase = PlaylistLoadingProgress::LoadingPhase::loadingVOD(); });
        // Counts the entries that loadVODCategories() returns, not single films, and this number
        // ends up as the movie count in the statistics. Shows are counted in the same way from
        // their categories.
        const auto movies = static_cast<std::int64_t>((co_await client->loadVODCategories()).size());
        co_await onMain();
        updateProgress(token, [movies](PlaylistLoadingProgress& p) {
            p.moviesProcessed = movies;
            p.totalMovies = movies;
            p.phase = PlaylistLoadingProgress::LoadingPhase::loadingTVShows();
        });
        const auto shows = static_cast<std::int64_t>((co_await client->loadSeriesCategories()).size());
        co_await onMain();
        updateProgress(token, [shows](PlaylistLoadingProgress& p) {
            p.tvShowsProcessed = shows;
            p.totalTVShows = shows;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (!failure) co_return;
    // Becomes part of this load's record. loadPlaylist() turns the list into hasErrors and
    // errorCount when it saves the statistics.
    LoadingError entry(loadingErrorType(failure), "Failed to load VOD content: " + localizedDescriptionOf(failure));
    updateProgress(token, [&](PlaylistLoadingProgress& p) { p.errors.push_back(entry); });
    try {
        std::rethrow_exception(failure);
    } catch (const MultiPlaylistError& e) {
        if (e.isReportable())
            reportFailure(e, "vod_loading",
                          {{"playlist_id", playlist.id.uuidString()}, {"playlist_name", playlist.name}}, "load_vod");
    } catch (const std::exception& e) {
        // An error of another type is wrapped for the test only, so that one rule decides for both
        // kinds what is worth a report; the error itself is reported unwrapped.
        if (MultiPlaylistError::loadingFailed(playlist.id, failure).isReportable())
            reportFailure(e, "vod_loading",
                          {{"playlist_id", playlist.id.uuidString()}, {"playlist_name", playlist.name}}, "load_vod");
    }
}

// The counterpart of withoutCredentials(): stored guide addresses carry no login, and this puts
// the current one in just before the request. A changed password therefore needs no change to the
// guide sources. Addresses that are not a portal guide, or whose playlist is not a portal, are
// returned as they are.
std::string MultiPlaylistManager::guideRequestURL(const foundation::UUID& playlistId,
                                                  const std::string& storedURL) const {
    auto playlist = find(playlistId);
    if (!playlist || !isPortalGuidePath(storedURL)) return storedURL;
    const auto* portal = playlist->connectionDetails.get<PlaylistConnectionDetails::XtreamCodes>();
    if (!portal) return storedURL;
    auto components = foundation::URLComponents::fromString(storedURL);
    if (!components) return storedURL;
    // The account items come first and the stored ones follow, without any old username or
    // password, so neither appears twice. For user u and password p, "/xmltv.php?days=3" becomes
    // "/xmltv.php?username=u&password=p&days=3".
    std::vector<foundation::URLQueryItem> items = {
        {"username", foundation::trimmingWhitespaceAndNewlines(portal->username)},
        {"password", foundation::trimmingWhitespaceAndNewlines(portal->password)}};
    if (auto existing = components->queryItems())
        for (auto& item : *existing)
            if (item.name != "username" && item.name != "password") items.push_back(item);
    components->setQueryItems(items);
    auto url = components->url();
    return url ? url->absoluteString() : storedURL;
}

// ---- the data cache -------------------------------------------------------------------------------

std::string MultiPlaylistManager::cacheKey(const foundation::UUID& id) { return "playlist_" + id.uuidString(); }

dispatch::Task<void> MultiPlaylistManager::cachePlaylistData(PlaylistData data, foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    // The longer of the fixed floor and the refresh interval, so a cached playlist does not expire
    // before its next refresh is due, however long the user makes the interval.
    const double lifetime = std::max(cacheLifetimeFloor, c_.loadConfiguration().playlistRefreshInterval);
    co_await cache().store(std::move(data), cacheKey(id), CacheType::playlist, lifetime);
    co_await onMain();
    logger_.debug("Cached playlist data for playlist: %s (display expiry: %ldh)", id.uuidString(),
                  static_cast<long>(lifetime / 3600));
}

dispatch::Task<std::optional<PlaylistData>> MultiPlaylistManager::cachedPlaylistData(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    auto data = co_await cache().retrieve<PlaylistData>(cacheKey(id), CacheType::playlist);
    co_await onMain();
    co_return data;
}

dispatch::Task<void> MultiPlaylistManager::clearCache(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    co_await cache().removeCache(cacheKey(id), CacheType::playlist);
    co_await onMain();
    logger_.debug("Cleared cache for playlist: %s", id.uuidString());
}

// ---- loading --------------------------------------------------------------------------------------

void MultiPlaylistManager::beginLoad(PlaylistLoadingProgress progress) {
    // Each load has its own token, so two loads of the same playlist keep separate records. The
    // newest one becomes the one on show, while the older ones go on being counted in the map.
    const foundation::UUID token = progress.id;
    loads_.insert_or_assign(token, progress);
    shownLoad_ = token;
    loadingProgress = progress;
    isLoading = true;
}

// Changes the record of one load and publishes it only if that load is on show. A token that is no
// longer known is ignored, so an update that arrives after endLoad() has no effect.
void MultiPlaylistManager::updateProgress(const foundation::UUID& token,
                                          const std::function<void(PlaylistLoadingProgress&)>& change) {
    auto it = loads_.find(token);
    if (it == loads_.end()) return;
    change(it->second);
    if (shownLoad_ == token) loadingProgress = it->second;
}

// Takes a load out and returns its last record. The token must still be present, because at()
// throws otherwise, so each load calls this exactly once. Example: A starts, then B, and B is
// shown; when B ends, A is shown again; when A ends too, the loading state is cleared and the
// waiters resume.
PlaylistLoadingProgress MultiPlaylistManager::endLoad(const foundation::UUID& token) {
    PlaylistLoadingProgress last = loads_.at(token);
    loads_.erase(token);
    if (loads_.empty()) {
        // The state is cleared before the waiters are resumed, so resumed code finds isLoading
        // false and can start a load of its own.
        shownLoad_.reset();
        isLoading = false;
        loadingProgress = std::nullopt;
        resumeLoadingContinuations();
    } else if (shownLoad_ == token) {
        // Show the most recently started load that still runs.
        auto latest = std::max_element(loads_.begin(), loads_.end(), [](const auto& a, const auto& b) {
            return a.second.startTime < b.second.startTime;
        });
        shownLoad_ = latest->first;
        loadingProgress = latest->second;
    }
    return last;
}

void MultiPlaylistManager::resumeLoadingContinuations() {
    auto waiting = std::exchange(loadingContinuations_, {});
    for (auto& w : waiting) w.resume();
}

// Waits until no load is running at all, not only the one on show, because the waiters are resumed
// when the last record is removed. A load that starts in the meantime makes the wait longer.
dispatch::Task<void> MultiPlaylistManager::waitForCurrentLoadToFinish() {
    auto self = shared_from_this();
    co_await onMain();
    if (!isLoading.get()) co_return;
    co_await dispatch::withCheckedContinuation<void>(
        [this](dispatch::Continuation<void> c) { loadingContinuations_.push_back(c); });
}

// The entry point for playlist content: it answers from the cache if it may and otherwise runs a
// tracked load. A cached answer returns early, so it shows no progress, changes no statistics,
// sends no refresh signal, and the two VOD flags have no effect on it.
dispatch::Task<PlaylistData> MultiPlaylistManager::loadPlaylistData(foundation::UUID id, bool includeVODContent,
                                                                    bool bypassCache, bool checkForVODContent) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Loading playlist data for ID: %s (bypassCache: %d)", id.uuidString(), bypassCache ? 1 : 0);
    auto playlist = find(id);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(id);
    if (bypassCache) {
        logger_.info("🔄 Force refresh - clearing cache for playlist '%s'", playlist->name);
        // An error here is ignored, since with bypassCache set the cache is not read below in any
        // case and a successful load overwrites the entry.
        try {
            co_await clearCache(id);
        } catch (...) {
        }
        co_await onMain();
    }
    // All four must hold: no guide source applies, the playlist is an M3U one, it has no guide
    // address and it has never been loaded. Its guide address can then only come from the
    // downloaded text, so the cache is passed over once. After the first load lastUpdated is set
    // and the rule no longer applies.
    const bool firstLoad = (!c_.guideSources || c_.guideSources->sourceCount(id) == 0) &&
                           playlist->type == MultiPlaylistSourceType::m3u &&
                           (!playlist->epgUrl || playlist->epgUrl->empty()) && !playlist->lastUpdated;
    if (firstLoad) {
        logger_.info("[EPG] ⚠️ Skipping cache for playlist '%s' - first load, need to extract EPG URL from M3U",
                     playlist->name);
    } else if (!bypassCache) {
        std::optional<PlaylistData> cached;
        // A cache that cannot be read counts as a miss and leads to a download instead of an
        // error.
        try {
            cached = co_await cachedPlaylistData(id);
        } catch (...) {
        }
        co_await onMain();
        if (cached) {
            logger_.info("Successfully loaded playlist data from cache for ID: %s", id.uuidString());
            co_return std::move(*cached);
        }
    } else {
        logger_.info("🔄 Bypassing cache for playlist '%s' - forcing fresh download", playlist->name);
    }

    auto& tracker = BackgroundProcessTracker::shared();
    std::map<std::string, std::string> metadata;
    metadata["playlist_name"] = playlist->name;
    metadata["playlist_id"] = id.uuidString();
    auto token = co_await tracker.startProcess(std::string("Load Playlist"),
                                               BackgroundProcessTracker::Category::playlist, std::move(metadata));
    co_await onMain();
    std::exception_ptr failure;
    PlaylistData data;
    try {
        data = co_await loadPlaylist(*playlist, includeVODContent, checkForVODContent);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, before the error is thrown on, so the tracker does not
    // go on showing a load that has ended.
    co_await tracker.endProcess(token);
    co_await onMain();
    if (failure) std::rethrow_exception(failure);
    co_return data;
}

// Carries out one load from start to end: it registers a progress record, fetches, caches, and
// saves statistics and guide address. Every error from these steps is collected in one place, so
// that endLoad() runs on both ways out, and then reaches the caller as loadingFailed with the
// playlist's id.
dispatch::Task<PlaylistData> MultiPlaylistManager::loadPlaylist(MultiPlaylistConfiguration configuration,
                                                                bool includeVODContent, bool checkForVODContent) {
    auto self = shared_from_this();
    co_await onMain();
    PlaylistLoadingProgress initial(configuration.id, configuration.name);
    // A fresh id for this run, used as the token. The playlist's own id would not do, since a
    // manual and an automatic load of the same playlist can overlap and would share one record.
    initial.id = foundation::UUID();
    initial.startTime = wallNow();
    const foundation::UUID token = initial.id;
    beginLoad(initial);
    const PlaylistSource source = playlistSource(configuration);
    auto phase = [this, token](PlaylistLoadingProgress::LoadingPhase p) {
        updateProgress(token, [&](PlaylistLoadingProgress& progress) { progress.phase = p; });
    };
    phase(PlaylistLoadingProgress::LoadingPhase::connecting());
    if (configuration.type == MultiPlaylistSourceType::xtreamCodes)
        phase(PlaylistLoadingProgress::LoadingPhase::authenticating());
    phase(PlaylistLoadingProgress::LoadingPhase::downloadingPlaylist());

    std::exception_ptr failure;
    PlaylistData data;
    std::optional<MultiPlaylistConfiguration> saved;
    try {
        data = co_await fetchPlaylistData(source, configuration, checkForVODContent, token);
        co_await onMain();
        if (configuration.type == MultiPlaylistSourceType::xtreamCodes) {
            if (includeVODContent) {
                co_await loadVODContent(source, configuration, token);
                co_await onMain();
            } else {
                logger_.info("Skipping VOD content load for playlist '%s' (includeVODContent=false)",
                             configuration.name);
            }
        }
        if (configuration.epgUrl || data.epgUrl) phase(PlaylistLoadingProgress::LoadingPhase::integratingEPG());
        phase(PlaylistLoadingProgress::LoadingPhase::caching());
        // Cached before the statistics are saved, so saved counts describe data that is in the
        // cache. If this step throws, the load fails and the old statistics stay.
        co_await cachePlaylistData(data, configuration.id);
        co_await onMain();

        const auto channelCount = static_cast<std::int64_t>(data.channels.size());
        updateProgress(token, [&](PlaylistLoadingProgress& p) {
            p.phase = PlaylistLoadingProgress::LoadingPhase::completed();
            p.totalChannels = channelCount;
            p.channelsProcessed = channelCount;
            p.moviesProcessed = p.totalMovies;
            p.tvShowsProcessed = p.totalTVShows;
        });
        // This load's own record: another load's progress never reaches these statistics.
        const PlaylistLoadingProgress snapshot = loads_.at(token);
        MultiPlaylistStatistics statistics;
        statistics.channelCount = channelCount;
        statistics.movieCount = snapshot.totalMovies;
        statistics.tvShowCount = snapshot.totalTVShows;
        statistics.categoryCount = static_cast<std::int64_t>(data.categories.size());
        statistics.lastUpdated = wallNow();
        // Measured from this load's own start time, so the time spent waiting for an answer about
        // VOD content is included.
        statistics.loadingDuration = secondsSince(snapshot.startTime);
        statistics.hasErrors = !snapshot.errors.empty();
        statistics.errorCount = static_cast<std::int64_t>(snapshot.errors.size());

        // A scratch copy on which the guide address is decided. Only its two guide fields are
        // carried into the stored playlist, so a name or a setting the user changed during the
        // download is not overwritten.
        MultiPlaylistConfiguration probe = configuration;
        applyEmbeddedGuideURL(probe, data.epgUrl);
        const auto embedded = probe.embeddedEpgUrl;
        const auto guide = probe.epgUrl;
        const bool guideFromPlaylist = data.epgUrl && !data.epgUrl->empty();
        PlaylistStore::ConfigurationChange change = [statistics, embedded, guide,
                                                     guideFromPlaylist](MultiPlaylistConfiguration& c) {
            c.statistics = statistics;
            c.lastUpdated = wallNow();
            // If the data brought no guide address, both guide fields are left as they are and an
            // address from an earlier load is kept.
            if (guideFromPlaylist) {
                c.embeddedEpgUrl = embedded;
                c.epgUrl = guide;
            }
        };
        // The store may return no value, for example because it declined the change. The load
        // still counts as successful, and only the list entry is left as it was.
        saved = co_await store().updateConfiguration(configuration.id, std::move(change));
        co_await onMain();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();

    if (failure) {
        std::string message = localizedDescriptionOf(failure);
        LoadingError loadingError(loadingErrorType(failure), message);
        try {
            std::rethrow_exception(failure);
        } catch (const IPTVError& e) {
            // Only errors of this type that call themselves reportable go to the crash reporter.
            // Other types are not reported from here; they are still logged and thrown to the
            // caller.
            if (e.isReportable())
                reportFailure(e, "playlist_loading",
                              {{"playlist_id", configuration.id.uuidString()}, {"playlist_name", configuration.name}},
                              "load_playlist");
        } catch (...) {
        }
        updateProgress(token, [&](PlaylistLoadingProgress& p) {
            p.phase = PlaylistLoadingProgress::LoadingPhase::failed(failure);
            p.errors.push_back(loadingError);
        });
        // Must also run on the failing path. Without it the record would stay in the map,
        // isLoading would remain true and callers of waitForCurrentLoadToFinish() would not be
        // resumed.
        endLoad(token);
        logger_.error("Failed to load playlist %s: %s", configuration.name, message);
        throw MultiPlaylistError::loadingFailed(configuration.id, failure);
    }

    // The order serves the listeners: the list has the new statistics before the refresh signal
    // goes out, and both come before endLoad() resumes those who wait for the end of loading.
    if (saved) replaceInList(*saved);
    playlistDataRefreshed.send(configuration.id);
    const PlaylistLoadingProgress last = endLoad(token);
    logger_.info("Successfully loaded playlist: %s with %ld channels, %ld movies, %ld TV shows", configuration.name,
                 static_cast<long>(last.totalChannels), static_cast<long>(last.totalMovies),
                 static_cast<long>(last.totalTVShows));
    // A VOD playlist the user accepted during the download is made only now, after this load's
    // record is gone, because making it starts another load. Taking the request out of the member
    // ensures that it is carried out once.
    if (auto creation = std::exchange(pendingVODCreation_, std::nullopt)) {
        logger_.info("🎬 Creating VOD playlist as user accepted: '%s'", creation->name);
        co_await createAcceptedVODPlaylist(creation->originalPlaylistId, creation->credentials, creation->name);
        co_await onMain();
    }
    co_return data;
}

// Decides what an address found in the playlist data means for its guide fields, working on the
// caller's copy. It is kept as the embedded address in every case where one was found; the address
// in use changes only if it was not dismissed and the user has none of their own.
void MultiPlaylistManager::applyEmbeddedGuideURL(MultiPlaylistConfiguration& copy,
                                                 const std::optional<std::string>& url) {
    if (!url || url->empty()) {
        logger_.debug("[EPG] ⚠️ No EPG URL in playlist data (epgUrl: %s)", url ? *url : std::string("nil"));
        return;
    }
    logger_.info("[EPG] 📺 Found EPG URL in playlist data: %s", *url);
    copy.embeddedEpgUrl = *url;
    if (c_.guideSources) c_.guideSources->autoAddSource(copy, *url);
    const bool dismissed =
        c_.guideSources && c_.guideSources->isDismissed(foundation::trimmingWhitespaceAndNewlines(*url));
    if (dismissed) {
        logger_.info("[EPG] ℹ️ Embedded EPG URL was deleted by the user, not restoring it: %s", *url);
    } else if (!copy.epgUrl || *copy.epgUrl == *url) {
        // Covers a playlist without an address and one that already has this address. If the
        // stored one is "a" and the playlist brings "b", this branch is not taken and "a" stays in
        // use, while "b" is still remembered as the embedded address.
        copy.epgUrl = *url;
        logger_.info("[EPG] 💾 Set playlist EPG URL from embedded: %s", *url);
    } else {
        logger_.info("[EPG] ℹ️ User has a custom EPG URL (%s), keeping it. Embedded: %s", *copy.epgUrl, *url);
    }
}

// Sends a load to the loader for its source type. Three server types have no channel list to fetch
// and give empty data with only their name as the source, so a load of them succeeds with zero
// channels.
dispatch::Task<PlaylistData> MultiPlaylistManager::fetchPlaylistData(PlaylistSource source,
                                                                     MultiPlaylistConfiguration configuration,
                                                                     bool checkForVOD, foundation::UUID token) {
    auto self = shared_from_this();
    co_await onMain();
    PlaylistData empty;
    empty.lastUpdated = wallNow();
    switch (source.type) {
        case PlaylistSourceType::m3u:
            co_return co_await downloadM3UPlaylist(source, configuration, checkForVOD, token);
        case PlaylistSourceType::xtreamCodes:
            co_return co_await loadXtreamPlaylist(source, configuration, token);
        case PlaylistSourceType::plex:
            co_return co_await loadPlexPlaylist(source, configuration, token);
        case PlaylistSourceType::stremio:
            // A missing add-on service gives an empty playlist, not an error, in line with the
            // rule that an absent collaborator does nothing.
            if (!c_.addonLiveTV) co_return empty;
            co_return co_await c_.addonLiveTV->loadPlaylistData(source);
        case PlaylistSourceType::emby:
            empty.source = "Emby";
            co_return empty;
        case PlaylistSourceType::jellyfin:
            empty.source = "Jellyfin";
            co_return empty;
        case PlaylistSourceType::silo:
            empty.source = "Silo";
            co_return empty;
    }
    co_return empty;
}

// Downloads to a file on disk and then reads it into one string. The size is limited twice, during
// the transfer and on the finished file, and network and HTTP failures are turned into the app's
// own errors.
dispatch::Task<std::string> MultiPlaylistManager::downloadPlaylistBody(foundation::URL url) {
    auto self = shared_from_this();
    // The platform's shared session unless another was given (not owned here).
    std::shared_ptr<network::URLSession> session =
        c_.downloadSession
            ? c_.downloadSession
            : std::shared_ptr<network::URLSession>(std::shared_ptr<void>(), &network::URLSession::shared());
    auto limiter = std::make_shared<SizeLimitDelegate>(c_.maxPlaylistBytes);
    std::exception_ptr failure;
    std::filesystem::path file;
    std::optional<network::HTTPURLResponse> response;
    try {
        auto [path, head] = co_await session->download(network::URLRequest(url), limiter);
        file = path;
        response = head;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    // Tested before the failure, because reaching the limit cancels the download and thus also
    // arrives as a failure. In the other order the user would be told of a cancelled request and
    // not of a playlist that is too large.
    if (limiter->exceeded()) throw playlistTooLargeError(c_.maxPlaylistBytes);
    if (failure) {
        // Only platform errors are translated. An exception of another type matches no handler and
        // leaves the method from here, so the code below can rely on having a response and a file.
        try {
            std::rethrow_exception(failure);
        } catch (const foundation::Error& e) {
            throw mapPlaylistNetworkError(e, url);
        }
    }
    // Removes the downloaded file on every way out from here on, including the throws below. The
    // input stream is declared later and is therefore closed before the file is removed.
    struct RemoveFile {
        std::filesystem::path path;
        ~RemoveFile() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } cleanup{file};
    const std::int64_t status = response->statusCode();
    if (status < 200 || status > 299) throw mapPlaylistHTTPStatus(status, url);
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file, sizeError);
    // Checks the finished file as well, so the limit holds even if no progress call reported the
    // final size. It comes before the string is sized, so the memory for the body stays within the
    // same limit.
    if (!sizeError && static_cast<std::int64_t>(size) > c_.maxPlaylistBytes)
        throw playlistTooLargeError(c_.maxPlaylistBytes);
    // One copy of the body in memory: read straight from the file into the text.
    std::string body;
    body.resize(sizeError ? 0 : size);
    std::ifstream in(file, std::ios::binary);
    if (!body.empty()) in.read(body.data(), static_cast<std::streamsize>(body.size()));
    co_return body;
}

// Turns an M3U address into channels: check the address, download, decode, parse, optionally ask
// about VOD content, then look for catch-up support. The progress record is updated between the
// steps.
dispatch::Task<PlaylistData> MultiPlaylistManager::downloadM3UPlaylist(PlaylistSource source,
                                                                       MultiPlaylistConfiguration configuration,
                                                                       bool checkForVOD, foundation::UUID token) {
    auto self = shared_from_this();
    co_await onMain();
    if (!source.url) throw IPTVError::invalidURL("");
    const std::string text = *source.url;
    auto parsed = foundation::URL::fromString(text);
    if (!parsed) throw IPTVError::invalidURL(text);
    updateProgress(token, [](PlaylistLoadingProgress& p) {
        p.phase = PlaylistLoadingProgress::LoadingPhase::downloadingPlaylist();
    });
    foundation::URL url = *parsed;
    // Only the address used for the download is replaced. The parser and the source field of the
    // data still get the address the user entered.
    if (auto raw = rawGitHubURL(url)) {
        logger_.info("🔄 Converted GitHub web URL to raw URL: %s", raw->absoluteString());
        url = *raw;
    }
    // Checked after the conversion, on the address that will really be requested. A text can parse
    // as a URL and still have no host, and it is turned down here with a clear error before any
    // request is made.
    if (auto host = url.host(); !host || host->empty()) throw IPTVError::invalidURL("URL has no host: " + text);

    std::string body = co_await downloadPlaylistBody(url);
    co_await onMain();
    logger_.info("📥 Downloaded M3U file: %ldKB", static_cast<long>(body.size() / 1024));
    // The body is moved in, so a large playlist is not held twice. Text that is not valid UTF-8 is
    // still used, decoded as Windows-1252, and a warning says so, because some names may then look
    // wrong.
    PlaylistText decoded = decodePlaylistText(std::move(body));
    if (decoded.windows1252)
        logger_.warning("M3U content of '%s' is not valid UTF-8; decoded as Windows-1252", configuration.name);
    updateProgress(
        token, [](PlaylistLoadingProgress& p) { p.phase = PlaylistLoadingProgress::LoadingPhase::parsingChannels(); });

    auto parser = std::make_shared<M3UParser>(iptvLogger());
    auto result = co_await parser->parse(std::move(decoded.text), text);
    co_await onMain();
    const auto parsedCount = static_cast<std::int64_t>(result.channels.size());
    updateProgress(token, [&](PlaylistLoadingProgress& p) {
        p.channelsProcessed = parsedCount;
        p.totalChannels = parsedCount;
    });
    if (checkForVOD) {
        logger_.info("🔍 Checking for VOD content (explicitly requested)");
        // Can suspend until the user has answered the question, and the load stays open for that
        // time. It is therefore done only when a caller asked for it explicitly.
        const bool accepted = co_await detectXtreamVODContent(result.channels, configuration);
        co_await onMain();
        if (accepted) {
            for (const auto& channel : result.channels) {
                if (channel.streamUrl.empty()) continue;
                if (auto credentials = portalCredentials(channel.streamUrl)) {
                    // Only noted here. loadPlaylist() picks the request up after this load has
                    // ended and been saved.
                    pendingVODCreation_ =
                        PendingVODCreation{configuration.id, *credentials, configuration.name + " - VOD"};
                    logger_.info("✅ User accepted VOD - will create separate playlist after loading completes");
                }
                break;
            }
        }
    }
    // The parsed channels are given away here, after the VOD check has finished reading them.
    auto channels = co_await parser->discoverXtreamCatchup(std::move(result.channels));
    co_await onMain();
    PlaylistData data;
    data.categories = PlaylistData::uniqueCategories(channels);
    data.channels = std::move(channels);
    data.source = text;
    data.epgUrl = result.epgURL;
    data.lastUpdated = wallNow();
    if (data.epgUrl) logger_.info("[EPG] ✅ Extracted EPG URL from M3U: %s", *data.epgUrl);
    co_return data;
}

// Loads the live channels of a portal. Login comes first, then the categories, since the channel
// request needs them to turn category ids into names. A missing address or a playlist without
// portal details ends as missing credentials.
dispatch::Task<PlaylistData> MultiPlaylistManager::loadXtreamPlaylist(PlaylistSource source,
                                                                      MultiPlaylistConfiguration configuration,
                                                                      foundation::UUID token) {
    auto self = shared_from_this();
    co_await onMain();
    if (!source.url) throw IPTVError::missingCredentials();
    updateProgress(
        token, [](PlaylistLoadingProgress& p) { p.phase = PlaylistLoadingProgress::LoadingPhase::parsingChannels(); });
    auto client = xtreamClient(configuration);
    if (!client) throw IPTVError::missingCredentials();
    co_await client->authenticate();
    auto categories = co_await client->loadCategories();
    XtreamCategoryMap map;
    // emplace() does not overwrite, so if the portal lists a category id twice, the first name is
    // kept.
    for (const auto& category : categories) map.emplace(category.category_id, category.category_name);
    // The format chosen for this playlist, if there is one; with none set, the choice is left to
    // the client.
    std::optional<XtreamOutputFormat> format;
    if (const auto* portal = configuration.connectionDetails.get<PlaylistConnectionDetails::XtreamCodes>())
        format = portal->outputFormat;
    auto channels = co_await client->loadChannels(map, format);
    co_await onMain();
    const auto count = static_cast<std::int64_t>(channels.size());
    updateProgress(token, [&](PlaylistLoadingProgress& p) {
        p.channelsProcessed = count;
        p.totalChannels = count;
    });
    PlaylistData data;
    for (const auto& category : categories) data.categories.push_back(category.category_name);
    // Some portals may list no categories. The names are then collected from the channels, which
    // has to happen before the channels are moved into the result.
    if (data.categories.empty()) data.categories = PlaylistData::uniqueCategories(channels);
    data.channels = std::move(channels);
    // The guide URL is kept without the account's credentials; guideRequestURL() adds them.
    const std::string guide = withoutCredentials(client->xmltvURL());
    logger_.info("[EPG] ✅ Generated Xtream Codes EPG URL: %s", guide);
    data.epgUrl = guide;
    data.source = *source.url;
    data.lastUpdated = wallNow();
    co_return data;
}

// Checks that a Plex server can be reached and gives back data without channels; only the address
// in use is filled in. If the stored address does not answer, the account is asked for another
// address of the same server.
dispatch::Task<PlaylistData> MultiPlaylistManager::loadPlexPlaylist(PlaylistSource source,
                                                                    MultiPlaylistConfiguration configuration,
                                                                    foundation::UUID token) {
    auto self = shared_from_this();
    co_await onMain();
    if (!source.url || !source.password) throw IPTVError::missingCredentials();
    const std::string address = foundation::trimmingWhitespaceAndNewlines(*source.url);
    const std::string serverToken = foundation::trimmingWhitespaceAndNewlines(*source.password);
    updateProgress(
        token, [](PlaylistLoadingProgress& p) { p.phase = PlaylistLoadingProgress::LoadingPhase::authenticating(); });
    std::string used = *source.url;
    if (c_.plex) {
        std::exception_ptr failure;
        try {
            co_await c_.plex->verifyConnection(address, serverToken);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await onMain();
        if (failure) {
            // Only a server that cannot be reached leads to a search. An answer such as a refused
            // token would be the same at any other address, so it is thrown at once.
            if (!isConnectionFailure(failure)) std::rethrow_exception(failure);
            auto resolved = co_await resolvePlexConnection(source);
            co_await onMain();
            // If no other address works, the caller gets the first failure, which concerns the
            // address the user knows.
            if (!resolved) std::rethrow_exception(failure);
            // The new address is tried in full before it is saved, so an address that only answers
            // the identity request does not replace the stored one.
            co_await c_.plex->verifyConnection(resolved->serverUrl, resolved->token);
            co_await onMain();
            used = PlaylistSource::normalizedServerURL(resolved->serverUrl);
            // Saved so that the next load starts at the working address and does not have to
            // search again.
            co_await persistResolvedPlexConnection(configuration, used, resolved->token);
            co_await onMain();
        }
    }
    PlaylistData data;
    data.source = used;
    data.lastUpdated = wallNow();
    co_return data;
}

// Looks for a working address of the server behind a source. The server is recognised by having
// the stored address among its connections; those are then tried in their given order and the
// first to answer is returned with its token. Without an account token, without a match or without
// an answer the result is empty, and no error is thrown.
dispatch::Task<std::optional<MultiPlaylistManager::PlexConnection>> MultiPlaylistManager::resolvePlexConnection(
    PlaylistSource source) {
    auto self = shared_from_this();
    co_await onMain();
    if (!source.url || !source.password || !c_.plex) co_return std::nullopt;
    const std::string accountToken = foundation::trimmingWhitespaceAndNewlines(c_.plex->accountToken());
    if (accountToken.empty()) {
        logger_.error("Plex account token missing; cannot resolve connections for %s", source.name);
        co_return std::nullopt;
    }
    const std::string target =
        PlaylistSource::normalizedServerURL(foundation::trimmingWhitespaceAndNewlines(*source.url));
    logger_.info("Resolving Plex connection for %s (%s) with account token %s", source.name, target,
                 std::string("<redacted>"));
    std::vector<PlexAccountServer> servers;
    std::string failure;
    try {
        servers = co_await c_.plex->fetchServers(accountToken);
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!failure.empty()) {
        logger_.error("Failed to resolve Plex connections for %s: %s", source.name, failure);
        co_return std::nullopt;
    }
    for (const auto& server : servers) {
        const bool matches = std::any_of(server.prioritizedConnections.begin(), server.prioritizedConnections.end(),
                                         [&](const auto& c) { return isSameServerAddress(c.uri, target); });
        if (!matches) continue;
        // The server's own token is preferred, and the token stored with the playlist serves when
        // the account names none.
        const std::string serverToken =
            foundation::trimmingWhitespaceAndNewlines(server.accessToken ? *server.accessToken : *source.password);
        logger_.info("Source matched server %s (connections: %ld) using token %s", server.name,
                     static_cast<long>(server.prioritizedConnections.size()), std::string("<redacted>"));
        for (const auto& connection : server.prioritizedConnections) {
            logger_.info("Trying Plex connection %s [local=%d, relay=%d]", connection.uri, connection.local ? 1 : 0,
                         connection.relay ? 1 : 0);
            const std::string uri = foundation::trimmingWhitespaceAndNewlines(connection.uri);
            std::string error;
            try {
                // Each address is tried by itself. A failure is logged and the next address
                // follows, so one dead local address does not hide a working remote one.
                co_await c_.plex->fetchIdentity(uri, serverToken);
            } catch (const std::exception& e) {
                error = localizedDescriptionOf(e);
            }
            co_await onMain();
            if (error.empty()) {
                logger_.info("Resolved Plex connection for %s -> %s", source.name, connection.uri);
                co_return PlexConnection{uri, serverToken};
            }
            logger_.error("Plex identity failed for %s: %s", connection.uri, error);
        }
    }
    co_return std::nullopt;
}

dispatch::Task<void> MultiPlaylistManager::persistResolvedPlexConnection(MultiPlaylistConfiguration configuration,
                                                                         std::string serverUrl, std::string token) {
    auto self = shared_from_this();
    co_await onMain();
    const auto* plex = configuration.connectionDetails.get<PlaylistConnectionDetails::Plex>();
    if (!plex) co_return;
    const auto normal = [](const std::string& s) {
        return foundation::lowercased(
            PlaylistSource::normalizedServerURL(foundation::trimmingWhitespaceAndNewlines(s)));
    };
    if (normal(plex->serverUrl) == normal(serverUrl) && plex->token == token) co_return;
    // Only the address and token change; everything else of the stored playlist stays as it is.
    const std::string address = PlaylistSource::normalizedServerURL(serverUrl);
    std::optional<MultiPlaylistConfiguration> stored;
    try {
        PlaylistStore::ConfigurationChange change = [address, token](MultiPlaylistConfiguration& c) {
            // The libraries are read from the value in the store at the time of the change, so a
            // selection made during the search is kept. If the playlist is no longer a Plex one by
            // then, it is left alone.
            if (const auto* current = c.connectionDetails.get<PlaylistConnectionDetails::Plex>())
                c.connectionDetails = PlaylistConnectionDetails::plex(address, token, current->selectedLibraryIds);
        };
        stored = co_await store().updateConfiguration(configuration.id, std::move(change));
    } catch (const std::exception& e) {
        logger_.error("Failed to save the resolved Plex address for %s: %s", configuration.name,
                      localizedDescriptionOf(e));
    }
    co_await onMain();
    if (stored) {
        replaceInList(*stored);
        logger_.info("Saved the resolved Plex address for %s", configuration.name);
    }
}

// ---- checks before saving ---------------------------------------------------------------------

dispatch::Task<bool> MultiPlaylistManager::validateM3UURL(foundation::URL url) {
    auto self = shared_from_this();
    co_await onMain();
    // Creates the request with 60 seconds, but the timeout set two lines further down replaces
    // that, so the check gives up after 10.
    network::URLRequest request(url, network::URLRequestCachePolicy::useProtocolCachePolicy, 60);
    request.httpMethod = "GET";
    request.timeoutInterval = 10;
    // Asks for the first 1024 bytes only, as the status is all that is needed. A server that
    // supports ranges answers 206, which lies within the accepted 200 to 299.
    request.setValue(std::string_view("bytes=0-1023"), "Range");
    std::optional<std::int64_t> status;
    std::exception_ptr failure;
    try {
        auto answer = co_await session_->data(request);
        status = answer.second.statusCode();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            logger_.error("M3U URL validation failed: %s", localizedDescriptionOf(e));
            // Only scheme, host and port go into the report. The path and the query of a playlist
            // address often contain the user's name and password.
            foundation::URLComponents reduced;
            reduced.setScheme(url.scheme());
            reduced.setHost(url.host());
            reduced.setPort(url.port());
            auto shown = reduced.url();
            reportFailure(e, "m3u_validation", {{"url", shown ? shown->absoluteString() : std::string("unknown")}},
                          "validate_m3u");
        }
        co_return false;
    }
    co_return *status >= 200 && *status <= 299;
}

// Tries a login with credentials that do not belong to a stored playlist yet, so the client is
// made for this call alone and not kept in the map.
dispatch::Task<bool> MultiPlaylistManager::validateXtreamCredentials(XtreamCredentials credentials) {
    auto self = shared_from_this();
    co_await onMain();
    auto client = std::make_shared<XtreamCodesClient>(credentials, session_, c_.xtreamEnvironment);
    std::exception_ptr failure;
    try {
        co_await client->authenticate();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (!failure) co_return true;
    try {
        std::rethrow_exception(failure);
    } catch (const IPTVError& e) {
        // An unusable address is thrown on, so the caller can tell the user to correct the
        // address. The other failures give false, which reads as a login that did not work.
        if (e.errorCase() == IPTVError::Case::invalidURL) {
            logger_.error("Xtream server URL is not usable: %s", localizedDescriptionOf(e));
            throw;
        }
        logger_.error("Xtream credentials validation failed: %s", localizedDescriptionOf(e));
    } catch (const std::exception& e) {
        logger_.error("Xtream credentials validation failed: %s", localizedDescriptionOf(e));
    }
    co_return false;
}

dispatch::Task<bool> MultiPlaylistManager::validatePlexCredentials(std::string serverUrl, std::string token) {
    auto self = shared_from_this();
    co_await onMain();
    // Without a Plex client nothing can be verified, and the answer is no, not yes.
    if (!c_.plex) co_return false;
    std::string failure;
    try {
        co_await c_.plex->verifyConnection(PlaylistSource::normalizedServerURL(serverUrl), token);
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (failure.empty()) co_return true;
    logger_.error("Plex credentials validation failed: %s", failure);
    co_return false;
}

// Checks a source by its type before it is saved. M3U, portal and Plex sources are tried over the
// network; a source that lacks a needed field is false without a request.
dispatch::Task<bool> MultiPlaylistManager::validatePlaylistSource(PlaylistSource source) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Validating playlist source: %s", source.displayURL());
    switch (source.type) {
        case PlaylistSourceType::m3u: {
            if (!source.url) co_return false;
            auto url = foundation::URL::fromString(*source.url);
            if (!url) co_return false;
            co_return co_await validateM3UURL(*url);
        }
        case PlaylistSourceType::xtreamCodes:
            if (!source.url || !source.username || !source.password) co_return false;
            co_return co_await validateXtreamCredentials(
                XtreamCredentials(*source.url, *source.username, *source.password));
        case PlaylistSourceType::plex:
            if (!source.url || !source.password) co_return false;
            co_return co_await validatePlexCredentials(foundation::trimmingWhitespaceAndNewlines(*source.url),
                                                       foundation::trimmingWhitespaceAndNewlines(*source.password));
        // Only the form of the address is checked, without contacting the add-on: it must parse
        // and use http or https, in any letter case.
        case PlaylistSourceType::stremio: {
            if (!source.url) co_return false;
            auto url = foundation::URL::fromString(*source.url);
            if (!url || !url->scheme()) co_return false;
            const std::string scheme = foundation::lowercased(*url->scheme());
            co_return scheme == "http" || scheme == "https";
        }
        // There is no check for these types here, so they pass as they are.
        case PlaylistSourceType::emby:
        case PlaylistSourceType::jellyfin:
        case PlaylistSourceType::silo:
            co_return true;
    }
    co_return false;
}

// Loads a configuration to try it out, without caching the data, saving statistics or touching the
// list. It does take part in the loading state, so the screens show its progress. Unlike
// loadPlaylist(), it throws the original error and does not wrap it.
dispatch::Task<PlaylistData> MultiPlaylistManager::testLoadPlaylist(MultiPlaylistConfiguration configuration) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Test loading playlist (not persisted): %s", configuration.name);
    PlaylistLoadingProgress initial(configuration.id, configuration.name);
    initial.id = foundation::UUID();
    initial.startTime = wallNow();
    const foundation::UUID token = initial.id;
    beginLoad(initial);
    const PlaylistSource source = playlistSource(configuration);
    std::exception_ptr failure;
    PlaylistData data;
    try {
        if (configuration.type == MultiPlaylistSourceType::xtreamCodes) {
            updateProgress(token, [](PlaylistLoadingProgress& p) {
                p.phase = PlaylistLoadingProgress::LoadingPhase::authenticating();
            });
            // The login is tried separately first, so wrong credentials give a message about user
            // name and password, not a general download error.
            const bool valid = co_await validatePlaylistSource(source);
            co_await onMain();
            if (!valid)
                throw IPTVError::xtreamAuthenticationFailed(
                    std::nullopt, std::string("Check your username and password and try again."));
        }
        updateProgress(token, [](PlaylistLoadingProgress& p) {
            p.phase = PlaylistLoadingProgress::LoadingPhase::downloadingPlaylist();
        });
        // The VOD check is off, so a test does not put a question to the user.
        data = co_await fetchPlaylistData(source, configuration, false, token);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMain();
    if (failure) {
        updateProgress(token, [&](PlaylistLoadingProgress& p) {
            p.phase = PlaylistLoadingProgress::LoadingPhase::failed(failure);
        });
        PlaylistLoadingProgress failed = endLoad(token);
        // The failed state stays on show for the screen that asked, unless another load runs.
        if (!isLoading.get()) loadingProgress = failed;
        logger_.error("Test load failed for playlist %s: %s", configuration.name, localizedDescriptionOf(failure));
        std::rethrow_exception(failure);
    }
    endLoad(token);
    logger_.info("Test load successful for playlist: %s - %ld channels", configuration.name,
                 static_cast<long>(data.channels.size()));
    co_return data;
}

// ---- VOD behind M3U playlists ------------------------------------------------------------------

std::optional<XtreamCredentials> MultiPlaylistManager::portalCredentials(const std::string& streamURL) {
    // Compiled once, on first use. The pattern accepts "/live/u/p/1234.ts" and "/u/p/1234" behind
    // a host and yields the server with its scheme, then u, then p. "/movie/u/p/5.mkv" does not
    // match, because the part after the two names has to be a number. If the pattern could not be
    // built, no address would match.
    static const std::optional<std::regex> pattern = []() -> std::optional<std::regex> {
        try {
            return std::regex(R"(^(https?://[^/]+)/(?:live/)?([^/]+)/([^/]+)/\d+(?:\.\w+)?$)");
        } catch (const std::regex_error&) {
            return std::nullopt;
        }
    }();
    if (!pattern) return std::nullopt;
    std::smatch match;
    if (!std::regex_match(streamURL, match, *pattern)) return std::nullopt;
    return XtreamCredentials(match[1].str(), match[2].str(), match[3].str());
}

// Finds out whether an M3U playlist comes from a portal that can also offer films and shows. It
// takes the login from the first channel address of that form, checks it with the portal, and only
// then asks the user, so there is no question when the answer could not be carried out.
dispatch::Task<bool> MultiPlaylistManager::detectXtreamVODContent(std::vector<Channel> channels,
                                                                  MultiPlaylistConfiguration configuration) {
    auto self = shared_from_this();
    co_await onMain();
    std::optional<XtreamCredentials> credentials;
    for (const auto& channel : channels)
        if (!channel.streamUrl.empty()) {
            credentials = portalCredentials(channel.streamUrl);
            if (credentials) break;
        }
    if (!credentials) co_return false;
    auto client = std::make_shared<XtreamCodesClient>(*credentials, session_, c_.xtreamEnvironment);
    bool verified = true;
    try {
        co_await client->authenticate();
    } catch (...) {
        // A failed login is not an error for the running load, which goes on with the channels
        // alone.
        verified = false;
    }
    co_await onMain();
    if (!verified) {
        logger_.info("   Continuing without VOD detection");
        co_return false;
    }
    co_return co_await askUserForVODAddition(configuration.id, configuration.name, *credentials);
}

dispatch::Task<bool> MultiPlaylistManager::askUserForVODAddition(foundation::UUID playlistId, std::string playlistName,
                                                                 XtreamCredentials credentials) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("🎬 Asking user if they want to add VOD content for '%s'", playlistName);
    // A question still open is answered "no" rather than left waiting for ever.
    if (auto earlier = std::exchange(vodDetectionContinuation_, std::nullopt)) earlier->resume(false);
    // Publishing the request is what makes the screen show its question. The coroutine then
    // suspends until respondToVODDetection() passes on the answer.
    pendingVODDetection = VODDetectionRequest(playlistId, playlistName, credentials);
    logger_.info("⏳ Waiting for user response to VOD detection dialog...");
    const bool accepted = co_await dispatch::withCheckedContinuation<bool>(
        [this](dispatch::Continuation<bool> c) { vodDetectionContinuation_ = c; });
    co_await onMain();
    logger_.info("✅ Received user response: %s", accepted ? "true" : "false");
    co_return accepted;
}

void MultiPlaylistManager::respondToVODDetection(bool accepted) {
    logger_.info("User responded to VOD detection: %s", accepted ? "Accepted" : "Declined");
    // Taken out of the member before it is resumed, so a second answer, such as a double tap,
    // finds nothing to resume. A continuation may be resumed only once.
    if (auto waiting = std::exchange(vodDetectionContinuation_, std::nullopt)) waiting->resume(accepted);
    pendingVODDetection = std::nullopt;
}

// Asks whether a new playlist should become the default for VOD. One question is open at a time
// and further ones wait in a queue. A playlist that is already the default, already asked about or
// already queued is not asked about again.
void MultiPlaylistManager::offerDefaultVODSelection(const MultiPlaylistConfiguration& c) {
    if (defaultVODPlaylistIdValue.get() == c.id) return;
    if (auto open = pendingDefaultVODSelection.get(); open && open->playlistId == c.id) return;
    for (const auto& queued : defaultVODSelectionQueue_)
        if (queued.playlistId == c.id) return;
    DefaultVODSelectionRequest request(c.id, c.name);
    if (!pendingDefaultVODSelection.get())
        pendingDefaultVODSelection = request;
    else
        defaultVODSelectionQueue_.push_back(request);
}

// Handles the answer to the open question and then opens the next one in the order they were
// added. Without an open question the call does nothing.
void MultiPlaylistManager::respondToDefaultVODPrompt(bool accepted) {
    auto open = pendingDefaultVODSelection.get();
    if (!open) return;
    logger_.info("User responded to default VOD prompt for %s: %s", open->playlistName,
                 accepted ? "Accepted" : "Declined");
    if (accepted) {
        auto self = shared_from_this();
        const foundation::UUID id = open->playlistId;
        // This method is not a coroutine, so the change runs as a task of its own, holding the
        // manager alive. The next question can therefore open before the new default has been
        // saved.
        dispatch::spawn(dispatch::mainExecutor(),
                        [self, id]() -> dispatch::Task<void> { co_await self->setDefaultVODPlaylist(id); });
    }
    if (!defaultVODSelectionQueue_.empty()) {
        pendingDefaultVODSelection = defaultVODSelectionQueue_.front();
        defaultVODSelectionQueue_.erase(defaultVODSelectionQueue_.begin());
    } else {
        pendingDefaultVODSelection = std::nullopt;
    }
}

// Looks in an M3U playlist for a portal login and checks it. An empty result means that no channel
// address of that form was found; an unknown playlist, another type or a refused login is thrown.
dispatch::Task<std::optional<XtreamCredentials>> MultiPlaylistManager::checkPlaylistForVODContent(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("Manually checking playlist for VOD content");
    auto playlist = find(id);
    if (!playlist) throw MultiPlaylistError::playlistNotFound(id);
    if (playlist->type != MultiPlaylistSourceType::m3u) {
        logger_.info("Playlist is not M3U type - VOD detection only works for M3U playlists with Xtream Codes URLs");
        throw MultiPlaylistError::validationFailed({MultiPlaylistValidationError{
            foundation::UUID(), "type", "VOD detection only works for M3U playlists with Xtream Codes URLs",
            std::string("invalid_playlist_type")}});
    }
    logger_.info("Loading playlist data to extract Xtream credentials...");
    // Channels from the cache are good enough to read an address from, so no fresh download is
    // forced. VOD loading and the VOD question are both off, as the caller is already doing that
    // check.
    PlaylistData data = co_await loadPlaylistData(id, false, false, false);
    co_await onMain();
    std::optional<XtreamCredentials> credentials;
    for (const auto& channel : data.channels)
        if (!channel.streamUrl.empty()) {
            credentials = portalCredentials(channel.streamUrl);
            break;
        }
    if (!credentials) {
        logger_.info("No Xtream Codes URLs found in playlist channels");
        co_return std::nullopt;
    }
    logger_.info("Verifying Xtream credentials...");
    auto client = std::make_shared<XtreamCodesClient>(*credentials, session_, c_.xtreamEnvironment);
    co_await client->authenticate();
    co_await onMain();
    logger_.info("✅ Xtream Codes credentials verified successfully");
    co_return credentials;
}

// Makes a portal playlist for the films and shows behind an M3U playlist, makes it the default for
// VOD and loads it. It returns only when the content is there, and errors from adding or loading
// reach the caller.
dispatch::Task<foundation::UUID> MultiPlaylistManager::createVODPlaylist(XtreamCredentials credentials,
                                                                         std::string name) {
    auto self = shared_from_this();
    co_await onMain();
    const std::string vodName = name + " - VOD";
    logger_.info("Creating VOD playlist: '%s'", vodName);
    MultiPlaylistConfiguration vod(
        std::nullopt, vodName, MultiPlaylistSourceType::xtreamCodes,
        PlaylistConnectionDetails::xtreamCodes(credentials.serverUrl, credentials.username, credentials.password,
                                               XtreamOutputFormat::ts));
    // The result may name an existing playlist if the portal account is already in the list. The
    // steps below therefore use the returned id.
    const AddPlaylistResult added = co_await addPlaylist(vod);
    co_await onMain();
    logger_.info("✅ Successfully created VOD playlist with ID: %s", added.id.uuidString());
    co_await setDefaultVODPlaylist(added.id);
    logger_.info("✅ Set '%s' as active VOD playlist", vodName);
    logger_.info("Loading VOD content for '%s'...", vodName);
    co_await loadPlaylistData(added.id, true, false, false);
    co_await onMain();
    logger_.info("✅ Successfully loaded VOD content for '%s'", vodName);
    co_return added.id;
}

// The variant for a "yes" given during a load. It runs at the end of that load, which has already
// succeeded, so a failure to add the playlist is logged and not thrown.
dispatch::Task<void> MultiPlaylistManager::createAcceptedVODPlaylist(foundation::UUID originalPlaylistId,
                                                                     XtreamCredentials credentials, std::string name) {
    auto self = shared_from_this();
    co_await onMain();
    (void)originalPlaylistId;
    logger_.info("Creating VOD playlist: '%s'", name);
    std::string failure;
    std::optional<AddPlaylistResult> added;
    try {
        MultiPlaylistConfiguration vod(
            std::nullopt, name, MultiPlaylistSourceType::xtreamCodes,
            PlaylistConnectionDetails::xtreamCodes(credentials.serverUrl, credentials.username, credentials.password,
                                                   XtreamOutputFormat::ts));
        added = co_await addPlaylist(vod);
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (!added) {
        logger_.error("❌ Failed to create VOD playlist: %s", failure);
        co_return;
    }
    co_await setDefaultVODPlaylist(added->id);
    logger_.info("✅ Set '%s' as active VOD playlist", name);
    logger_.info("Loading VOD content for '%s' in the background...", name);
    const foundation::UUID id = added->id;
    // Loaded in a task of its own, so the load that led here can return its channels without
    // waiting for the portal's content. The captured pointer keeps the manager alive meanwhile.
    dispatch::spawn(dispatch::mainExecutor(), [self, id]() -> dispatch::Task<void> {
        try {
            co_await self->loadPlaylistData(id, true, false, false);
        } catch (...) {
            // Logged by the load.
        }
    });
    logger_.info("✅ VOD playlist created and loading in background");
}

// ---- refresh timers -----------------------------------------------------------------------------

double MultiPlaylistManager::timerPeriod(double refreshInterval) {
    // Gives the time between two checks, not between two downloads. Intervals of 0 or 30 seconds,
    // and values that are not finite, give 60, so the timer cannot fire without pause; longer ones
    // are used up to the cap.
    if (!std::isfinite(refreshInterval) || refreshInterval < 60) return 60;
    return std::min(refreshInterval, timerPeriodCap);
}

// Starts the repeating check for a playlist, replacing any timer it has. It declines, with a log
// line, if the playlist is unknown, has auto-refresh off or is not the live TV one. Callers may
// therefore call it freely, but must have published the role first.
dispatch::Task<void> MultiPlaylistManager::startAutoRefresh(foundation::UUID id) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(id);
    if (!playlist) {
        logger_.error("Cannot start auto-refresh: playlist not found");
        co_return;
    }
    if (!playlist->autoRefresh) {
        logger_.info("Auto-refresh disabled for playlist: %s", playlist->name);
        co_return;
    }
    if (activationRole(id) != PlaylistActivationRole::liveTV) {
        logger_.info("Not scheduling auto-refresh for playlist '%s' because it is not active for Live TV",
                     playlist->name);
        co_return;
    }
    stopAutoRefresh(id);
    // Read from the settings on each start, so a changed interval takes effect when
    // restartAutoRefreshTimers() starts the timers again.
    const double interval = c_.loadConfiguration().playlistRefreshInterval;
    const double period = timerPeriod(interval);
    logger_.info("Starting auto-refresh for playlist '%s' with interval: %ldh (checked every %ldm)", playlist->name,
                 static_cast<long>(std::max(0.0, interval) / 3600), static_cast<long>(period / 60));
    scheduleAutoRefreshTimer(id, period);
}

// Each tick only asks performAutoRefresh(), which checks through needsRefresh() whether a download
// is due. An interval longer than the cap thus leads to several ticks without a download before
// the one that loads. The weak pointer lets the manager go away while the timer is still set.
void MultiPlaylistManager::scheduleAutoRefreshTimer(const foundation::UUID& id, double period) {
    std::weak_ptr<MultiPlaylistManager> weak = weak_from_this();
    auto timer = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(period)), true,
        dispatch::mainExecutor(), [weak, id]() {
            auto manager = weak.lock();
            if (!manager) return;
            dispatch::spawn(dispatch::mainExecutor(), [manager, id]() -> dispatch::Task<void> {
                co_await manager->performAutoRefresh(id, false);
            });
        });
    // Lets the system move a tick by up to a quarter of the period, 900 seconds for a period of
    // 3600, so that it can be joined with other wake-ups. The due time is worked out from
    // lastUpdated, so a late tick does no harm to it.
    timer->setTolerance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(period / 4)));
    autoRefreshTimers_[id] = timer;
}

// Does nothing for a playlist without a timer, so callers need not check first. The timer is
// invalidated before it is dropped from the map, so that it does not go on firing.
void MultiPlaylistManager::stopAutoRefresh(const foundation::UUID& id) {
    auto it = autoRefreshTimers_.find(id);
    if (it == autoRefreshTimers_.end()) return;
    it->second->invalidate();
    autoRefreshTimers_.erase(it);
    logger_.info("Stopped auto-refresh for playlist: %s", id.uuidString());
}

// Reloads all playlists one after the other, past the cache, at the user's request. A failing
// playlist gets its own message and the rest go on. The flag is checked and raised without an
// await in between, so a second request during the run is ignored.
dispatch::Task<void> MultiPlaylistManager::refreshAllPlaylists() {
    auto self = shared_from_this();
    co_await onMain();
    if (isManuallyRefreshing.get()) {
        logger_.info("Manual playlist refresh already in progress, ignoring duplicate request");
        co_return;
    }
    isManuallyRefreshing = true;
    const auto list = playlistList.get();
    logger_.info("🔄 Manual refresh of %ld playlist(s) requested", static_cast<long>(list.size()));
    if (c_.toasts) c_.toasts->showInfo("Refreshing playlists...", 2);
    std::size_t failures = 0;
    std::optional<PlaylistData> activeData;
    for (const auto& p : list) {
        logger_.info("🔄 Loading playlist: %s", p.name);
        std::string failure;
        std::optional<PlaylistData> data;
        try {
            data = co_await loadPlaylistData(p.id, true, true, false);
        } catch (const std::exception& e) {
            failure = localizedDescriptionOf(e);
        }
        co_await onMain();
        if (data) {
            // Only the data of the live TV playlist is kept, as the guide refresh below needs its
            // channels. The role is read after each load, so a switch made during the run is taken
            // into account.
            if (activeLiveTVPlaylistIdValue.get() == p.id) activeData = std::move(data);
            logger_.info("✅ Loaded playlist: %s", p.name);
        } else {
            logger_.error("❌ Manual refresh failed for '%s': %s", p.name, failure);
            if (c_.toasts) c_.toasts->showError("Failed to refresh " + p.name, 5);
            ++failures;
        }
        co_await dispatch::yield();
        co_await onMain();
    }
    // Shown if at least one playlist was loaded. With three playlists and two failures the user
    // sees two error messages and this one; with three failures, or with no playlists, it is left
    // out.
    if (!list.empty() && failures < list.size() && c_.toasts) c_.toasts->showSuccess("Playlists refreshed", 2);
    if (auto live = activeLiveTVPlaylistIdValue.get(); live && activeData)
        co_await handlePlaylistRefreshed(*live, std::move(*activeData), std::string("manual refresh"), true);
    // The playlists are fresh now, so the timers begin a new period.
    co_await restartAutoRefreshTimers();
    isManuallyRefreshing = false;
}

// The smaller refresh: only the live TV playlist, and without VOD content. It uses the same flag
// as refreshAllPlaylists(), so the two cannot run at the same time.
dispatch::Task<void> MultiPlaylistManager::refreshActiveLiveTVPlaylist() {
    auto self = shared_from_this();
    co_await onMain();
    if (isManuallyRefreshing.get()) {
        logger_.info("Manual playlist refresh already in progress, ignoring duplicate request");
        co_return;
    }
    auto live = activeLiveTVPlaylistIdValue.get();
    auto playlist = live ? find(*live) : std::nullopt;
    if (!playlist) {
        logger_.error("No active Live TV playlist to refresh");
        if (c_.toasts) c_.toasts->showError("No Live TV playlist selected", 5);
        co_return;
    }
    isManuallyRefreshing = true;
    logger_.info("🔄 Manual refresh of Live TV playlist '%s' requested", playlist->name);
    if (c_.toasts) c_.toasts->showInfo("Refreshing channels...", 2);
    std::string failure;
    std::optional<PlaylistData> data;
    try {
        data = co_await loadPlaylistData(playlist->id, false, true, false);
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await onMain();
    if (data) {
        logger_.info("✅ Live TV playlist refreshed: %s", playlist->name);
        co_await handlePlaylistRefreshed(playlist->id, std::move(*data), std::string("manual Live TV refresh"), true);
    } else {
        logger_.error("❌ Manual Live TV refresh failed for '%s': %s", playlist->name, failure);
        if (c_.toasts) c_.toasts->showError("Failed to refresh " + playlist->name, 5);
    }
    // Also reached after a failed load, so the automatic checks go on with a new period.
    co_await startAutoRefresh(playlist->id);
    isManuallyRefreshing = false;
}

// Refreshes the guide after the live TV playlist was reloaded, if that is worthwhile. An automatic
// refresh goes on only if the channels have changed since the last time; a manual one sets force
// and goes on in any case. The guide must be switched on and at least one guide source must apply.
dispatch::Task<void> MultiPlaylistManager::handlePlaylistRefreshed(foundation::UUID id, PlaylistData data,
                                                                   std::string trigger, bool force) {
    auto self = shared_from_this();
    co_await onMain();
    // The load took time, and the user may have switched to another playlist meanwhile; the guide
    // of the old one is then not needed.
    if (activeLiveTVPlaylistIdValue.get() != id) co_return;
    if (!c_.loadConfiguration().epgEnabled) {
        logger_.info("[EPG] EPG is disabled — not chaining a guide refresh after %s", trigger);
        co_return;
    }
    // Kept in the user defaults under a key for each playlist, so the comparison also works after
    // the app has been restarted. With no earlier value the channels count as changed.
    const std::string signature = channelSignature(data.channels);
    const std::string key = channelSignatureKeyPrefix + id.uuidString();
    auto& defaults = foundation::UserDefaults::standard();
    const auto previous = defaults.string(key);
    defaults.set(key, signature);
    if (!force && previous && *previous == signature) {
        logger_.info("[EPG] Channel line-up unchanged after %s — leaving the guide to its own schedule", trigger);
        co_return;
    }
    std::vector<std::string> urls;
    // The registry holds portal addresses without a login, so each one passes through
    // guideRequestURL() before it is fetched. Empty addresses are left out.
    if (c_.guideSources)
        for (auto& url : c_.guideSources->sourceURLs(id))
            if (!url.empty()) urls.push_back(guideRequestURL(id, url));
    if (urls.empty()) {
        logger_.info("[EPG] No EPG source assigned to the active Live TV playlist — nothing to chain after %s",
                     trigger);
        co_return;
    }
    logger_.info("[EPG] 🔄 Refreshing %ld assigned EPG source(s) after %s", static_cast<long>(urls.size()), trigger);
    if (!c_.guideRefresh) co_return;
    for (const auto& url : urls) {
        // One source after the other, each awaited before the next begins. Failures are handled
        // inside the refresh, so one bad source does not stop the rest.
        co_await c_.guideRefresh->performEPGUpdate(url, true);
        co_await onMain();
    }
}

// Applies a new interval to the timers that are running. Playlists without a timer do not get one
// here.
dispatch::Task<void> MultiPlaylistManager::restartAutoRefreshTimers() {
    auto self = shared_from_this();
    co_await onMain();
    // The ids are copied first, because startAutoRefresh() removes and adds entries in the map of
    // timers and would upset a loop that walks it directly.
    std::vector<foundation::UUID> running;
    for (const auto& [id, timer] : autoRefreshTimers_) running.push_back(id);
    if (running.empty()) co_return;
    logger_.info("🔄 Restarting auto-refresh timers with new interval: %fh",
                 c_.loadConfiguration().playlistRefreshInterval / 3600);
    for (const auto& id : running) co_await startAutoRefresh(id);
}

// Stops all timers and empties the map, while remembering the ids. The set is cleared first, so it
// describes this pause only and not an earlier one as well.
void MultiPlaylistManager::pauseAutoRefreshForBackground() {
    pausedPlaylistIds_.clear();
    for (auto& [id, timer] : autoRefreshTimers_) {
        pausedPlaylistIds_.insert(id);
        timer->invalidate();
        logger_.info("⏸️ Paused auto-refresh for playlist: %s", id.uuidString());
    }
    autoRefreshTimers_.clear();
    if (!pausedPlaylistIds_.empty())
        logger_.info("⏸️ Playlist auto-refresh paused for background/sleep (%ld playlists)",
                     static_cast<long>(pausedPlaylistIds_.size()));
}

dispatch::Task<void> MultiPlaylistManager::resumeAutoRefreshFromBackground() {
    auto self = shared_from_this();
    co_await onMain();
    logger_.info("▶️ Resuming playlist auto-refresh from background/sleep (%ld paused)",
                 static_cast<long>(pausedPlaylistIds_.size()));
    // The remembered ids are only counted for the log. The timers come back through the check
    // below, which looks at the roles as they are now, so a playlist that has lost live TV does
    // not get its timer back.
    pausedPlaylistIds_.clear();
    co_await refreshPlaylistsIfDue(std::string("foreground"));
}

dispatch::Task<void> MultiPlaylistManager::runLaunchAutoRefresh() {
    auto self = shared_from_this();
    co_await onMain();
    if (hasRunLaunchAutoRefresh_) {
        logger_.info("Launch auto-refresh already completed, skipping duplicate request");
        co_return;
    }
    // Raised before the await, so a second call that comes while the first is still loading is
    // turned away too.
    hasRunLaunchAutoRefresh_ = true;
    co_await refreshPlaylistsIfDue(std::string("launch"));
}

// Goes through the playlists after a launch or a return to the foreground. Only the live TV one is
// loaded, either because it is due or because refresh-on-open is set, and its timer is started
// afterwards. VOD-only and inactive playlists are passed over with a log line.
dispatch::Task<void> MultiPlaylistManager::refreshPlaylistsIfDue(std::string trigger) {
    auto self = shared_from_this();
    co_await onMain();
    // Decided once before the loop, so the same answer governs the load and the time stamp at the
    // end.
    const bool onOpen = shouldRefreshOnOpen();
    logger_.info("🔄 Playlist refresh check (%s)%s", trigger,
                 std::string(onOpen ? " — refresh-on-open is enabled" : ""));
    bool reloadedLiveTV = false;
    for (const auto& playlist : playlistList.get()) {
        if (!playlist.autoRefresh) continue;
        switch (activationRole(playlist.id)) {
            case PlaylistActivationRole::liveTV:
                reloadedLiveTV = true;
                co_await performAutoRefresh(playlist.id, onOpen);
                co_await startAutoRefresh(playlist.id);
                co_await dispatch::yield();
                co_await onMain();
                break;
            case PlaylistActivationRole::vod:
                logger_.info("Skipping %s refresh for VOD-only playlist '%s' (refreshes when VOD content is requested)",
                             trigger, playlist.name);
                break;
            case PlaylistActivationRole::none:
                logger_.info("Skipping %s refresh for inactive playlist '%s'", trigger, playlist.name);
                break;
        }
    }
    // The time is noted when the attempt has been made, whether or not the load succeeded, since
    // performAutoRefresh() only logs its errors. The 30-minute pause in shouldRefreshOnOpen()
    // counts from here.
    if (onOpen && reloadedLiveTV) foundation::UserDefaults::standard().set(lastRefreshOnOpenKey, wallNow());
}

bool MultiPlaylistManager::shouldRefreshOnOpen() const {
    // Compared with true, so a setting that was never made counts as off.
    if (c_.loadConfiguration().playlistRefreshOnAppOpenRaw != true) return false;
    auto last = foundation::UserDefaults::standard().date(lastRefreshOnOpenKey);
    if (!last) return true;
    const double elapsed = secondsSince(*last);
    // 1800 seconds are 30 minutes. Reopening the app after 10 minutes does not download again;
    // after exactly 30 it does.
    if (elapsed >= 1800) return true;
    logger_.info("⏭️ Refresh-on-open skipped — last run was %ldm ago (cooldown %ldm)",
                 static_cast<long>(elapsed / 60), 30L);
    return false;
}

// Decides whether a playlist is due. A playlist that was never loaded is due at once; otherwise
// the time since lastUpdated is compared with the interval from the settings.
bool MultiPlaylistManager::needsRefresh(const MultiPlaylistConfiguration& playlist) const {
    const std::size_t sources = c_.guideSources ? c_.guideSources->sourceCount(playlist.id) : 0;
    // Comes before the autoRefresh test on purpose of order: a playlist that was never loaded and
    // has no guide address or source is due even with auto-refresh off, because its guide address
    // may still be waiting in the playlist text.
    if (sources == 0 && (!playlist.epgUrl || playlist.epgUrl->empty()) && !playlist.lastUpdated) {
        logger_.info("[EPG] ✅ Playlist '%s' missing EPG URL and never loaded, refresh needed", playlist.name);
        return true;
    }
    if (!playlist.autoRefresh) return false;
    if (!playlist.lastUpdated) {
        logger_.info("✅ Playlist '%s' has never been updated, refresh needed", playlist.name);
        return true;
    }
    const double elapsed = secondsSince(*playlist.lastUpdated);
    const double interval = c_.loadConfiguration().playlistRefreshInterval;
    // The comparison is strict, so a playlist whose age equals the interval is due. With an
    // interval of 86400 seconds and an age of 43200 it is skipped, and the log shows 0.5 days ago,
    // an interval of 1.0 days and 0.5 days remaining.
    if (interval > elapsed) {
        foundation::DateFormatter when;
        when.setDateStyle(foundation::DateFormatter::Style::medium);
        when.setTimeStyle(foundation::DateFormatter::Style::shortStyle);
        logger_.info(
            "⏭️ Not updating playlist '%s' as last updated on %s which was %s days ago (less than set interval of "
            "%s "
            "days, %s days remaining)",
            playlist.name, when.string(*playlist.lastUpdated), formatted("%.1f", elapsed / 86400),
            formatted("%.1f", interval / 86400), formatted("%.1f", (interval - elapsed) / 86400));
        return false;
    }
    logger_.info("✅ Playlist '%s' needs refresh: last updated %s days ago, interval is %s days", playlist.name,
                 formatted("%.1f", elapsed / 86400), formatted("%.1f", interval / 86400));
    return true;
}

// One automatic refresh, called by the timer and by the launch and foreground checks. Errors are
// logged and not thrown, so a failed attempt leaves the timer running and the next tick tries
// again if the playlist is still due.
dispatch::Task<void> MultiPlaylistManager::performAutoRefresh(foundation::UUID id, bool refreshOnOpen) {
    auto self = shared_from_this();
    co_await onMain();
    auto playlist = find(id);
    if (!playlist) {
        logger_.error("Cannot perform auto-refresh: playlist not found");
        co_return;
    }
    // The role is checked again here, because a timer may fire after the playlist has lost live
    // TV.
    switch (activationRole(id)) {
        case PlaylistActivationRole::none:
            logger_.info("Skipping auto-refresh for playlist '%s' because it is not active", playlist->name);
            co_return;
        case PlaylistActivationRole::vod:
            logger_.info("Skipping auto-refresh for VOD-only playlist '%s' until VOD content is requested",
                         playlist->name);
            co_return;
        case PlaylistActivationRole::liveTV:
            break;
    }
    // refreshOnOpen skips only the test of the interval; the role check above applies in both
    // cases.
    if (refreshOnOpen)
        logger_.info("🔄 Refresh-on-open: reloading '%s' regardless of interval", playlist->name);
    else if (!needsRefresh(*playlist))
        co_return;
    logger_.info("🔄 Performing auto-refresh for playlist: %s", playlist->name);
    auto& tracker = BackgroundProcessTracker::shared();
    std::map<std::string, std::string> metadata;
    metadata["playlist_name"] = playlist->name;
    auto token = co_await tracker.startProcess(std::string("Playlist Auto-Refresh"),
                                               BackgroundProcessTracker::Category::playlist, std::move(metadata));
    co_await onMain();
    std::string failure;
    std::optional<PlaylistData> data;
    try {
        // Past the cache, as a cached copy would bring nothing new, and without VOD content or a
        // VOD question, since nobody may be there to answer.
        data = co_await loadPlaylistData(id, false, true, false);
    } catch (const std::exception& e) {
        failure = localizedDescriptionOf(e);
    }
    co_await tracker.endProcess(token);
    co_await onMain();
    if (!failure.empty()) {
        logger_.error("Auto-refresh failed for playlist %s: %s", playlist->name, failure);
        co_return;
    }
    logger_.info("✅ Auto-refresh completed for playlist: %s", playlist->name);
    lastRefreshDates_[id] = wallNow();
    // Not forced: the guide sources are fetched again only if the channels differ from those of
    // the last refresh, which spares a large download on most quiet days.
    co_await handlePlaylistRefreshed(id, std::move(*data), std::string("auto-refresh"), false);
}

}  // namespace orvane
