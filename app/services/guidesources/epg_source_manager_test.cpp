/*
 * Exercises the guide-source registry from outside: a test changes the list through the registry,
 * then checks the outcome in its snapshots, the raw user-defaults keys, the count of change
 * notices and the captured log. The fixture gives each test its own defaults domain and
 * notification centre, so stored lists and notice counts do not carry over. Notices wait on the
 * main queue until saves() drains it, and background deletions are awaited by running the virtual
 * clock, which also supplies the expected modification dates. A second registry built over the
 * same defaults has no cache and so shows what was really stored.
 */
#include "app/services/guidesources/epg_source_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/services/guide/epg_database.h"
#include "app/services/playlists/multi_playlist_collaborators.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::UUID;
using Origin = EPGMutationOrigin;

// Dereferences the parse result unchecked, so only well-formed UUID literals may be passed.
UUID uuid(const char* text) { return *UUID::fromString(text); }
// Fixed rather than random because their text is written out in stored JSON, sync signatures and
// log lines below. P also sorts before Q, which the signature test depends on.
const UUID P = uuid("11111111-1111-4111-8111-111111111111");
const UUID Q = uuid("22222222-2222-4222-8222-222222222222");
// The virtual clock's wall time at start (2024-01-01 00:00:00 UTC), in seconds since 2001.
constexpr double t0 = 725760000.0;

// Member order matters here: members initialise from top to bottom and are destroyed in reverse.
// The clock, file root and log capture are therefore in place before the registry is created, and
// outlive it.
class GuideSourcesTest : public ::testing::Test {
protected:
    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture;
    // A fresh domain for each fixture object. It must stay above `registry`, whose initialiser
    // calls make() and hands over both this store and `center`.
    std::shared_ptr<foundation::UserDefaults> defaults = std::make_shared<foundation::UserDefaults>(nextDomain());
    std::shared_ptr<foundation::NotificationCenter> center = std::make_shared<foundation::NotificationCenter>();
    std::shared_ptr<EPGSourceManager> registry = make();
    // Declared before the observer because the callback increments it.
    int posts = 0;
    // Registered last, so the token is also released first, before the counter that its callback
    // reaches through `this`.
    foundation::NotificationCenter::ObserverToken observer =
        center->addObserver(std::string("EPGSourcesDidChange"), [this](const foundation::Notification&) { ++posts; });

    // The static counter makes the name unique for the whole process, not just within one test, so
    // two fixtures never share a store.
    static std::string nextDomain() {
        static std::atomic<int> n{0};
        return "orvane.tests.guidesources." + std::to_string(n++);
    }
    // Every registry made here shares the fixture's store and notification centre, so saves
    // through any of them add to the same count. A new one starts without a cache, which makes its
    // first read come from the store. The database provider yields null; the test that needs guide
    // rows builds its own registry.
    std::shared_ptr<EPGSourceManager> make() {
        return EPGSourceManager::create({defaults, center, [] { return std::shared_ptr<EPGDatabase>(); }});
    }
    // Saves made so far (each posts once, later, on the main queue).
    int saves() {
        // Without the drain the count would lag behind, because delivery happens on the main
        // queue. The total runs for the whole test, so later checks often take a count first and
        // compare the difference.
        dispatch::mainExecutor().drain();
        return posts;
    }
    // Writes behind the registry's back. A registry that has already read the list keeps answering
    // from its cache, so call this before the first read or build a new registry afterwards.
    void storeJSON(const std::string& text) { defaults->set("EPGSourceConfigurations", foundation::Data(text)); }
    // A missing key also reads as an empty string, so this cannot tell "nothing stored" from
    // "empty data stored".
    std::string storedJSON() {
        auto data = defaults->data("EPGSourceConfigurations");
        return data ? std::string(data->bytes().begin(), data->bytes().end()) : std::string();
    }
    // Reads the store directly rather than asking the registry. A missing key gives the same empty
    // set as a stored empty array, so a test that cares about the key itself has to look at
    // `defaults`.
    std::set<std::string> storedSet(const char* key) {
        auto v = defaults->stringArray(key).value_or(std::vector<std::string>{});
        return {v.begin(), v.end()};
    }
    template <class F>
    void as(Origin origin, F body) {
        // The origin is bound only while `body` runs. Saves made outside such a call count as the
        // user's, which is why many tests below call the registry plainly.
        EPGSourceManaging::mutationOrigin.withValue(origin, body);
    }
    // Each pair in `assigned` fills both the id list and the priority map, keyed by the UUID's
    // text, so the two start out consistent. `autoDetected` and `playlist` are independent: a
    // manual source may name a playlist too, and one test relies on that.
    static EPGSourceConfiguration source(std::string name, std::string url,
                                         std::vector<std::pair<UUID, std::int64_t>> assigned = {},
                                         bool autoDetected = false, std::optional<UUID> playlist = std::nullopt) {
        EPGSourceConfiguration s;
        s.name = std::move(name);
        s.url = std::move(url);
        s.isAutoDetected = autoDetected;
        s.sourcePlaylistId = playlist;
        for (auto& [id, priority] : assigned) {
            s.assignedPlaylistIds.push_back(id);
            s.priorityByPlaylistId[id.uuidString()] = priority;
        }
        return s;
    }
    static MultiPlaylistConfiguration playlist(const UUID& id, std::string name,
                                               MultiPlaylistSourceType type = MultiPlaylistSourceType::m3u) {
        // The connection details are of the m3u kind whatever `type` says. That is enough here
        // because the tests vary only the type and the guide URLs set afterwards.
        return MultiPlaylistConfiguration(id, name, type, PlaylistConnectionDetails::m3u("http://127.0.0.1/list.m3u"));
    }
    // The priorities for playlist P of the stored sources, by name; absent when unassigned.
    std::map<std::string, std::optional<std::int64_t>> priorities(const UUID& playlistId = P) {
        // Keyed by name, so two sources with the same name would collapse into one entry. An
        // existing but unassigned source appears with an empty value, while a source that is gone
        // has no entry at all.
        std::map<std::string, std::optional<std::int64_t>> out;
        for (const auto& s : registry->allSources()) out[s.name] = s.priority(playlistId);
        return out;
    }
    // Searches everything captured so far in the test, so an earlier step can satisfy it. Checks
    // that a line is absent clear the capture first.
    bool logged(std::string_view text) { return capture.contains(text); }
};

