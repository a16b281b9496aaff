/*
 * Runs the playlist store against file-backed keychains in a temporary place and checks what it
 * returns, what it writes, what it logs and what it reports as a crash. The fixture keeps list
 * records and credential items in two separate keychains, so a test can refuse or lock one while
 * the other works. Most checks pair a call on one store with a second store built on the same
 * records, since the first may answer from its cached list. Failures are injected by scoped fault
 * objects, and what follows their block checks that earlier data survived.
 */
#include "app/services/playlist/playlist_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/shared_account_defaults.h"
#include "app/services/playlist/playlist_store_test_support.h"
#include "platform/foundation/json_coder.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using dispatch::syncWait;
using foundation::Data;
using foundation::JSONValue;
using foundation::UUID;
using security::Keychain;
using security::KeychainFaults;
using security::KeychainOperation;
using testing::IsolatedFiles;
using testing::readFixture;
using D = PlaylistConnectionDetails;
using Config = MultiPlaylistConfiguration;
using Type = MultiPlaylistSourceType;

// The service names are spelled out here and not taken from the headers. If a header constant
// changed, lookups through these names would find nothing and the tests would fail, as would the
// lookup of items already on a device.
constexpr const char* kAccountService = "com.Orvane.sharedaccount";
constexpr const char* kCredentialService = "com.Orvane.playliststore";

// Dereferences the parsed value without a check, so pass well-formed UUID text.
UUID uuid(const char* text) { return *UUID::fromString(text); }

// Passing no id gives each playlist an id of its own. The duplicate-source tests depend on that:
// with the same id, a second save would count as an update of the first playlist.
Config xtream(const char* name, const char* server, const char* user, const char* pass) {
    return Config(std::nullopt, name, Type::xtreamCodes, D::xtreamCodes(server, user, pass, XtreamOutputFormat::ts));
}
Config m3u(const char* name, const char* url) { return Config(std::nullopt, name, Type::m3u, D::m3u(url)); }
// The store keeps the token as the password of the playlist's credentials, with an empty user
// name. The backup check in the round-trip test shows that form.
Config plex(const char* name, const char* server, const char* token) {
    return Config(std::nullopt, name, Type::plex, D::plex(server, token, {"2"}));
}

// Keeps list order, so comparing with an expected vector checks the positions as well as the
// names.
std::vector<std::string> names(const std::vector<Config>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
}

