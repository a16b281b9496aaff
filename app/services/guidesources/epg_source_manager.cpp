/*
 * Keeps the registry of guide sources as a JSON list in user defaults and works out which guide
 * URL serves a playlist. A change to the list takes mutationLock_, edits a copy from allSources()
 * and hands the whole copy to saveSources(), which applies the rules of the current mutation
 * origin, replaces the cache, writes the store and queues a notification. The public methods call
 * one another with mutationLock_ already held, so that lock has to stay recursive; cacheLock_ is
 * taken after it and covers the cached list. Assignment hands out priority slots 1 and 2 per
 * playlist, and resolution reads those slots back. URLs and playlists the user has removed are
 * remembered in separate keys, so that automatic registration does not bring them back.
 */
#include "app/services/guidesources/epg_source_manager.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "app/services/guide/epg_database.h"
#include "app/services/playlists/multi_playlist_collaborators.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

using Sources = std::vector<EPGSourceConfiguration>;
using foundation::UUID;

// The registry's lines are plain console lines; the log's redaction keeps portal credentials out.
void say(const std::string& line) { oslog::print(line); }

std::string trimmed(std::string_view text) { return foundation::trimmingWhitespaceAndNewlines(text); }

std::string defaultSourceName(const MultiPlaylistConfiguration& playlist) { return playlist.name + " EPG"; }

bool isAssigned(const EPGSourceConfiguration& source, const UUID& playlistId) {
    return std::find(source.assignedPlaylistIds.begin(), source.assignedPlaylistIds.end(), playlistId) !=
           source.assignedPlaylistIds.end();
}

// The playlist is recorded only as the origin in sourcePlaylistId. That does not assign it:
// callers still have to save the source and then call assignPlaylist().
EPGSourceConfiguration newSource(std::string name, std::string url, bool autoDetected, const UUID& playlistId) {
    EPGSourceConfiguration source;  // fresh id, enabled, nothing assigned
    source.name = std::move(name);
    source.url = std::move(url);
    source.isAutoDetected = autoDetected;
    source.sourcePlaylistId = playlistId;
    return source;
}

// Returns an iterator into the caller's own copy of the list, so a later push_back on that copy
// invalidates it, and changes made through it count only once the copy is saved.
Sources::iterator findId(Sources& sources, const UUID& id) {
    return std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == id; });
}

Sources::iterator findURL(Sources& sources, const std::string& url) {
    return std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.url == url; });
}

template <class T>
std::shared_ptr<T> unowned(T& object) {
    // The deleter does nothing, because the object belongs to someone else. It must outlive each
    // copy of the pointer, which holds for the process-wide defaults and notification centre it is
    // used with.
    return std::shared_ptr<T>(&object, [](T*) {});
}

// The hub's view: the same registry, with the hub's embedded-URL registration saved as automatic
// work (the hub does not bind the origin itself).
class RegistryPlaylistGuideSources final : public PlaylistGuideSources {
public:
    explicit RegistryPlaylistGuideSources(std::shared_ptr<EPGSourceManager> registry)
        : registry_(std::move(registry)) {}

    std::size_t sourceCount(const UUID& playlistId) override { return registry_->sources(playlistId).size(); }
    std::optional<std::string> epgURL(const UUID& playlistId, const std::optional<std::string>& embeddedURL) override {
        return registry_->epgURL(playlistId, embeddedURL);
    }
    bool registerUserSource(const MultiPlaylistConfiguration& playlist, const std::string& url,
                            const std::optional<std::string>& previousURL) override {
        return registry_->registerUserSource(playlist, url, previousURL);
    }
    void autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) override {
        // Under the system origin the save drops a new source whose URL was dismissed and leaves
        // modifiedAt alone. Without it, automatic work would be saved under whatever origin the
        // calling code happens to have.
        EPGSourceManaging::mutationOrigin.withValue(EPGMutationOrigin::system,
                                                    [&] { registry_->autoAddSource(playlist, url); });
    }
    bool isDismissed(const std::string& trimmedURL) override { return registry_->isDismissedURL(trimmedURL); }
    std::vector<std::string> sourceURLs(const UUID& playlistId) override {
        std::vector<std::string> urls;
        for (const auto& source : registry_->sources(playlistId)) urls.push_back(source.url);
        return urls;
    }
    void migrateLegacyEPGURLs(const std::vector<MultiPlaylistConfiguration>& playlists) override {
        registry_->migrateLegacyEPGURLs(playlists);
    }

