#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_validation.h"
#include "app/services/foundation/profile_managing.h"
#include "app/services/playlist/keychain_manager.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "app/services/playlist/playlist_credentials.h"
#include "app/services/playlist/playlist_store_records.h"
#include "app/services/playlist/public_playlist_configuration.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/logger.h"

namespace orvane {

// Everything the app persists about its configured playlists: the list of configurations, each
// profile's active selection, the store's migration version and, apart from the list, every
// playlist's credentials (a keychain item per playlist plus one backup record). The only reader and
// writer of these records.
//
// An actor: operations run one at a time on its own executor and never interleave. It keeps one
// decoded copy of the list; every result is a copy, never a reference into it.
//
// A keychain that cannot be read (locked) is never taken for an empty one: the read fails, nothing
// is cached and nothing is written over what the keychain holds. A refused write fails the
// operation and leaves the previous record in place.
// What a save did: callers must not report a skipped save as success.
enum class PlaylistSaveOutcome { added, updated, skippedDuplicateSource };

class PlaylistStore : public dispatch::Actor {
public:
    static constexpr const char* configurationsKey = "MultiPlaylist_Configurations";
    static constexpr const char* activeSelectionKeyPrefix = "MultiPlaylist_ActiveSelection.profile.";
    static constexpr const char* legacyActiveSelectionKey = "MultiPlaylist_ActiveSelection";
    static constexpr const char* migrationVersionKey = "MultiPlaylist_MigrationVersion";
    static constexpr const char* credentialsBackupKey = "MultiPlaylist_CredentialsBackup";
    static constexpr const char* currentMigrationVersion = "1.0";
    static constexpr const char* keychainService = "com.Orvane.playliststore";
    static constexpr const char* logSubsystem = "com.Orvane.multiplaylist";
    static constexpr const char* logCategory = "PlaylistStore";

    using CredentialsBackup = std::map<std::string, PlaylistCredentials>;

    // `records`: the shared account store; `keychain`: where the per-playlist credential items go;
    // `profiles`: the source of the storage profile id.
    PlaylistStore(std::shared_ptr<PlaylistStoreRecords> records, security::Keychain& keychain,
                  std::shared_ptr<ProfileManaging> profiles);
    virtual ~PlaylistStore() = default;

    // The one store of the app, created on first use with the shared keychain and profile manager.
    static PlaylistStore& shared();

    // ---- the list ----
    // Validates (unless skipped), skips a second playlist for a listed source with a log line,
    // refuses a name another playlist has (unless allowed or add-on generated), then replaces the
    // entry with the same id or appends. Throws MultiPlaylistError or the storage failure.
    virtual dispatch::Task<PlaylistSaveOutcome> saveConfiguration(MultiPlaylistConfiguration configuration,
                                                                  bool skipValidation = false,
                                                                  bool allowDuplicateName = false);
    // Applies `change` to the stored value of the playlist with `id` (the latest one, not a copy a
    // caller read before an await) and saves the result the way saveConfiguration does, without
    // validation; the store is the one writer, so concurrent per-id changes never overwrite each
    // other. Returns the stored result, or nothing when the save was skipped as a duplicate
    // source. Throws playlistNotFound when the playlist is gone (an edit never brings back a
    // deleted playlist), or the storage failure.
    using ConfigurationChange = std::function<void(MultiPlaylistConfiguration&)>;
    virtual dispatch::Task<std::optional<MultiPlaylistConfiguration>> updateConfiguration(foundation::UUID id,
                                                                                          ConfigurationChange change);
    // Replaces the whole list with `configurations`, as given.
    virtual dispatch::Task<void> saveAllConfigurations(std::vector<MultiPlaylistConfiguration> configurations);
    virtual dispatch::Task<std::optional<MultiPlaylistConfiguration>> loadConfiguration(foundation::UUID id);
    // Throws playlistNotFound when no playlist has the id.
    virtual dispatch::Task<void> deleteConfiguration(foundation::UUID id);
    virtual dispatch::Task<std::vector<MultiPlaylistConfiguration>> loadAllConfigurations();

    // ---- the active selection of the current profile ----
    virtual dispatch::Task<void> setActiveSelection(ActivePlaylistSelection selection);
    virtual dispatch::Task<ActivePlaylistSelection> loadActiveSelection();