// Fixture with isolated files, two keychains, a recording crash reporter and a captured log.
// Member order matters: the keychains live below the path of `files`, `records` refers to one of
// them, and the store uses them both, so the store is declared last and destroyed first.
class PlaylistStoreTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so makeStore() finds `records` and
    // `profiles` already set.
    PlaylistStoreTest() { store = makeStore(); }

    // A new store on the same records: what the next start of the app sees.
    std::unique_ptr<PlaylistStore> makeStore() {
        // The new store shares the keychains and the profile holder but starts without a cached
        // list. Its first load therefore shows what was really written.
        return std::make_unique<PlaylistStore>(records, credentialsKeychain, profiles);
    }

    template <class T>
    T run(dispatch::Task<T> task) {
        // Blocks until the store's executor has finished the task. An exception thrown in the task
        // comes out here, which the EXPECT_THROW and try blocks below depend on.
        return syncWait(std::move(task));
    }

    std::optional<Data> record(const std::string& key) {
        // Goes to the keychain directly, past the store and its records object, so the check does
        // not depend on the code under test. A locked keychain would also give nullopt here, which
        // is why the tests call this outside the blocks that lock it.
        auto read = recordsKeychain.copy(kAccountService, key);
        if (!read.found()) return std::nullopt;
        return read.data;
    }
    // Writes behind the store's back: a store that has already cached its list will not notice, so
    // use a new one afterwards. A failed assertion leaves this helper but not the calling test.
    void putRecord(const std::string& key, std::string_view bytes) { ASSERT_TRUE(records->write(Data(bytes), key)); }
    std::optional<JSONValue> recordJSON(const std::string& key) {
        auto data = record(key);
        if (!data) return std::nullopt;
        return JSONValue::parse(data->view());
    }
    // Lines from other subsystems or categories are left out, so a match proves that the store
    // itself wrote the line.
    std::vector<std::string> storeLog() const {
        std::vector<std::string> out;
        for (const auto& line : logs.lines(PlaylistStore::logSubsystem, PlaylistStore::logCategory))
            out.push_back(line.text);
        return out;
    }
    // Compares whole lines, so the expected text must be the complete message. A test that knows
    // just the beginning has to search storeLog() itself.
    bool logged(const std::string& text) const {
        auto lines = storeLog();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // at() throws when a report has no operation tag, so using this helper also demands that the
    // captured reports carry one.
    std::vector<std::string> reportedOperations() const {
        std::vector<std::string> out;
        for (const auto& e : crashes->capturedErrors()) out.push_back(e.tags.at("operation"));
        return out;
    }

    IsolatedFiles files;
    // Separate keychains for records and credential items let a test break one path and leave the
    // other working. The fallback from a refused item to the backup record can be tested in no
    // other way here.
    Keychain recordsKeychain{files.path() / "records-keychain"};
    Keychain credentialsKeychain{files.path() / "credentials-keychain"};
    std::shared_ptr<KeychainPlaylistStoreRecords> records =
        std::make_shared<KeychainPlaylistStoreRecords>(recordsKeychain);
    // Gives the profile id that goes into the key of the active selection. Tests change it to act
    // as another profile.
    std::shared_ptr<StorageProfileIdHolder> profiles = std::make_shared<StorageProfileIdHolder>();
    // Reports pile up for the whole test and are not cleared between steps, so an expected count
    // covers everything that ran before it.
    ScopedRecordingCrashReporter crashes;
    // Includes debug lines that would otherwise be disabled, because some of the messages checked
    // below may be written at that level. Tests call logs.clear() when a line must come from one
    // particular step.
    oslog::CaptureScope logs{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    std::unique_ptr<PlaylistStore> store;
};

// Follows three playlists through save and reload: the list goes to one record without secrets,
// the secrets to one keychain item per playlist plus the backup record, and a load joins them
// again.
TEST_F(PlaylistStoreTest, ListAndCredentialsRoundTripAndSecretsStayApart) {
    const Config portal = xtream("Portal", "http://portal.example.net:8080", "alice", "s3cret pass");
    const Config home = m3u("Home", "https://lists.example.org/home.m3u");
    const Config media = plex("Plex", "http://plex.local:32400", "plex-token-123");
    for (const auto& c : {portal, home, media}) run(store->saveConfiguration(c));

    auto fresh = makeStore();
    const auto loaded = run(fresh->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 3u);
    // Equality covers the connection details with user name and password, so it also proves that
    // the secrets were joined to the right playlist.
    EXPECT_EQ(loaded[0], portal);
    EXPECT_EQ(loaded[1], home);
    EXPECT_EQ(loaded[2], media);

    // The list record holds no secret.
    const std::string list = record(PlaylistStore::configurationsKey)->toString();
    // The user name counts as a secret too: "alice" must not appear in the list record, although
    // it is no password.
    for (const char* secret : {"s3cret", "plex-token-123", "alice"}) EXPECT_EQ(list.find(secret), std::string::npos);

    // One keychain item per playlist with secrets, Base64 of the JSON object (value from python3).
    const auto item = credentialsKeychain.copy(kCredentialService, playlistCredentialsKey(portal.id));
    ASSERT_TRUE(item.found());
    EXPECT_EQ(item.data.toString(), "eyJ1c2VybmFtZSI6ImFsaWNlIiwicGFzc3dvcmQiOiJzM2NyZXQgcGFzcyJ9");
    EXPECT_EQ(item.accessibility, security::Accessibility::afterFirstUnlock);
    // Two items for three playlists: the portal and the token-based server have secrets, while the
    // M3U playlist has none and so gets no item.
    EXPECT_EQ(credentialsKeychain.copyAll(kCredentialService).accounts.size(), 2u);

    // The backup mirrors them, M3U has none.
    const auto backup = recordJSON(PlaylistStore::credentialsBackupKey);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(testing::sameJSON(*backup, JSONValue::parse(R"({
        ")" + playlistCredentialsKey(portal.id) + R"(": {"username": "alice", "password": "s3cret pass"},
        ")" + playlistCredentialsKey(media.id) + R"(": {"username": "", "password": "plex-token-123"}})")));

    // Saving the same playlist again leaves one item and one entry.
    run(fresh->saveConfiguration(portal));
    // A second save under the same id has to replace the item. A count of 3 would mean that the
    // save had added another account for the same playlist.
    EXPECT_EQ(credentialsKeychain.copyAll(kCredentialService).accounts.size(), 2u);
    EXPECT_EQ(recordJSON(PlaylistStore::credentialsBackupKey)->size(), 2u);

    logs.clear();
    (void)run(fresh->loadAllConfigurations());
    // With the log cleared before the load, this line must come from that load. It shows that a
    // successful save leaves a usable cache, and the count of 3 that the repeated save added no
    // entry.
    EXPECT_TRUE(logged("Returning 3 cached playlist configurations"));
}

// The stored bytes come from fixture files and not from the store's own encoder, so a change that
// breaks reading of existing records fails here even if encoder and decoder still agree with each
// other.
TEST_F(PlaylistStoreTest, HandWrittenStoredDocumentLoadsWithItsBackupCredentials) {
    putRecord(PlaylistStore::configurationsKey, readFixture("stored_configurations.json"));
    putRecord(PlaylistStore::credentialsBackupKey, readFixture("credentials_backup.json"));

    // No keychain items were created, so the lookup of each secret finds nothing there and moves
    // on to the backup record.
    const auto loaded = run(store->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 6u);
    EXPECT_EQ(names(loaded),
              (std::vector<std::string>{"Home M3U", "Portal", "Living Room Plex", "Emby", "Silo", "Add-ons"}));
    EXPECT_EQ(loaded[1].connectionDetails,
              D::xtreamCodes("http://portal.example.net:8080", "alice", "s3cret pass", XtreamOutputFormat::m3u8));
    EXPECT_EQ(loaded[2].connectionDetails, D::plex("http://192.168.1.20:32400", "plex-token-123", {"1", "4"}));
    EXPECT_EQ(loaded[3].connectionDetails, D::emby("https://emby.example.com", "emby-token-456", "u-42"));
    // The type stays silo although its details use the Jellyfin form, so the type cannot be
    // derived from the connection details alone.
    EXPECT_EQ(loaded[4].type, Type::silo);
    EXPECT_EQ(loaded[4].connectionDetails, D::jellyfin("https://silo.example.com", "silo-token-789", "", {"movies"}));
    EXPECT_TRUE(loaded[5].isAddonManaged());
    EXPECT_EQ(loaded[0].epgUrl, "https://lists.example.org/guide.xml");
    EXPECT_TRUE(logged("Loaded credentials from backup store for playlist: 0A1B2C3D-0000-4000-8000-000000000002"));
    EXPECT_TRUE(logged("Loaded 6 playlist configurations from disk"));
    // Falling back to the backup because an item is absent is normal and must not produce a crash
    // report.
    EXPECT_TRUE(crashes->capturedErrors().empty());
}

// Changes every kind of value that crosses the store's border, the saved argument, the returned
// list and a single returned entry, and checks that none of the changes reaches the cached list.
TEST_F(PlaylistStoreTest, TheStoreHandsOutCopies) {
    Config original = m3u("Original", "http://a.example/list.m3u");
    run(store->saveConfiguration(original));
    original.name = "Changed after saving";

    auto first = run(store->loadAllConfigurations());
    first[0].name = "Changed by a caller";
    first.push_back(m3u("Extra", "http://b.example/list.m3u"));
    // The caller's edits touched the name and the length of the copy but not the id, so this
    // lookup still works.
    auto one = run(store->loadConfiguration(first[0].id));
    ASSERT_TRUE(one);
    one->name = "Changed too";

    EXPECT_EQ(names(run(store->loadAllConfigurations())), std::vector<std::string>{"Original"});
    EXPECT_EQ(run(store->loadConfiguration(first[0].id))->name, "Original");
    // An unknown id gives an empty optional here, unlike deleteConfiguration and
    // updateConfiguration, which throw playlistNotFound.
    EXPECT_FALSE(run(store->loadConfiguration(UUID())));
}

// Checks the source identity rule: a playlist under a new id whose source is already listed is
// left out, without an exception and without touching the stored list, the cache or the
// credentials.
TEST_F(PlaylistStoreTest, SecondPlaylistForTheSameSourceIsSkippedWithItsLogLine) {
    struct Case {
        const char* label;
        Config listed;
        Config candidate;
    };
    // The pairs differ in letter case, in blanks or in a trailing slash, and must still count as
    // one source. In the first pair "Alice" and "alice " on one server match although the
    // passwords "p" and "q" differ, so the password is not part of the identity.
    const Case cases[] = {
        {"xtream user name case", xtream("Listed", "http://portal.example.net", "Alice", "p"),
         xtream("Other", "http://portal.example.net", "alice ", "q")},
        {"m3u url case", m3u("Listed", "http://lists.example.org/Home.m3u"),
         m3u("Other", "HTTP://LISTS.EXAMPLE.ORG/home.m3u")},
        {"m3u trailing slash", m3u("Listed", "http://lists.example.org/path/"),
         m3u("Other", "http://lists.example.org/path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the whole list, so every case starts with exactly one entry whatever the case
        // before it left.
        run(store->saveAllConfigurations({c.listed}));
        const auto before = record(PlaylistStore::configurationsKey);
        logs.clear();

        // The last argument allows duplicate names, so nothing but the source comparison can hold
        // the candidate back.
        EXPECT_NO_THROW(run(store->saveConfiguration(c.candidate, false, true)));
        EXPECT_TRUE(logged("Playlist with same source identity already exists: 'Listed' (ID: " +
                           c.listed.id.uuidString() + "). Skipping save to avoid duplicate."));
        // Compares the raw bytes, so even a rewrite of the same list in another form would be
        // noticed.
        EXPECT_EQ(record(PlaylistStore::configurationsKey), before);
        EXPECT_EQ(names(run(store->loadAllConfigurations())), std::vector<std::string>{"Listed"});
        EXPECT_TRUE(logged("Returning 1 cached playlist configurations"));  // the cache was not dropped
        // A skipped playlist must leave no credentials behind. No list entry would refer to them,
        // so a later delete by id could not clean them up.
        EXPECT_FALSE(run(store->loadCredentials(c.candidate.id)));
    }
}

// Walks through the name rule in order, and the steps build on each other: the list grows from
// "News" and "Films" to four entries, three of them named "News".
TEST_F(PlaylistStoreTest, NameRules) {
    Config a = m3u("News", "http://a.example/a.m3u");
    Config b = m3u("Films", "http://b.example/b.m3u");
    run(store->saveConfiguration(a));
    run(store->saveConfiguration(b));

    // Renaming onto another playlist's name fails, writes nothing, drops the cache, is not reported.
    Config renamed = b;
    // The copy keeps b's id, so the save is an update of "Films" that collides with the name of
    // the other entry.
    renamed.name = "News";
    const auto before = record(PlaylistStore::configurationsKey);
    try {
        run(store->saveConfiguration(renamed));
        ADD_FAILURE() << "duplicate name saved";
    } catch (const MultiPlaylistError& e) {
        EXPECT_EQ(e.errorCase(), MultiPlaylistError::Case::duplicatePlaylistName);
        EXPECT_STREQ(e.what(), "A playlist named 'News' already exists");
    }
    EXPECT_EQ(record(PlaylistStore::configurationsKey), before);
    EXPECT_TRUE(logged("Failed to save playlist configuration: A playlist named 'News' already exists"));
    // A name collision is an ordinary user mistake: it is logged but does not reach the crash
    // reporter.
    EXPECT_TRUE(crashes->capturedErrors().empty());
    // Without this, the line expected next could stem from the first load of the test instead of
    // the reload after the failed save.
    logs.clear();
    (void)run(store->loadAllConfigurations());
    EXPECT_TRUE(logged("Loading all playlist configurations from disk"));

    // Allowed: then re-saving under its own id and name passes although another has that name.
    run(store->saveConfiguration(renamed, false, true));
    renamed.autoRefresh = false;
    EXPECT_NO_THROW(run(store->saveConfiguration(renamed)));
    // A name that differs only in letter case or blanks is another name.
    Config c = m3u("x", "http://c.example/c.m3u");
    c.name = "news ";
    EXPECT_NO_THROW(run(store->saveConfiguration(c, true)));
    // Add-on generated playlists may share a name.
    Config addons = Config(std::nullopt, "News", Type::stremio, D::stremio("orvane://stremio-addons"));
    EXPECT_NO_THROW(run(store->saveConfiguration(addons)));
    // The renamed playlist stays at index 1 because an update replaces its entry in place, while
    // the two new ones are appended in the order of saving.
    EXPECT_EQ(names(run(store->loadAllConfigurations())), (std::vector<std::string>{"News", "News", "news ", "News"}));
}

// A failed validation must list its findings in field order, write nothing and report nothing. The
// second half shows that a caller can switch the check off.
TEST_F(PlaylistStoreTest, ValidationOnSave) {
    // The name of two blanks counts as empty. Together with the three empty connection fields this
    // gives the four errors that the log line counts.
    Config bad = xtream("  ", "", "", "");
    try {
        run(store->saveConfiguration(bad));
        ADD_FAILURE();
    } catch (const MultiPlaylistError& e) {
        EXPECT_EQ(e.errorCase(), MultiPlaylistError::Case::validationFailed);
        std::vector<std::string> fields;
        for (const auto& f : e.findings()) {
            fields.push_back(f.field);
            // Findings carried by the exception have no code, while those returned by
            // validateConfiguration do, as the next test checks.
            EXPECT_FALSE(f.code);
        }
        EXPECT_EQ(fields, (std::vector<std::string>{"name", "serverUrl", "username", "password"}));
        EXPECT_STREQ(e.what(),
                     "Validation failed: Playlist name is required, Server URL is required, Username is required, "
                     "Password is required");
    }
    EXPECT_FALSE(record(PlaylistStore::configurationsKey));
    EXPECT_TRUE(crashes->capturedErrors().empty());
    EXPECT_TRUE(logged("Validation completed. Valid: false, Errors: 4, Warnings: 0"));

    // Skipping validation stores even an empty name.
    Config unnamed = m3u("", "http://a.example/list.m3u");
    run(store->saveConfiguration(unnamed, true));
    // Read by a new store, so the empty name also shows that loading does not validate entries
    // again.
    EXPECT_EQ(names(run(makeStore()->loadAllConfigurations())), std::vector<std::string>{""});
}

// Table of inputs with the exact messages expected, in order. Errors make a configuration invalid;
// warnings are listed but leave it valid.
TEST_F(PlaylistStoreTest, ValidationFindings) {
    struct Case {
        const char* label;
        Config config;
        double refreshInterval;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    // Takes the configuration by value and returns the changed copy, so it can be used inside the
    // table.
    auto withGuide = [](Config c, const char* guide) {
        c.epgUrl = guide;
        return c;
    };
    // One character over the limit of 100.
    const std::string name101(101, 'a');
    const std::string emoji100 = [] {
        std::string s;
        // Four UTF-8 bytes per emoji make 400 bytes in total. The name must still pass, so the
        // limit counts characters and not bytes.
        for (int i = 0; i < 100; ++i) s += "\xF0\x9F\x98\x80";
        return s;
    }();
    Config longName = m3u("x", "http://a/b.m3u");
    longName.name = name101;
    Config spaces = m3u("x", "http://a/b.m3u");
    // Breaks two rules at once: the name is empty once trimmed, yet its untrimmed length of 101 is
    // over the limit. Both messages are expected, so the first finding does not end the check.
    spaces.name = std::string(101, ' ');
    Config emoji = m3u("x", "http://a/b.m3u");
    emoji.name = emoji100;
    // The interval rows sit on the edges of the accepted range: 3600 and 604800 seconds pass
    // without a warning, while 1800 and 604801 each give one. The silo row expects the wording for
    // Jellyfin, because both share those rules.
    const Case cases[] = {
        {"fine", m3u("A", "http://a/b.m3u"), 86400, {}, {}},
        {"ftp warns", m3u("A", "ftp://a/b.m3u"), 86400, {}, {"URL should use HTTP or HTTPS protocol"}},
        {"capitals", m3u("A", "HTTP://A/B.M3U"), 86400, {}, {}},
        {"empty m3u", m3u("A", ""), 86400, {"M3U URL is required"}, {}},
        {"bad m3u", m3u("A", "http://[bad"), 86400, {"Invalid M3U URL format"}, {}},
        {"101 letters", longName, 86400, {"Playlist name must be 100 characters or less"}, {}},
        {"101 spaces",
         spaces,
         86400,
         {"Playlist name is required", "Playlist name must be 100 characters or less"},
         {}},
        {"100 emoji", emoji, 86400, {}, {}},
        {"emby blank token",
         Config(std::nullopt, "E", Type::emby, D::emby("http://e", "  ", "u")),
         86400,
         {"Emby authentication token is required"},
         {}},
        {"silo texts",
         Config(std::nullopt, "S", Type::silo, D::jellyfin("http://s", "t", "")),
         86400,
         {"Jellyfin user ID is required"},
         {}},
        {"plex has no user rule", plex("P", "http://p", "t"), 86400, {}, {}},
        {"empty guide", withGuide(m3u("A", "http://a/b.m3u"), ""), 86400, {}, {}},
        {"bad guide", withGuide(m3u("A", "http://a/b.m3u"), "http://[x"), 86400, {"Invalid EPG URL format"}, {}},
        {"short interval",
         m3u("A", "http://a/b.m3u"),
         1800,
         {},
         {"Refresh interval less than 1 hour may impact performance"}},
        {"one hour", m3u("A", "http://a/b.m3u"), 3600, {}, {}},
        {"one week", m3u("A", "http://a/b.m3u"), 604800, {}, {}},
        {"past a week",
         m3u("A", "http://a/b.m3u"),
         604801,
         {},
         {"Refresh interval greater than 1 week may result in stale data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Config config = c.config;
        // Assigned here for every row, so whatever interval the helpers leave in place plays no
        // part in the result.
        config.refreshInterval = c.refreshInterval;
        const auto result = run(store->validateConfiguration(config));
        std::vector<std::string> errors, warnings;
        for (const auto& e : result.errors) {
            errors.push_back(e.message);
            EXPECT_EQ(e.code, "validation_error");
        }
        for (const auto& w : result.warnings) {
            warnings.push_back(w.message);
            EXPECT_EQ(w.code, "validation_warning");
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(warnings, c.warnings);
        // The row with an ftp address has one warning and no error, so it must come out as valid.
        EXPECT_EQ(result.isValid, c.errors.empty());
    }
}

// A list write that the keychain refuses has to reach the caller as a storage error, for a save, a
// delete and a selection alike, and the old list must remain readable.
TEST_F(PlaylistStoreTest, RefusedListWriteKeepsTheStoredListAndFails) {
    run(store->saveConfiguration(m3u("Kept", "http://a.example/a.m3u")));
    const auto before = record(PlaylistStore::configurationsKey);
    {
        // The refusals last as long as this object; leaving the block gives the keychain back its
        // normal behaviour.
        KeychainFaults faults(recordsKeychain);
        // A record write tries update first and turns to add when the item does not exist.
        // Refusing both therefore blocks the existing list record as well as the selection record,
        // which has not been created yet.
        faults.refuseAll(KeychainOperation::update, security::errSecMissingEntitlement);
        faults.refuseAll(KeychainOperation::add, security::errSecMissingEntitlement);
        try {
            // An M3U playlist has no secrets to store, so the error can be traced to the list
            // record and not to the credentials.
            run(store->saveConfiguration(m3u("New", "http://b.example/b.m3u")));
            ADD_FAILURE() << "refused write reported success";
        } catch (const MultiPlaylistError& e) {
            EXPECT_EQ(e.errorCase(), MultiPlaylistError::Case::storageError);
        }
        // Loading still works inside the block because reads are not refused; the exception comes
        // from the delete.
        EXPECT_THROW(run(store->deleteConfiguration(run(store->loadAllConfigurations())[0].id)), MultiPlaylistError);
        EXPECT_THROW(run(store->setActiveSelection({UUID(), std::nullopt})), MultiPlaylistError);
    }
    EXPECT_EQ(record(PlaylistStore::configurationsKey), before);
    EXPECT_EQ(names(run(makeStore()->loadAllConfigurations())), std::vector<std::string>{"Kept"});
    // The store that saw the failures must also answer with the old list, so the refused playlist
    // may not linger in its cache.
    EXPECT_EQ(names(run(store->loadAllConfigurations())), std::vector<std::string>{"Kept"});
    EXPECT_TRUE(
        logged("Failed to save playlist configuration: Storage error: The playlist list could not be written to the "
               "keychain"));
    // A delete failure is always reported; the selection write too.
    const auto ops = reportedOperations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "delete_playlist"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "save_active_selection"), ops.end());
}

// When the keychain item refuses a new password, the save still succeeds through the backup
// record. The next load has to return that new password and not the older one.
TEST_F(PlaylistStoreTest, RefusedCredentialItemFallsBackToTheBackupAndNeverServesStaleSecrets) {
    Config portal = xtream("Portal", "http://portal.example.net", "alice", "old-pass");
    run(store->saveConfiguration(portal));
    {
        // Faults the credentials keychain alone; the records keychain still accepts both the list
        // and the backup.
        KeychainFaults faults(credentialsKeychain);
        faults.refuseAll(KeychainOperation::update, security::errSecMissingEntitlement);
        faults.refuseAll(KeychainOperation::add, security::errSecMissingEntitlement);
        portal.connectionDetails =
            D::xtreamCodes("http://portal.example.net", "alice", "new-pass", XtreamOutputFormat::ts);
        EXPECT_NO_THROW(run(store->saveConfiguration(portal)));
    }
    EXPECT_TRUE(logged("Keychain save failed for playlist Portal: " +
                       std::string(KeychainManager::KeychainError(security::errSecMissingEntitlement).what()) +
                       ". Using backup store."));
    // The save succeeds for the caller, so this one report and the log line are the only signs
    // that the keychain refused.
    ASSERT_EQ(crashes->capturedErrors().size(), 1u);
    const auto report = crashes->capturedErrors()[0];
    // Compares the whole map, so an additional tag would fail the test as well.
    EXPECT_EQ(report.tags, (std::map<std::string, std::string>{{"operation", "keychain_save"}}));
    EXPECT_TRUE(
        testing::sameJSON(report.context.at("keychain_storage"), JSONValue::parse(R"({"playlist_name": "Portal"})")));

    const auto loaded = run(makeStore()->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 1u);
    // The first save put "old-pass" into the keychain item and the refused update could not
    // replace it. A load that simply preferred this item would return the outdated password.
    EXPECT_EQ(loaded[0].connectionDetails.get<D::XtreamCodes>()->password, "new-pass");
}

// If neither the keychain item nor the backup record takes the credentials, the save must fail.
// Accepting it would list a playlist whose secrets no later load could find.
TEST_F(PlaylistStoreTest, CredentialsRefusedEverywhereFailTheSaveAndLoseNothing) {
    const Config kept = xtream("Kept", "http://kept.example.net", "bob", "bob-pass");
    run(store->saveConfiguration(kept));
    const auto listBefore = record(PlaylistStore::configurationsKey);
    {
        KeychainFaults credentialFaults(credentialsKeychain);
        KeychainFaults recordFaults(recordsKeychain);
        // Both places for the credentials refuse now, so the fallback of the previous test has
        // nowhere left to write.
        for (auto* faults : {&credentialFaults, &recordFaults}) {
            faults->refuseAll(KeychainOperation::update, security::errSecMissingEntitlement);
            faults->refuseAll(KeychainOperation::add, security::errSecMissingEntitlement);
        }
        EXPECT_THROW(run(store->saveConfiguration(xtream("New", "http://new.example.net", "carol", "c"))),
                     MultiPlaylistError);
        // Covers the update of a listed playlist after the case of a new one. Here stored
        // credentials already exist and could be damaged by a half-finished save.
        Config changed = kept;
        changed.connectionDetails = D::xtreamCodes("http://kept.example.net", "bob", "other", XtreamOutputFormat::ts);
        EXPECT_THROW(run(store->saveConfiguration(changed)), MultiPlaylistError);
    }
    EXPECT_EQ(record(PlaylistStore::configurationsKey), listBefore);
    const auto loaded = run(makeStore()->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 1u);
    // Full equality includes "bob-pass", so the password saved before the failure has survived
    // along with the list entry.
    EXPECT_EQ(loaded[0], kept);
}

// A locked keychain must make reads fail. Taken for an empty one, it would let the next save write
// a list with one entry over the real one, or let the migration start again.
TEST_F(PlaylistStoreTest, LockedKeychainIsUnavailableNotEmpty) {
    const Config portal = xtream("Portal", "http://portal.example.net", "alice", "pass");
    run(store->saveConfiguration(portal));
    run(store->setActiveSelection({portal.id, portal.id}));
    // Stores the migration version beforehand. If the locked read were later taken for a missing
    // version, the migration would run again instead of throwing as expected.
    run(store->migrateIfNeeded());
    const auto listBefore = record(PlaylistStore::configurationsKey);

    // A store without a cached list is needed; one that had loaded before could answer from memory
    // and never meet the lock.
    auto fresh = makeStore();
    {
        KeychainFaults credentialFaults(credentialsKeychain);
        KeychainFaults recordFaults(recordsKeychain);
        credentialFaults.setLocked(true);
        recordFaults.setLocked(true);
        try {
            (void)run(fresh->loadAllConfigurations());
            ADD_FAILURE() << "a locked keychain read as a list";
        } catch (const MultiPlaylistError& e) {
            EXPECT_EQ(e.errorCase(), MultiPlaylistError::Case::storageError);
        }
        // Saving reads the list first to compare sources and names, so it fails on the read before
        // anything is written.
        EXPECT_THROW(run(fresh->saveConfiguration(m3u("New", "http://n.example/n.m3u"))), MultiPlaylistError);
        EXPECT_THROW(run(fresh->loadActiveSelection()), MultiPlaylistError);
        EXPECT_THROW(run(fresh->migrateIfNeeded()), MultiPlaylistError);
        EXPECT_THROW(run(fresh->deleteConfiguration(portal.id)), MultiPlaylistError);
    }
    const auto ops = reportedOperations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "load_all_playlists"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "load_active_selection"), ops.end());
    const auto lines = storeLog();
    // Compares just the beginning of the line and leaves the text after it open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(
            "Failed to load playlist configurations: Storage error: The playlist list cannot be "
            "read from the keychain right now");
    }));

    // Unlocked: everything is still there, and nothing empty was cached meanwhile.
    EXPECT_EQ(record(PlaylistStore::configurationsKey), listBefore);
    // Uses the same store that failed while locked. A cached empty list would show up here as a
    // size of 0.
    const auto loaded = run(fresh->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], portal);
    // The selection too is read by the store that failed before, and must come back unchanged.
    EXPECT_EQ(run(fresh->loadActiveSelection()).liveTVPlaylistId, portal.id);
}