private:
    // Shared ownership keeps the registry alive for as long as the hub holds this view.
    std::shared_ptr<EPGSourceManager> registry_;
};

}  // namespace

// ---- construction -------------------------------------------------------------------------------

std::shared_ptr<EPGSourceManager> EPGSourceManager::shared() {
    // The pointer is allocated once and never deleted, so the registry is not torn down during
    // static destruction while late callbacks may still use it. Initialisation of the local static
    // is thread-safe.
    static auto* instance = new std::shared_ptr<EPGSourceManager>(create());
    return *instance;
}

std::shared_ptr<EPGSourceManager> EPGSourceManager::create(Collaborators collaborators) {
    return std::make_shared<EPGSourceManager>(std::move(collaborators));
}

// A collaborator left empty falls back to the process-wide one. The guide database is kept as a
// function, not an object, so EPGDatabase::shared() is first called when a source is deleted and
// not when the registry is built.
EPGSourceManager::EPGSourceManager(Collaborators c)
    : defaults_(c.defaults ? std::move(c.defaults) : unowned(foundation::UserDefaults::standard())),
      notifications_(c.notifications ? std::move(c.notifications)
                                     : unowned(foundation::NotificationCenter::defaultCenter())),
      guideDatabase_(c.guideDatabase ? std::move(c.guideDatabase) : [] { return EPGDatabase::shared(); }) {}

std::shared_ptr<PlaylistGuideSources> EPGSourceManager::playlistGuideSources() {
    // shared_from_this() needs the registry to be owned by a shared_ptr already, which create()
    // ensures. An instance on the stack would throw here.
    return std::make_shared<RegistryPlaylistGuideSources>(shared_from_this());
}

// ---- the store ----------------------------------------------------------------------------------

std::vector<EPGSourceConfiguration> EPGSourceManager::loadSources() {
    // The caller must hold cacheLock_; this method does not take it. Only the first call reads the
    // store, later ones answer from the cache.
    if (cachedSources_) return *cachedSources_;
    // The empty list is set before decoding, so missing or unreadable data still counts as loaded
    // and is not decoded again on each call.
    cachedSources_.emplace();
    if (auto data = defaults_->data(userDefaultsKey)) {
        try {
            const std::string text(data->bytes().begin(), data->bytes().end());
            cachedSources_ = foundation::JSONDecoder().decode<Sources>(text);
        } catch (const std::exception&) {
            // Unreadable: an empty registry for this run; the next save replaces the data.
        }
    }
    return *cachedSources_;
}

std::vector<EPGSourceConfiguration> EPGSourceManager::allSources() {
    std::lock_guard lock(cacheLock_);
    return loadSources();
}

std::set<std::string> EPGSourceManager::storedSet(const char* key) const {
    auto array = defaults_->stringArray(key);
    if (!array) return {};
    return std::set<std::string>(array->begin(), array->end());
}

void EPGSourceManager::saveSources(std::vector<EPGSourceConfiguration> sources) {
    // Callers usually hold this lock already, from before they read the list. Holding it across
    // read, edit and save keeps two changes from starting at the same list and the second one
    // undoing the first.
    std::lock_guard mutation(mutationLock_);
    const MutationOrigin origin = mutationOrigin.get();
    {
        std::lock_guard lock(cacheLock_);
        // Taken before the cache is replaced, because the origin rules below work on the
        // difference between this list and the new one.
        const Sources previous = loadSources();
        auto addPending = [&](const std::set<std::string>& urls) {
            if (urls.empty()) return;
            auto pending = storedSet(pendingDashboardDeletionsKey);
            pending.insert(urls.begin(), urls.end());
            writePendingDashboardDeletions(pending);
        };
        // The system origin filters first, so a dropped source is neither stamped nor compared,
        // and it leaves the dismissed URLs untouched. The user origin stamps, queues deletions and
        // updates the dismissed URLs. The dashboard origin only updates the dismissed URLs: it
        // does not stamp modifiedAt or queue its own removals as pending dashboard deletions.
        switch (origin) {
            case MutationOrigin::system:
                filterDismissedNewSources(sources, previous);
                addPending(stampChanges(sources, previous, origin));
                break;
            case MutationOrigin::user:
                addPending(stampChanges(sources, previous, origin));
                updateDismissedURLs(sources, previous);
                break;
            case MutationOrigin::dashboard:
                updateDismissedURLs(sources, previous);
                break;
        }
        cachedSources_ = sources;
    }
    {
        // The newest cached list is what gets written, so overlapping saves cannot leave an older
        // list in the store than in the cache.
        std::lock_guard write(writeLock_);
        Sources newest;
        {
            std::lock_guard lock(cacheLock_);
            newest = *cachedSources_;
        }
        try {
            defaults_->set(userDefaultsKey, foundation::JSONEncoder().encode(newest));
        } catch (const std::exception&) {
            // Not encodable: nothing is written; the cache keeps the new list.
        }
    }
    // Posted even when the new list equals the old one or could not be encoded, so observers must
    // not take the notification as proof of a change.
    postSourcesDidChange();
}