// ---- the stored record ---------------------------------------------------------------------------

// As an earlier version of the app wrote it: keys in declaration order, slashes escaped, unset
// optionals left out, dates in seconds since 2001.
const char* const kStoredList =
    R"([{"id":"6A1B2C3D-0000-4000-8000-000000000001","name":"Portal EPG","url":"http:\/\/guide.example.net\/xmltv.php",)"
    R"("isAutoDetected":true,"sourcePlaylistId":"11111111-1111-4111-8111-111111111111","lastRefreshed":725760000.5,)"
    R"("isEnabled":false,"assignedPlaylistIds":["11111111-1111-4111-8111-111111111111"],)"
    R"("priorityByPlaylistId":{"11111111-1111-4111-8111-111111111111":2},"isGlobalDefault":true,)"
    R"("allowInsecureSSL":true,"lastError":"Timed out"},)"
    R"({"id":"6A1B2C3D-0000-4000-8000-000000000002","name":"Manual","url":"https:\/\/epg.example.org\/a.xml.gz",)"
    R"("isAutoDetected":false,"isEnabled":true,"assignedPlaylistIds":[],"priorityByPlaylistId":{},)"
    R"("isGlobalDefault":false,"allowInsecureSSL":false,"modifiedAt":725760100}])";

// The two records complement each other: one has a refresh date, an error and a source playlist
// but no modification date, the other the reverse. Together they pin down which optionals may be
// left out and how whole and fractional dates are written.
TEST_F(GuideSourcesTest, TheStoredListReadsAndWritesBackByteForByte) {
    storeJSON(kStoredList);
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 2u);
    const auto& a = sources[0];
    EXPECT_EQ(a.id, uuid("6A1B2C3D-0000-4000-8000-000000000001"));
    EXPECT_EQ(a.url, "http://guide.example.net/xmltv.php");
    EXPECT_TRUE(a.isAutoDetected);
    EXPECT_EQ(a.sourcePlaylistId, P);
    EXPECT_EQ(a.lastRefreshed, foundation::Date::fromTimeIntervalSinceReferenceDate(725760000.5));
    EXPECT_FALSE(a.isEnabled);
    EXPECT_EQ(a.priority(P), 2);
    // P is in the assigned list and has 2 in the map; Q is not assigned, so it has no priority at
    // all rather than a default one.
    EXPECT_EQ(a.priority(Q), std::nullopt);
    EXPECT_TRUE(a.isGlobalDefault);
    EXPECT_TRUE(a.allowInsecureSSL);
    EXPECT_EQ(a.lastError, "Timed out");
    EXPECT_EQ(a.modifiedAt, std::nullopt);
    EXPECT_EQ(sources[1].modifiedAt, foundation::Date::fromTimeIntervalSinceReferenceDate(725760100));
    // Encodes the decoded structs directly instead of saving them, so modification stamps and the
    // other save steps cannot influence the comparison.
    EXPECT_EQ(foundation::JSONEncoder().encodeToString(sources), kStoredList);
}

// These two keys may be missing and fall back to an empty map and false. Not every key is so
// lenient: the next test shows that a record without isGlobalDefault is rejected.
TEST_F(GuideSourcesTest, ARecordOfAnEarlierVersionWithoutPrioritiesOrTheTLSChoiceLoads) {
    storeJSON(
        R"([{"id":"6A1B2C3D-0000-4000-8000-000000000003","name":"Old","url":"http://old.example/x.xml",)"
        R"("isAutoDetected":false,"isEnabled":true,"assignedPlaylistIds":["11111111-1111-4111-8111-111111111111"],)"
        R"("isGlobalDefault":false}])");
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0].priorityByPlaylistId.empty());
    EXPECT_FALSE(sources[0].allowInsecureSSL);
    // Assignment is decided by the id list, and the map only refines it. P is listed without a map
    // entry, so it reads as 1.
    EXPECT_EQ(sources[0].priority(P), 1) << "a missing key counts as the primary";
}

TEST_F(GuideSourcesTest, AnUnreadableListIsEmptyForTheRunAndStaysStoredUntilTheNextSave) {
    // Deliberately unfinished: it stops before isEnabled, isGlobalDefault and the closing brace,
    // so each case below can complete it in its own faulty way.
    const std::string entry = R"({"id":"6A1B2C3D-0000-4000-8000-000000000004","name":"N","url":"u",)"
                              R"("isAutoDetected":false,"assignedPlaylistIds":[])";
    // The first three are valid JSON that does not fit the record: a missing key, a string where a
    // boolean belongs and a malformed id. The last one fails already as JSON.
    const std::vector<std::string> broken = {
        "[" + entry + R"(,"isEnabled":true}])",                           // no isGlobalDefault
        "[" + entry + R"(,"isEnabled":"yes","isGlobalDefault":false}])",  // mistyped
        R"([{"id":"not-a-uuid","name":"N","url":"u","isAutoDetected":false,"isEnabled":true,)"
        R"("assignedPlaylistIds":[],"isGlobalDefault":false}])",
        "not json at all",
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        storeJSON(text);
        // Needed in every round, since the previous registry has already cached its empty list and
        // would not look at the new text.
        registry = make();
        EXPECT_TRUE(registry->allSources().empty());
        // Reading must not write the empty list back; otherwise one failed decode would destroy
        // data that is still in the store.
        EXPECT_EQ(storedJSON(), text);
    }
    // The registry of the last round sees an empty list, so this save replaces the unreadable text
    // with a list of one. The checks use new registries to read that result from the store instead
    // of the cache.
    registry->addSource(source("New", "http://new.example/g.xml"));
    ASSERT_EQ(make()->allSources().size(), 1u);
    EXPECT_EQ(make()->allSources()[0].name, "New");
}

