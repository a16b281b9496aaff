/*
 * Plays whole app launches on the main executor and checks how the sign-in state is resolved,
 * published and passed on to the playlist hub. A launch joins one client, one fresh-install guard
 * and one manager; the manager's launch task waits for the guard, clears a leftover session if
 * told to, then refreshes the state. Nothing of this runs until a test works the executor, so
 * tests can subscribe or attach a hub first. The keychain lies outside the launch and the settings
 * are process-wide, which lets a second launch find what the first one left.
 */
#include "app/services/rezur/rezur_sync_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/foundation/fresh_install_guard.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlists/multi_playlist_manager_test_support.h"
#include "app/services/rezur/rezur_client.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

using foundation::UserDefaults;

constexpr const char* storedSession =
    R"({"accessToken":"at-secret-1","refreshToken":"rt-secret-1","expiresAt":1767225600,)"
    R"("userId":"8d1f2c44-user","email":"me@rezur.test"})";
// Has to match the text the client logs, word for word.
constexpr const char* clearedLine = "[Rezur] Cleared stale Keychain session left over from a previous install";

// One launch of the app: its own client over a keychain that outlives it, its fresh-install
// guard over the standard settings, and the manager.
struct Launch {
    // The guard and the manager get the same client, so the guard's lookup and the manager's
    // refresh share one load and one copy in memory. The guard must exist before create(), which
    // spawns the launch task at once.
    Launch(security::Keychain& keychain, const IPTVLogger& logger)
        : client(std::make_shared<RezurClient>(keychain, &logger)) {
        FreshInstallGuard::Services services;
        services.rezurClient = client;
        services.defaults = &UserDefaults::standard();
        services.logger = &logger;
        guard = std::make_shared<FreshInstallGuard>(services);
        manager = RezurSyncManager::create({client, guard, &logger});
    }
    // True once the whole launch task has ended, including the hub's renaming when a hub is
    // attached.
    bool launched() const { return manager->launchTask().isDone(); }

    std::shared_ptr<RezurClient> client;
    std::shared_ptr<FreshInstallGuard> guard;
    std::shared_ptr<RezurSyncManager> manager;
};

// The settings and the profile-scope registry are shared by the process, so they are reset around
// a test to keep one test's launches out of the next.
struct SyncManagerFixture : ::testing::Test {
    SyncManagerFixture() {
        dispatch::mainExecutor().makeCurrentThreadMain();
        UserDefaults::resetForTesting();
    }
    ~SyncManagerFixture() override {
        ProfileScopeRegistry::removeAllForTesting();
        UserDefaults::resetForTesting();
    }

    void storeSession() {
        (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
        ASSERT_EQ(keychain.add(RezurClient::keychainService, RezurClient::sessionKeychainKey, storedSession),
                  security::errSecSuccess);
    }
    bool sessionItemExists() const {
        return keychain.copy(RezurClient::keychainService, RezurClient::sessionKeychainKey).found();
    }
    // Marks the guard's check as already made, so the launch goes on without waiting for an
    // answer.
    static void markOrdinaryLaunch() { UserDefaults::standard().set(FreshInstallGuard::checkedKey, true); }
    void runUntil(const std::function<bool()>& done) { EXPECT_TRUE(dispatch::mainExecutor().runUntil(done)); }
    template <class T>
    T run(dispatch::Task<T> task) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        runUntil([&] { return handle.isDone(); });
        return handle.wait();
    }
    // Keeps only the lines that begin with "[Rezur] ", so other lines of the same category do not
    // disturb the exact comparisons.
    std::vector<std::string> rezurLines() const {
        std::vector<std::string> out;
        for (const auto& line : capture.lines("com.Orvane.iptv", "General"))
            if (line.text.rfind("[Rezur] ", 0) == 0) out.push_back(line.text);
        return out;
    }

    // The file root and the keychain are built on this directory's path, so it is declared first
    // and destroyed last.
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    security::Keychain keychain{dir.path() / "keychain"};
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    IPTVLogger logger{false};
};

// What a subscriber of hasResolvedAuthState saw when it became true.
struct Resolution {
    // Filled in while the subscriber is being called, so it shows the state at that moment and not
    // after the refresh has finished.
    bool isAuthenticated = false;
    std::optional<std::string> email, userId;
    bool lineWritten = false;
    bool operator==(const Resolution&) const = default;
};

