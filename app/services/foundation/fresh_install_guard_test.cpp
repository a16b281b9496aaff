/*
 * Runs the guard against fake sign-in clients and against playlist and profile stores that keep
 * their data in the shared account store. A test makes an Install, fills the stores, builds a
 * guard and drains the main executor. The draining matters, because startCheckIfNeeded and resolve
 * only spawn their work: what is checked before a drain is the state set at once, what is checked
 * after it is the outcome. A further guard() call on the same Install plays the next launch.
 */
#include "app/services/foundation/fresh_install_guard.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_fakes.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/shared_account_defaults.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

using foundation::UserDefaults;
using Item = FreshInstallGuard::LeftoverItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* configurationsKey = "MultiPlaylist_Configurations";
constexpr const char* rosterKey = "com.orvane.profiles.v1";

// The playlist store over the real keychain-backed shared account store, as the playlist
// subsystem keeps it: one JSON array under "MultiPlaylist_Configurations".
class KeychainPlaylistStore final : public PlaylistStoring {
public:
    // The calls in order. A deletion is noted before it may be refused, so refused ones appear
    // too.
    std::vector<std::string> calls;
    // Names of the playlists whose deletion throws.
    std::set<std::string> refuseDeleting;

    dispatch::Task<std::vector<MultiPlaylistConfiguration>> loadAllConfigurations() override {
        calls.push_back("load");
        co_return read();
    }
    dispatch::Task<void> deleteConfiguration(MultiPlaylistConfiguration configuration) override {
        calls.push_back("delete " + configuration.name);
        if (refuseDeleting.contains(configuration.name)) throw std::runtime_error("refused");
        auto all = read();
        // Matched by id and not by name, then the whole array is written back.
        std::erase_if(all, [&](const auto& p) { return p.id == configuration.id; });
        write(all);
        co_return;
    }

    static std::vector<MultiPlaylistConfiguration> read() {
        auto result = SharedAccountDefaults::read(configurationsKey);
        // Tested before found(), so that a locked keychain throws while a missing entry gives an
        // empty list. The guard treats the two differently.
        if (result.unavailable()) throw AccountStoreUnavailableError();
        if (!result.found()) return {};
        return foundation::JSONDecoder().decode<std::vector<MultiPlaylistConfiguration>>(*result.data);
    }
    static void write(const std::vector<MultiPlaylistConfiguration>& all) {
        // ASSERT_TRUE needs a function that returns void, and a failure leaves only write(), not
        // the calling test.
        ASSERT_TRUE(SharedAccountDefaults::persist(foundation::JSONEncoder().encode(all), configurationsKey));
    }
};

