/*
 * Drives a playlist manager through its coroutine interface with GoogleTest and checks adding,
 * editing, deleting, remote sync, refresh timers, profile switches and post-launch work. Tests get
 * a manager from a helper or build its collaborators by hand, step its tasks with run(), and
 * compare what the manager holds in memory with what the store and the captured log hold. Data
 * meant to exist at start-up goes into the store before the manager is made. Delays run on a test
 * clock, so the order of posting, draining the main executor and advancing the clock decides what
 * a test sees.
 */
#include "app/services/playlists/multi_playlist_manager.h"

#include <gtest/gtest.h>

#include "app/services/playlists/multi_playlist_manager_test_support.h"

namespace orvane {
namespace {

using Config = MultiPlaylistConfiguration;
using D = PlaylistConnectionDetails;
using Type = MultiPlaylistSourceType;

// Hold on to the returned Config: its id is not chosen here, and tests later use it to find the
// playlist in the store and in the manager's list.
Config m3u(const char* name, const std::string& url) { return Config(std::nullopt, name, Type::m3u, D::m3u(url)); }
// Password and output format are fixed, so two portals from this helper can differ just by name,
// server and user.
Config portal(const char* name, const char* server, const char* user) {
    return Config(std::nullopt, name, Type::xtreamCodes, D::xtreamCodes(server, user, "pw", XtreamOutputFormat::ts));
}

// Protected inheritance lets test bodies, which are classes derived from this fixture, use harness
// members such as store, clock and guide directly, and keeps them out of the public interface.
class MultiPlaylistManagerTest : public ::testing::Test, protected testing::ManagerHarness {};

// The first playlist takes both the Live TV and the VOD role. A repeated source is no error and
// yields the existing playlist, while a repeated name on a new source throws.
TEST_F(MultiPlaylistManagerTest, AddingGivesRolesAndRefusesSecondCopiesOfASource) {
    auto manager = make();
    const Config home = m3u("Home", "http://lists.example.org/get/");
    auto added = run(manager->addPlaylist(home));
    EXPECT_EQ(added.id, home.id);
    EXPECT_FALSE(added.alreadyExisted);
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);
    EXPECT_EQ(manager->defaultVODPlaylistId(), home.id);
    EXPECT_EQ(foundation::UserDefaults::standard().string(MultiPlaylistManager::lastActiveLiveTVKey),
              home.id.uuidString());

    // The same list with a final "/" dropped: the existing playlist, marked as such, nothing stored.
    auto again = run(manager->addPlaylist(m3u("Home again", "HTTP://lists.example.org/get")));
    // This second spelling also upper-cases the scheme and has another name, so the match goes by
    // a normalised address and not by the text or the name. The caller gets the stored playlist's
    // id, not the id of the Config it passed.
    EXPECT_EQ(again.id, home.id);
    EXPECT_TRUE(again.alreadyExisted);
    EXPECT_EQ(run(store.loadAllConfigurations()).size(), 1u);

    // Name clashes are case-sensitive: "Home" on a new address throws, "home" on the same address
    // is accepted. That the second call reports a new playlist also shows the refused one left
    // nothing behind.
    EXPECT_THROW(run(manager->addPlaylist(m3u("Home", "http://other.example/a.m3u"))), MultiPlaylistError);
    auto second = run(manager->addPlaylist(m3u("home", "http://other.example/a.m3u")));
    EXPECT_FALSE(second.alreadyExisted);
    // The count also proves that neither the repeated source nor the refused name asked for a
    // review.
    EXPECT_EQ(surfaces->reviewRequests, 1);  // the second playlist only
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);

    run(manager->addPlaylist(m3u("Home (2)", "http://third.example/a.m3u")));
    // "Home" and "Home (2)" are taken by now, so the first free suffix is 3. A name nobody uses
    // comes back unchanged.
    EXPECT_EQ(manager->uniquePlaylistName("Home"), "Home (3)");
    EXPECT_EQ(manager->uniquePlaylistName("Kitchen"), "Kitchen");

    // An add-on playlist never becomes the Live TV playlist.
    Config addon(std::nullopt, "Addons", Type::stremio, D::stremio("orvane://stremio-addons"));
    EXPECT_FALSE(supportsLiveTV(addon.type));
}