void EPGSourceManager::filterDismissedNewSources(std::vector<EPGSourceConfiguration>& sources,
                                                 const std::vector<EPGSourceConfiguration>& existing) {
    const auto dismissed = storedSet(dismissedURLsKey);
    if (dismissed.empty()) return;
    std::unordered_set<UUID> known;
    for (const auto& s : existing) known.insert(s.id);
    std::erase_if(sources, [&](const EPGSourceConfiguration& s) {
        return !known.contains(s.id) && dismissed.contains(trimmed(s.url));
    });
}

// Sets modifiedAt on what the user added or changed and returns the trimmed URLs that have left
// the registry. A changed URL counts for either origin passed in, a removed source only for the
// user. The result is what saveSources() adds to the pending dashboard deletions.
std::set<std::string> EPGSourceManager::stampChanges(std::vector<EPGSourceConfiguration>& sources,
                                                     const std::vector<EPGSourceConfiguration>& previous,
                                                     MutationOrigin origin) {
    std::unordered_map<UUID, const EPGSourceConfiguration*> byId;
    for (const auto& s : previous) byId.emplace(s.id, &s);
    const foundation::Date stamp = dispatch::clock().wallNow();
    const bool user = origin == MutationOrigin::user;

    std::set<std::string> result;
    for (auto& source : sources) {
        auto it = byId.find(source.id);
        if (it == byId.end()) {
            if (user) source.modifiedAt = stamp;
            continue;
        }
        const EPGSourceConfiguration& stored = *it->second;
        // Equal signatures mean nothing relevant to syncing differs, so the source keeps its old
        // modifiedAt. Stamping it anyway would make every source look freshly edited on each user
        // save, as the whole list is passed every time.
        if (stored.syncSignature() == source.syncSignature()) continue;
        if (user) source.modifiedAt = stamp;
        const std::string storedURL = trimmed(stored.url);
        if (storedURL != trimmed(source.url)) result.insert(storedURL);
    }
    if (user) {
        std::unordered_set<UUID> kept;
        for (const auto& s : sources) kept.insert(s.id);
        for (const auto& s : previous)
            if (!kept.contains(s.id)) result.insert(trimmed(s.url));
    }
    // A URL still used by another source has not left the registry. If one source moves from A to
    // B while a second still has A, the result is empty; without this step A would be queued for
    // deletion although it is in use.
    for (const auto& s : sources) result.erase(trimmed(s.url));
    result.erase(std::string());
    return result;
}

// A URL becomes dismissed when a source with that id disappears, and stops being dismissed when a
// saved source carries it again. Editing a source's URL keeps its id, so the old URL is not
// dismissed. The insertions come first so that a URL surviving in another source, as after a merge
// of duplicates, ends up not dismissed.
void EPGSourceManager::updateDismissedURLs(const std::vector<EPGSourceConfiguration>& saved,
                                           const std::vector<EPGSourceConfiguration>& previous) {
    const auto dismissed = storedSet(dismissedURLsKey);
    std::unordered_set<UUID> savedIds;
    for (const auto& s : saved) savedIds.insert(s.id);
    auto updated = dismissed;
    for (const auto& s : previous)
        if (!savedIds.contains(s.id)) updated.insert(trimmed(s.url));
    for (const auto& s : saved) updated.erase(trimmed(s.url));
    updated.erase(std::string());
    if (updated == dismissed) return;
    defaults_->set(dismissedURLsKey, foundation::DefaultsValue::Array(updated.begin(), updated.end()));
}

// An empty set removes the key instead of storing an empty array; storedSet() reads both as empty.
// Callers hold cacheLock_ over the read and this write, so that an addition and a removal cannot
// overwrite each other.
void EPGSourceManager::writePendingDashboardDeletions(const std::set<std::string>& urls) {
    if (urls.empty()) {
        defaults_->removeObject(pendingDashboardDeletionsKey);
        return;
    }
    defaults_->set(pendingDashboardDeletionsKey, foundation::DefaultsValue::Array(urls.begin(), urls.end()));
}