    virtual dispatch::Task<PlaylistValidationResult> validateConfiguration(MultiPlaylistConfiguration configuration);

    // ---- migration of the former single-playlist settings ----
    virtual dispatch::Task<void> migrateIfNeeded();
    virtual dispatch::Task<void> performMigration(std::string fromVersion, std::string toVersion);
    virtual dispatch::Task<void> migrateFromSingleToMultiPlaylist();

    // ---- credentials ----
    // A refused keychain item falls back to the backup record (logged and reported); the save
    // fails only when neither took the credentials, so that a later load cannot miss them. Loads
    // fail only when the keychain cannot be read and the backup does not have them.
    virtual dispatch::Task<void> saveCredentials(MultiPlaylistConfiguration configuration);
    virtual dispatch::Task<std::optional<PlaylistCredentials>> loadCredentials(foundation::UUID playlistId);
    virtual dispatch::Task<void> deleteCredentials(foundation::UUID playlistId);

    // ---- synchronous parts; call them on the store's executor ----
    // The configuration rebuilt from its stored form and credentials (for Xtream, resolved with
    // the single-portal fallback).
    MultiPlaylistConfiguration makeConfiguration(const PublicPlaylistConfiguration& stored,
                                                 const std::optional<PlaylistCredentials>& credentials);
    // Registers a loaded or saved password with the log layer, so no later line writes it.
    static void registerWithLog(const std::optional<PlaylistCredentials>& credentials);
    // The stored credentials when complete, else the single-portal settings' account when they
    // belong to this server (then also kept in the backup), else the stored ones as they are.
    std::optional<PlaylistCredentials> resolveXtreamCredentials(const std::optional<PlaylistCredentials>& stored,
                                                                const std::string& serverUrl,
                                                                const foundation::UUID& playlistId);
    // The single-portal account when its portal address is set and equals `serverUrl` (both
    // trimmed; letter case counts).
    std::optional<PlaylistCredentials> legacyXtreamCredentials(const std::string& serverUrl) const;

    // The backup record; unreadable content reads as empty. nullopt when the record cannot be read
    // at all (keychain locked): callers must not write over it then.
    std::optional<CredentialsBackup> readCredentialsBackup() const;
    std::optional<PlaylistCredentials> backupCredentials(const std::string& key) const;
    // False when the record could not be read or written; it is then left as it was.
    bool writeCredentialsBackup(const PlaylistCredentials& credentials, const std::string& key);
    bool removeCredentialsBackup(const std::string& key);

    // The key of the current profile's selection.
    std::string activeSelectionKey() const;
    const oslog::Logger& logger() const { return logger_; }

private:
    std::vector<MultiPlaylistConfiguration> loadAllNow();
    PlaylistSaveOutcome saveNow(const MultiPlaylistConfiguration& configuration, bool skipValidation,
                                bool allowDuplicateName);
    void saveAllNow(const std::vector<MultiPlaylistConfiguration>& configurations);
    void deleteNow(const foundation::UUID& id);
    void setActiveSelectionNow(const ActivePlaylistSelection& selection);
    ActivePlaylistSelection loadActiveSelectionNow();
    void migrateIfNeededNow();
    void performMigrationNow(const std::string& fromVersion, const std::string& toVersion);
    void migrateFromSingleToMultiPlaylistNow();
    void saveCredentialsNow(const MultiPlaylistConfiguration& configuration);
    std::optional<PlaylistCredentials> loadCredentialsNow(const foundation::UUID& playlistId);
    void deleteCredentialsNow(const foundation::UUID& playlistId);

    // Writes the stored forms of `configurations` under the list key; throws when the keychain
    // refuses.
    void writeList(const std::vector<PublicPlaylistConfiguration>& stored);
    // Clears the single-portal password from the clear-text settings once its account is kept
    // with a playlist's credentials.
    void clearLegacyPassword();

    oslog::Logger logger_;
    std::shared_ptr<PlaylistStoreRecords> userDefaults_;
    KeychainManager keychain_;
    std::shared_ptr<ProfileManaging> profiles_;
    std::optional<std::vector<MultiPlaylistConfiguration>> cachedPlaylists_;
};

}  // namespace orvane