TEST_F(GuideSourcesTest, TheSyncSignatureCoversWhatTheUserChangesAndNothingElse) {
    // Q is passed before P, yet the expected signature lists P=1 before Q=2: assignments are
    // ordered by id, not by their position in the list.
    auto s = source("News EPG", "http://g.example/x.xml", {{Q, 2}, {P, 1}}, true, P);
    s.priorityByPlaylistId.erase(P.uuidString());  // a missing key is priority 1
    EXPECT_EQ(s.syncSignature(),
              "News EPG|http://g.example/x.xml|true|false|false|true|11111111-1111-4111-8111-111111111111|"
              "11111111-1111-4111-8111-111111111111=1,22222222-2222-4222-8222-222222222222=2");
    // Swaps the assignment order and sets the refresh date, error and modification date, none of
    // which may show. Leaving modifiedAt out means that stamping a source does not itself alter
    // its signature.
    auto reordered = s;
    std::swap(reordered.assignedPlaylistIds[0], reordered.assignedPlaylistIds[1]);
    reordered.lastRefreshed = foundation::Date::fromTimeIntervalSinceReferenceDate(1);
    reordered.lastError = "x";
    reordered.modifiedAt = foundation::Date::fromTimeIntervalSinceReferenceDate(2);
    EXPECT_EQ(reordered.syncSignature(), s.syncSignature());
    auto moved = s;
    // Q goes from 2 to 1 while the assigned ids stay the same, so a priority change alone has to
    // alter the signature.
    moved.priorityByPlaylistId[Q.uuidString()] = 1;
    EXPECT_NE(moved.syncSignature(), s.syncSignature());
}

// ---- the save pipeline ---------------------------------------------------------------------------

TEST_F(GuideSourcesTest, RemovingASourceDismissesItsURLUntilTheUserAddsItAgain) {
    // The padding is intentional. The URL is recorded trimmed in both sets, and the lookup with a
    // leading space further down still finds it.
    registry->addSource(source("Spaced", "  http://spaced.example/g.xml \n"));
    registry->saveSources({});
    const std::set<std::string> url{"http://spaced.example/g.xml"};
    EXPECT_EQ(storedSet("EPGSourcesDismissedURLs"), url);
    EXPECT_EQ(storedSet("EPGSourcesPendingDashboardDeletions"), url);
    EXPECT_TRUE(registry->isDismissedURL(" http://spaced.example/g.xml"));

    // The new source is filtered out during the save, but the save itself still happens and posts
    // a notice. That is why the total at the end is 4: the add, the emptying, this attempt and the
    // user's add.
    as(Origin::system, [&] { registry->addSource(source("Back", "http://spaced.example/g.xml")); });
    EXPECT_TRUE(registry->allSources().empty()) << "automatic work does not bring a removed URL back";

    // The same URL added with the user's origin is accepted and also lifts the dismissal, so the
    // dismissed set is empty again.
    registry->addSource(source("Typed", "http://spaced.example/g.xml"));
    ASSERT_EQ(registry->allSources().size(), 1u);
    EXPECT_TRUE(storedSet("EPGSourcesDismissedURLs").empty());
    EXPECT_EQ(saves(), 4);
}

TEST_F(GuideSourcesTest, EachOriginStampsQueuesAndDismissesAsItShould) {
    // Both sources are new and saved as the user's, so they carry the clock's starting time. Later
    // steps compare against that stamp.
    registry->saveSources({source("A", "http://a.example/g.xml"), source("B", "http://b.example/g.xml")});
    auto sources = registry->allSources();
    ASSERT_EQ(sources[0].modifiedAt, foundation::Date::fromTimeIntervalSinceReferenceDate(t0));
    // Removing a URL that was never queued must leave no trace; the next look at the queue expects
    // only the old address of A.
    registry->removePendingDashboardDeletions({"unused"});

    // Automatic work changing a URL queues the old one, but is not a user modification.
    clock.advance(std::chrono::seconds(60));
    // The id stays the same, so this is a changed source rather than a removal plus an addition.
    // The clock is already at t0 + 60, so a stamp that still reads t0 proves this save did not
    // touch it.
    sources[0].url = "http://a2.example/g.xml";
    as(Origin::system, [&] { registry->saveSources(sources); });
    sources = registry->allSources();
    EXPECT_EQ(sources[0].modifiedAt, foundation::Date::fromTimeIntervalSinceReferenceDate(t0));
    EXPECT_EQ(storedSet("EPGSourcesPendingDashboardDeletions"), std::set<std::string>{"http://a.example/g.xml"});

    // Refresh bookkeeping never counts as a change.
    sources[1].lastRefreshed = foundation::Date::fromTimeIntervalSinceReferenceDate(t0 + 60);
    // Saved with the user's origin at t0 + 60, and still the stamp remains t0: the origin alone is
    // not enough, something in the user's part of the record has to differ.
    sources[1].lastError = "Timed out";
    registry->saveSources(sources);
    EXPECT_EQ(registry->allSources()[1].modifiedAt, foundation::Date::fromTimeIntervalSinceReferenceDate(t0));

    // A user edit stamps the save's time.
    sources[1].name = "B renamed";
    registry->saveSources(sources);
    EXPECT_EQ(registry->allSources()[1].modifiedAt, foundation::Date::fromTimeIntervalSinceReferenceDate(t0 + 60));

    // The account service's changes: dismissal follows, nothing queued, nothing stamped.
    as(Origin::dashboard, [&] { registry->saveSources({sources[0]}); });
    EXPECT_EQ(storedSet("EPGSourcesPendingDashboardDeletions"), std::set<std::string>{"http://a.example/g.xml"});
    EXPECT_EQ(storedSet("EPGSourcesDismissedURLs"), std::set<std::string>{"http://b.example/g.xml"});
    auto added = source("C", "http://c.example/g.xml");
    // Takes a fresh snapshot for the existing source and adds C. C keeps an empty modification
    // date because the change came from the account service.
    as(Origin::dashboard, [&] { registry->saveSources({registry->allSources()[0], added}); });
    EXPECT_EQ(registry->allSources()[1].modifiedAt, std::nullopt);

    // Takes out the last queued URL. The check looks at the raw key because storedSet() would
    // report an empty set either way.
    registry->removePendingDashboardDeletions({"http://a.example/g.xml"});
    EXPECT_FALSE(defaults->object("EPGSourcesPendingDashboardDeletions")) << "an empty set removes the key";
}