void EPGSourceManager::postSourcesDidChange() {
    // Always later, on the main queue: observers never run inside the save that caused them.
    dispatch::mainExecutor().enqueue(
        [center = notifications_] { center->post(EPGSourcesDidChange, nullptr, foundation::NotificationUserInfo{}); });
}

std::set<std::string> EPGSourceManager::pendingDashboardDeletions() {
    std::lock_guard lock(cacheLock_);
    return storedSet(pendingDashboardDeletionsKey);
}

void EPGSourceManager::removePendingDashboardDeletions(const std::set<std::string>& urls) {
    if (urls.empty()) return;
    std::lock_guard lock(cacheLock_);
    auto pending = storedSet(pendingDashboardDeletionsKey);
    for (const auto& url : urls) pending.erase(url);
    writePendingDashboardDeletions(pending);
}

bool EPGSourceManager::isDismissedURL(const std::string& url) {
    std::lock_guard lock(cacheLock_);
    // The argument is trimmed because the stored URLs were trimmed when they were dismissed.
    // saveSources() reads the stored set directly instead of calling this, since it already holds
    // cacheLock_.
    return storedSet(dismissedURLsKey).contains(trimmed(url));
}

std::set<UUID> EPGSourceManager::deletedPlaylistEPGIDs() {
    auto data = defaults_->data(deletedPlaylistEPGsKey);
    if (!data) return {};
    try {
        const std::string text(data->bytes().begin(), data->bytes().end());
        return foundation::JSONDecoder().decode<std::set<UUID>>(text);
    } catch (const std::exception&) {
        // Unreadable data counts as no marks at all, so automatic registration is then not held
        // back for any playlist.
        return {};
    }
}

void EPGSourceManager::markPlaylistEPGDeleted(const UUID& playlistId) {
    std::lock_guard mutation(mutationLock_);
    auto ids = deletedPlaylistEPGIDs();
    ids.insert(playlistId);
    try {
        defaults_->set(deletedPlaylistEPGsKey, foundation::JSONEncoder().encode(ids));
    } catch (const std::exception&) {
        return;
    }
    say("🚫 Marked playlist " + playlistId.uuidString() + " as 'EPG deleted by user' - won't auto-detect again");
}

void EPGSourceManager::addSource(EPGSourceConfiguration source) {
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    sources.push_back(std::move(source));
    saveSources(std::move(sources));
}

void EPGSourceManager::updateSource(const EPGSourceConfiguration& source) {
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    auto it = findId(sources, source.id);
    // An unknown id returns without saving, so an update that arrives after a deletion does not
    // bring the source back.
    if (it == sources.end()) return;
    *it = source;
    saveSources(std::move(sources));
}

void EPGSourceManager::deleteSource(const UUID& id) {
    {
        std::lock_guard mutation(mutationLock_);
        auto sources = allSources();
        // Deleting a source that was detected from a playlist also marks that playlist, and
        // autoAddSource() then stops for it whatever the URL is. The dismissed URL alone would not
        // be enough, because the playlist could later carry a different one.
        if (auto it = findId(sources, id); it != sources.end() && it->isAutoDetected && it->sourcePlaylistId)
            markPlaylistEPGDeleted(*it->sourcePlaylistId);
        std::erase_if(sources, [&](const auto& s) { return s.id == id; });
        saveSources(std::move(sources));
    }
    // The database work starts after mutationLock_ is released and runs as a task on the main
    // executor. The registry entry is already gone by then, so a database error is only logged and
    // does not restore the source.
    auto database = guideDatabase_ ? guideDatabase_() : nullptr;
    if (!database) return;
    dispatch::spawn(dispatch::mainExecutor(), [database, id]() -> dispatch::Task<void> {
        try {
            co_await database->deleteSource(id);
            co_await database->deleteSourcePrograms(id);
            say("🗑️ Deleted EPG source and tagged programs from database: " + id.uuidString());
        } catch (const std::exception& e) {
            say(std::string("⚠️ Failed to delete EPG source from database: ") + e.what());
        }
    });
}

// ---- resolution ---------------------------------------------------------------------------------