// Locks the credential items while the list and the backup stay readable. The backup may then
// answer for a locked item, but without it the load has to fail.
TEST_F(PlaylistStoreTest, LockedCredentialItemsAreAnsweredByTheBackupOrFailTheLoad) {
    const Config portal = xtream("Portal", "http://portal.example.net", "alice", "pass");
    run(store->saveConfiguration(portal));
    {
        KeychainFaults faults(credentialsKeychain);
        faults.setLocked(true);
        // Built anew because `store` still has the playlist with its password in memory.
        const auto loaded = run(makeStore()->loadAllConfigurations());
        EXPECT_EQ(loaded.at(0), portal);
        EXPECT_TRUE(logged("Loaded credentials from backup store for playlist: " + portal.id.uuidString()));

        // Without the backup nothing can tell the secrets: the load fails instead of handing out
        // empty ones that a later save would write over the real item.
        ASSERT_TRUE(records->remove(PlaylistStore::credentialsBackupKey));
        auto fresh = makeStore();
        EXPECT_THROW((void)run(fresh->loadAllConfigurations()), MultiPlaylistError);
        // The new playlist has no secrets itself. The save fails because it needs the existing
        // list first, and that includes the credentials that cannot be read.
        EXPECT_THROW(run(fresh->saveConfiguration(m3u("New", "http://n.example/n.m3u"))), MultiPlaylistError);
    }
    // The backup record was removed above, so once the lock is lifted the password can come from
    // nowhere but the keychain item.
    EXPECT_EQ(run(makeStore()->loadAllConfigurations()).at(0), portal);
}