// Covers three refusals, an account in use, a name in use and an unknown id, together with what a
// successful edit or delete has to carry along.
TEST_F(MultiPlaylistManagerTest, UpdatesReportWhatTheStoreDidAndDeletesFallBack) {
    auto manager = make();
    const Config a = portal("Portal A", "http://a.example:8080", "alice");
    const Config b = portal("Portal B", "http://b.example:8080", "bob");
    run(manager->addPlaylist(a));
    run(manager->addPlaylist(b));

    // Pointing B at A's account stores nothing, and says so.
    Config clash = b;
    // Host and user differ from A's in letter case alone, so the refusal below shows that the
    // account comparison ignores case in both.
    clash.connectionDetails = D::xtreamCodes("http://A.example:8080", "ALICE", "pw", XtreamOutputFormat::ts);
    // A plain try block is used because the error's case and text matter too. The ADD_FAILURE line
    // is reached if the update returns normally, which would otherwise pass unnoticed.
    try {
        run(manager->updatePlaylist(b.id, clash));
        ADD_FAILURE() << "a skipped save was reported as success";
    } catch (const MultiPlaylistError& error) {
        EXPECT_EQ(error.errorCase(), MultiPlaylistError::Case::invalidConfiguration);
        EXPECT_EQ(error.errorDescription(),
                  "Invalid playlist configuration: Another playlist already uses this server and account");
    }
    // B must still have its own details in the store, and the log must not contain a success line
    // for an edit that was refused.
    EXPECT_EQ(run(store.loadConfiguration(b.id))->connectionDetails, b.connectionDetails);
    EXPECT_FALSE(logged("Successfully updated playlist: Portal B"));

    // A client made for the old credentials is dropped by an edit.
    auto before = manager->xtreamClient(*run(store.loadConfiguration(b.id)));
    // The client for the old password was requested before this edit, which gives the comparison
    // below something to differ from. An edit that kept serving it would go on using "pw".
    Config edited = b;
    edited.connectionDetails = D::xtreamCodes("http://b.example:8080", "bob", "new-pw", XtreamOutputFormat::ts);
    run(manager->updatePlaylist(b.id, edited));
    // B was added second, hence index 1.
    auto after = manager->xtreamClient(manager->playlists()[1]);
    EXPECT_NE(before, after);
    EXPECT_EQ(after->credentials().password, "new-pw");

    // Renaming to another playlist's exact name fails; its own name is fine.
    Config renamed = edited;
    renamed.name = "Portal A";
    EXPECT_THROW(run(manager->updatePlaylist(b.id, renamed)), MultiPlaylistError);
    // Saving under an unchanged name has to pass, so the name check must leave out the playlist
    // being edited. Otherwise an edit that changes some other field would fail against itself.
    EXPECT_NO_THROW(run(manager->updatePlaylist(b.id, edited)));

    // A was added first and so holds the Live TV role. Deleting it must hand the role to B, and
    // deleting the same id again throws because the id is no longer known.
    run(manager->deletePlaylist(a.id));
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), b.id);
    EXPECT_EQ(manager->playlists().size(), 1u);
    EXPECT_THROW(run(manager->deletePlaylist(a.id)), MultiPlaylistError);
}

// Both changes touch the same stored playlist but different fields. A writer that saved back a
// whole copy read before its await would wipe out the other's field.
TEST_F(MultiPlaylistManagerTest, RecordedStateAndEditorChangesApplyToTheLatestStoredValue) {
    auto manager = make();
    const Config home = m3u("Home", "http://lists.example.org/a.m3u");
    run(manager->addPlaylist(home));
    // Two changes that overlap at their awaits both survive.
    std::optional<std::string> message = "Timed out";
    // These are named locals because the spawned tasks outlive the statements that start them. A
    // coroutine taking its arguments by reference would read destroyed temporaries after its first
    // suspension.
    std::vector<std::string> order = {"news", "sport"};
    std::vector<std::string> hidden = {"adult"};
    // Both tasks are started before either is waited for. Using run() on them one after the other
    // would finish the first before the second began, and there would be no overlap to test.
    auto first = dispatch::spawn(dispatch::mainExecutor(), manager->setLastLoadError(message, home.id));
    auto second = dispatch::spawn(dispatch::mainExecutor(), manager->saveCategoryEdits(home.id, order, hidden));
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return first.isDone() && second.isDone(); }));
    auto stored = run(store.loadConfiguration(home.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lastLoadError, "Timed out");
    EXPECT_EQ(stored->editorPreferences.categoryOrderKeys, (std::vector<std::string>{"news", "sport"}));
    // The manager's own list has to show both changes as well, since a stale copy in memory could
    // differ from a correct store.
    EXPECT_EQ(manager->playlists()[0].lastLoadError, "Timed out");
    EXPECT_EQ(manager->playlists()[0].editorPreferences.hiddenCategoryKeys, (std::vector<std::string>{"adult"}));

    // A sole playlist also holds the default VOD role, so this result shows that Live TV wins when
    // both apply. An id that belongs to no playlist gives none instead of an error.
    EXPECT_EQ(manager->activationRole(home.id), PlaylistActivationRole::liveTV);
    EXPECT_EQ(manager->activationRole(foundation::UUID()), PlaylistActivationRole::none);
}