std::vector<EPGSourceConfiguration> EPGSourceManager::sources(UUID forPlaylist) {
    // allSources() returns a copy, so its elements can be moved out here without touching the
    // cache.
    Sources enabled;
    for (auto& s : allSources())
        if (s.isEnabled) enabled.push_back(std::move(s));

    // The pointers refer to elements of enabled, which must not grow or be reordered from here on.
    std::vector<std::pair<std::int64_t, const EPGSourceConfiguration*>> assigned;
    for (const auto& s : enabled)
        if (auto p = s.priority(forPlaylist)) assigned.emplace_back(*p, &s);
    // The lower priority number comes first. On a tie a source that was not auto-detected wins
    // over a detected one, then the name decides, and the stable sort keeps registry order for
    // what is still equal.
    std::stable_sort(assigned.begin(), assigned.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second->isAutoDetected != b.second->isAutoDetected) return !a.second->isAutoDetected;
        return foundation::canonicalLess(a.second->name, b.second->name);
    });
    Sources result;
    for (const auto& [priority, source] : assigned) {
        if (result.size() == 2) break;
        result.push_back(*source);
    }
    // Only when no enabled source has a priority for the playlist does the enabled source detected
    // from it apply, even though it is not assigned.
    if (!result.empty()) return result;
    for (const auto& s : enabled)
        if (s.isAutoDetected && s.sourcePlaylistId == forPlaylist) return {s};
    return {};
}

std::optional<std::string> EPGSourceManager::epgURL(const UUID& forPlaylist,
                                                    const std::optional<std::string>& fallbackURL) {
    auto applying = sources(forPlaylist);
    if (!applying.empty()) return applying.front().url;
    if (!fallbackURL || fallbackURL->empty()) return std::nullopt;
    if (isDismissedURL(*fallbackURL)) return std::nullopt;
    // A URL that is registered but did not apply above, for example because its source is
    // disabled, must not come back through the fallback. Otherwise switching a source off would
    // have no effect on a playlist that embeds the same URL.
    auto all = allSources();
    if (findURL(all, *fallbackURL) != all.end()) return std::nullopt;
    return fallbackURL;
}

bool EPGSourceManager::hasMultipleSources(const UUID& forPlaylist) {
    std::size_t count = 0;
    // Counts disabled sources too and has no limit of two, unlike sources().
    for (const auto& s : allSources())
        if (isAssigned(s, forPlaylist)) ++count;
    return count > 1;
}

// ---- assignment ---------------------------------------------------------------------------------

bool EPGSourceManager::assignPlaylist(const UUID& playlistId, const UUID& toSource,
                                      std::optional<std::int64_t> priority, bool displaceExisting) {
    // Gives the playlist a slot at the target and returns false, with nothing saved, when the
    // target is unknown or no slot can be had. Without a requested priority the first free slot is
    // used and nobody is displaced.
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    auto target = findId(sources, toSource);
    if (target == sources.end()) return false;
    const std::string key = playlistId.uuidString();

    struct Entry {
        EPGSourceConfiguration* source;
        std::int64_t priority;
    };
    // The entries point into the local list, so no source may be added or removed before the save.
    std::vector<Entry> entries;
    for (auto& s : sources)
        if (auto p = s.priority(playlistId)) entries.push_back({&s, *p});
    // The requested slot, clamped to 1...2 (0: none requested).
    const std::int64_t clamped = priority ? std::clamp<std::int64_t>(*priority, 1, 2) : 0;

    if (auto current = target->priority(playlistId)) {
        if (clamped == 0 || clamped == *current) {
            saveSources(std::move(sources));
            return true;
        }
        if (displaceExisting) {
            // The target gives up its slot when it moves, so the current holder can usually take
            // the other one. With the target at 2 and another source at 1, a request for 1 swaps
            // them. If a third source also sits at 2, the holder loses the playlist instead, since
            // two sources would share slot 2.
            const std::int64_t other = clamped < 2 ? 2 : 1;
            auto holder = std::find_if(entries.begin(), entries.end(),
                                       [&](const Entry& e) { return e.source != &*target && e.priority == clamped; });
            if (holder != entries.end()) {
                const bool thirdHoldsOther = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                    return e.source != &*target && e.source != holder->source && e.priority == other;
                });
                if (thirdHoldsOther)
                    holder->source->removePlaylist(playlistId);
                else
                    holder->source->priorityByPlaylistId[key] = other;
            }
        }
        target->priorityByPlaylistId[key] = clamped;
        saveSources(std::move(sources));
        return true;
    }

    auto holds = [&](std::int64_t slot) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.priority == slot; });
    };
    const bool has1 = holds(1) != entries.end();
    const bool has2 = holds(2) != entries.end();
    const bool bothHeld = has1 && has2;
    if (bothHeld && clamped == 0) return false;
    // Used only when at least one slot is open. With slot 1 held and 2 open this is 2, and a
    // displaced holder of slot 1 moves there.
    const std::int64_t freeSlot = !has1 ? 1 : 2;
    const std::int64_t slot = clamped != 0 ? clamped : freeSlot;
    if (auto holder = holds(slot); holder != entries.end()) {
        // With both slots held the displaced source loses the playlist, otherwise it moves to the
        // free slot. For holders at 1 and 2 and a request for 1, the first holder is removed and
        // the second stays at 2.
        if (!displaceExisting) return false;
        if (bothHeld)
            holder->source->removePlaylist(playlistId);
        else
            holder->source->priorityByPlaylistId[key] = freeSlot;
    } else if (entries.size() >= 2) {
        return false;
    }
    target->assignedPlaylistIds.push_back(playlistId);
    target->priorityByPlaylistId[key] = slot;
    saveSources(std::move(sources));
    say("✅ Assigned playlist " + key + " to EPG source " + toSource.uuidString() + " at priority " +
        std::to_string(slot));
    return true;
}