// The account from the former single-portal settings may complete a playlist when the portal
// address matches its server and its own credentials are incomplete. The table checks that it goes
// to no other playlist.
TEST_F(PlaylistStoreTest, SinglePortalAccountGoesOnlyToThePlaylistOfThatPortal) {
    struct Case {
        const char* label;
        const char* portalUrl;
        std::optional<PlaylistCredentials> stored;
        PlaylistCredentials expected;
        bool addsBackupEntry;
    };
    // The address is trimmed but compared with letter case, so the row with blanks matches and the
    // row in capitals does not. With {"u", ""} stored and a matching portal, the result is the
    // whole legacy account, so "u" is replaced too and not combined with the legacy password.
    const Case cases[] = {
        {"empty portal address", "", std::nullopt, {"", ""}, false},
        {"same portal, blanks around",
         "  http://portal.example.net:8080 \n",
         std::nullopt,
         {"legacy-user", "legacy-pass"},
         true},
        {"other portal", "http://other.example.net", std::nullopt, {"", ""}, false},
        {"letter case differs", "HTTP://PORTAL.EXAMPLE.NET:8080", std::nullopt, {"", ""}, false},
        {"incomplete stored, same portal",
         "http://portal.example.net:8080",
         PlaylistCredentials{"u", ""},
         {"legacy-user", "legacy-pass"},
         true},
        {"incomplete stored, no portal", "", PlaylistCredentials{"u", ""}, {"u", ""}, false},
        {"complete stored wins",
         "http://portal.example.net:8080",
         PlaylistCredentials{"mine", "own"},
         {"mine", "own"},
         false},
    };
    // A fixed id lets the test compute the credentials key and write a backup entry before the
    // playlist exists in a store.
    const UUID id = uuid("0A1B2C3D-0000-4000-8000-000000000002");
    const std::string key = playlistCredentialsKey(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        IPTVConfiguration settings;
        settings.xtreamUrl = c.portalUrl;
        settings.xtreamUsername = "legacy-user";
        settings.xtreamPassword = "legacy-pass";
        IsolatedFiles::saveSettings(settings);
        // Neither entry contains a user name or password, as in a real list record. The second one
        // points to another server and serves as the control that must stay without credentials.
        putRecord(PlaylistStore::configurationsKey, R"([{"id": ")" + id.uuidString() +
                                                        R"(", "name": "Portal", "type": "xtream_codes",
            "connectionDetails": {"xtreamCodes": {"serverUrl": "http://portal.example.net:8080"}}},
            {"id": "0A1B2C3D-0000-4000-8000-000000000009", "name": "Other", "type": "xtream_codes",
            "connectionDetails": {"xtreamCodes": {"serverUrl": "http://second.example.net"}}}])");
        // The cases share the fixture's keychains, so leftovers are removed first. This also
        // succeeds in the first round, when there is no record, because removing an absent key
        // counts as success.
        ASSERT_TRUE(records->remove(PlaylistStore::credentialsBackupKey));
        credentialsKeychain.deleteAll(kCredentialService);
        // Stored credentials are placed in the backup record alone, which the load consults since
        // the keychain items were just deleted.
        if (c.stored) {
            ASSERT_TRUE(
                records->write(foundation::JSONEncoder().encode(PlaylistStore::CredentialsBackup{{key, *c.stored}}),
                               PlaylistStore::credentialsBackupKey));
        }

        const auto loaded = run(makeStore()->loadAllConfigurations());
        ASSERT_EQ(loaded.size(), 2u);
        const auto* x = loaded[0].connectionDetails.get<D::XtreamCodes>();
        EXPECT_EQ(x->username, c.expected.username);
        EXPECT_EQ(x->password, c.expected.password);
        // Never the other playlist, which has no credentials of its own either.
        EXPECT_EQ(loaded[1].connectionDetails.get<D::XtreamCodes>()->password, "");
        const auto backup = recordJSON(PlaylistStore::credentialsBackupKey);
        // Checking for the key is not enough, because two rows put an entry under it themselves.
        // The entry counts as added when its password is the legacy one.
        const bool hasEntry =
            backup && backup->objectValue()->contains(key) && (*backup)[key]["password"] == JSONValue("legacy-pass");
        EXPECT_EQ(hasEntry, c.addsBackupEntry);
        EXPECT_FALSE(backup && backup->objectValue()->contains(playlistCredentialsKey(loaded[1].id)));
    }
}