TEST_F(MultiPlaylistManagerTest, EditorChangesAreAnnouncedExceptTheOneSyncAskedToSkip) {
    auto manager = make();
    const Config home = m3u("Home", "http://lists.example.org/a.m3u");
    run(manager->addPlaylist(home));
    std::vector<std::vector<std::string>> announced;
    // The callback writes to `announced` by reference. That vector is declared first and therefore
    // destroyed after the subscription.
    auto sink = manager->editorPreferencesUpdated().sink(
        [&](const MultiPlaylistConfiguration& c) { announced.push_back(c.editorPreferences.categoryOrderKeys); });

    run(manager->saveCategoryEdits(home.id, {"news"}, {}));
    // The flag covers one change: the next save uses it up and sets it back to false, so the clear
    // that follows is announced again.
    manager->suppressNextEditorSync = true;
    run(manager->saveCategoryEdits(home.id, {"sport"}, {}));  // applied from sync: not sent back
    EXPECT_FALSE(manager->suppressNextEditorSync);
    run(manager->clearEditorPreferences(home.id));
    // Three changes give two announcements: {"news"} from the first save and an empty list from
    // the clear. "sport" is missing because its save was the suppressed one.
    EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"news"}, {}}));
    // The skipped change was still stored.
    EXPECT_TRUE(run(store.loadConfiguration(home.id))->editorPreferences.categoryOrderKeys.empty());
}

// The period is held between 60 and 900: 129600 is cut to 900, 300 passes through, and 0 and -5
// are raised to 60, so a zero or negative setting cannot yield a timer without a wait.
TEST_F(MultiPlaylistManagerTest, RefreshTimersClampTheirPeriod) {
    EXPECT_EQ(MultiPlaylistManager::timerPeriod(129600), 900);
    EXPECT_EQ(MultiPlaylistManager::timerPeriod(300), 300);
    EXPECT_EQ(MultiPlaylistManager::timerPeriod(0), 60);
    EXPECT_EQ(MultiPlaylistManager::timerPeriod(-5), 60);

    // An interval of 0 does not mean "no timer": the playlist still gets one, and it goes away
    // when the app is paused for the background.
    configuration.playlistRefreshInterval = 0;
    auto manager = make();
    Config home = m3u("Home", "http://lists.example.org/a.m3u");
    run(manager->addPlaylist(home));
    EXPECT_TRUE(manager->hasAutoRefreshTimer(home.id));
    manager->pauseAutoRefreshForBackground();
    EXPECT_FALSE(manager->hasAutoRefreshTimer(home.id));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Repeated change notices are held back until 300 ms pass without a new one, and then the guide
// addresses are copied from the guide registry into the playlists and the store.
TEST_F(MultiPlaylistManagerTest, GuideSourceChangesSyncOnceAfterABurst) {
    auto manager = make();
    Config home = m3u("Home", "http://lists.example.org/a.m3u");
    home.epgUrl = "http://old.example/epg.xml";
    Config account = portal("Portal", "http://a.example:8080", "alice");
    account.epgUrl = "http://a.example:8080/xmltv.php";
    run(manager->addPlaylist(home));
    run(manager->addPlaylist(account));
    // The two entries cover both outcomes: a value replaces the playlist's guide address, and an
    // entry holding nullopt clears it.
    guide->primary[home.id] = std::string("http://new.example/epg.xml");
    guide->primary[account.id] = std::nullopt;

    // Posts come 100 ms apart, each restarting the wait. When the loop ends 500 ms have passed
    // since the first post but 100 ms since the last, so a wait counted from the first would
    // already have fired.
    for (int i = 0; i < 5; ++i) {
        center.post("EPGSourcesDidChange");
        // Draining before the clock moves lets the notice be handled and its delay start at the
        // current time. The drain after the advance runs whatever has become due.
        dispatch::mainExecutor().drain();
        clock.advance(std::chrono::milliseconds(100));
        dispatch::mainExecutor().drain();
    }
    EXPECT_EQ(manager->playlists()[0].epgUrl, "http://old.example/epg.xml");  // not yet: 300 ms after the last
    // This brings the quiet time to 350 ms, past the 300 ms limit.
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return !manager->playlists()[1].epgUrl; }));
    EXPECT_EQ(manager->playlists()[0].epgUrl, "http://new.example/epg.xml");
    EXPECT_EQ(run(store.loadConfiguration(home.id))->epgUrl, "http://new.example/epg.xml");
    EXPECT_FALSE(run(store.loadConfiguration(account.id))->epgUrl);
}