void EPGSourceManager::unassignPlaylist(const UUID& playlistId, const UUID& fromSource) {
    {
        std::lock_guard mutation(mutationLock_);
        auto sources = allSources();
        if (auto it = findId(sources, fromSource); it != sources.end()) it->removePlaylist(playlistId);
        saveSources(std::move(sources));
    }
    say("✅ Unassigned playlist " + playlistId.uuidString() + " from EPG source " + fromSource.uuidString());
}

void EPGSourceManager::setGlobalDefault(const UUID& sourceId, bool isDefault) {
    {
        std::lock_guard mutation(mutationLock_);
        auto sources = allSources();
        if (isDefault) {
            // Assigning the comparison to every source clears the flag elsewhere in the same pass,
            // so one source at most stays the default.
            for (auto& s : sources) s.isGlobalDefault = s.id == sourceId;
        } else if (auto it = findId(sources, sourceId); it != sources.end()) {
            it->isGlobalDefault = false;
        }
        saveSources(std::move(sources));
    }
    say(std::string("🌍 Global default ") + (isDefault ? "set" : "unset") + " for EPG source: " + sourceId.uuidString());
}

// ---- registration -------------------------------------------------------------------------------

void EPGSourceManager::autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) {
    if (url.empty()) return;
    if (deletedPlaylistEPGIDs().contains(playlist.id)) {
        say("🚫 Skipping auto-add of EPG for playlist '" + playlist.name + "' (user deleted)");
        return;
    }
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    const bool alreadyAssigned =
        std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return isAssigned(s, playlist.id); });
    // Three cases in order: the source already detected from this playlist gets the new URL and
    // name, a source with the same URL is reused, or a new one is made. Checking the detected
    // source first means a changed URL updates it in place, keeping its id and assignments.
    UUID sourceId;
    auto detected = std::find_if(sources.begin(), sources.end(),
                                 [&](const auto& s) { return s.isAutoDetected && s.sourcePlaylistId == playlist.id; });
    if (detected != sources.end()) {
        detected->url = url;
        detected->name = defaultSourceName(playlist);
        sourceId = detected->id;
        say("🔄 Updated auto-detected EPG source for playlist: " + playlist.name +
            (alreadyAssigned ? " (existing assignments preserved)" : ""));
    } else if (auto same = findURL(sources, url); same != sources.end()) {
        sourceId = same->id;
        say("ℹ️ Linked playlist '" + playlist.name + "' to existing EPG source with same URL");
    } else {
        auto source = newSource(defaultSourceName(playlist), url, true, playlist.id);
        sourceId = source.id;
        sources.push_back(std::move(source));
        say("✅ Auto-added EPG source from playlist: " + playlist.name +
            (alreadyAssigned ? " (no assignment — playlist already has one)" : ""));
    }
    saveSources(std::move(sources));
    // Runs after the save because assignPlaylist() looks the id up in the stored list. If the save
    // filtered the new source out as dismissed, the lookup fails and nothing is assigned.
    if (!alreadyAssigned) assignPlaylist(playlist.id, sourceId, std::nullopt, true);
}