TEST_F(GuideSourcesTest, ChangeNoticesComeOncePerSaveLaterOnTheMainQueue) {
    registry->addSource(source("A", "http://a.example/g.xml"));
    // The helper builds a new record whose id is not in the list, so nothing matches and no save
    // follows. Deleting an unknown id on the next line does save, which gives two notices in
    // total.
    registry->updateSource(source("not stored", "x"));  // unknown id: no save
    registry->deleteSource(UUID::random());             // unknown id: still a save
    // Must come before the first saves() call, because that call drains the main queue and
    // delivers the notices.
    EXPECT_EQ(posts, 0) << "never from inside the save";
    EXPECT_EQ(saves(), 2);
}

TEST_F(GuideSourcesTest, DeletingADetectedSourceKeepsItsPlaylistOutOfAutomaticRegistration) {
    // Both sources name a playlist, and only the first is auto-detected. This isolates the flag as
    // the reason for marking a playlist as deleted.
    auto detected = source("Detected", "http://d.example/g.xml", {{P, 1}}, true, P);
    auto manual = source("Manual", "http://m.example/g.xml", {{Q, 1}}, false, Q);
    registry->saveSources({detected, manual});
    // Q stays open to automatic registration although the manual source pointed at it.
    registry->deleteSource(manual.id);
    EXPECT_TRUE(registry->deletedPlaylistEPGIDs().empty());
    registry->deleteSource(detected.id);
    EXPECT_EQ(registry->deletedPlaylistEPGIDs(), std::set<UUID>{P});
    EXPECT_TRUE(
        logged("🚫 Marked playlist 11111111-1111-4111-8111-111111111111 as 'EPG deleted by user' - "
               "won't auto-detect again"));
    EXPECT_TRUE(registry->allSources().empty());

    // Called with the user's origin, so the refusal comes from the mark on playlist P and not from
    // who is calling. It happens before any save: the count of 3 covers the initial list and the
    // two deletions.
    registry->autoAddSource(playlist(P, "Demo"), "http://d.example/g.xml");
    EXPECT_TRUE(logged("🚫 Skipping auto-add of EPG for playlist 'Demo' (user deleted)"));
    EXPECT_TRUE(registry->allSources().empty());
    EXPECT_EQ(saves(), 3);
    // What the user types still registers.
    EXPECT_TRUE(registry->registerUserSource(playlist(P, "Demo"), "http://d.example/g.xml", std::nullopt));
}

TEST_F(GuideSourcesTest, DeletingASourceDropsItsGuideRowsInTheBackground) {
    auto database = std::make_shared<EPGDatabase>(dir.path() / "guide.sqlite");
    // Waits for the database to open before the registry gets it. The second half of the test
    // passes one that was never opened to provoke the failure.
    dispatch::syncWait(database->openDatabase());
    registry = EPGSourceManager::create({defaults, center, [database] { return database; }});
    auto kept = source("Kept", "http://kept.example/g.xml");
    auto gone = source("Gone", "http://gone.example/g.xml");
    registry->saveSources({kept, gone});
    // Puts a row for each source straight into the guide database, under the same ids as in the
    // registry, so the later lookups by URL can tell the deleted row from the kept one.
    for (const auto& s : {kept, gone})
        dispatch::syncWait(database->saveSource(EPGSourceConfig{s.id,
                                                                s.name,
                                                                *foundation::URL::fromString(s.url),
                                                                true,
                                                                0,
                                                                std::nullopt,
                                                                std::nullopt,
                                                                {},
                                                                false,
                                                                std::nullopt}));

    // Returns once the list is saved. The rows disappear only when the clock runs the background
    // work, so the database checks have to come after runUntilIdle().
    registry->deleteSource(gone.id);
    EXPECT_EQ(registry->allSources().size(), 1u) << "the registry does not wait for the database";
    clock.runUntilIdle();
    EXPECT_TRUE(logged("🗑️ Deleted EPG source and tagged programs from database: " + gone.id.uuidString()));
    EXPECT_EQ(dispatch::syncWait(database->sourceIdForURL(gone.url)), std::nullopt);
    EXPECT_EQ(dispatch::syncWait(database->sourceIdForURL(kept.url)), kept.id);

    // A database that cannot be used: the source stays deleted, the failure is logged.
    auto closed = std::make_shared<EPGDatabase>(dir.path() / "closed.sqlite");
    // The new registry loads the list from the shared store, so it still knows the kept source and
    // has something to delete.
    registry = EPGSourceManager::create({defaults, center, [closed] { return closed; }});
    registry->deleteSource(kept.id);
    clock.runUntilIdle();
    EXPECT_TRUE(registry->allSources().empty());
    // Matches only the beginning of the line, because the error text after it depends on the
    // failure.
    bool failed = false;
    for (const auto& line : capture.texts())
        failed |= line.rfind("⚠️ Failed to delete EPG source from database: ", 0) == 0;
    EXPECT_TRUE(failed);
}

TEST_F(GuideSourcesTest, OverlappingChangesFromManyThreadsLoseNothing) {
    // Three threads with 100 adds each must give 300 sources. If two adds worked on the same
    // snapshot, one would overwrite the other and the total would fall short. Each thread reuses
    // one URL on purpose: adding does not check for duplicates, so that does not lower the count.
    constexpr int perThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i)
                registry->addSource(
                    source("S" + std::to_string(t) + "-" + std::to_string(i), "http://s.example/" + std::to_string(t)));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(registry->allSources().size(), 3u * perThread);
    // A fresh registry reads the store. The cache could be complete while an older list was
    // written last, and this check would catch that.
    EXPECT_EQ(make()->allSources().size(), 3u * perThread) << "the store holds the newest list";
}

// ---- resolution ----------------------------------------------------------------------------------