// One batch holds a case for each outcome: an update by id, a second copy of a known source, a
// name clash and a real insert.
TEST_F(MultiPlaylistManagerTest, RemoteUpsertsUpdateInsertAndSkip) {
    auto manager = make();
    Config home = m3u("Home", "http://lists.example.org/a.m3u");
    run(manager->addPlaylist(home));
    MultiPlaylistStatistics stats;
    stats.channelCount = 12;
    // `stats` is captured by value, so the change carries its own copy and does not depend on the
    // local when the store applies it.
    PlaylistStore::ConfigurationChange loaded = [stats](Config& c) { c.statistics = stats; };
    run(store.updateConfiguration(home.id, loaded));
    // The store was changed directly, so the manager has to reload before its list includes the
    // statistics. The later check that they survive the sync relies on this.
    run(manager->loadPlaylists());

    Config fromAccount = home;
    fromAccount.name = "Home (dashboard)";
    // The incoming copy has no statistics, as if it came from a place that does not know them. The
    // update must take its new name without erasing the local value of 12.
    fromAccount.statistics.reset();
    Config twin = m3u("Twin", "http://LISTS.example.org/a.m3u");
    Config clash = m3u("Home (dashboard)", "http://other.example/b.m3u");
    Config fresh = portal("Portal", "http://p.example", "bob");
    // `twin` is a new id with home's address in another letter case. `clash` has an address of its
    // own, but its name is the one that the first entry gives to home within this same batch.
    std::vector<Config> batch = {fromAccount, twin, clash, fresh};
    run(manager->remoteUpsertPlaylists(batch));

    auto list = manager->playlists();
    // Four entries go in and two playlists remain: home, updated in place, and the portal. The
    // other two are skipped with a log line and do not stop the rest of the batch.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Home (dashboard)");
    ASSERT_TRUE(list[0].statistics);  // the local load state survives
    EXPECT_EQ(list[0].statistics->channelCount, 12);
    EXPECT_EQ(list[1].id, fresh.id);
    EXPECT_TRUE(logged("Skipping to avoid duplicate."));
    EXPECT_TRUE(logged("Remote sync name clash for 'Home (dashboard)'"));
    EXPECT_TRUE(logged("Applied remote playlist insert: Portal"));
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);  // a set selection is never changed
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The stored selection is broken in two ways, a playlist of the wrong type for Live TV and an id
// that matches no playlist, and both halves are repaired separately.
TEST_F(MultiPlaylistManagerTest, StartUpRepairsAStoredSelectionAndProfileSwitchesKeepTheOldChoice) {
    Config addons(std::nullopt, "Addons", Type::stremio, D::stremio("orvane://stremio-addons"));
    Config home = m3u("Home", "http://lists.example.org/a.m3u");
    // These writes must come before make(), because start-up is when the stored selection is read
    // and repaired.
    run(store.saveConfiguration(addons));
    run(store.saveConfiguration(home));
    ActivePlaylistSelection stale;
    stale.liveTVPlaylistId = addons.id;        // cannot serve Live TV
    stale.vodPlaylistId = foundation::UUID();  // gone
    run(store.setActiveSelection(stale));

    auto manager = make();
    EXPECT_TRUE(manager->isInitialized.get());
    EXPECT_EQ(manager->playlists().size(), 2u);
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);
    // The add-on playlist is refused for Live TV yet accepted for VOD, so the two roles do not
    // share one fallback.
    EXPECT_EQ(manager->defaultVODPlaylistId(), addons.id);
    // The repair must reach the store too, or the broken selection would still be there at the
    // next start.
    auto repaired = run(store.loadActiveSelection());
    EXPECT_EQ(repaired.liveTVPlaylistId, home.id);
    EXPECT_EQ(repaired.vodPlaylistId, addons.id);
    EXPECT_TRUE(manager->hasAutoRefreshTimer(home.id));

    // While the switch runs nothing is written for the outgoing profile.
    switchingProfile = true;
    // The switching flag goes up before this call because the reset empties the choice in memory.
    // With the flag set, that empty value does not overwrite the remembered id, as the check below
    // confirms.
    manager->resetForProfileSwitch();
    EXPECT_FALSE(manager->activeLiveTVPlaylistId());
    EXPECT_EQ(foundation::UserDefaults::standard().string(MultiPlaylistManager::lastActiveLiveTVKey),
              home.id.uuidString());
    // The flag comes down before the reload, so the choice restored next is treated as an ordinary
    // one again.
    switchingProfile = false;
    run(manager->reloadSelectionAfterProfileSwitch());
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Ignores the requested source and returns whatever the test put in `data`, so all playlists
// loaded through it see the same channels. `loads` counts loader runs, which lets a test tell a
// repeated load from a repeated caching.
class FakeAddons final : public AddonLiveTVLoading {
public:
    dispatch::Task<PlaylistData> loadPlaylistData(PlaylistSource) override {
        ++loads;
        co_return data;
    }
    PlaylistData data;
    int loads = 0;
    std::vector<EnabledAddon> enabledAddons() override { return addons; }
    std::vector<EnabledAddon> addons;
};