TEST_F(SyncManagerFixture, TheStateIsPublishedWholeBeforeTheResolutionIsHeardOfAndNeverUnresolves) {
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "a stored session" : "no session");
        capture.clear();
        (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
        if (signedIn) storeSession();
        markOrdinaryLaunch();
        Launch launch(keychain, logger);
        auto& m = *launch.manager;
        const std::string line =
            std::string("[Rezur] refreshAuthState — isAuthenticated=") + (signedIn ? "true" : "false");

        std::vector<bool> resolvedValues;
        std::vector<Resolution> seen;
        // Subscribing delivers the current value at once, so the list starts with false. The
        // launch's refresh adds a true and the second refresh another, although the value is
        // unchanged, which gives false, true, true.
        auto subscription = m.hasResolvedAuthState.publisher().sink([&](bool resolved) {
            resolvedValues.push_back(resolved);
            if (!resolved) return;
            bool written = false;
            for (const auto& l : rezurLines()) written = written || l == line;
            seen.push_back({m.isAuthenticated.get(), m.currentEmail.get(), m.currentUserId.get(), written});
        });
        // The launch task is spawned but has not run yet, because the executor has not been worked
        // since.
        EXPECT_FALSE(m.hasResolvedAuthState.get());
        runUntil([&] { return launch.launched(); });

        // The last field is false in both cases: the manager sets the flag first and writes its
        // log line afterwards.
        const Resolution expected = signedIn ? Resolution{true, "me@rezur.test", "8d1f2c44-user", false}
                                             : Resolution{false, std::nullopt, std::nullopt, false};
        // Exactly one entry also proves that the launch resolves the state once.
        ASSERT_EQ(seen, std::vector<Resolution>{expected});
        EXPECT_EQ(rezurLines(), std::vector<std::string>{line});

        // Signed out in the meantime: a second refresh follows the session but stays resolved.
        run(launch.client->persist(std::nullopt));
        run(m.refreshAuthState());
        EXPECT_FALSE(m.isAuthenticated.get());
        EXPECT_EQ(m.currentEmail.get(), std::nullopt);
        EXPECT_EQ(m.currentUserId.get(), std::nullopt);
        EXPECT_EQ(resolvedValues, (std::vector<bool>{false, true, true}));
        EXPECT_EQ(rezurLines().back(), "[Rezur] refreshAuthState — isAuthenticated=false");
        // Takes this pass's manager out of the registry before the next pass registers its own.
        ProfileScopeRegistry::removeAllForTesting();
    }
}

// Both answers start from the same leftover session, and the checks before the answer show that
// the launch is really held up by the guard.
TEST_F(SyncManagerFixture, ALeftoverSessionIsKeptOrClearedByTheUsersAnswerBeforeTheStateResolves) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restore" : "start fresh");
        capture.clear();
        UserDefaults::resetForTesting();
        // Removes the stored settings between two resets, so the second pass does not find the
        // first one's and the guard asks again.
        std::filesystem::remove_all(foundation::FileLocations::configDirectory() / "defaults");
        UserDefaults::resetForTesting();
        storeSession();
        Launch launch(keychain, logger);
        auto& m = *launch.manager;
        bool registered = false;
        // The manager has several base classes, so its address is converted to the ProfileScoped
        // base before it is compared with the registered pointer.
        for (const auto& entry : ProfileScopeRegistry::entries())
            registered = registered || entry.object.lock().get() == static_cast<ProfileScoped*>(&m);
        EXPECT_TRUE(registered);

        // The guard found the account and asks: nothing is resolved until the user answers.
        runUntil([&] { return launch.guard->pendingDecision.get().has_value(); });
        // Runs the work still queued, so the checks below show a launch that waits and not one
        // that merely had no time to go on.
        dispatch::mainExecutor().drain();
        EXPECT_FALSE(m.hasResolvedAuthState.get());
        EXPECT_FALSE(launch.launched());
        EXPECT_TRUE(rezurLines().empty());

        if (restore) {
            // The set names what to keep: with "rezur" in it the session survives, and with an
            // empty set the manager has the client clear it.
            launch.guard->continueRestoring({"rezur"});
        } else {
            launch.guard->continueRestoring({});
        }
        runUntil([&] { return launch.launched(); });
        EXPECT_TRUE(m.hasResolvedAuthState.get());
        EXPECT_EQ(m.isAuthenticated.get(), restore);
        EXPECT_EQ(sessionItemExists(), restore);
        if (restore) {
            EXPECT_EQ(m.currentEmail.get(), "me@rezur.test");
            EXPECT_EQ(rezurLines(), std::vector<std::string>{"[Rezur] refreshAuthState — isAuthenticated=true"});
        } else {
            EXPECT_EQ(m.currentEmail.get(), std::nullopt);
            // The order matters here: the session is cleared before the refresh, so the state
            // resolves to signed out and the leftover account is not published.
            EXPECT_EQ(rezurLines(),
                      (std::vector<std::string>{clearedLine, "[Rezur] refreshAuthState — isAuthenticated=false"}));
        }
        ProfileScopeRegistry::removeAllForTesting();
    }
    for (const auto& text : capture.texts()) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// The playlist hub over a real store, naming its aggregated add-on playlist after the manager.