// Full migration of an Xtream account: it creates one playlist, selects it, records the version
// and then removes the password from the clear-text settings.
TEST_F(PlaylistStoreTest, MigrationFromTheSinglePlaylistSettings) {
    IPTVConfiguration settings;
    // The blanks around this address and the guide address must be gone in the migrated playlist,
    // as the comparisons below expect.
    settings.xtreamUrl = " http://portal.example.net:8080 ";
    settings.xtreamUsername = "alice";
    settings.xtreamPassword = "legacy-secret";
    settings.epgUrl = " http://guide.example.net/xmltv.php ";
    settings.playlistRefreshInterval = 43200;
    IsolatedFiles::saveSettings(settings);

    run(store->migrateIfNeeded());

    // Read through a new store, so the playlist and its password must have been written and not
    // merely cached.
    const auto list = run(makeStore()->loadAllConfigurations());
    ASSERT_EQ(list.size(), 1u);
    const Config& c = list[0];
    EXPECT_EQ(c.name, "Default Playlist");
    EXPECT_EQ(c.type, Type::xtreamCodes);
    EXPECT_EQ(c.connectionDetails,
              D::xtreamCodes("http://portal.example.net:8080", "alice", "legacy-secret", XtreamOutputFormat::ts));
    EXPECT_EQ(c.epgUrl, "http://guide.example.net/xmltv.php");
    EXPECT_EQ(c.refreshInterval, 43200);
    const auto selection = run(store->loadActiveSelection());
    // Both slots point to the migrated playlist, so live TV and VOD keep using the account they
    // used before.
    EXPECT_EQ(selection.liveTVPlaylistId, c.id);
    EXPECT_EQ(selection.vodPlaylistId, c.id);
    EXPECT_EQ(record(PlaylistStore::migrationVersionKey)->toString(), "1.0");
    EXPECT_TRUE(logged("Successfully migrated single playlist configuration to multi-playlist"));

    // The password has left the clear-text settings, on disk too; the account name stays.
    IPTVConfiguration::resetCacheForTesting();
    // The settings and the defaults each hold values in memory. With both dropped, the load below
    // has to read the file, so a password cleared in memory alone would be found.
    foundation::UserDefaults::resetForTesting();
    const IPTVConfiguration after = IPTVConfiguration::load();
    EXPECT_EQ(after.xtreamPassword, "");
    EXPECT_EQ(after.xtreamUsername, "alice");
    std::ifstream file(foundation::UserDefaults::fileForDomain(foundation::UserDefaults::standardDomain));
    const std::string domainFile((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(domainFile.find("legacy-secret"), std::string::npos);
    // The settings document sits in the file as bytes ({"$data": Base64}).
    const JSONValue stored = JSONValue::parse(domainFile)[IPTVConfiguration::defaultsKey]["$data"];
    ASSERT_TRUE(stored.isString());
    const std::string document = Data::fromBase64(*stored.stringValue())->toString();
    EXPECT_EQ(document.find("legacy-secret"), std::string::npos);
    // Finding the account name proves that the decoded bytes are the settings document. Without
    // this, the search for the password would also succeed on empty or unrelated data.
    EXPECT_NE(document.find("\"alice\""), std::string::npos);

    // Done once: a second check changes nothing.
    logs.clear();
    // A new store finds the version "1.0" in the shared records and stops before the step that
    // would log the migration line.
    run(makeStore()->migrateIfNeeded());
    EXPECT_FALSE(logged("Migrating from single playlist to multi-playlist configuration"));
}

// Covers the other ways a migration can go, checking for each the resulting list, the stored
// version and whether the password stays in the settings.
TEST_F(PlaylistStoreTest, MigrationVariants) {
    struct Case {
        const char* label;
        const char* storedVersion;  // nullptr: none
        const char* m3uUrl;
        const char* xtreamPassword;
        bool succeeds;
        std::vector<std::string> names;
        const char* versionAfter;  // nullptr: none
        const char* passwordAfter;
    };
    // The version is what prevents another run. It is written even when there was nothing to
    // migrate, but not after the broken M3U address, so that case is tried again. When the M3U
    // address wins, the Xtream password stays in the settings because no playlist has taken it
    // over.
    const Case cases[] = {
        {"m3u wins over xtream",
         nullptr,
         "http://lists.example.org/a.m3u",
         "pw",
         true,
         {"Default Playlist"},
         "1.0",
         "pw"},
        {"xtream without password", nullptr, "", "", true, {}, "1.0", ""},
        {"invalid m3u address", nullptr, "http://[broken", "pw", false, {}, nullptr, "pw"},
        {"unknown version", "2.0", "http://lists.example.org/a.m3u", "pw", true, {}, "1.0", "pw"},
        {"already migrated", "1.0", "http://lists.example.org/a.m3u", "pw", true, {}, "1.0", "pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own files and keychain, so no list, version or settings carry over
        // from the one before.
        IsolatedFiles isolated;
        Keychain keychain(isolated.path() / "keychain");
        // One keychain serves for both records and credentials here; they do not collide because
        // they are stored under different services.
        auto own = std::make_shared<KeychainPlaylistStoreRecords>(keychain);
        PlaylistStore fresh(own, keychain, profiles);
        if (c.storedVersion) {
            ASSERT_TRUE(own->write(Data(std::string_view(c.storedVersion)), PlaylistStore::migrationVersionKey));
        }
        IPTVConfiguration settings;
        settings.m3uUrl = c.m3uUrl;
        settings.xtreamUrl = "http://portal.example.net";
        settings.xtreamUsername = "alice";
        settings.xtreamPassword = c.xtreamPassword;
        IsolatedFiles::saveSettings(settings);
        logs.clear();

        if (c.succeeds)
            EXPECT_NO_THROW(run(fresh.migrateIfNeeded()));
        else
            EXPECT_THROW(run(fresh.migrateIfNeeded()), MultiPlaylistError);

        EXPECT_EQ(names(run(fresh.loadAllConfigurations())), c.names);
        auto version = own->read(PlaylistStore::migrationVersionKey);
        // Both sides become optionals, so "no version stored" can be compared directly with the
        // nullptr in the table.
        EXPECT_EQ(version.found() ? std::optional<std::string>(version.data.toString()) : std::nullopt,
                  c.versionAfter ? std::optional<std::string>(c.versionAfter) : std::nullopt);
        IPTVConfiguration::resetCacheForTesting();
        // Read after the cache reset above, so the value comes from the saved settings and not
        // from the object the migration worked on.
        EXPECT_EQ(IPTVConfiguration::load().xtreamPassword, c.passwordAfter);
        if (std::string(c.label) == "unknown version") {
            EXPECT_TRUE(logged("No migration path defined from 2.0 to 1.0"));
        }
    }
}

// The password may be cleared from the settings after it has been stored elsewhere, not before.
// Otherwise a failed migration would lose the last copy of it.
TEST_F(PlaylistStoreTest, MigrationThatCannotKeepTheCredentialsLeavesThePasswordWhereItIs) {
    IPTVConfiguration settings;
    settings.xtreamUrl = "http://portal.example.net";
    settings.xtreamUsername = "alice";
    settings.xtreamPassword = "legacy-secret";
    IsolatedFiles::saveSettings(settings);
    {
        KeychainFaults credentialFaults(credentialsKeychain);
        KeychainFaults recordFaults(recordsKeychain);
        // Refusing add is enough: nothing has been stored yet, so a write finds no item to update
        // and has to add one.
        for (auto* faults : {&credentialFaults, &recordFaults})
            faults->refuseAll(KeychainOperation::add, security::errSecIO);
        EXPECT_THROW(run(store->migrateIfNeeded()), MultiPlaylistError);
    }
    IPTVConfiguration::resetCacheForTesting();
    EXPECT_EQ(IPTVConfiguration::load().xtreamPassword, "legacy-secret");
    // No version may be stored after the failure, because it would mark the migration as done and
    // prevent the second attempt below.
    EXPECT_FALSE(record(PlaylistStore::migrationVersionKey));
    // The next start tries again and succeeds.
    run(store->migrateIfNeeded());
    IPTVConfiguration::resetCacheForTesting();
    EXPECT_EQ(IPTVConfiguration::load().xtreamPassword, "");
    // The password comes from a new store after the settings were cleared, so it must have been
    // kept with the playlist's credentials.
    EXPECT_EQ(run(makeStore()->loadAllConfigurations()).at(0).connectionDetails.get<D::XtreamCodes>()->password,
              "legacy-secret");
}

// Selections are stored per profile. A profile without a record of its own reads the older shared
// one until its first save, and the shared record itself is left as it is.
TEST_F(PlaylistStoreTest, ActiveSelectionPerProfileWithTheOlderSharedRecord) {
    const UUID live = uuid("11111111-2222-4333-8444-555555555555");
    const UUID vod = uuid("66666666-7777-4888-9999-AAAAAAAAAAAA");
    EXPECT_FALSE(run(store->loadActiveSelection()).liveTVPlaylistId);
    EXPECT_TRUE(logged("No active selection found, returning empty selection"));

    putRecord(PlaylistStore::legacyActiveSelectionKey,
              R"({"liveTVPlaylistId": "11111111-2222-4333-8444-555555555555"})");
    EXPECT_EQ(run(store->loadActiveSelection()).liveTVPlaylistId, live);
    // No record exists for this profile yet, so the shared selection answers for it as it did for
    // the first profile.
    profiles->setStorageProfileId("kids");
    EXPECT_EQ(run(store->loadActiveSelection()).liveTVPlaylistId, live);

    run(store->setActiveSelection({std::nullopt, vod}));
    // An empty slot is left out of the record and not written as null.
    EXPECT_TRUE(testing::sameJSON(*recordJSON("MultiPlaylist_ActiveSelection.profile.kids"),
                                  JSONValue::parse(R"({"vodPlaylistId": "66666666-7777-4888-9999-AAAAAAAAAAAA"})")));
    EXPECT_FALSE(record("MultiPlaylist_ActiveSelection.profile.default"));
    const auto kids = run(store->loadActiveSelection());
    // The profile's own record replaces the shared one as a whole. The live TV slot stays empty
    // and is not filled in from the shared record.
    EXPECT_FALSE(kids.liveTVPlaylistId);
    EXPECT_EQ(kids.vodPlaylistId, vod);
    profiles->setStorageProfileId("default");
    EXPECT_EQ(run(store->loadActiveSelection()).liveTVPlaylistId, live);
    EXPECT_TRUE(record(PlaylistStore::legacyActiveSelectionKey));  // only ever read

    // A broken record of the profile's own must raise an error. Falling back to the shared record,
    // which still exists here, would hide the damage behind an old selection.
    putRecord("MultiPlaylist_ActiveSelection.profile.default", "{not json");
    try {
        (void)run(store->loadActiveSelection());
        ADD_FAILURE();
    } catch (const MultiPlaylistError& e) {
        EXPECT_EQ(e.errorCase(), MultiPlaylistError::Case::storageError);
    }
    EXPECT_EQ(reportedOperations(), std::vector<std::string>{"load_active_selection"});
    // The unreadable bytes stay in place: a failed load neither resets nor overwrites the
    // selection.
    EXPECT_EQ(record("MultiPlaylist_ActiveSelection.profile.default")->toString(), "{not json");
}

// A store built without a profile source asks the installed one at the time of each call, so a
// manager installed later is still picked up.
TEST_F(PlaylistStoreTest, StoreWithoutAProfileManagerFollowsTheInstalledOne) {
    PlaylistStore wired(records, credentialsKeychain, nullptr);
    EXPECT_EQ(wired.activeSelectionKey(), "MultiPlaylist_ActiveSelection.profile.default");
    auto manager = std::make_shared<StorageProfileIdHolder>();
    // install() hands back the previous manager. It is put back at the end because the installed
    // one is shared by the whole process and would affect later tests.
    auto previous = ProfileManaging::install(manager);
    manager->setStorageProfileId("9F1C");
    EXPECT_EQ(wired.activeSelectionKey(), "MultiPlaylist_ActiveSelection.profile.9F1C");
    run(wired.setActiveSelection({UUID(), std::nullopt}));
    EXPECT_TRUE(record("MultiPlaylist_ActiveSelection.profile.9F1C"));
    ProfileManaging::install(previous);
}

// Simulates a migration that starts although the playlist is already listed, for example after an
// earlier run stopped before storing the version.
TEST_F(PlaylistStoreTest, RerunMigrationSelectsThePlaylistAlreadyListedForTheSource) {
    const Config listed = xtream("Mine", "http://portal.example.net", "alice", "pw");
    run(store->saveConfiguration(listed));
    IPTVConfiguration settings;
    settings.xtreamUrl = "http://portal.example.net";
    // Differs from the listed "alice" in letter case alone, so it is the same source and the save
    // of the migrated playlist is skipped.
    settings.xtreamUsername = "ALICE";
    settings.xtreamPassword = "pw";
    IsolatedFiles::saveSettings(settings);

    run(store->migrateIfNeeded());
    EXPECT_EQ(names(run(store->loadAllConfigurations())), std::vector<std::string>{"Mine"});
    // The selection has to use the id of the listed playlist. The id of the skipped one would
    // point to an entry that does not exist.
    EXPECT_EQ(run(store->loadActiveSelection()).liveTVPlaylistId, listed.id);
}

// Deleting a playlist must also remove its keychain item, its backup entry and any selection slot
// that names it, and nothing that belongs to another playlist.
TEST_F(PlaylistStoreTest, DeleteRemovesCredentialsAndClearsTheSelectionSlot) {
    const Config live = xtream("Live", "http://live.example.net", "u", "p");
    const Config films = plex("Films", "http://plex.local", "tok");
    run(store->saveConfiguration(live));
    run(store->saveConfiguration(films));
    // Two different playlists in the two slots make it visible whether the delete clears just the
    // matching one.
    run(store->setActiveSelection({live.id, films.id}));

    run(store->deleteConfiguration(live.id));
    EXPECT_EQ(names(run(makeStore()->loadAllConfigurations())), std::vector<std::string>{"Films"});
    const auto selection = run(store->loadActiveSelection());
    EXPECT_FALSE(selection.liveTVPlaylistId);
    EXPECT_EQ(selection.vodPlaylistId, films.id);
    EXPECT_FALSE(credentialsKeychain.copy(kCredentialService, playlistCredentialsKey(live.id)).found());
    EXPECT_EQ(recordJSON(PlaylistStore::credentialsBackupKey)->size(), 1u);
    EXPECT_TRUE(logged("Successfully deleted playlist configuration: Live"));

    // The last entry takes the backup record with it.
    run(store->deleteConfiguration(films.id));
    // The record disappears altogether once its last entry is gone, so no empty object is left
    // behind.
    EXPECT_FALSE(record(PlaylistStore::credentialsBackupKey));

    const UUID unknown = uuid("0A1B2C3D-0000-4000-8000-0000000000FF");
    try {
        run(store->deleteConfiguration(unknown));
        ADD_FAILURE();
    } catch (const MultiPlaylistError& e) {
        // The message shows the first eight characters of the id, while the report checked below
        // carries all of it.
        EXPECT_STREQ(e.what(), "Playlist not found (ID: 0A1B2C3D)");
    }
    // The count also shows that the two successful deletes before it reported nothing.
    ASSERT_EQ(crashes->capturedErrors().size(), 1u);
    const auto report = crashes->capturedErrors()[0];
    EXPECT_EQ(report.tags.at("operation"), "delete_playlist");
    EXPECT_TRUE(testing::sameJSON(report.context.at("playlist_storage"),
                                  JSONValue::parse(R"({"playlist_id": "0A1B2C3D-0000-4000-8000-0000000000FF"})")));
}

// One damaged entry must not cost the user the whole list: readable entries are kept and written
// back. If the content is no JSON at all, the record is removed and the list starts empty.
TEST_F(PlaylistStoreTest, PartlyReadableListIsSalvagedAndUnreadableOneReset) {
    putRecord(PlaylistStore::configurationsKey, readFixture("one_corrupt_of_three.json"));
    const auto loaded = run(store->loadAllConfigurations());
    EXPECT_EQ(names(loaded), (std::vector<std::string>{"Good One", "Good Three"}));
    EXPECT_EQ(loaded[1].connectionDetails.get<D::XtreamCodes>()->outputFormat, XtreamOutputFormat::ts);
    EXPECT_TRUE(logged("Recovered 2 playlist configuration(s) from partial data."));
    // Written back in a form that reads strictly.
    const auto rewritten = foundation::JSONDecoder().decode<std::vector<PublicPlaylistConfiguration>>(
        *record(PlaylistStore::configurationsKey));
    EXPECT_EQ(rewritten.size(), 2u);

    // `store` has the recovered list cached by now, so the broken bytes are read through a new
    // store.
    putRecord(PlaylistStore::configurationsKey, "this is not JSON");
    EXPECT_TRUE(run(makeStore()->loadAllConfigurations()).empty());
    EXPECT_TRUE(logged("Playlist store data is unreadable. Resetting playlist configuration cache."));
    EXPECT_FALSE(record(PlaylistStore::configurationsKey));
    // Covers both halves of the test: neither the recovery nor the reset is reported as a crash.
    EXPECT_TRUE(crashes->capturedErrors().empty());
}

// The bulk save skips the source, name and validation rules of a single save, so the caller is
// responsible for what the list contains.
TEST_F(PlaylistStoreTest, BulkSaveWritesTheListAsGiven) {
    const Config a = m3u("Same", "http://a.example/a.m3u");
    const Config b = m3u("Same", "http://a.example/a.m3u");  // duplicates are the caller's business here
    const Config bad = m3u("", "");
    // Saving b before a shows that the given order is kept; the entry with an empty name and
    // address shows that nothing is validated.
    run(store->saveAllConfigurations({b, a, bad}));
    const auto loaded = run(makeStore()->loadAllConfigurations());
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id, b.id);
    EXPECT_EQ(loaded[1].id, a.id);
    EXPECT_TRUE(logged("Bulk-saved 3 playlist configurations"));

    run(store->saveAllConfigurations({}));
    // An empty list is stored as an empty array. The record stays in place, unlike after the reset
    // of unreadable data.
    EXPECT_EQ(record(PlaylistStore::configurationsKey)->toString(), "[]");
    EXPECT_TRUE(logged("Bulk-saved 0 playlist configurations"));
}

// A value that cannot be encoded fails before the keychain is touched, and the report names the
// playlist so that the cause can be found.
TEST_F(PlaylistStoreTest, UnwritableValueIsReportedWithThePlaylistContext) {
    Config broken = m3u("Broken", "http://a.example/a.m3u");
    broken.statistics = MultiPlaylistStatistics{};
    // JSON has no form for NaN, so this one field makes the whole list impossible to encode.
    broken.statistics->loadingDuration = std::numeric_limits<double>::quiet_NaN();
    // The encoding error reaches the caller with its own type and is not wrapped in a
    // MultiPlaylistError.
    EXPECT_THROW(run(store->saveConfiguration(broken)), foundation::EncodingError);
    ASSERT_EQ(crashes->capturedErrors().size(), 1u);
    const auto report = crashes->capturedErrors()[0];
    EXPECT_EQ(report.tags.at("operation"), "save_playlist");
    EXPECT_TRUE(testing::sameJSON(
        report.context.at("playlist_storage"),
        JSONValue::parse(R"({"playlist_id": ")" + broken.id.uuidString() + R"(", "playlist_name": "Broken"})")));
    EXPECT_FALSE(record(PlaylistStore::configurationsKey));
}

// Uses the shared account store and the shared keychain instead of the fixture's own, so the other
// implementation of the records interface is exercised as well.
TEST_F(PlaylistStoreTest, ProductionWiringKeepsRecordsInTheSharedAccountStore) {
    // The shared keychain follows the test's file root.
    PlaylistStore wired(std::make_shared<SharedAccountPlaylistStoreRecords>(), Keychain::shared(), profiles);
    const Config portal = xtream("Portal", "http://portal.example.net", "alice", "pass");
    run(wired.saveConfiguration(portal));
    run(wired.setActiveSelection({portal.id, std::nullopt}));

    // A second store on new objects has no state in common with the first except the shared
    // keychain and the profile source.
    PlaylistStore again(std::make_shared<SharedAccountPlaylistStoreRecords>(), Keychain::shared(), profiles);
    EXPECT_EQ(run(again.loadAllConfigurations()).at(0), portal);
    EXPECT_EQ(run(again.loadActiveSelection()).liveTVPlaylistId, portal.id);
    // Reads the list key through the shared account store itself, which shows that the records
    // land under the same key there and not in a place private to the playlist store.
    EXPECT_TRUE(SharedAccountDefaults::read(PlaylistStore::configurationsKey).found());
    EXPECT_TRUE(Keychain::shared().copy(kCredentialService, playlistCredentialsKey(portal.id)).found());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Checks the return value that tells an added, updated or skipped playlist apart, and then changes
// by id, which start from the stored value and not from a caller's copy.
TEST_F(PlaylistStoreTest, SavesSayWhatTheyDidAndChangesApplyToTheStoredValue) {
    Config portal = xtream("Portal", "http://portal.example.net:8080", "alice", "pw");
    EXPECT_EQ(run(store->saveConfiguration(portal)), PlaylistSaveOutcome::added);
    portal.autoRefresh = false;
    EXPECT_EQ(run(store->saveConfiguration(portal)), PlaylistSaveOutcome::updated);
    // Same server and account under another id: nothing is stored, and the caller is told so.
    Config twin = xtream("Twin", " HTTP://Portal.Example.net:8080 ", "ALICE", "other");
    // Blanks and letter case are ignored in both the address and the user name, and the password
    // "other" makes no difference, so the twin has the same source as the stored playlist.
    EXPECT_EQ(run(store->saveConfiguration(twin)), PlaylistSaveOutcome::skippedDuplicateSource);
    EXPECT_EQ(run(store->loadAllConfigurations()).size(), 1u);

    // Two changes made from the same earlier copy both survive: each applies to the stored value.
    PlaylistStore::ConfigurationChange rename = [](Config& c) { c.name = "Renamed"; };
    PlaylistStore::ConfigurationChange fail = [](Config& c) { c.lastLoadError = "boom"; };
    auto renamed = run(store->updateConfiguration(portal.id, rename));
    // Runs after the rename has been stored. Had it used the original `portal` copy, this save
    // would have put the name "Portal" back.
    auto errored = run(store->updateConfiguration(portal.id, fail));
    // An empty result would mean that the save was skipped as a duplicate source, so an update
    // must not mistake the playlist's own entry for another one.
    ASSERT_TRUE(renamed && errored);
    auto stored = run(store->loadConfiguration(portal.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Renamed");
    EXPECT_EQ(stored->lastLoadError, "boom");
    // The value from the earlier update is still there although neither change mentions it, so the
    // whole stored entry was carried through both.
    EXPECT_FALSE(stored->autoRefresh);

    // A change to a deleted playlist does not bring it back.
    run(store->deleteConfiguration(portal.id));
    // The id is looked up before the result is saved, so the change ends in an exception and is
    // not appended as a new entry.
    EXPECT_THROW(run(store->updateConfiguration(portal.id, rename)), MultiPlaylistError);
    EXPECT_TRUE(run(store->loadAllConfigurations()).empty());
}

}  // namespace
}  // namespace orvane