// Follows one generated playlist through its whole life: created after a delay, refreshed, renamed
// with its add-on, and deleted when the add-on is gone.
TEST_F(MultiPlaylistManagerTest, AddonsThatServeLiveChannelsGetTheirOwnLiveTVPlaylist) {
    auto addons = std::make_shared<FakeAddons>();
    const std::string tvURL = "https://tv.addon.example/manifest.json";
    const std::string ownURL = "https://own.addon.example/manifest.json";
    // Of these three add-ons one should get a playlist. "Films" differs in its last flag and gets
    // none, and "Own" gets none because the user adds a playlist with the same manifest address
    // below. The spaces around "World TV" check that the name is trimmed.
    addons->addons = {{tvURL, " World TV ", true, true},
                      {"https://films.addon.example/manifest.json", "Films", true, false},
                      {ownURL, "Own", true, true}};
    MultiPlaylistManagerCollaborators c;
    c.store = &store;
    c.cacheManager = &cache;
    c.logger = &logger;
    c.addonLiveTV = addons;
    c.profileDefaults = &foundation::UserDefaults::standard();
    c.loadConfiguration = [this] { return configuration; };
    c.notificationCenter = &center;
    auto manager = MultiPlaylistManager::create(std::move(c));
    // Creation returns before the start-up load has finished, so the test waits here before it
    // adds anything.
    run(manager->waitForInitialization());
    run(manager->addPlaylist(Config(std::nullopt, "My own add-on", Type::stremio, D::stremio(ownURL))));

    // Three notices lead to one sync 1000 ms later: at 999 ms the list still has the user's single
    // playlist, and one more millisecond makes the second appear.
    for (int i = 0; i < 3; ++i) center.post("stremioAddonsDidChange");
    // Without this drain the delay could start after the clock has moved, and the 999 ms boundary
    // below would mean nothing.
    dispatch::mainExecutor().drain();
    clock.advance(std::chrono::milliseconds(999));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(manager->playlists().size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->playlists().size() == 2; }));
    const Config live = manager->playlists()[1];
    // The id is derived from the manifest address, so later syncs can find the same playlist even
    // after the add-on's name changes.
    EXPECT_EQ(live.id, Config::stableStremioLiveTVID(tvURL));
    EXPECT_EQ(live.name, "World TV");
    EXPECT_FALSE(live.isActive);
    EXPECT_TRUE(MultiPlaylistManager::isAddonLiveTVSource(live));
    EXPECT_TRUE(run(store.loadConfiguration(live.id)));

    // Its channels are cached once; the same content again is not cached a second time.
    Channel news;
    news.name = "News 24";
    news.streamUrl = "https://tv.addon.example/news.m3u8";
    news.category = "News";
    addons->data.channels = {news};
    addons->data.categories = {"News"};
    run(manager->setActiveLiveTVPlaylist(live.id));
    // Making the playlist active may itself load channels, so the counter is reset to cover just
    // the two refreshes below.
    addons->loads = 0;
    int refreshed = 0;
    auto sink =
        manager->playlistDataRefreshed.eraseToAnyPublisher().sink([&](const foundation::UUID&) { ++refreshed; });
    run(manager->refreshStremioLiveChannels());
    run(manager->refreshStremioLiveChannels());
    // The first run caches the active source and the never-loaded add-on playlist; the second finds
    // the active source unchanged and the other one loaded already.
    EXPECT_EQ(refreshed, 2);
    // Two loads come from the first run, for the active playlist and the user's own add-on
    // playlist, and one from the second, for the active playlist. Unchanged content is therefore
    // still fetched; what is saved is the caching and the refresh announcement.
    EXPECT_EQ(addons->loads, 3);
    EXPECT_EQ(manager->playlists()[1].statistics->channelCount, 1);
    EXPECT_TRUE(run(manager->cachedPlaylistData(live.id)));
    EXPECT_TRUE(logged("Stremio live channels for 'World TV' unchanged (1) — skipping re-cache"));

    addons->addons[0].displayName = "World TV+";
    // Calling the sync directly skips the delay that the notification path has.
    run(manager->syncStremioLiveTVSources());
    EXPECT_EQ(manager->playlists()[1].name, "World TV+");

    // With the add-on gone its playlist must leave both the list and the store, although it is the
    // active one. The playlist the user added stays.
    addons->addons.erase(addons->addons.begin());
    run(manager->syncStremioLiveTVSources());
    EXPECT_EQ(manager->playlists().size(), 1u);
    EXPECT_FALSE(run(store.loadConfiguration(live.id)));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The hub as the app makes it: registered with the profile-scope registry, its Live TV choice