TEST_F(GuideSourcesTest, APlaylistResolvesToItsTwoBestEnabledSources) {
    // Three sources share priority 2 to show how ties are broken: manual ones come before detected
    // ones, then the name decides. Beta therefore beats Mid although it is stored later, and Alpha
    // loses although it is first both by name and by position.
    auto primary = source("Zed", "http://1.example", {{P, 1}});
    auto detected = source("Alpha", "http://2.example", {{P, 2}}, true, P);
    auto manualLater = source("Mid", "http://3.example", {{P, 2}});
    auto manualFirst = source("Beta", "http://4.example", {{P, 2}});
    registry->saveSources({detected, manualLater, primary, manualFirst});
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& s : registry->sources(P)) out.push_back(s.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Zed", "Beta"}));
    // A source in effect wins over the offered fallback, even though the fallback is a different
    // URL.
    EXPECT_EQ(registry->epgURL(P, std::string("http://other.example")), "http://1.example");

    auto sources = registry->allSources();
    // Index 2 follows the saved order, not the resolved one. With Zed disabled the two places go
    // to Beta and Mid, both at priority 2; nobody has to hold priority 1.
    sources[2].isEnabled = false;  // the primary
    registry->saveSources(sources);
    EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Mid"}));
    EXPECT_TRUE(registry->hasMultipleSources(P));
    EXPECT_FALSE(registry->hasMultipleSources(Q));

    // No assignment: the playlist's own detected source, when enabled.
    registry->saveSources({source("Own", "http://own.example", {}, true, Q), source("Other", "http://o.example")});
    ASSERT_EQ(registry->sources(Q).size(), 1u);
    EXPECT_EQ(registry->sources(Q)[0].name, "Own");
    sources = registry->allSources();
    sources[0].isEnabled = false;
    registry->saveSources(sources);
    EXPECT_TRUE(registry->sources(Q).empty());
}

TEST_F(GuideSourcesTest, TheFallbackGuideURLIsOnlyOfferedWhenNoSourceOwnsIt) {
    // Assigned to P but disabled, while every case asks for Q. The registry therefore has no
    // source for the playlist and has to judge the fallback URL itself.
    auto disabled = source("Off", "http://off.example/g.xml", {{P, 1}});
    disabled.isEnabled = false;
    registry->saveSources({disabled, source("Gone", "http://gone.example/g.xml")});
    registry->saveSources({disabled});  // dismisses "Gone"
    struct Case {
        std::optional<std::string> fallback;
        std::optional<std::string> expected;
    };
    // The dismissal check ignores surrounding spaces, but an accepted URL is returned exactly as
    // given, leading space included. The comparison with stored sources respects case: the
    // capitalised host is not recognised as the stored one and is offered.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"http://off.example/g.xml", std::nullopt},  // a stored source that does not apply
        {" http://gone.example/g.xml ", std::nullopt},
        {" http://fresh.example/g.xml", " http://fresh.example/g.xml"},
        {"http://OFF.example/g.xml", "http://OFF.example/g.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fallback.value_or("(none)"));
        EXPECT_EQ(registry->epgURL(Q, c.fallback), c.expected);
    }
}

// ---- assignment ----------------------------------------------------------------------------------

