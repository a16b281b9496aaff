#pragma once

// The guide-source registry: the programme-guide (XMLTV) sources the app knows, which playlists use
// each of them at priority 1 (primary) or 2 (fallback), and which one is the global default. It is
// the only owner of the list; it keeps it in the user-defaults store, caches it behind cacheLock()
// and posts "EPGSourcesDidChange" on the main queue after every save.
//
// Threads: every member may be called from any thread. Readers take snapshots (allSources());
// every mutation changes a snapshot and saves the whole list. Mutations are serialised as a whole
// (snapshot, change, save and the store write), so two overlapping changes never lose one another
// and the store always ends with the newest list. Who caused a save travels as the task-local
// EPGSourceManaging::mutationOrigin (user unless bound).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/guide/guide_collaborators.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class UserDefaults;
class NotificationCenter;
}  // namespace foundation

namespace orvane {

class EPGDatabase;
class PlaylistGuideSources;

class EPGSourceManager final : public EPGSourceManaging,
                               public EPGSourceRecording,
                               public std::enable_shared_from_this<EPGSourceManager> {
public:
    using MutationOrigin = EPGMutationOrigin;

    static constexpr const char* userDefaultsKey = "EPGSourceConfigurations";
    static constexpr const char* deletedPlaylistEPGsKey = "DeletedPlaylistEPGSources";
    static constexpr const char* pendingDashboardDeletionsKey = "EPGSourcesPendingDashboardDeletions";
    static constexpr const char* dismissedURLsKey = "EPGSourcesDismissedURLs";
    static constexpr const char* migratedPlaylistIDsKey = "migratedEPGPlaylistIDs";

    // What the registry stores into, announces on and deletes guide rows from. Unset members are
    // the process's standard defaults, default notification centre and shared guide database.
    struct Collaborators {
        std::shared_ptr<foundation::UserDefaults> defaults;
        std::shared_ptr<foundation::NotificationCenter> notifications;
        std::function<std::shared_ptr<EPGDatabase>()> guideDatabase;
    };

    // The one registry of the process, on the real collaborators; never destroyed.
    static std::shared_ptr<EPGSourceManager> shared();
    static std::shared_ptr<EPGSourceManager> create(Collaborators collaborators = {});

    // ---- the store --------------------------------------------------------------------------
    std::mutex& cacheLock() override { return cacheLock_; }
    // The caller holds cacheLock(). The cached list, else the stored one (which then becomes the
    // cache); nothing stored or undecodable data gives an empty list (the data stays until the next
    // save replaces it).
    std::vector<EPGSourceConfiguration> loadSources() override;
    // A copy of the list, under a short hold of the lock.
    std::vector<EPGSourceConfiguration> allSources();
    // Stores the list as the new complete list, merged as the current mutation origin selects.
    void saveSources(std::vector<EPGSourceConfiguration> sources);
    // Appends without checking for a source with the same URL (callers do).
    void addSource(EPGSourceConfiguration source);
    // Replaces the first source with the same id; nothing (no save) when none has it.
    void updateSource(const EPGSourceConfiguration& source) override;
    // Removes the source (an auto-detected one keeps its playlist out of automatic registration from
    // then on) and, in the background, its rows in the guide database. Saves even for an unknown id.
    void deleteSource(const foundation::UUID& id);

    std::set<foundation::UUID> deletedPlaylistEPGIDs() override;
    void markPlaylistEPGDeleted(const foundation::UUID& playlistId);
    // Trimmed URLs whose account documents must still be deleted.
    std::set<std::string> pendingDashboardDeletions();
    void removePendingDashboardDeletions(const std::set<std::string>& urls);
    // Whether the URL, trimmed, belongs to a source the user removed.
    bool isDismissedURL(const std::string& url);

    // ---- the operations -----------------------------------------------------------------------
    // The enabled sources in effect for a playlist, primary first, at most two; else its enabled
    // auto-detected source; else none.
    std::vector<EPGSourceConfiguration> sources(foundation::UUID forPlaylist) override;
    // The URL of the playlist's primary source; else the fallback URL unless it is empty, dismissed
    // or already a stored source (which then does not apply to this playlist).
    std::optional<std::string> epgURL(const foundation::UUID& forPlaylist,
                                      const std::optional<std::string>& fallbackURL);
    // More than one source is assigned to the playlist, disabled ones included.
    bool hasMultipleSources(const foundation::UUID& forPlaylist);
    // A guide URL found in a playlist (callers bind the origin `system`).
    void autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) override;
    // A guide URL the user typed for a playlist; `previousURL` is the one it replaces. True when the
    // playlist ends up assigned to it.
    bool registerUserSource(const MultiPlaylistConfiguration& playlist, const std::string& url,
                            const std::optional<std::string>& previousURL);
    bool addSourceFromPlaylistEditor(const std::optional<std::string>& name, const std::string& url,
                                     const MultiPlaylistConfiguration& playlist);
    void setGlobalDefault(const foundation::UUID& sourceId, bool isDefault);
    // Assigns at `priority` (clamped to 1...2) or the free slot; `displaceExisting` lets it move or
    // remove the source holding that slot. True when the assignment holds.
    bool assignPlaylist(const foundation::UUID& playlistId, const foundation::UUID& toSource,
                        std::optional<std::int64_t> priority, bool displaceExisting);
    void unassignPlaylist(const foundation::UUID& playlistId, const foundation::UUID& fromSource);
    // Merges sources with exactly the same URL into the first of them; the number merged away.
    std::int64_t deduplicateSources();
    // Moves the guide URLs that earlier versions kept on playlists into sources, once per playlist.
    void migrateLegacyEPGURLs(const std::vector<MultiPlaylistConfiguration>& playlists);

    // The playlist hub's view of this registry. Its autoAddSource saves with the origin `system`.
    std::shared_ptr<PlaylistGuideSources> playlistGuideSources();

    explicit EPGSourceManager(Collaborators collaborators);
    EPGSourceManager(const EPGSourceManager&) = delete;
    EPGSourceManager& operator=(const EPGSourceManager&) = delete;

private:
    // Steps of a save; the caller holds cacheLock_.
    void filterDismissedNewSources(std::vector<EPGSourceConfiguration>& sources,
                                   const std::vector<EPGSourceConfiguration>& existing);
    std::set<std::string> stampChanges(std::vector<EPGSourceConfiguration>& sources,
                                       const std::vector<EPGSourceConfiguration>& previous, MutationOrigin origin);
    void updateDismissedURLs(const std::vector<EPGSourceConfiguration>& saved,
                             const std::vector<EPGSourceConfiguration>& previous);
    void writePendingDashboardDeletions(const std::set<std::string>& urls);
    void postSourcesDidChange();

    std::set<std::string> storedSet(const char* key) const;

    std::shared_ptr<foundation::UserDefaults> defaults_;
    std::shared_ptr<foundation::NotificationCenter> notifications_;
    std::function<std::shared_ptr<EPGDatabase>()> guideDatabase_;

    std::optional<std::vector<EPGSourceConfiguration>> cachedSources_;
    std::mutex cacheLock_;
    // Held for a whole mutation (taken again by the nested ones); never taken while holding
    // cacheLock_ or writeLock_.
    std::recursive_mutex mutationLock_;
    // Orders the store writes: the newest cached list is what is written.
    std::mutex writeLock_;
};

}  // namespace orvane