// recorded in the active profile's own settings.
class ProfileSwitchTest : public MultiPlaylistManagerTest {
protected:
    // The registry and the installed profile manager are shared by the whole process, so leftovers
    // from an earlier test are cleared first. install() returns the previous manager, which is
    // kept for the destructor.
    ProfileSwitchTest() : previous_(ProfileManaging::install(profiles)) { ProfileScopeRegistry::removeAllForTesting(); }
    // Runs before the base fixture is torn down, so the registry is emptied while the store and
    // logger that registered hubs point to still exist.
    ~ProfileSwitchTest() override {
        ProfileScopeRegistry::removeAllForTesting();
        ProfileManaging::install(previous_);
    }

    // Unlike the add-on test, this leaves profileDefaults unset. The Live TV choice then goes to
    // the active profile's settings, where remembered() looks for it.
    std::shared_ptr<MultiPlaylistManager> makeRegistered() {
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        c.loadConfiguration = [this] { return configuration; };
        c.notificationCenter = &center;
        auto manager = MultiPlaylistManager::create(std::move(c));
        run(manager->waitForInitialization());
        return manager;
    }
    // Reads the profile's settings without going through the hub, so it shows what was really
    // written. The result is empty if that profile has no record.
    static std::optional<std::string> remembered(const std::string& profile) {
        ProfileDefaults defaults(profile);
        return defaults.store->string(defaults.key(MultiPlaylistManager::lastActiveLiveTVKey));
    }
    void selectFor(const std::string& profile, const Config& live, const Config& vod) {
        // The profile must be set before the selection is saved, because the store keeps
        // selections per active profile. It stays set afterwards, so the last call decides which
        // profile a test starts in.
        profiles->setStorageProfileId(profile);
        ActivePlaylistSelection selection;
        selection.liveTVPlaylistId = live.id;
        selection.vodPlaylistId = vod.id;
        run(store.setActiveSelection(selection));
    }

private:
    std::shared_ptr<ProfileManaging> previous_;
};