bool EPGSourceManager::registerUserSource(const MultiPlaylistConfiguration& playlist, const std::string& url,
                                          const std::optional<std::string>& previousURL) {
    const std::string cleaned = trimmed(url);
    if (cleaned.empty()) return false;
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();

    std::optional<std::int64_t> movedPriority;
    if (previousURL && !sources.empty()) {
        const std::string previous = trimmed(*previousURL);
        if (!previous.empty() && previous != cleaned) {
            auto old = std::find_if(sources.begin(), sources.end(),
                                    [&](const auto& s) { return s.url == previous && isAssigned(s, playlist.id); });
            if (old != sources.end()) {
                // The priority has to be read before removePlaylist(), which takes the playlist
                // off the old source. It is handed to the new source below, so replacing the URL
                // keeps the slot.
                movedPriority = old->priority(playlist.id);
                old->removePlaylist(playlist.id);
            }
        }
    }

    auto target = findURL(sources, cleaned);
    if (target == sources.end()) {
        sources.push_back(newSource(defaultSourceName(playlist), cleaned, false, playlist.id));
        target = std::prev(sources.end());
        say("✅ Registered user-specified EPG source for playlist: " + playlist.name + " → " + cleaned);
    }
    // The id and both flags are taken now, because the list is moved into the save and the target
    // iterator is of no use afterwards.
    const UUID targetId = target->id;
    const bool targetAssigned = isAssigned(*target, playlist.id);
    const bool detectedHoldsPrimary = std::any_of(sources.begin(), sources.end(), [&](const auto& s) {
        return s.id != targetId && s.isAutoDetected && s.priority(playlist.id) == 1;
    });
    saveSources(std::move(sources));

    // A replaced URL takes over the old slot. A target already assigned keeps its place. Otherwise
    // a user's source goes ahead of a detected one in slot 1, which moves to 2 if that is free and
    // is unassigned if not. Failing all that, the source takes a free slot, and the result is
    // false when both are held.
    if (movedPriority) return assignPlaylist(playlist.id, targetId, movedPriority, true);
    if (targetAssigned) return assignPlaylist(playlist.id, targetId, std::nullopt, false);
    if (detectedHoldsPrimary) return assignPlaylist(playlist.id, targetId, 1, true);
    return assignPlaylist(playlist.id, targetId, std::nullopt, false);
}

bool EPGSourceManager::addSourceFromPlaylistEditor(const std::optional<std::string>& name, const std::string& url,
                                                   const MultiPlaylistConfiguration& playlist) {
    const std::string cleaned = trimmed(url);
    if (cleaned.empty()) return false;
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    UUID sourceId;
    if (auto same = findURL(sources, cleaned); same != sources.end()) {
        // A source with this URL is reused as it is, and the given name is then ignored.
        sourceId = same->id;
    } else {
        const std::string given = name ? trimmed(*name) : std::string();
        auto source = newSource(given.empty() ? defaultSourceName(playlist) : given, cleaned, false, playlist.id);
        sourceId = source.id;
        const std::string sourceName = source.name;
        sources.push_back(std::move(source));
        saveSources(std::move(sources));
        say("✅ Added EPG source '" + sourceName + "' from the playlist editor → " + cleaned);
    }
    // No slot is requested, so with both held by other sources this returns false, while a newly
    // added source stays in the registry unassigned.
    return assignPlaylist(playlist.id, sourceId, std::nullopt, true);
}

// ---- merging and migration ----------------------------------------------------------------------