class AggregatedAddonNameTest : public ::testing::Test, public testing::ManagerHarness {
protected:
    using Config = MultiPlaylistConfiguration;

    ~AggregatedAddonNameTest() override { ProfileScopeRegistry::removeAllForTesting(); }

    // Links the two both ways: the hub reads the sign-in state through the manager's view, and the
    // manager calls the hub after a refresh. The manager holds the hub weakly, so the caller must
    // keep the returned pointer or the renaming is skipped.
    std::shared_ptr<MultiPlaylistManager> makeHub(const std::shared_ptr<RezurSyncManager>& rezur) {
        MultiPlaylistManagerCollaborators c;
        c.store = &store;
        c.cacheManager = &cache;
        c.logger = &logger;
        c.accountState = rezur->addonAccountState();
        c.loadConfiguration = [this] { return configuration; };
        c.notificationCenter = &center;
        auto hub = MultiPlaylistManager::create(std::move(c));
        rezur->setMultiPlaylistManager(hub);
        return hub;
    }
    // Reads the store and not the hub's list, so it shows that a new name was saved. The playlist
    // must exist, as the result is dereferenced unchecked.
    std::string storedName(const foundation::UUID& id) { return run(store.loadConfiguration(id))->name; }
    // Adds without deleting first. That works in this test because no item exists at either call:
    // the keychain starts empty, and the first launch clears the session before the second call.
    void storeSession() {
        ASSERT_EQ(accountKeychain.add(RezurClient::keychainService, RezurClient::sessionKeychainKey, storedSession),
                  security::errSecSuccess);
    }

    security::Keychain accountKeychain{files.path() / "account-keychain"};
};

TEST_F(AggregatedAddonNameTest, TheNameWaitsForTheSignInStateThenFollowsIt) {
    Config home(std::nullopt, "Home", MultiPlaylistSourceType::m3u,
                PlaylistConnectionDetails::m3u("http://lists.example.org/home.m3u"));
    Config addons = Config::stremioAddonsSource("Rezur");  // named while an earlier install was signed in
    run(store.saveConfiguration(home));
    run(store.saveConfiguration(addons, true));

    // A reinstall that left the session behind: the guard asks, the state is unresolved.
    storeSession();
    {
        // The manager comes first because the hub needs its state view. No refresh has run yet, so
        // the hub is attached in time for the first one.
        Launch launch(accountKeychain, logger);
        auto hub = makeHub(launch.manager);
        run(hub->waitForInitialization());
        EXPECT_TRUE(launch.guard->pendingDecision.get().has_value());
        // Asked directly while the state is unresolved, the hub must leave the name alone; taking
        // unresolved for signed out would already rename it to "Addons".
        run(hub->syncAggregatedAddonPlaylistName());
        EXPECT_EQ(storedName(addons.id), "Rezur");
        EXPECT_FALSE(logged("Renamed the aggregated addon playlist"));

        // The user starts fresh: signed out, the manager has the hub rename it.
        launch.guard->continueRestoring({});
        // The launch task awaits the refresh, which awaits the hub, so the renaming is finished
        // once this returns.
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return launch.launched(); }));
        EXPECT_EQ(storedName(addons.id), "Addons");
        // The hub's own list must follow the store: index 1 is the add-on playlist, and the
        // ordinary one at index 0 stays as it was.
        EXPECT_EQ(hub->playlists()[1].name, "Addons");
        EXPECT_EQ(hub->playlists()[0], home);
        EXPECT_TRUE(logged("Renamed the aggregated addon playlist 'Rezur' → 'Addons'"));
        ProfileScopeRegistry::removeAllForTesting();
    }

    // A later launch with a session stored (an ordinary launch now): signed in, it is "Rezur".
    storeSession();
    // The settings were not reset, so the guard remembers the first launch and this one finishes
    // without an answer.
    Launch launch(accountKeychain, logger);
    auto hub = makeHub(launch.manager);
    run(hub->waitForInitialization());
    EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return launch.launched(); }));
    EXPECT_TRUE(launch.manager->isAuthenticated.get());
    EXPECT_EQ(storedName(addons.id), "Rezur");
    EXPECT_EQ(hub->playlists()[1].name, "Rezur");
    EXPECT_TRUE(logged("Renamed the aggregated addon playlist 'Addons' → 'Rezur'"));
}

}  // namespace
}  // namespace orvane
