/*
 * Keeps the playlists, their secrets and the active selection in key-value records and the
 * keychain. Each public operation enters the actor and hands over to a method ending in Now, which
 * does the work. The list record holds no secrets; loading joins each entry with its credentials,
 * looked up in the keychain, then in a backup record, and for Xtream entries in the older app
 * settings. cachedPlaylists_ holds the joined list after a load or a write and is dropped when a
 * write fails. A list, selection or version record that is unavailable raises an error and does
 * not count as empty.
 */
#include "app/services/playlist/playlist_store.h"

#include <algorithm>

#include "app/model/playlist/model_text.h"
#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/playlist/playlist_configuration_validation.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"
#include "platform/oslog/redaction.h"

namespace orvane {

namespace {

using foundation::Data;
using foundation::JSONValue;

using Context = std::map<std::string, JSONValue>;

void report(const std::exception& error, std::string_view operation, Context context = {}) {
    CrashReporter::shared()->captureError(error, context, {{"operation", std::string(operation)}});
}

// Nests the entries as one JSON object under the given name, for example {"playlist_storage":
// {"playlist_id": "..."}}, which is the shape the report context takes.
Context storageContext(std::string_view name, std::initializer_list<std::pair<const char*, std::string>> entries) {
    foundation::JSONObject object;
    for (const auto& [key, value] : entries) object.set(key, JSONValue(value));
    return Context{{std::string(name), JSONValue(std::move(object))}};
}

// Converts to the form the list record holds. The secrets do not travel with it, so a caller that
// writes the result must also pass each playlist to saveCredentialsNow.
std::vector<PublicPlaylistConfiguration> storedForms(const std::vector<MultiPlaylistConfiguration>& list) {
    std::vector<PublicPlaylistConfiguration> out;
    out.reserve(list.size());
    for (const auto& c : list) out.emplace_back(c);
    return out;
}

// Element by element: whatever still reads as a playlist, in order.
std::vector<PublicPlaylistConfiguration> recoverConfigurations(const Data& data) {
    std::vector<PublicPlaylistConfiguration> out;
    auto json = JSONValue::parseIfValid(data.view());
    // Data that is not JSON, or is JSON but not an array, gives an empty result, which loadAllNow
    // takes to mean that nothing can be saved from the record.
    if (!json || !json->isArray()) return out;
    for (const auto& element : *json->arrayValue()) {
        if (!element.isObject() && !element.isArray()) continue;
        try {
            // A failing element is dropped alone and the rest keep their order: from [playlist A,
            // 5, broken object, playlist B] the result is A and B.
            out.push_back(foundation::JSONDecoder().decodeFromJSONValue<PublicPlaylistConfiguration>(element));
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Must agree with PlaylistCredentials::from, which gives nothing for the same two kinds. A new
// kind counts as having secrets until it is listed here, so loading it would look for credentials.
bool hasSecrets(const PublicPlaylistConfiguration& stored) {
    return !stored.connectionDetails.get<PublicPlaylistConnectionDetails::M3U>() &&
           !stored.connectionDetails.get<PublicPlaylistConnectionDetails::Stremio>();
}

// The reason is added in brackets only when there is one: "The playlist list cannot be read from
// the keychain right now (reason)".
MultiPlaylistError unavailable(std::string_view what, const std::string& reason) {
    std::string text = std::string(what) + " cannot be read from the keychain right now";
    if (!reason.empty()) text += " (" + reason + ")";
    return MultiPlaylistError::storageError(text);
}

}  // namespace

// A null profiles pointer is allowed and means that activeSelectionKey asks for the installed
// manager on each call.
PlaylistStore::PlaylistStore(std::shared_ptr<PlaylistStoreRecords> records, security::Keychain& keychain,
                             std::shared_ptr<ProfileManaging> profiles)
    : Actor("com.Orvane.multiplaylist.PlaylistStore"),
      logger_(logSubsystem, logCategory),
      userDefaults_(std::move(records)),
      keychain_(keychainService, keychain),
      profiles_(std::move(profiles)) {}

PlaylistStore& PlaylistStore::shared() {
    // No fixed profile manager: the installed one is asked each time a key is built.
    static PlaylistStore store(std::make_shared<SharedAccountPlaylistStoreRecords>(), security::Keychain::shared(),
                               nullptr);
    return store;
}

// Built anew for each read and write, because the profile can change while the store lives.
// Keeping the result would read or write the selection of the previous profile.
std::string PlaylistStore::activeSelectionKey() const {
    auto profiles = profiles_ ? profiles_ : ProfileManaging::shared();
    return std::string(activeSelectionKeyPrefix) + profiles->storageProfileId();
}

// ---- public operations: each enters the actor, then runs to the end without suspending ----

dispatch::Task<PlaylistSaveOutcome> PlaylistStore::saveConfiguration(MultiPlaylistConfiguration configuration,
                                                                     bool skipValidation, bool allowDuplicateName) {
    // This must come before any access to the store's state. The arguments are taken by value
    // because the coroutine may suspend here, after which references to the caller's objects could
    // dangle.
    co_await isolated();
    co_return saveNow(configuration, skipValidation, allowDuplicateName);
}

// Load, change and save happen in one turn on the actor, so no other operation can alter the list
// in between. An empty result means that the changed playlist now has the source of another listed
// one, and nothing was written.
dispatch::Task<std::optional<MultiPlaylistConfiguration>> PlaylistStore::updateConfiguration(
    foundation::UUID id, ConfigurationChange change) {
    co_await isolated();
    auto list = loadAllNow();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
    if (it == list.end()) throw MultiPlaylistError::playlistNotFound(id);
    MultiPlaylistConfiguration updated = *it;
    change(updated);
    // The change may have touched the id. With a different id saveNow would see another playlist,
    // and would either refuse it as a duplicate source or add it beside the old one.
    updated.id = id;
    // The name check belongs to the editor that chose the name; a field change keeps it.
    if (saveNow(updated, true, true) == PlaylistSaveOutcome::skippedDuplicateSource) co_return std::nullopt;
    co_return updated;
}

dispatch::Task<void> PlaylistStore::saveAllConfigurations(std::vector<MultiPlaylistConfiguration> configurations) {
    co_await isolated();
    saveAllNow(configurations);
}

dispatch::Task<std::optional<MultiPlaylistConfiguration>> PlaylistStore::loadConfiguration(foundation::UUID id) {
    co_await isolated();
    logger_.debug("Loading playlist configuration: %s", id.uuidString());
    // An unknown id gives an empty result, but a list that cannot be read throws, so callers can
    // tell the two apart.
    auto list = loadAllNow();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
    if (it == list.end()) co_return std::nullopt;
    co_return *it;
}

dispatch::Task<void> PlaylistStore::deleteConfiguration(foundation::UUID id) {
    co_await isolated();
    deleteNow(id);
}

dispatch::Task<std::vector<MultiPlaylistConfiguration>> PlaylistStore::loadAllConfigurations() {
    co_await isolated();
    co_return loadAllNow();
}

dispatch::Task<void> PlaylistStore::setActiveSelection(ActivePlaylistSelection selection) {
    co_await isolated();
    setActiveSelectionNow(selection);
}

dispatch::Task<ActivePlaylistSelection> PlaylistStore::loadActiveSelection() {
    co_await isolated();
    co_return loadActiveSelectionNow();
}

dispatch::Task<PlaylistValidationResult> PlaylistStore::validateConfiguration(
    MultiPlaylistConfiguration configuration) {
    co_await isolated();
    co_return validatePlaylistConfiguration(configuration, logger_);
}

dispatch::Task<void> PlaylistStore::migrateIfNeeded() {
    co_await isolated();
    migrateIfNeededNow();
}

// Runs the step without looking at or recording the stored version; only migrateIfNeeded does
// both.
dispatch::Task<void> PlaylistStore::performMigration(std::string fromVersion, std::string toVersion) {
    co_await isolated();
    performMigrationNow(fromVersion, toVersion);
}

dispatch::Task<void> PlaylistStore::migrateFromSingleToMultiPlaylist() {
    co_await isolated();
    migrateFromSingleToMultiPlaylistNow();
}

dispatch::Task<void> PlaylistStore::saveCredentials(MultiPlaylistConfiguration configuration) {
    co_await isolated();
    saveCredentialsNow(configuration);
}

dispatch::Task<std::optional<PlaylistCredentials>> PlaylistStore::loadCredentials(foundation::UUID playlistId) {
    co_await isolated();
    co_return loadCredentialsNow(playlistId);
}

dispatch::Task<void> PlaylistStore::deleteCredentials(foundation::UUID playlistId) {
    co_await isolated();
    deleteCredentialsNow(playlistId);
}

// ---- the list ----

void PlaylistStore::writeList(const std::vector<PublicPlaylistConfiguration>& stored) {
    // Replaces the whole record, so the argument must be the complete list. The cache is left to
    // the caller, which sets it only after this has returned.
    const Data data = foundation::JSONEncoder().encode(stored);
    if (!userDefaults_->write(data, configurationsKey))
        throw MultiPlaylistError::storageError("The playlist list could not be written to the keychain");
}

// Adds or replaces one playlist, matched by id, in a copy of the full list and then writes that
// list back. The checks run before anything is written: validation, then the source, then the
// name.
PlaylistSaveOutcome PlaylistStore::saveNow(const MultiPlaylistConfiguration& configuration, bool skipValidation,
                                           bool allowDuplicateName) {
    const auto& c = configuration;
    logger_.info("Saving playlist configuration: %s", c.name);
    try {
        if (!skipValidation) {
            // Only errors stop the save; warnings are counted in the log line and otherwise pass.
            const PlaylistValidationResult result = validatePlaylistConfiguration(c, logger_);
            if (!result.isValid) throw MultiPlaylistError::validationFailed(validationFailures(result));
        }

        // Throws when the list is unavailable, which ends the save before a write could replace
        // playlists that were not seen.
        std::vector<MultiPlaylistConfiguration> list = loadAllNow();

        const std::string identity = c.sourceIdentityKey();
        for (const auto& listed : list) {
            // Neither flag turns this check off. The id comparison keeps a playlist from colliding
            // with itself; without it, each save of a listed playlist with an unchanged source
            // would be skipped.
            if (listed.id != c.id && listed.sourceIdentityKey() == identity) {
                logger_.info(
                    "Playlist with same source identity already exists: '%s' (ID: %s). Skipping save to avoid "
                    "duplicate.",
                    listed.name, listed.id.uuidString());
                return PlaylistSaveOutcome::skippedDuplicateSource;
            }
        }

        // A playlist that already shares its name may be saved again under it. If A and B are both
        // called "Home", changing B's guide address passes, while renaming C to "Home" goes on to
        // the check below.
        const bool keepsItsName = std::any_of(list.begin(), list.end(), [&](const auto& listed) {
            return listed.id == c.id && textEqual(listed.name, c.name);
        });
        // Add-on managed playlists may share a name with others, just as callers that pass
        // allowDuplicateName may.
        if (!keepsItsName && !allowDuplicateName && !list.empty() && !c.isAddonManaged()) {
            for (const auto& listed : list) {
                if (listed.id != c.id && textEqual(listed.name, c.name))
                    throw MultiPlaylistError::duplicatePlaylistName(c.name);
            }
        }

        // The outcome is fixed before the list changes, because push_back can invalidate the
        // iterator it is derived from.
        auto same = std::find_if(list.begin(), list.end(), [&](const auto& listed) { return listed.id == c.id; });
        const PlaylistSaveOutcome outcome =
            same != list.end() ? PlaylistSaveOutcome::updated : PlaylistSaveOutcome::added;
        if (same != list.end()) {
            *same = c;
            logger_.debug("Updated existing playlist: %s", c.name);
        } else {
            list.push_back(c);
            logger_.debug("Added new playlist: %s", c.name);
        }

        // Secrets first: a playlist must never be listed while its credentials were refused.
        saveCredentialsNow(c);
        writeList(storedForms(list));

        // Set only after the credentials and the list are both stored, so the cache does not run
        // ahead of the records. It holds the full configurations, secrets included.
        cachedPlaylists_ = std::move(list);
        logger_.info("Successfully saved playlist configuration: %s", c.name);
        return outcome;
    } catch (const std::exception& e) {
        // The new credentials may have been stored before the list write failed, which would leave
        // the cache with old ones. Dropping it makes the next load read both again.
        cachedPlaylists_.reset();
        logger_.error("Failed to save playlist configuration: %s", localizedDescriptionOf(e));
        // Playlist errors that are not reportable are logged and passed on without a crash report.
        // Errors of other types are reported as well as logged.
        auto* playlistError = dynamic_cast<const MultiPlaylistError*>(&e);
        if (!playlistError || playlistError->isReportable())
            report(e, "save_playlist",
                   storageContext("playlist_storage", {{"playlist_id", c.id.uuidString()}, {"playlist_name", c.name}}));
        throw;
    }
}

// Replaces the list with exactly what is given, in that order, without validation or checks for
// duplicate names and sources. An empty vector therefore stores an empty list.
void PlaylistStore::saveAllNow(const std::vector<MultiPlaylistConfiguration>& configurations) {
    try {
        const auto stored = storedForms(configurations);
        // Secrets go first here too, so a refused credential ends the bulk save before the list
        // record changes.
        for (const auto& c : configurations) saveCredentialsNow(c);
        writeList(stored);
        cachedPlaylists_ = configurations;
        logger_.info("Bulk-saved %ld playlist configurations", static_cast<long>(configurations.size()));
    } catch (const std::exception& e) {
        cachedPlaylists_.reset();
        logger_.error("Failed to bulk-save playlist configurations: %s", localizedDescriptionOf(e));
        report(e, "save_all_playlists");
        throw;
    }
}

void PlaylistStore::deleteNow(const foundation::UUID& id) {
    logger_.info("Deleting playlist configuration: %s", id.uuidString());
    try {
        std::vector<MultiPlaylistConfiguration> list = loadAllNow();
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
        if (it == list.end()) throw MultiPlaylistError::playlistNotFound(id);
        // Copied because erase invalidates the iterator, and the closing log line still needs the
        // name.
        const std::string name = it->name;
        list.erase(it);
        writeList(storedForms(list));
        cachedPlaylists_ = list;

        // The list is already written, so if a later step throws, the playlist stays deleted: the
        // catch drops the cache, and the next load reads the shorter list. A refused removal of
        // the credentials is only logged.
        deleteCredentialsNow(id);

        ActivePlaylistSelection selection = loadActiveSelectionNow();
        bool changed = false;
        if (selection.liveTVPlaylistId == id) {
            selection.liveTVPlaylistId.reset();
            changed = true;
        }
        if (selection.vodPlaylistId == id) {
            selection.vodPlaylistId.reset();
            changed = true;
        }
        // One write covers both slots. When neither named the playlist nothing is written, so a
        // selection that came from the older shared record is not copied to the profile's key as a
        // side effect.
        if (changed) setActiveSelectionNow(selection);

        logger_.info("Successfully deleted playlist configuration: %s", name);
    } catch (const std::exception& e) {
        cachedPlaylists_.reset();
        logger_.error("Failed to delete playlist configuration: %s", localizedDescriptionOf(e));
        report(e, "delete_playlist", storageContext("playlist_storage", {{"playlist_id", id.uuidString()}}));
        throw;
    }
}

std::vector<MultiPlaylistConfiguration> PlaylistStore::loadAllNow() {
    // An unset cache means "not loaded yet", while a set but empty one means "loaded, no
    // playlists". The caller gets a copy, so editing it leaves the cache alone until a save
    // succeeds.
    if (cachedPlaylists_) {
        logger_.debug("Returning %ld cached playlist configurations", static_cast<long>(cachedPlaylists_->size()));
        return *cachedPlaylists_;
    }
    logger_.debug("Loading all playlist configurations from disk");
    try {
        const PlaylistStoreRecords::ReadResult read = userDefaults_->read(configurationsKey);
        // Not knowing is not "nothing stored": an empty answer here would be written over the real
        // list by the next save.
        if (read.unavailable()) throw unavailable("The playlist list", read.reason);
        // The record is known to be absent, so the empty list is cached and later loads need no
        // further read.
        if (!read.found()) {
            logger_.debug("No playlist configurations found");
            cachedPlaylists_.emplace();
            return {};
        }

        std::vector<PublicPlaylistConfiguration> stored;
        try {
            // This decode is all or nothing: one malformed entry fails the whole array, and the
            // catch then salvages the entries one by one.
            stored = foundation::JSONDecoder().decode<std::vector<PublicPlaylistConfiguration>>(read.data);
        } catch (const std::exception& e) {
            logger_.error("Primary playlist decode failed, attempting lossy recovery: %s", localizedDescriptionOf(e));
            stored = recoverConfigurations(read.data);
            // A valid empty array decodes above and does not get here, so this means that no entry
            // could be read. Removing the record keeps the next start from failing on the same
            // data.
            if (stored.empty()) {
                logger_.error("Playlist store data is unreadable. Resetting playlist configuration cache.");
                userDefaults_->remove(configurationsKey);
                cachedPlaylists_.emplace();
                return {};
            }
            try {
                // Writing the salvaged entries back lets the next load decode them directly, and
                // makes the loss of the dropped ones final.
                writeList(stored);
            } catch (const std::exception&) {
                // The record stays as it was; the salvaged list is still what this load returns.
            }
            logger_.error("Recovered %ld playlist configuration(s) from partial data.",
                          static_cast<long>(stored.size()));
        }

        std::vector<MultiPlaylistConfiguration> list;
        list.reserve(stored.size());
        for (const auto& s : stored) {
            std::optional<PlaylistCredentials> credentials;
            // If the credentials are unavailable this throws and ends the whole load before the
            // cache is set. A playlist without its secrets would otherwise be cached and could be
            // saved back that way.
            if (hasSecrets(s)) credentials = loadCredentialsNow(s.id);
            list.push_back(makeConfiguration(s, credentials));
        }
        cachedPlaylists_ = list;
        logger_.debug("Loaded %ld playlist configurations from disk", static_cast<long>(list.size()));
        return list;
    } catch (const MultiPlaylistError& e) {
        // This handler has to stand before the general one, which would wrap the error as a
        // storage error and lose its kind.
        logger_.error("Failed to load playlist configurations: %s", localizedDescriptionOf(e));
        report(e, "load_all_playlists");
        throw;
    } catch (const std::exception& e) {
        const std::string description = localizedDescriptionOf(e);
        logger_.error("Failed to load playlist configurations: %s", description);
        report(e, "load_all_playlists");
        throw MultiPlaylistError::storageError(description);
    }
}

// Joins a stored entry with its secrets. Both branches register the password with the log before
// the configuration is handed out, and only Xtream entries can fall back on the older app
// settings.
MultiPlaylistConfiguration PlaylistStore::makeConfiguration(const PublicPlaylistConfiguration& stored,
                                                            const std::optional<PlaylistCredentials>& credentials) {
    if (auto x = stored.connectionDetails.get<PublicPlaylistConnectionDetails::XtreamCodes>()) {
        // May write to the credentials backup, so even a plain load can change stored data.
        auto resolved = resolveXtreamCredentials(credentials, x->serverUrl, stored.id);
        registerWithLog(resolved);
        return stored.makeConfiguration(resolved);
    }
    registerWithLog(credentials);
    return stored.makeConfiguration(credentials);
}

// Called both when credentials are loaded and before they are saved, so the password is covered
// ahead of the keychain call and its error lines. An empty password has nothing to hide and is
// skipped.
void PlaylistStore::registerWithLog(const std::optional<PlaylistCredentials>& credentials) {
    // From here on no log line shows the password (or token), wherever a caller puts it.
    if (credentials && !credentials->password.empty()) oslog::registerSecret(credentials->password);
}

// ---- the active selection ----

void PlaylistStore::setActiveSelectionNow(const ActivePlaylistSelection& selection) {
    // Stores the two ids as given, without comparing them with the list.
    logger_.info("Setting active playlist selection");
    Data data;
    try {
        data = foundation::JSONEncoder().encode(selection);
    } catch (const std::exception& e) {
        const std::string description = localizedDescriptionOf(e);
        logger_.error("Failed to save active selection: %s", description);
        report(e, "save_active_selection");
        throw MultiPlaylistError::storageError(description);
    }
    // Goes to the current profile's key only. The older shared record stays, and still serves
    // profiles that have no selection of their own.
    if (!userDefaults_->write(data, activeSelectionKey())) {
        auto error = MultiPlaylistError::storageError("The active selection could not be written to the keychain");
        logger_.error("Failed to save active selection: %s", localizedDescriptionOf(error));
        report(error, "save_active_selection");
        throw error;
    }
    logger_.debug("Active selection saved successfully");
}

ActivePlaylistSelection PlaylistStore::loadActiveSelectionNow() {
    logger_.debug("Loading active playlist selection");
    PlaylistStoreRecords::ReadResult read = userDefaults_->read(activeSelectionKey());
    // Only a profile known to have no selection of its own falls back to the older shared one.
    if (read.status == PlaylistStoreRecords::ReadStatus::missing) read = userDefaults_->read(legacyActiveSelectionKey);
    // Stands after the fallback so that it covers both reads: a profile record that is
    // unavailable, and a missing one whose shared predecessor is unavailable.
    if (read.unavailable()) {
        auto error = unavailable("The active selection", read.reason);
        logger_.error("Failed to load active selection: %s", localizedDescriptionOf(error));
        report(error, "load_active_selection");
        throw error;
    }
    if (!read.found()) {
        logger_.debug("No active selection found, returning empty selection");
        return {};
    }
    ActivePlaylistSelection selection;
    try {
        // Unlike the list, a selection that does not decode is not salvaged or reset; the record
        // stays and the caller gets the error.
        selection = foundation::JSONDecoder().decode<ActivePlaylistSelection>(read.data);
    } catch (const std::exception& e) {
        const std::string description = localizedDescriptionOf(e);
        logger_.error("Failed to load active selection: %s", description);
        report(e, "load_active_selection");
        throw MultiPlaylistError::storageError(description);
    }
    logger_.debug("Loaded active selection successfully");
    return selection;
}

// ---- migration ----

void PlaylistStore::migrateIfNeededNow() {
    const PlaylistStoreRecords::ReadResult read = userDefaults_->read(migrationVersionKey);
    if (read.unavailable()) {
        // Migrating blind could add a playlist the locked list already has.
        auto error = unavailable("The migration version", read.reason);
        logger_.error("%s", localizedDescriptionOf(error));
        throw error;
    }
    // "0.0" stands for a store that was not migrated before. A version record that is missing or
    // not valid UTF-8 leaves it in place, so the first migration runs.
    std::string version = "0.0";
    if (read.found() && foundation::isValidUTF8(read.data.view())) version = read.data.toString();
    if (version == currentMigrationVersion) return;

    logger_.info("Migration needed from version %s to %s", version, currentMigrationVersion);
    performMigrationNow(version, currentMigrationVersion);
    // The version is recorded last. If the migration throws, the old version stays and the next
    // call tries again; saveNow skips a source that is already listed, so the repeat adds no
    // second playlist.
    if (!userDefaults_->write(Data(std::string_view(currentMigrationVersion)), migrationVersionKey)) {
        auto error = MultiPlaylistError::storageError("The migration version could not be written to the keychain");
        logger_.error("%s", localizedDescriptionOf(error));
        throw error;
    }
}

void PlaylistStore::performMigrationNow(const std::string& fromVersion, const std::string& toVersion) {
    logger_.info("Performing migration from %s to %s", fromVersion, toVersion);
    if (fromVersion == "0.0" && toVersion == "1.0") {
        migrateFromSingleToMultiPlaylistNow();
        return;
    }
    logger_.error("No migration path defined from %s to %s", fromVersion, toVersion);
}

// Turns the one playlist of the older settings into a listed playlist, selects it, and then
// removes its password from those settings. Without a source there it does nothing and returns
// normally.
void PlaylistStore::migrateFromSingleToMultiPlaylistNow() {
    logger_.info("Migrating from single playlist to multi-playlist configuration");
    const IPTVConfiguration settings = IPTVConfiguration::load();
    if (!settings.hasPlaylistSource()) {
        logger_.info("No valid single playlist configuration found, skipping migration");
        return;
    }

    // When the settings hold both an M3U address and an Xtream account, the M3U address wins and
    // the account is not migrated.
    const bool isM3U = !settings.m3uUrl.empty();
    const PlaylistConnectionDetails details =
        isM3U ? PlaylistConnectionDetails::m3u(settings.m3uUrl)
              : PlaylistConnectionDetails::xtreamCodes(settings.xtreamUrl, settings.xtreamUsername,
                                                       settings.xtreamPassword, XtreamOutputFormat::ts);
    std::optional<std::string> epgUrl;
    if (!settings.epgUrl.empty()) epgUrl = settings.epgUrl;
    // The constructor trims the name, the details and the guide address.
    MultiPlaylistConfiguration configuration(
        std::nullopt, "Default Playlist", isM3U ? MultiPlaylistSourceType::m3u : MultiPlaylistSourceType::xtreamCodes,
        details, epgUrl, true, true, false);
    configuration.refreshInterval = settings.playlistRefreshInterval;
    configuration.createdAt = foundation::Date::now();

    // Runs with validation and the name check on, so settings that do not validate throw here,
    // before the selection is touched. A skipped duplicate source is not an error, and the lookup
    // below handles it.
    saveNow(configuration, false, false);

    // When the source was listed already (an earlier, unfinished run), the listed one is the
    // playlist the selection must name.
    foundation::UUID selectedId = configuration.id;
    const std::string identity = configuration.sourceIdentityKey();
    // Searches by source because the ids can differ: if an earlier run listed playlist A, this
    // run's configuration B was skipped, and the selection must get A's id. After a normal save
    // the search finds the new playlist itself.
    for (const auto& listed : loadAllNow()) {
        if (listed.sourceIdentityKey() == identity) {
            selectedId = listed.id;
            break;
        }
    }
    // The single playlist used to serve both purposes, so live TV and VOD get the same id.
    setActiveSelectionNow(ActivePlaylistSelection{selectedId, selectedId});

    // The portal password leaves the clear-text settings once the playlist's own credentials hold it.
    if (!isM3U) {
        // Reads the credentials back instead of trusting the save, since the settings may hold the
        // only other copy of the password.
        auto kept = loadCredentialsNow(selectedId);
        if (kept && !kept->password.empty()) clearLegacyPassword();
    }
    logger_.info("Successfully migrated single playlist configuration to multi-playlist");
}

// Clears the password alone. The address and user name stay, but legacyXtreamCredentials needs a
// password too, so from then on it finds nothing in these settings.
void PlaylistStore::clearLegacyPassword() {
    IPTVConfiguration settings = IPTVConfiguration::load();
    if (settings.xtreamPassword.empty()) return;
    settings.xtreamPassword.clear();
    settings.save();
    logger_.info("Removed the migrated portal password from the app settings");
}

// ---- credentials ----

void PlaylistStore::saveCredentialsNow(const MultiPlaylistConfiguration& configuration) {
    // M3U and add-on playlists yield nothing and return without touching the keychain or the
    // backup.
    const auto credentials = PlaylistCredentials::from(configuration.connectionDetails);
    if (!credentials) return;
    registerWithLog(credentials);
    const std::string key = playlistCredentialsKey(configuration.id);

    try {
        keychain_.save(credentials->keychainText(), key);
    } catch (const std::exception& e) {
        logger_.error("Keychain save failed for playlist %s: %s. Using backup store.", configuration.name,
                      localizedDescriptionOf(e));
        report(e, "keychain_save", storageContext("keychain_storage", {{"playlist_name", configuration.name}}));
        // The backup must be written before the keychain item is deleted below. In the reverse
        // order, a refused backup write would leave neither the old nor the new credentials.
        if (!writeCredentialsBackup(*credentials, key))
            throw MultiPlaylistError::storageError("The credentials of playlist '" + configuration.name +
                                                   "' could not be stored");
        // The refused write kept the previous item, which loads would read before the backup.
        try {
            // Example: the keychain still holds password "old" and the backup now holds "new".
            // Without this deletion loadCredentialsNow would keep returning "old".
            keychain_.deleteItem(key);
        } catch (const std::exception&) {
            throw MultiPlaylistError::storageError("The credentials of playlist '" + configuration.name +
                                                   "' could not be stored");
        }
        return;
    }
    // The keychain has accepted the credentials and is read first, so a failed backup is logged
    // and the save still counts.
    if (!writeCredentialsBackup(*credentials, key))
        logger_.error("Credentials backup could not be updated for playlist %s", configuration.name);
    logger_.debug("Saved credentials for playlist: %s", configuration.name);
}

std::optional<PlaylistCredentials> PlaylistStore::loadCredentialsNow(const foundation::UUID& playlistId) {
    const std::string key = playlistCredentialsKey(playlistId);
    const std::string idText = playlistId.uuidString();

    std::optional<std::string> text;
    std::string unavailableReason;
    try {
        // Three outcomes are told apart: a text, no item, or an error. An unavailable keychain is
        // remembered and not reported, because the backup may still answer; other keychain errors
        // are reported at once.
        text = keychain_.load(key);
    } catch (const KeychainManager::KeychainError& e) {
        if (e.isUnavailable()) {
            unavailableReason = security::statusMessage(e.status());
        } else {
            logger_.error("Keychain load failed for playlist %s: %s. Checking backup store.", idText,
                          localizedDescriptionOf(e));
            report(e, "keychain_load", storageContext("keychain_storage", {{"playlist_id", idText}}));
        }
    }
    if (text) {
        try {
            // Text that is not Base64 gives an empty result and falls through to the backup
            // quietly; Base64 around the wrong JSON throws and is reported before the backup is
            // tried.
            if (auto credentials = PlaylistCredentials::fromKeychainText(*text)) return credentials;
        } catch (const std::exception& e) {
            logger_.error("Keychain load failed for playlist %s: %s. Checking backup store.", idText,
                          localizedDescriptionOf(e));
            report(e, "keychain_load", storageContext("keychain_storage", {{"playlist_id", idText}}));
        }
    }

    const auto backup = readCredentialsBackup();
    // With the backup unreadable too, nobody can say whether credentials exist, so this throws
    // even when the keychain simply had no item. The reason is then empty and the message leaves
    // out the brackets.
    if (!backup) throw unavailable("The playlist credentials", unavailableReason);
    if (auto it = backup->find(key); it != backup->end()) {
        logger_.debug("Loaded credentials from backup store for playlist: %s", idText);
        return it->second;
    }
    // A locked keychain may well hold them: answering "none" would let a later save erase them.
    if (!unavailableReason.empty()) throw unavailable("The playlist credentials", unavailableReason);
    // Reached only when the backup was read without finding the key and the keychain was not
    // unavailable.
    return std::nullopt;
}

// The two copies are removed independently: a keychain failure is logged and reported, and the
// backup entry is still removed. Both must go, since loading falls back from one to the other.
void PlaylistStore::deleteCredentialsNow(const foundation::UUID& playlistId) {
    const std::string key = playlistCredentialsKey(playlistId);
    const std::string idText = playlistId.uuidString();
    try {
        keychain_.deleteItem(key);
    } catch (const std::exception& e) {
        logger_.error("Keychain delete failed for playlist %s: %s", idText, localizedDescriptionOf(e));
        report(e, "keychain_delete", storageContext("keychain_storage", {{"playlist_id", idText}}));
    }
    if (!removeCredentialsBackup(key)) logger_.error("Credentials backup could not be updated for playlist %s", idText);
    logger_.debug("Deleted credentials for playlist: %s", idText);
}

std::optional<PlaylistCredentials> PlaylistStore::resolveXtreamCredentials(
    const std::optional<PlaylistCredentials>& stored, const std::string& serverUrl,
    const foundation::UUID& playlistId) {
    // Both halves are needed for an Xtream account. A pair with only one of them is treated like a
    // missing one and gives way to the older settings, but is still returned if those have no
    // match.
    if (stored && !stored->username.empty() && !stored->password.empty()) return stored;
    if (auto legacy = legacyXtreamCredentials(serverUrl)) {
        // Keeps a copy under the playlist's own key, so it no longer depends on the settings. The
        // result is ignored because a failed write only means that the next load looks there
        // again.
        writeCredentialsBackup(*legacy, playlistCredentialsKey(playlistId));
        return legacy;
    }
    return stored;
}

// Gives out the older account only to a playlist on the same portal. Both addresses are trimmed
// before they are compared, so surrounding spaces do not prevent a match.
std::optional<PlaylistCredentials> PlaylistStore::legacyXtreamCredentials(const std::string& serverUrl) const {
    const IPTVConfiguration settings = IPTVConfiguration::load();
    if (settings.xtreamUsername.empty() || settings.xtreamPassword.empty()) return std::nullopt;
    // An empty portal address belongs to no playlist: its account is not handed to any of them.
    const std::string portal = trimmed(settings.xtreamUrl);
    if (portal.empty() || !textEqual(portal, trimmed(serverUrl))) return std::nullopt;
    return PlaylistCredentials{settings.xtreamUsername, settings.xtreamPassword};
}

// ---- the credentials backup ----

std::optional<PlaylistStore::CredentialsBackup> PlaylistStore::readCredentialsBackup() const {
    // The result has two kinds of nothing: no value means the record could not be read and must
    // not be overwritten, while an empty map means there are no entries and writing may go ahead.
    const PlaylistStoreRecords::ReadResult read = userDefaults_->read(credentialsBackupKey);
    if (read.unavailable()) return std::nullopt;
    if (!read.found()) return CredentialsBackup{};
    try {
        return foundation::JSONDecoder().decode<CredentialsBackup>(read.data);
    } catch (const std::exception&) {
        return CredentialsBackup{};
    }
}

// An unreadable backup and a missing entry both give an empty result here. Code that has to tell
// them apart must use readCredentialsBackup, as loadCredentialsNow does.
std::optional<PlaylistCredentials> PlaylistStore::backupCredentials(const std::string& key) const {
    auto backup = readCredentialsBackup();
    if (!backup) return std::nullopt;
    auto it = backup->find(key);
    if (it == backup->end()) return std::nullopt;
    return it->second;
}

// The backup is one record for all playlists, so a single entry is changed by reading the map,
// replacing the entry and writing everything back. False means that the new entry was not stored.
bool PlaylistStore::writeCredentialsBackup(const PlaylistCredentials& credentials, const std::string& key) {
    auto backup = readCredentialsBackup();
    // Writing after a failed read would drop every other playlist's entry.
    if (!backup) return false;
    (*backup)[key] = credentials;
    Data data;
    try {
        data = foundation::JSONEncoder().encode(*backup);
    } catch (const std::exception&) {
        return false;
    }
    return userDefaults_->write(data, credentialsBackupKey);
}

bool PlaylistStore::removeCredentialsBackup(const std::string& key) {
    auto backup = readCredentialsBackup();
    if (!backup) return false;
    backup->erase(key);
    // Erasing a key that is not there changes nothing, so repeated deletes do no harm. Once the
    // last entry is gone the record itself is removed, and no empty map is left behind.
    if (backup->empty()) return userDefaults_->remove(credentialsBackupKey);
    Data data;
    try {
        data = foundation::JSONEncoder().encode(*backup);
    } catch (const std::exception&) {
        return false;
    }
    return userDefaults_->write(data, credentialsBackupKey);
}

}  // namespace orvane