TEST_F(GuideSourcesTest, AssignmentsKeepAtMostAPrimaryAndAFallback) {
    using Prio = std::optional<std::int64_t>;
    // An empty priority in `before` or `after` means the source is not assigned to P. `expected`
    // is the returned value and `saved` tells whether the call saves; the two agree in every case
    // here, even where the assignment does not change.
    struct Case {
        const char* what;
        std::vector<Prio> before;  // of sources A, B, C for P
        char assign;               // which source
        Prio priority;
        bool displace;
        bool expected;
        std::vector<Prio> after;
        bool saved;
    };
    // A displaced source moves to the other slot only if that is free. With {1, -, -}, B taking 1
    // pushes A to 2. With {1, 2, -}, C taking 2 finds A on 1, so B loses its assignment. With {1,
    // 2, 2}, promoting C frees C's own 2 but B still holds that slot, so A is dropped. A third
    // source is refused when both places are used, even if the two holders share slot 2 and slot 1
    // looks free.
    const Case cases[] = {
        {"third without priority", {1, 2, {}}, 'C', {}, true, false, {1, 2, {}}, false},
        {"third at 2 displaces the fallback", {1, 2, {}}, 'C', 2, true, true, {1, {}, 2}, true},
        {"new primary swaps the old to 2", {1, {}, {}}, 'B', 1, true, true, {2, 1, {}}, true},
        {"occupied slot without displacement", {1, {}, {}}, 'B', 1, false, false, {1, {}, {}}, false},
        {"free slot", {1, {}, {}}, 'B', {}, false, true, {1, 2, {}}, true},
        {"above 2 clamps to 2", {1, {}, {}}, 'B', 7, false, true, {1, 2, {}}, true},
        {"below 1 clamps to 1 and swaps", {{}, 1, {}}, 'A', 0, true, true, {1, 2, {}}, true},
        {"fallback promoted swaps", {1, 2, {}}, 'B', 1, true, true, {2, 1, {}}, true},
        {"fallback promoted without displacement", {1, 2, {}}, 'B', 1, false, true, {1, 1, {}}, true},
        {"same priority saves unchanged", {1, {}, {}}, 'A', 1, false, true, {1, {}, {}}, true},
        {"no priority for an assigned source", {2, {}, {}}, 'A', {}, false, true, {2, {}, {}}, true},
        {"promotion with a third holding the other slot drops the displaced",
         {1, 2, 2},
         'C',
         1,
         true,
         true,
         {{}, 2, 1},
         true},
        {"two sharing a slot refuse a new one", {2, 2, {}}, 'C', 1, true, false, {2, 2, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EPGSourceConfiguration> list;
        // Builds A, B and C with new ids in every round, and saving them replaces the whole list,
        // so no case inherits assignments from the one before.
        for (int i = 0; i < 3; ++i) {
            std::vector<std::pair<UUID, std::int64_t>> assigned;
            if (c.before[i]) assigned.emplace_back(P, *c.before[i]);
            list.push_back(source(std::string(1, char('A' + i)), "http://" + std::to_string(i) + ".example", assigned));
        }
        registry->saveSources(list);
        // Taken after the setup save, so the difference covers only the assignment. `assign` is a
        // letter that becomes an index: 'C' - 'A' is 2.
        const int before = saves();
        EXPECT_EQ(registry->assignPlaylist(P, list[c.assign - 'A'].id, c.priority, c.displace), c.expected);
        EXPECT_EQ(saves() - before, c.saved ? 1 : 0);
        auto now = priorities();
        EXPECT_EQ((std::vector<Prio>{now["A"], now["B"], now["C"]}), c.after);
    }
    const int before = saves();
    // An unknown source is refused before anything is displaced or saved, even though displacement
    // is allowed.
    EXPECT_FALSE(registry->assignPlaylist(P, UUID::random(), 1, true));
    EXPECT_EQ(saves(), before);
}

TEST_F(GuideSourcesTest, UnassigningThePrimaryLeavesTheFallbackWhereItIs) {
    auto a = source("A", "http://a.example", {{P, 1}});
    auto b = source("B", "http://b.example", {{P, 2}});
    auto c = source("C", "http://c.example");
    registry->saveSources({a, b, c});
    // B keeps priority 2 and is not promoted, yet it now comes first because it is the only source
    // left in effect.
    registry->unassignPlaylist(P, a.id);
    EXPECT_TRUE(logged("✅ Unassigned playlist " + P.uuidString() + " from EPG source " + a.id.uuidString()));
    EXPECT_EQ(registry->sources(P)[0].name, "B");
    // Without a requested priority the free slot is used. That is 1 here, since B still holds 2,
    // and it is available without displacing anyone.
    EXPECT_TRUE(registry->assignPlaylist(P, c.id, std::nullopt, false));
    EXPECT_TRUE(
        logged("✅ Assigned playlist " + P.uuidString() + " to EPG source " + c.id.uuidString() + " at priority 1"));
    EXPECT_EQ(priorities(), (std::map<std::string, std::optional<std::int64_t>>{{"A", {}}, {"B", 2}, {"C", 1}}));
}

TEST_F(GuideSourcesTest, OneSourceAtMostIsTheGlobalDefault) {
    // A starts as the default and B is disabled, so the first call shows both that the flag moves
    // and that a disabled source may hold it.
    auto a = source("A", "http://a.example");
    a.isGlobalDefault = true;
    auto b = source("B", "http://b.example");
    b.isEnabled = false;
    registry->saveSources({a, b});
    auto flags = [&] {
        std::vector<bool> out;
        for (const auto& s : registry->allSources()) out.push_back(s.isGlobalDefault);
        return out;
    };
    registry->setGlobalDefault(b.id, true);
    EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(logged("🌍 Global default set for EPG source: " + b.id.uuidString()));
    // Clearing the flag on a source that does not have it leaves B's flag alone.
    registry->setGlobalDefault(a.id, false);
    EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
    // Setting the default clears the flag on all the others even when no source has the given id,
    // so the list ends with no default. Each of the three calls saves, which together with the
    // setup makes 4.
    registry->setGlobalDefault(UUID::random(), true);
    EXPECT_EQ(flags(), (std::vector<bool>{false, false}));
    EXPECT_EQ(saves(), 4);
}

// ---- registration ----------------------------------------------------------------------------------

TEST_F(GuideSourcesTest, APlaylistsOwnGuideURLIsAddedThenUpdatedInPlace) {
    // With no other source for P, the detected one takes the primary slot and gets its name from
    // the playlist.
    as(Origin::system, [&] { registry->autoAddSource(playlist(P, "Demo"), "http://127.0.0.1:5000/guide.xml"); });
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].name, "Demo EPG");
    EXPECT_TRUE(sources[0].isAutoDetected);
    EXPECT_EQ(sources[0].sourcePlaylistId, P);
    EXPECT_EQ(sources[0].priority(P), 1);
    EXPECT_EQ(sources[0].modifiedAt, std::nullopt) << "automatic work is not a user change";
    EXPECT_TRUE(logged("✅ Auto-added EPG source from playlist: Demo"));

    // The same playlist on another port: the one source follows it.
    as(Origin::system, [&] { registry->autoAddSource(playlist(P, "Demo"), "http://127.0.0.1:6000/guide.xml"); });
    auto updated = registry->allSources();
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].id, sources[0].id);
    EXPECT_EQ(updated[0].url, "http://127.0.0.1:6000/guide.xml");
    EXPECT_EQ(updated[0].priority(P), 1);
    EXPECT_TRUE(logged("🔄 Updated auto-detected EPG source for playlist: Demo (existing assignments preserved)"));
    EXPECT_EQ(storedSet("EPGSourcesPendingDashboardDeletions"),
              std::set<std::string>{"http://127.0.0.1:5000/guide.xml"});

    // Another playlist naming the same URL links to it; one differing only in case or spaces does not.
    as(Origin::system, [&] { registry->autoAddSource(playlist(Q, "Second"), "http://127.0.0.1:6000/guide.xml"); });
    EXPECT_TRUE(logged("ℹ️ Linked playlist 'Second' to existing EPG source with same URL"));
    EXPECT_EQ(registry->allSources().size(), 1u);
    EXPECT_EQ(registry->allSources()[0].priority(Q), 1);
    const UUID third = UUID::random();
    // Differs from the stored URL by its scheme's case and a trailing space. The comparison is
    // exact, so a second source appears instead of a link.
    as(Origin::system, [&] { registry->autoAddSource(playlist(third, "Third"), "HTTP://127.0.0.1:6000/guide.xml "); });
    EXPECT_EQ(registry->allSources().size(), 2u);

    // A playlist that already has a source gets its detected one without an assignment.
    const UUID fourth = UUID::random();
    // Takes a snapshot, appends to it and saves the complete list, because saveSources() replaces
    // everything that was there.
    registry->saveSources([&] {
        auto list = registry->allSources();
        list.push_back(source("Typed", "http://typed.example", {{fourth, 1}}));
        return list;
    }());
    as(Origin::system, [&] { registry->autoAddSource(playlist(fourth, "Fourth"), "http://fourth.example/g.xml"); });
    EXPECT_TRUE(logged("✅ Auto-added EPG source from playlist: Fourth (no assignment — playlist already has one)"));
    auto list = registry->allSources();
    EXPECT_EQ(list.back().url, "http://fourth.example/g.xml");
    // The detected source is stored for the fourth playlist but not assigned, so the typed one
    // stays its only source in effect.
    EXPECT_EQ(list.back().priority(fourth), std::nullopt);

    // An empty URL is nothing to register.
    const int before = saves();
    registry->autoAddSource(playlist(UUID::random(), "Empty"), "");
    EXPECT_EQ(saves(), before);
}