TEST_F(ProfileSwitchTest, ASwitchClearsThenLoadsTheIncomingProfilesSelectionAndKeepsTheOutgoingOne) {
    Config home = m3u("Home", "http://lists.example.org/home.m3u");
    Config kids = m3u("Kids", "http://lists.example.org/kids.m3u");
    home.autoRefresh = kids.autoRefresh = true;
    run(store.saveConfiguration(home));
    run(store.saveConfiguration(kids));
    selectFor("kid", kids, kids);
    // "default" comes last on purpose: it is then the active profile when the hub is made.
    selectFor("default", home, home);

    auto manager = makeRegistered();
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);
    EXPECT_EQ(remembered("default"), home.id.uuidString());
    EXPECT_TRUE(manager->hasAutoRefreshTimer(home.id));

    profiles->setStorageProfileId("kid");
    // The clearing takes effect within this call, while loading the new selection needs the main
    // executor. The checks that follow run before the executor does and so see the state in
    // between.
    ProfileScopeRegistry::reloadAll();
    // Between the two steps both choices are empty, and the outgoing profile's record is kept.
    EXPECT_FALSE(manager->activeLiveTVPlaylistId());
    EXPECT_FALSE(manager->defaultVODPlaylistId());
    EXPECT_EQ(remembered("default"), home.id.uuidString());
    EXPECT_FALSE(remembered("kid"));
    // Clearing the choice does not stop home's timer. It is replaced once the incoming selection
    // has been loaded.
    EXPECT_TRUE(manager->hasAutoRefreshTimer(home.id));

    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->activeLiveTVPlaylistId().has_value(); }));
    // The wait above ends as soon as a choice appears. This drain lets the remaining steps, such
    // as the timer change, finish before they are checked.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), kids.id);
    EXPECT_EQ(manager->defaultVODPlaylistId(), kids.id);
    EXPECT_FALSE(manager->hasAutoRefreshTimer(home.id));
    EXPECT_TRUE(manager->hasAutoRefreshTimer(kids.id));
    EXPECT_EQ(remembered("kid"), kids.id.uuidString());
    EXPECT_EQ(remembered("default"), home.id.uuidString());

    // And back: the first profile's choice returns.
    profiles->setStorageProfileId("default");
    ProfileScopeRegistry::reloadAll();
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager->activeLiveTVPlaylistId().has_value(); }));
    EXPECT_EQ(manager->activeLiveTVPlaylistId(), home.id);
}