std::int64_t EPGSourceManager::deduplicateSources() {
    std::lock_guard mutation(mutationLock_);
    auto sources = allSources();
    std::unordered_map<std::string, std::size_t> firstByURL;
    std::vector<std::size_t> duplicates;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The first source with a URL is the keeper and later ones are merged into it. Nothing is
        // erased inside this loop, because the stored indexes and the references to keeper and
        // duplicate depend on the positions.
        auto [it, inserted] = firstByURL.emplace(sources[i].url, i);
        if (inserted) continue;
        EPGSourceConfiguration& keeper = sources[it->second];
        const EPGSourceConfiguration& duplicate = sources[i];
        for (const auto& playlist : duplicate.assignedPlaylistIds) {
            // A playlist the keeper already has keeps the keeper's priority; the duplicate's value
            // is copied only together with a new assignment.
            if (isAssigned(keeper, playlist)) continue;
            keeper.assignedPlaylistIds.push_back(playlist);
            const std::string key = playlist.uuidString();
            if (auto p = duplicate.priorityByPlaylistId.find(key); p != duplicate.priorityByPlaylistId.end())
                keeper.priorityByPlaylistId[key] = p->second;
        }
        if (duplicate.lastRefreshed && (!keeper.lastRefreshed || *keeper.lastRefreshed < *duplicate.lastRefreshed))
            keeper.lastRefreshed = duplicate.lastRefreshed;
        keeper.isEnabled = keeper.isEnabled || duplicate.isEnabled;
        keeper.isGlobalDefault = keeper.isGlobalDefault || duplicate.isGlobalDefault;
        say("🔗 Merging duplicate EPG source '" + duplicate.name + "' into '" + keeper.name +
            "' (same URL: " + duplicate.url + ")");
        duplicates.push_back(i);
    }
    // Erasing from the back keeps the remaining indexes valid. For duplicates at 1 and 3, removing
    // 1 first would shift the other to 2.
    for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it)
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(*it));

    bool keysRemoved = false;
    for (auto& source : sources) {
        std::unordered_set<std::string> assigned;
        for (const auto& playlist : source.assignedPlaylistIds) assigned.insert(playlist.uuidString());
        // Removes priorities left behind for playlists that are no longer assigned. This alone is
        // reason to save, though the method then returns 0, as it counts merged sources only.
        keysRemoved |= std::erase_if(source.priorityByPlaylistId,
                                     [&](const auto& entry) { return !assigned.contains(entry.first); }) > 0;
    }
    const auto merged = static_cast<std::int64_t>(duplicates.size());
    if (merged == 0 && !keysRemoved) return 0;
    saveSources(std::move(sources));
    if (merged > 0) say("✅ Deduplicated EPG sources: merged " + std::to_string(merged) + " duplicate(s)");
    return merged;
}

void EPGSourceManager::migrateLegacyEPGURLs(const std::vector<MultiPlaylistConfiguration>& playlists) {
    std::lock_guard mutation(mutationLock_);
    std::set<std::string> migrated;
    if (auto stored = defaults_->stringArray(migratedPlaylistIDsKey)) migrated.insert(stored->begin(), stored->end());
    std::vector<const MultiPlaylistConfiguration*> pending;
    for (const auto& p : playlists)
        if (!migrated.contains(p.id.uuidString())) pending.push_back(&p);
    if (pending.empty()) return;

    say("🔍 [EPG Migration] Checking " + std::to_string(pending.size()) + " playlist(s):");
    std::int64_t count = 0;
    auto assignedWithURL = [this](const UUID& playlistId, const std::string& url) {
        auto all = allSources();
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& s) { return s.url == url && isAssigned(s, playlistId); });
    };
    for (const auto* playlist : pending) {
        if (playlist->type == MultiPlaylistSourceType::m3u || playlist->type == MultiPlaylistSourceType::xtreamCodes) {
            say("  \U0001F4CB '" + playlist->name + "': epgUrl=" + playlist->epgUrl.value_or("nil") +
                " embeddedEpgUrl=" + playlist->embeddedEpgUrl.value_or("nil"));
            const auto& embedded = playlist->embeddedEpgUrl;
            if (embedded && !embedded->empty() && !assignedWithURL(playlist->id, *embedded)) {
                // Embedded URLs are automatic work, so the system origin applies and a dismissed
                // URL stays away. autoAddSource() returns nothing, so the assignment is looked up
                // again afterwards to see whether it took effect.
                mutationOrigin.withValue(MutationOrigin::system, [&] { autoAddSource(*playlist, *embedded); });
                if (assignedWithURL(playlist->id, *embedded)) {
                    ++count;
                    say("     🔧 Migrated embedded EPG URL: " + *embedded);
                } else {
                    say("     ⏭ Embedded skipped (previously deleted by user): " + *embedded);
                }
            }
            const auto& custom = playlist->epgUrl;
            // A custom URL equal to the embedded one was dealt with above. A different one is
            // registered under the caller's origin, because the user chose it, and may move the
            // detected source out of slot 1.
            if (custom && !custom->empty() && custom != embedded) {
                if (assignedWithURL(playlist->id, *custom)) {
                    say("     ⏭ Custom URL already assigned: " + *custom);
                } else {
                    registerUserSource(*playlist, *custom, std::nullopt);
                    ++count;
                    say("     🔧 Migrated custom EPG URL: " + *custom);
                }
            }
        }
        // Recorded whatever the outcome, including for other playlist types, so each playlist is
        // examined once. A later run therefore does not recreate a source the user has since
        // removed.
        migrated.insert(playlist->id.uuidString());
    }
    defaults_->set(migratedPlaylistIDsKey, foundation::DefaultsValue::Array(migrated.begin(), migrated.end()));
    say("🔍 [EPG Migration] Done — migrated " + std::to_string(count) + " source(s)");
}

}  // namespace orvane