TEST_F(GuideSourcesTest, ADismissedGuideURLIsNotRegisteredAgainAutomatically) {
    // The removed source was manual and had no playlist, so only its URL is blocked. P is not
    // marked as deleted and can still register another guide below.
    registry->addSource(source("Removed", "http://removed.example/g.xml"));
    registry->saveSources({});
    // The hub's registration is automatic work whether or not the hub binds the origin.
    auto hub = registry->playlistGuideSources();
    // Deliberately not wrapped in as(). If the hub saved with the user's origin, the dismissed URL
    // would be accepted again and the list would not stay empty.
    hub->autoAddSource(playlist(P, "Demo"), "http://removed.example/g.xml");
    EXPECT_TRUE(registry->allSources().empty());
    EXPECT_TRUE(hub->isDismissed("http://removed.example/g.xml"));
    EXPECT_EQ(hub->sourceCount(P), 0u);
    EXPECT_EQ(hub->epgURL(P, std::string("http://removed.example/g.xml")), std::nullopt);

    hub->autoAddSource(playlist(P, "Demo"), "http://kept.example/g.xml");
    EXPECT_EQ(hub->sourceCount(P), 1u);
    EXPECT_EQ(hub->sourceURLs(P), std::vector<std::string>{"http://kept.example/g.xml"});
}

TEST_F(GuideSourcesTest, AUserEnteredGuideURLTakesTheSlotItShould) {
    // A URL of nothing but whitespace is rejected after trimming, without a save.
    EXPECT_FALSE(registry->registerUserSource(playlist(P, "Demo"), " \n ", std::nullopt));
    EXPECT_EQ(saves(), 0);

    // Over a detected primary: the typed URL becomes primary, the detected one the fallback.
    registry->saveSources({source("Demo EPG", "http://detected.example", {{P, 1}}, true, P)});
    EXPECT_TRUE(registry->registerUserSource(playlist(P, "Demo"), "  http://typed.example/g.xml ", std::nullopt));
    EXPECT_TRUE(logged("✅ Registered user-specified EPG source for playlist: Demo → http://typed.example/g.xml"));
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].url, "http://typed.example/g.xml");
    EXPECT_FALSE(sources[1].isAutoDetected);
    EXPECT_EQ(sources[0].priority(P), 2);
    EXPECT_EQ(sources[1].priority(P), 1);

    // Editing the URL moves the playlist's slot to the new source.
    registry->saveSources({source("Old", "http://old.example", {{P, 2}}), source("One", "http://one.example", {{P, 1}}),
                           source("Two", "http://two.example", {{Q, 2}})});
    EXPECT_TRUE(
        registry->registerUserSource(playlist(P, "Demo"), "http://new.example", std::string(" http://old.example")));
    EXPECT_EQ(priorities(), (std::map<std::string, std::optional<std::int64_t>>{
                                {"Demo EPG", 2}, {"Old", {}}, {"One", 1}, {"Two", {}}}));

    // Both slots taken by others: nothing to take.
    EXPECT_FALSE(registry->registerUserSource(playlist(P, "Demo"), "http://third.example", std::nullopt));
}

TEST_F(GuideSourcesTest, ThePlaylistEditorAddsOrReusesASource) {
    // The name and the URL are both trimmed before they are stored, as the expected log line
    // shows.
    EXPECT_TRUE(registry->addSourceFromPlaylistEditor(std::string("  My Guide "), " http://mine.example ",
                                                      playlist(P, "Demo")));
    EXPECT_TRUE(logged("✅ Added EPG source 'My Guide' from the playlist editor → http://mine.example"));
    // A blank name falls back to one built from the playlist, giving "Second EPG". It takes Q's
    // primary slot because Q has no source yet.
    EXPECT_TRUE(registry->addSourceFromPlaylistEditor(std::string(" "), "http://other.example", playlist(Q, "Second")));
    // The URL exists already, so "My Guide" is reused and keeps its name. Q's slot 1 is taken,
    // which leaves 2 for it, and the list stays at two sources.
    EXPECT_TRUE(registry->addSourceFromPlaylistEditor(std::nullopt, "http://mine.example", playlist(Q, "Second")));
    EXPECT_FALSE(registry->addSourceFromPlaylistEditor(std::nullopt, "  ", playlist(Q, "Second")));
    EXPECT_EQ(priorities(Q), (std::map<std::string, std::optional<std::int64_t>>{{"My Guide", 2}, {"Second EPG", 1}}));
    EXPECT_EQ(registry->allSources().size(), 2u);
}

// ---- merging and migration -----------------------------------------------------------------------