TEST_F(ProfileSwitchTest, TheRegistryAndTheReloadHoldTheHubWeakly) {
    Config home = m3u("Home", "http://lists.example.org/home.m3u");
    run(store.saveConfiguration(home));
    selectFor("default", home, home);
    auto manager = makeRegistered();
    std::weak_ptr<MultiPlaylistManager> weak = manager;
    ASSERT_EQ(ProfileScopeRegistry::entries().size(), 1u);
    // The start-up load holds the hub until its last step is back on the main executor.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return manager.use_count() == 1; }));

    // A switch while the hub is being discarded: its reload finds no hub and does nothing.
    profiles->setStorageProfileId("kid");
    // The reload is now queued but has not run. Dropping the last strong reference next must
    // destroy the hub at once, which fails if the registry or the queued work owns it.
    ProfileScopeRegistry::reloadAll();
    manager.reset();
    EXPECT_TRUE(weak.expired());
    dispatch::mainExecutor().drain();
    EXPECT_FALSE(remembered("kid"));
    // The entry of the destroyed hub is still registered until a reload comes across it and
    // removes it, hence this second call.
    ProfileScopeRegistry::reloadAll();
    EXPECT_TRUE(ProfileScopeRegistry::entries().empty());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(MultiPlaylistManagerTest, PostLaunchWorkMigratesGuideURLsAsTheSystemThenRefreshesOncePerLaunch) {
    run(store.saveConfiguration(m3u("Home", "http://lists.example.org/home.m3u")));
    run(store.saveConfiguration(portal("Portal", "http://portal.example:8080", "alice")));
    auto manager = make();
    // Start-up must leave this work undone: the now-playing publisher and the guide migration wait
    // for the explicit post-launch call.
    EXPECT_EQ(nowPlayingPublishersMade, 0);
    EXPECT_TRUE(guide->migrated.empty());

    run(manager->performPostLaunchInitialization());
    EXPECT_EQ(nowPlayingPublishersMade, 1);
    EXPECT_EQ(guide->migrated, (std::vector<std::string>{"Home", "Portal"}));
    // Both playlists are handed over in a single migration call, so one origin is recorded for two
    // names.
    ASSERT_EQ(guide->migrationOrigins.size(), 1u);
    EXPECT_EQ(guide->migrationOrigins[0], EPGMutationOrigin::system);
    // The binding ends with the call.
    EXPECT_EQ(EPGSourceManaging::mutationOrigin.get(), EPGMutationOrigin::user);

    // The search text leaves out the first letter because one line has "post-launch" and the other
    // "Post-launch". Comparing the whole list checks the order and that no further line matches.
    std::vector<std::string> order;
    for (const auto& line : capture.lines("com.Orvane.multiplaylist", "MultiPlaylistManager"))
        if (line.text.find("ost-launch initialization") != std::string::npos) order.push_back(line.text);
    EXPECT_EQ(order, (std::vector<std::string>{"🚀 Starting post-launch initialization...",
                                               "✅ Post-launch initialization complete"}));

    // A second run in the same launch migrates again (the registry keeps its own once-per-playlist
    // record) but does not refresh again.
    run(manager->performPostLaunchInitialization());
    EXPECT_TRUE(logged("Launch auto-refresh already completed, skipping duplicate request"));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The two flags are independent so that a test can set up a signed-in user whose state is not yet
// known.
class FakeAccountState final : public AddonAccountState {
public:
    bool hasResolvedAuthState() override { return resolved; }
    bool isAuthenticated() override { return signedIn; }
    bool resolved = false;
    bool signedIn = false;
};

TEST_F(MultiPlaylistManagerTest, TheAggregatedAddonPlaylistIsNamedAfterTheAccountStateAndStoredSo) {
    Config home = m3u("Home", "http://lists.example.org/home.m3u");
    Config addons = Config::stremioAddonsSource("Addons");
    run(store.saveConfiguration(home));
    run(store.saveConfiguration(addons, true));
    auto account = std::make_shared<FakeAccountState>();
    MultiPlaylistManagerCollaborators c;
    c.store = &store;
    c.cacheManager = &cache;
    c.logger = &logger;
    c.accountState = account;
    c.loadConfiguration = [this] { return configuration; };
    c.notificationCenter = &center;
    auto manager = MultiPlaylistManager::create(std::move(c));
    run(manager->waitForInitialization());
    // Looks the playlist up by id, since its name is what changes, and reads the store afresh at
    // each call.
    auto storedName = [&] { return run(store.loadConfiguration(addons.id))->name; };

    // Until the sign-in state is known the name stays, even for a signed-in user.
    account->signedIn = true;
    // Acting on an unresolved state could rename the playlist now and back again a moment later,
    // so an unknown state must change nothing.
    run(manager->syncAggregatedAddonPlaylistName());
    EXPECT_EQ(storedName(), "Addons");

    account->resolved = true;
    run(manager->syncAggregatedAddonPlaylistName());
    EXPECT_EQ(storedName(), "Rezur");
    EXPECT_EQ(manager->playlists()[1].name, "Rezur");
    // The whole Config is compared, so a change to any compared field of the other playlist would
    // show up.
    EXPECT_EQ(manager->playlists()[0], home);  // nothing else is touched
    EXPECT_TRUE(logged("Renamed the aggregated addon playlist 'Addons' → 'Rezur'"));

    // Already right: no write and no line.
    capture.clear();
    // The log was cleared just before this, because the line from the earlier rename would still
    // match the search.
    run(manager->syncAggregatedAddonPlaylistName());
    EXPECT_FALSE(logged("Renamed the aggregated addon playlist"));

    // Signed out, it is the add-ons again; the post-launch work does the same.
    account->signedIn = false;
    run(manager->performPostLaunchInitialization());
    EXPECT_EQ(storedName(), "Addons");
    EXPECT_EQ(manager->playlists()[1].name, "Addons");
}

}  // namespace
}  // namespace orvane