// The profile roster as names in the shared account store, one per line.
class KeychainProfiles final : public ProfileManaging {
public:
    std::string storageProfileId() const override { return defaultStorageProfileId; }
    int discards = 0;
    // A lone "Me" is the roster that discarding leaves behind, so it does not count as left over.
    // Two names, or one other name, do.
    bool hasRestorableProfiles() const override {
        auto names = profileNames();
        return names.size() > 1 || (names.size() == 1 && names[0] != "Me");
    }
    bool isRosterUnavailable() const override { return SharedAccountDefaults::read(rosterKey).unavailable(); }
    std::vector<std::string> profileNames() const override {
        std::vector<std::string> names;
        // A missing and an unreadable entry both end up as no names here, which is why the guard
        // needs isRosterUnavailable() as well.
        auto text = SharedAccountDefaults::string(rosterKey).value.value_or("");
        std::size_t start = 0;
        while (start < text.size()) {
            // For "Anna\nBen" the first pass finds the break at 4, takes "Anna" and goes on at 5.
            // The second finds none, so end becomes 8, "Ben" is taken, and start 9 ends the loop.
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    std::vector<std::string> profileIds() const override { return profileNames(); }
    void discardPreviousInstallRoster() override {
        ++discards;
        SharedAccountDefaults::setString("Me", rosterKey);
    }
    static void store(std::string_view lines) { SharedAccountDefaults::setString(lines, rosterKey); }
};

// Gives back whatever the test put into answer, by default a missing sign-in, and counts the
// questions so that a test can show that none was asked.
class FakeRezurClient final : public RezurSessionProviding {
public:
    StoredSignInLookup answer;
    int asked = 0;
    dispatch::Task<StoredSignInLookup> storedSession() override {
        ++asked;
        co_return answer;
    }
};

class FakeAuth final : public AccountAuthenticating {
public:
    StoredSignInLookup answer;
    int asked = 0;
    StoredSignInLookup currentUser() override {
        ++asked;
        return answer;
    }
};

// One installation's view: its own defaults and the keychain under a file root that a
// reinstall keeps, while it wipes the settings.
struct Install {
    // The order matters: the file root needs the directory, and since members are destroyed in
    // reverse, the root is undone before the directory goes.
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture;
    IPTVLogger logger{false};
    std::shared_ptr<FakeRezurClient> rezur = std::make_shared<FakeRezurClient>();
    std::shared_ptr<FakeAuth> auth = std::make_shared<FakeAuth>();
    std::shared_ptr<KeychainPlaylistStore> store = std::make_shared<KeychainPlaylistStore>();
    std::shared_ptr<KeychainProfiles> profiles = std::make_shared<KeychainProfiles>();
    std::shared_ptr<testing::FakeMultiPlaylistManager> manager = std::make_shared<testing::FakeMultiPlaylistManager>();

    // The standard defaults are shared by the whole process, so they are reset at both ends;
    // otherwise a marker set in one test could decide the next.
    Install() { UserDefaults::resetForTesting(); }
    ~Install() { UserDefaults::resetForTesting(); }

    std::shared_ptr<FreshInstallGuard> guard() {
        // Filled by position, so the order must be that of Services. The null bundle is replaced
        // by the main bundle in the guard's constructor.
        FreshInstallGuard::Services s{rezur, auth, store, profiles, &UserDefaults::standard(), nullptr, &logger};
        auto g = std::make_shared<FreshInstallGuard>(s);
        // The guard holds the manager only weakly; the Install member keeps it alive.
        g->setPlaylistManager(manager);
        return g;
    }
    // The app removed and installed again: the settings go, the keychain stays.
    void reinstall() {
        UserDefaults::resetForTesting();
        // Only the "defaults" folder goes. The account store entries stay, and they are what the
        // next check finds.
        std::filesystem::remove_all(foundation::FileLocations::configDirectory() / "defaults");
        UserDefaults::resetForTesting();
    }
    static bool marker() { return UserDefaults::standard().boolValue(FreshInstallGuard::checkedKey); }
};

// No pending question and an empty list both give an empty result, so tests that need the
// difference look at pendingDecision itself.
std::vector<std::string> ids(const std::optional<std::vector<Item>>& items) {
    std::vector<std::string> out;
    if (items) {
        for (const auto& i : *items) out.push_back(i.id());
    }
    return out;
}

// Waits for the decision, so it is for cases where nothing is left over or an answer has been
// given; with an open question nobody would resume it.
bool answerOf(const std::shared_ptr<FreshInstallGuard>& guard) {
    return dispatch::syncWait(guard->awaitRestoreDecision());
}

// Leftovers of every kind.
void storeEverything(Install& install) {
    install.rezur->answer = StoredSignInLookup::found("me@rezur.test");
    // A found sign-in with an empty e-mail still counts as left over; only its detail is dropped.
    install.auth->answer = StoredSignInLookup::found("");
    KeychainPlaylistStore::write({testing::m3uPlaylist("News"), testing::m3uPlaylist("Sports")});
    KeychainProfiles::store("Anna\nBen");
}

TEST(FreshInstallGuard, ASimulatedReinstallIsSeenAndAnsweredOnce) {
    Install install;
    // First installation: playlists and profiles were stored, the check settled.
    KeychainPlaylistStore::write({testing::m3uPlaylist("News"), testing::m3uPlaylist("Sports")});
    KeychainProfiles::store("Anna\nBen");
    UserDefaults::standard().set(FreshInstallGuard::checkedKey, true);
    {
        auto guard = install.guard();
        EXPECT_TRUE(answerOf(guard));
        EXPECT_FALSE(guard->pendingDecision.get());
        EXPECT_THAT(install.store->calls, IsEmpty());  // the marker alone decides
        EXPECT_EQ(install.rezur->asked + install.auth->asked, 0);
    }

    install.reinstall();
    ASSERT_FALSE(Install::marker());
    auto guard = install.guard();
    guard->startCheckIfNeeded();
    dispatch::mainExecutor().drain();
    EXPECT_THAT(ids(guard->pendingDecision.get()), ElementsAre("playlists", "profiles"));
    EXPECT_TRUE(guard->requiredUserDecision());
    EXPECT_FALSE(Install::marker());  // unanswered: asked again next launch

    // Nothing is drained between this call and the next two checks: resolve sets the marker and
    // isResolving at once, and only the deletions wait for the executor.
    guard->continueRestoring({"playlists"});
    EXPECT_TRUE(Install::marker());  // set before any data is touched
    EXPECT_TRUE(guard->isResolving.get());
    // False because "playlists" is not an account item. Waiting for the answer also lets the
    // deletions finish, which the checks below depend on.
    EXPECT_FALSE(answerOf(guard));
    EXPECT_EQ(KeychainPlaylistStore::read().size(), 2u);
    EXPECT_EQ(install.profiles->discards, 1);
    EXPECT_FALSE(guard->isResolving.get());
    EXPECT_FALSE(guard->pendingDecision.get());
}

TEST(FreshInstallGuard, NothingLeftOverSettlesAtOnce) {
    // Covers a roster that was never stored and one that holds only "Me".
    for (bool onlyMe : {false, true}) {
        Install install;
        if (onlyMe) KeychainProfiles::store("Me");
        auto guard = install.guard();
        EXPECT_TRUE(answerOf(guard));
        EXPECT_FALSE(guard->pendingDecision.get());
        EXPECT_FALSE(guard->requiredUserDecision());
        EXPECT_TRUE(Install::marker());
    }
}

TEST(FreshInstallGuard, AnswersDecideWhatIsDiscardedAndWhetherSignInsStay) {
    struct Case {
        const char* name;
        std::set<std::string> selection;
        bool restore;
        bool playlistsDeleted;
        bool profilesDiscarded;
    };
    // The restore value follows from the account ids alone: {"playlists"} gives false although
    // something is kept, and {"rezur"} gives true while playlists and profiles both go.
    const Case cases[] = {
        {"start over", {}, false, true, true},
        {"only playlists", {"playlists"}, false, false, true},
        {"only rezur keeps the dashboard too", {"rezur"}, true, true, true},
        {"everything", {"rezur", "dashboard", "playlists", "profiles"}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install install;
        storeEverything(install);
        auto guard = install.guard();
        guard->startCheckIfNeeded();
        dispatch::mainExecutor().drain();
        ASSERT_THAT(ids(guard->pendingDecision.get()), ElementsAre("rezur", "dashboard", "playlists", "profiles"));
        guard->continueRestoring(c.selection);
        EXPECT_EQ(answerOf(guard), c.restore);
        EXPECT_EQ(KeychainPlaylistStore::read().empty(), c.playlistsDeleted);
        EXPECT_EQ(install.profiles->discards, c.profilesDiscarded ? 1 : 0);
        // The manager must be reloaded exactly once when playlists are discarded and not at all
        // when they are kept.
        const bool reloaded =
            std::count(install.manager->calls.begin(), install.manager->calls.end(), "loadPlaylists") == 1;
        EXPECT_EQ(reloaded, c.playlistsDeleted);
        if (reloaded) {
            EXPECT_THAT(install.manager->calls, ElementsAre("loadPlaylists", "loadActiveSelection"));
        }
    }
}

TEST(FreshInstallGuard, WaitersShareTheAnswerAndASecondAnswerIsIgnored) {
    Install install;
    storeEverything(install);
    auto guard = install.guard();
    std::vector<std::string> heard;
    auto wait = [&](std::string who) {
        // The name is captured by copy because the parameter ends with the call, while the
        // coroutine still needs it after the wait.
        return dispatch::spawn(dispatch::mainExecutor(), [&, who]() -> dispatch::Task<void> {
            bool answer = co_await guard->awaitRestoreDecision();
            heard.push_back(who + (answer ? " true" : " false"));
        });
    };
    auto a = wait("first");
    auto b = wait("second");
    // The second waiter finds the check already started and shares it; both then park, as there
    // are leftovers to ask about.
    dispatch::mainExecutor().drain();
    EXPECT_THAT(heard, IsEmpty());

    guard->resolve({}, false);
    // Would turn the answer to true and keep everything, were it not turned away by isResolving.
    guard->resolve({"rezur", "dashboard", "playlists", "profiles"}, true);  // while the first runs
    dispatch::mainExecutor().drain();
    EXPECT_THAT(heard, ElementsAre("first false", "second false"));
    EXPECT_EQ(install.profiles->discards, 1);
    // Asks after the guard has settled, so the answer comes from the stored result and not from
    // the list of waiters.
    auto c = wait("late");
    dispatch::mainExecutor().drain();
    EXPECT_THAT(heard, ElementsAre("first false", "second false", "late false"));
    guard->continueRestoring({"rezur"});  // nothing pending any more
    EXPECT_FALSE(guard->isResolving.get());
}

TEST(FreshInstallGuard, FailedDeletionsAreSkippedAndAFailedLoadDeletesNothing) {
    Install install;
    KeychainPlaylistStore::write({testing::m3uPlaylist("A"), testing::m3uPlaylist("B"), testing::m3uPlaylist("C")});
    install.store->refuseDeleting = {"B"};
    auto guard = install.guard();
    guard->startCheckIfNeeded();
    dispatch::mainExecutor().drain();
    guard->resolve({}, false);
    dispatch::mainExecutor().drain();
    // The first load belongs to the check, the second to the resolution. B is refused, yet C is
    // still tried.
    EXPECT_THAT(install.store->calls, ElementsAre("load", "load", "delete A", "delete B", "delete C"));
    auto left = KeychainPlaylistStore::read();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "B");

    // The store cannot be read when the answer is carried out: nothing is deleted.
    Install locked;
    KeychainPlaylistStore::write({testing::m3uPlaylist("A")});
    auto guard2 = locked.guard();
    guard2->startCheckIfNeeded();
    dispatch::mainExecutor().drain();
    {
        security::KeychainFaults faults;
        // Locked only after the check has found the playlist, so the failure hits the second load.
        // The block ends before the store is read again below.
        faults.setLocked(true);
        guard2->resolve({}, false);
        dispatch::mainExecutor().drain();
    }
    EXPECT_EQ(KeychainPlaylistStore::read().size(), 1u);
    EXPECT_THAT(locked.store->calls, ElementsAre("load", "load"));
    // The manager is reloaded only after a successful load, so it hears nothing here.
    EXPECT_THAT(locked.manager->calls, IsEmpty());
}

TEST(FreshInstallGuard, ALockedKeychainIsNeverTakenForNothingLeftOver) {
    Install install;
    KeychainPlaylistStore::write({testing::m3uPlaylist("News")});
    KeychainProfiles::store("Anna\nBen");
    install.reinstall();
    {
        security::KeychainFaults faults;
        faults.setLocked(true);
        // Only this fake is set to unavailable. The other sign-in fake keeps its default of
        // missing, so the logged list names no dashboard sign-in.
        install.rezur->answer = StoredSignInLookup::unavailable();
        auto guard = install.guard();
        EXPECT_TRUE(answerOf(guard));  // sign-ins stay: nothing was decided
        EXPECT_FALSE(guard->pendingDecision.get());
        EXPECT_FALSE(Install::marker());
        EXPECT_TRUE(install.capture.contains(
            "Fresh-install check incomplete, store unavailable for: Rezur sign-in, playlists, profiles; checking again "
            "at the next launch"));
    }
    // The next launch, unlocked, finds the leftovers.
    install.rezur->answer = StoredSignInLookup::missing();
    // A new guard is needed because the earlier one has spent its single check; the marker is
    // still unset, so this one asks the stores again.
    auto guard = install.guard();
    guard->startCheckIfNeeded();
    dispatch::mainExecutor().drain();
    EXPECT_THAT(ids(guard->pendingDecision.get()), ElementsAre("playlists", "profiles"));
}

TEST(FreshInstallGuardItems, TitlesAndDetails) {
    struct Case {
        Item item;
        std::string id;
        std::string title;
        std::optional<std::string> detail;
    };
    // The name lists run up to the limit and past it: four names are all shown, and seven give the
    // first four and "+3", from 7 - 4. The items carry no bundle, so their titles come from the
    // main one.
    const Case cases[] = {
        {Item::rezur("a@b.test"), "rezur", "Rezur", "a@b.test"},
        {Item::rezur(std::nullopt), "rezur", "Rezur", std::nullopt},
        {Item::dashboard(""), "dashboard", "ORVANIX Dashboard", std::nullopt},
        {Item::playlists({}), "playlists", "Playlists", std::nullopt},
        {Item::playlists({"A", "B", "C"}), "playlists", "Playlists", "A, B, C"},
        {Item::profiles({"A", "B", "C", "D"}), "profiles", "Profiles", "A, B, C, D"},
        {Item::profiles({"A", "B", "C", "D", "E"}), "profiles", "Profiles", "A, B, C, D, +1"},
        {Item::profiles({"A", "B", "C", "D", "E", "F"}), "profiles", "Profiles", "A, B, C, D, +2"},
        {Item::profiles({"A", "B", "C", "D", "E", "F", "G"}), "profiles", "Profiles", "A, B, C, D, +3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.id(), c.id);
        EXPECT_EQ(c.item.title(), c.title);
        EXPECT_EQ(c.item.detail(), c.detail) << c.id;
    }
    EXPECT_EQ(Item::rezur("x"), Item::rezur("x"));
    // The same e-mail under another alternative is not equal, because the variant compares which
    // alternative it holds as well.
    EXPECT_NE(Item::rezur("x"), Item::dashboard("x"));
}

}  // namespace
}  // namespace orvane