TEST_F(GuideSourcesTest, SourcesWithExactlyTheSameURLAreMerged) {
    // Keeper and copy differ in every merged field, so each check below shows which side won.
    auto keeper = source("Keeper", "http://same.example", {{P, 1}});
    keeper.isEnabled = false;
    keeper.lastRefreshed = foundation::Date::fromTimeIntervalSinceReferenceDate(100);
    auto duplicate = source("Copy", "http://same.example", {{P, 2}, {Q, 2}});
    duplicate.lastRefreshed = foundation::Date::fromTimeIntervalSinceReferenceDate(200);
    duplicate.isGlobalDefault = true;
    duplicate.allowInsecureSSL = true;
    // The copy is not next to the keeper, and the other two differ from it only by a space and by
    // case. They must survive, since only identical text counts as the same URL.
    registry->saveSources(
        {keeper, source("Spaced", " http://same.example"), duplicate, source("Upper", "http://SAME.example")});
    EXPECT_EQ(registry->deduplicateSources(), 1);
    EXPECT_TRUE(logged("🔗 Merging duplicate EPG source 'Copy' into 'Keeper' (same URL: http://same.example)"));
    EXPECT_TRUE(logged("✅ Deduplicated EPG sources: merged 1 duplicate(s)"));
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].id, keeper.id);
    // P is in both records and keeps the keeper's priority 1 over the copy's 2; Q comes only from
    // the copy and brings its 2 along.
    EXPECT_EQ(sources[0].assignedPlaylistIds, (std::vector<UUID>{P, Q}));
    EXPECT_EQ(sources[0].priority(P), 1);
    EXPECT_EQ(sources[0].priority(Q), 2);
    EXPECT_EQ(sources[0].lastRefreshed, duplicate.lastRefreshed);
    // The keeper was disabled and the copy enabled, so the result is enabled, and the default flag
    // carries over in the same way. The TLS exception does not: the keeper's own false stays,
    // although the copy had it switched on.
    EXPECT_TRUE(sources[0].isEnabled);
    EXPECT_TRUE(sources[0].isGlobalDefault);
    EXPECT_FALSE(sources[0].allowInsecureSSL);
    EXPECT_EQ(sources[1].name, "Spaced");
    EXPECT_EQ(sources[2].name, "Upper");

    // Nothing to merge and nothing stale: no save.
    int before = saves();
    EXPECT_EQ(registry->deduplicateSources(), 0);
    EXPECT_EQ(saves(), before);
    // A stale priority key alone is cleaned up, without the summary line.
    sources[1].priorityByPlaylistId[Q.uuidString()] = 2;
    registry->saveSources(sources);
    // The merge above has already logged a summary, so the capture is emptied before checking that
    // none is logged now.
    capture.clear();
    before = saves();
    EXPECT_EQ(registry->deduplicateSources(), 0);
    EXPECT_EQ(saves(), before + 1);
    EXPECT_TRUE(registry->allSources()[1].priorityByPlaylistId.empty());
    EXPECT_FALSE(logged("✅ Deduplicated EPG sources: merged 0 duplicate(s)"));
}

TEST_F(GuideSourcesTest, LegacyGuideURLsMoveIntoSourcesOncePerPlaylist) {
    // One playlist with both an embedded and a custom URL, one portal with its credentials in the
    // URL, and one of a type that is not migrated. Two, one and zero sources make the three
    // reported at the end.
    auto m3u = playlist(P, "Home");
    m3u.embeddedEpgUrl = "http://embedded.example/g.xml";
    m3u.epgUrl = "http://custom.example/g.xml";
    auto xtream = playlist(Q, "Portal", MultiPlaylistSourceType::xtreamCodes);
    xtream.epgUrl = "http://portal.example/xmltv.php?username=alice&password=s3cretpw";
    auto plex = playlist(UUID::random(), "Plex", MultiPlaylistSourceType::plex);
    plex.epgUrl = "http://plex.example/g.xml";
    const std::vector<MultiPlaylistConfiguration> playlists{m3u, xtream, plex};

    as(Origin::system, [&] { registry->migrateLegacyEPGURLs(playlists); });
    EXPECT_TRUE(logged("🔍 [EPG Migration] Checking 3 playlist(s):"));
    EXPECT_TRUE(
        logged("  \U0001F4CB 'Home': epgUrl=http://custom.example/g.xml embeddedEpgUrl=http://embedded.example/g.xml"));
    EXPECT_TRUE(logged("     🔧 Migrated embedded EPG URL: http://embedded.example/g.xml"));
    EXPECT_TRUE(logged("     🔧 Migrated custom EPG URL: http://custom.example/g.xml"));
    EXPECT_TRUE(logged("🔍 [EPG Migration] Done — migrated 3 source(s)"));
    // Goes through every captured line rather than searching for one expected text. The password
    // may remain in the stored URL, as the check on the third source shows, but must not appear in
    // any log line.
    for (const auto& line : capture.texts()) {
        EXPECT_EQ(line.find("'Plex'"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cretpw"), std::string::npos) << "a portal password reached the log: " << line;
    }
    auto sources = registry->allSources();
    ASSERT_EQ(sources.size(), 3u);
    // The embedded URL is registered first and takes slot 1. The custom one then claims that slot
    // and pushes it to 2, so the list order and the priorities run in opposite directions.
    EXPECT_TRUE(sources[0].isAutoDetected);
    EXPECT_EQ(sources[0].priority(P), 2) << "the custom URL the user typed takes the primary slot";
    EXPECT_EQ(sources[1].priority(P), 1);
    EXPECT_EQ(sources[2].url, xtream.epgUrl);
    EXPECT_EQ(sources[2].priority(Q), 1);
    for (const auto& s : sources) EXPECT_EQ(s.modifiedAt, std::nullopt);
    // The Plex playlist is recorded too, although it produced no source, so a later run does not
    // look at it again.
    EXPECT_EQ(storedSet("migratedEPGPlaylistIDs"),
              (std::set<std::string>{P.uuidString(), Q.uuidString(), plex.id.uuidString()}));

    // A second run over the same playlists must do nothing at all: no log line, not even the
    // opening one, and no save.
    capture.clear();
    const int before = saves();
    as(Origin::system, [&] { registry->migrateLegacyEPGURLs(playlists); });
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_EQ(saves(), before);
}

TEST_F(GuideSourcesTest, MigrationSkipsGuidesTheUserDeletedOrAlreadyHas) {
    // Marks P without any source having been deleted. The mark stops only the embedded URL; the
    // custom one is still considered and is skipped for another reason.
    registry->markPlaylistEPGDeleted(P);
    // This source already has the custom URL and is assigned to P, so migrating that URL would
    // change nothing. The list keeps its single source and the summary reports 0.
    registry->saveSources({source("Mine", "http://custom.example/g.xml", {{P, 1}})});
    auto m3u = playlist(P, "Home");
    m3u.embeddedEpgUrl = "http://embedded.example/g.xml";
    m3u.epgUrl = "http://custom.example/g.xml";
    as(Origin::system, [&] { registry->migrateLegacyEPGURLs({m3u}); });
    EXPECT_TRUE(logged("     ⏭ Embedded skipped (previously deleted by user): http://embedded.example/g.xml"));
    EXPECT_TRUE(logged("     ⏭ Custom URL already assigned: http://custom.example/g.xml"));
    EXPECT_TRUE(logged("🔍 [EPG Migration] Done — migrated 0 source(s)"));
    EXPECT_EQ(registry->allSources().size(), 1u);
}

}  // namespace
}  // namespace orvane
