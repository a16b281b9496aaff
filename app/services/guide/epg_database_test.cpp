/*
 * Exercises the guide store on real SQLite files in temporary directories: opening, migration,
 * now/next lookups, source replacement, upkeep and recovery. The fixture opens a new store for
 * every test under a virtual clock, and airings are placed relative to t0, so being current or not
 * is decided to the second. Coroutines are run to their end through syncWait. Some tests also open
 * the file with a raw SQLite connection, to plant data in it directly.
 */
#include "app/services/guide/epg_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/services/guide/guide_test_support.h"
#include "platform/dispatch/task.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using dispatch::syncWait;

class EPGDatabaseTest : public ::testing::Test {
protected:
    // The order matters: db is built with a path under dir, and members are destroyed in reverse,
    // so the fixture lets go of the store before its directory and clock.
    dispatch::ScopedVirtualClock clock;
    TempDir dir;
    std::shared_ptr<EPGDatabase> db = std::make_shared<EPGDatabase>(dir / "epg.sqlite");

    void SetUp() override { syncWait(db->openDatabase()); }

    template <class F>
    auto read(F f) {
        return syncWait(db->readSync(f));
    }
    // Returns the first column of the first row. -1 stands for no row and also for SQL that failed
    // to prepare, since stepping a null statement gives an error code and finalizing it does
    // nothing.
    std::int64_t scalar(const std::string& sql) {
        return read([sql](sqlite3* c) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr);
            std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
            sqlite3_finalize(s);
            return v;
        });
    }
};

TEST_F(EPGDatabaseTest, NewFileHasTheSchemaAtVersionFour) {
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(db->journalMode(), "WAL");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM schema_version WHERE version = 4"), 1);
    // SQLite's own automatic indexes have names starting with sqlite_, so the pattern leaves them
    // out of the seven.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 7);
    // Opening again is a no-op.
    syncWait(db->openDatabase());
}

TEST_F(EPGDatabaseTest, OlderFileIsMigrated) {
    TempDir other;
    auto path = other / "old.sqlite";
    {
        sqlite3* c = nullptr;
        sqlite3_open(path.c_str(), &c);
        // The planted file is at version 1: its programs table lacks is_live, is_new, source_id
        // and catchup_id. One row is stored so that the migration has data to carry over.
        sqlite3_exec(
            c,
            "CREATE TABLE channels (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, icon_url TEXT, url TEXT, "
            "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
            "CREATE TABLE programs (id TEXT PRIMARY KEY, channel_id TEXT NOT NULL, title TEXT NOT NULL, sub_title "
            "TEXT, "
            "description TEXT, start_time INTEGER NOT NULL, end_time INTEGER NOT NULL, category TEXT, rating TEXT, "
            "credits TEXT, images TEXT, episode_info TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
            "CREATE TABLE schema_version (version INTEGER PRIMARY KEY); INSERT INTO schema_version VALUES (1);"
            "INSERT INTO channels VALUES ('a','A',NULL,NULL,0,0);"
            "INSERT INTO programs (id, channel_id, title, start_time, end_time, created_at, updated_at) "
            "VALUES ('a_1','a','old',1,2,0,0);",
            nullptr, nullptr, nullptr);
        sqlite3_close(c);
    }
    auto old = std::make_shared<EPGDatabase>(path);
    syncWait(old->openDatabase());
    auto cols = syncWait(old->readSync([](sqlite3* c) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(c, "SELECT is_live, is_new, source_id IS NULL, catchup_id IS NULL FROM programs", -1, &s,
                           nullptr);
        sqlite3_step(s);
        std::vector<int> v{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                           sqlite3_column_int(s, 3)};
        sqlite3_finalize(s);
        return v;
    }));
    // The old row must have gained the new columns: 0 for both flags, and NULL for source_id and
    // catchup_id, which the IS NULL terms report as 1.
    EXPECT_EQ(cols, (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(EPGDatabaseTest, CurrentAndNextIgnoresLetterCaseAndHonoursTheWindow) {
    syncWait(db->insertChannels({channel("News.One"), channel("far"), channel("gone")}));
    syncWait(db->insertPrograms(
        {program("News.One", t0 - 600, t0 + 600, "now"), program("News.One", t0 + 600, t0 + 1200, "next"),
         program("far", t0 + 86400, t0 + 90000), program("gone", t0 - 100, t0 - 1)},
        std::nullopt));
    auto r = syncWait(db->currentAndNextPrograms({"news.one", "NEWS.ONE", "far", "gone", "none"}));
    // Both spellings of the channel keep their own key, and ids without an airing or even a
    // channel still get an entry, so five ids give five results.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r["news.one"].first->title, "now");
    EXPECT_EQ(r["NEWS.ONE"].second->title, "next");
    EXPECT_FALSE(r["far"].second);  // starts exactly 24 hours ahead: outside the window
    EXPECT_FALSE(r["gone"].first);
    EXPECT_FALSE(r["none"].first || r["none"].second);
    // A programme starting exactly now is current; one ending exactly now is neither.
    clock.advance(std::chrono::seconds(600));
    // The first answer was good until t0 + 600, where the current airing ends and the next begins.
    // At that second the cached pick has expired, and the new lookup leaves the first airing out
    // because its end is not after now.
    auto later = syncWait(db->currentAndNextPrograms({"News.One"}));
    EXPECT_EQ(later["News.One"].first->title, "next");
    EXPECT_FALSE(later["News.One"].second);
    auto before = db->readStatementCount();
    EXPECT_TRUE(syncWait(db->currentAndNextPrograms({})).empty());
    EXPECT_EQ(db->readStatementCount(), before);
}

TEST_F(EPGDatabaseTest, SourcePriorityKeepsTheBestSourcePerStart) {
    auto a = foundation::UUID::random(), b = foundation::UUID::random();
    syncWait(db->insertChannels({channel("x")}));
    syncWait(db->insertPrograms({program("x", t0 - 60, t0 + 600, "from A")}, a));
    syncWait(db->insertPrograms(
        {program("x", t0 - 60, t0 + 600, "from B"), program("x", t0 + 600, t0 + 1200, "B later")}, b));
    // Both sources have an airing at t0 - 60, and the order of the list decides which one is kept.
    // B's later airing has no rival at its start, so it is next although A ranks first.
    auto r = syncWait(db->currentAndNextPrograms({"x"}, {a, b}));
    EXPECT_EQ(r["x"].first->title, "from A");
    EXPECT_EQ(r["x"].second->title, "B later");
    auto r2 = syncWait(db->currentAndNextPrograms({"x"}, {b, a}));
    EXPECT_EQ(r2["x"].first->title, "from B");
    auto list = read([&](sqlite3* c) { return db->channelPrograms(c, "X", at(t0 - 3600), at(t0 + 3600), {a, b}); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].title, "from A");
}

TEST_F(EPGDatabaseTest, JSONColumnsRoundTripAndBadJSONIsIgnored) {
    auto p = program("c", t0, t0 + 60);
    // The quotes in the name make the round trip depend on the escaping done when the column is
    // written.
    p.credits = ProgramCredits{{"D \"q\""}, {"A1", "A2"}, {}, {}, {}, {}};
    p.images.push_back(ProgramImage{foundation::UUID::random(), ProgramImage::ImageType::logo,
                                    *foundation::URL::fromString("http://i.example/a.png"), 10, std::nullopt,
                                    std::nullopt});
    p.episodeInfo = EpisodeInfo{std::nullopt, 2, 5, 10, std::nullopt, std::nullopt};
    auto emptyCredits = program("c", t0 + 60, t0 + 120);
    emptyCredits.credits = ProgramCredits{};
    emptyCredits.episodeInfo = EpisodeInfo{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1999};
    syncWait(db->insertChannels({channel("c")}));
    syncWait(db->insertPrograms({p, emptyCredits}, std::nullopt));
    // Credits without names and an episode info holding nothing but 1999 are expected to be stored
    // as NULL rather than as JSON.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs WHERE credits IS NULL AND episode_info IS NULL"), 1);
    auto list = read([&](sqlite3* c) { return db->channelPrograms(c, "c", at(t0), at(t0 + 30)); });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].credits, p.credits);
    EXPECT_EQ(list[0].images, p.images);
    EXPECT_EQ(list[0].episodeInfo, p.episodeInfo);
    syncWait(db->readSync([](sqlite3*) { return 0; }));
    // Text that is not JSON in a JSON column reads back as no images.
    sqlite3* w = nullptr;
    sqlite3_open((dir / "epg.sqlite").c_str(), &w);
    sqlite3_exec(w, "UPDATE programs SET images = 'not json'", nullptr, nullptr, nullptr);
    sqlite3_close(w);
    auto again = read([&](sqlite3* c) { return db->channelPrograms(c, "c", at(t0), at(t0 + 30)); });
    EXPECT_TRUE(again.at(0).images.empty());
}

TEST_F(EPGDatabaseTest, ForeignKeyRefusesAProgrammeOfAnUnknownChannelAndKeepsEarlierBatches) {
    syncWait(db->insertChannels({channel("known")}));
    std::vector<XMLTVProgram> list;
    for (int i = 0; i < 4500; ++i) list.push_back(program("known", t0 + i * 60, t0 + i * 60 + 60));
    // The foreign key compares exact text, so KNOWN names no channel although only its case
    // differs. Index 4200 falls in the second batch: the first 4000 rows were already stored, and
    // the whole second batch is undone.
    list[4200].channelId = "KNOWN";
    EXPECT_THROW(syncWait(db->insertPrograms(list, std::nullopt)), EPGDatabaseError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs"), 4000);
}

// Replaces the source's rows on the store's executor and, before ending the replacement, checks
// that a read still gets the old airing. Returns commit's count, or -1 after a rollback.
// Parameters are taken by value, since references to the caller's temporaries could dangle once
// the coroutine is suspended.
dispatch::Task<std::int64_t> replaceSource(std::shared_ptr<EPGDatabase> db, foundation::UUID source, bool commit) {
    co_await dispatch::hop(db->executor());
    auto replace = db->beginSourceReplace(source);
    // Named lists: g++ 12 cannot build initializer lists inside a coroutine.
    std::vector<XMLTVChannel> channels{channel("b")};
    std::vector<XMLTVProgram> programs{program("a", t0 - 30, t0 + 90, "new"), program("zz", t0, t0 + 10)};
    std::vector<std::string> ids{"a"};
    replace->upsertChannels(channels);
    replace->insertPrograms(programs);
    auto during = co_await db->currentAndNextPrograms(ids);
    EXPECT_EQ(during["a"].first->title, "old");
    co_await dispatch::hop(db->executor());
    if (!commit) {
        replace->rollback();
        co_return -1;
    }
    co_return replace->commit();
}

TEST_F(EPGDatabaseTest, SourceReplaceIsAtomicAndReadersSeeTheOldRowsMeanwhile) {
    auto source = foundation::UUID::random();
    syncWait(db->insertChannels({channel("a")}));
    syncWait(db->insertPrograms({program("a", t0 - 60, t0 + 60, "old"), program("a", t0 + 60, t0 + 120, "old next")},
                                source));
    // A re-import with a moved schedule: the earlier rows go, the new ones come, in one step.
    auto run = [&](bool commit) { return syncWait(replaceSource(db, source, commit)); };
    EXPECT_EQ(run(false), -1);
    // The rollback must undo both steps: the two old airings are still there and channel b is not.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 1);
    EXPECT_EQ(run(true), 1);  // the programme of channel "zz" named no channel
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs"), 1);
    auto r = syncWait(db->currentAndNextPrograms({"a"}));
    EXPECT_EQ(r["a"].first->title, "new");
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), 0);  // the read connection never enforces them
}

dispatch::Task<void> storeSource(std::shared_ptr<EPGDatabase> db, foundation::UUID source,
                                 std::vector<XMLTVChannel> channels, std::vector<XMLTVProgram> programs) {
    co_await dispatch::hop(db->executor());
    auto replace = db->beginSourceReplace(source);
    replace->upsertChannels(channels);
    replace->insertPrograms(programs);
    replace->commit();
}

TEST_F(EPGDatabaseTest, TheFirstImportsLongestAiringBoundsTheNowNextLookups) {
    // A fresh store with one source: a 20-hour airing that began 19 hours ago is still on air,
    // and a later, shorter source does not shrink the bound.
    auto first = foundation::UUID::random(), second = foundation::UUID::random();
    syncWait(storeSource(db, first, {channel("long")}, {program("long", t0 - 19 * 3600, t0 + 3600, "marathon")}));
    // The marathon lasts 72000 seconds and began at t0 - 68400, so a bound of t0 - 72000 includes
    // it. A longest airing of 0, taken from the empty store, would admit only starts from t0 on
    // and miss it.
    EXPECT_EQ(syncWait(db->currentAndNextPrograms({"long"}))["long"].first->title, "marathon");
    syncWait(storeSource(db, second, {channel("short")}, {program("short", t0 - 60, t0 + 60, "brief")}));
    // The second source's longest airing is 120 seconds; were that the bound, the marathon would
    // drop out here.
    auto r = syncWait(db->currentAndNextPrograms({"long", "short"}));
    EXPECT_EQ(r["long"].first->title, "marathon");
    EXPECT_EQ(r["short"].first->title, "brief");
}

TEST_F(EPGDatabaseTest, SourceReplaceRebuildsItsIndexesAndNowNextFollowsEveryChange) {
    auto source = foundation::UUID::random();
    syncWait(db->insertChannels({channel("a")}));
    syncWait(db->insertPrograms({program("a", t0 - 60, t0 + 60, "old")}, source));
    EXPECT_EQ(syncWait(db->currentAndNextPrograms({"a"}))["a"].first->title, "old");
    auto indexes = [&] {
        return scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
    };
    syncWait(replaceSource(db, source, false));
    EXPECT_EQ(indexes(), 7);
    EXPECT_EQ(syncWait(db->currentAndNextPrograms({"a"}))["a"].first->title, "old");
    syncWait(replaceSource(db, source, true));
    EXPECT_EQ(indexes(), 7);
    EXPECT_EQ(syncWait(db->currentAndNextPrograms({"A"}))["A"].first->title, "new");
    // The now/next lookup still goes through the rebuilt channel index.
    auto plan = read([](sqlite3* c) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            c,
            "EXPLAIN QUERY PLAN SELECT rowid, start_time, end_time FROM programs WHERE LOWER(channel_id) = "
            "LOWER('a') AND end_time > 1 AND start_time < 2 AND start_time >= 0 ORDER BY start_time ASC",
            -1, &s, nullptr);
        std::string all;
        while (sqlite3_step(s) == SQLITE_ROW) all += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        sqlite3_finalize(s);
        return all;
    });
    // The plan must show an equality seek on the lower-cased channel id; a scan would give the
    // same rows but read far more of the table.
    EXPECT_NE(plan.find("INDEX idx_programs_channel_lower_time (<expr>=?"), std::string::npos) << plan;
    // Trimming what ended before now keeps the answer; trimming past now takes the airing away.
    syncWait(db->deleteProgramsEndedBefore(at(t0)));
    EXPECT_EQ(syncWait(db->currentAndNextPrograms({"a"}))["a"].first->title, "new");
    // The clock has not moved, so the pick cached by the last read would still be in date; the
    // answer changes only if the deletion makes the cache drop it. The airing ends at t0 + 90,
    // before the cutoff.
    syncWait(db->deleteProgramsEndedBefore(at(t0 + 100)));
    EXPECT_FALSE(syncWait(db->currentAndNextPrograms({"a"}))["a"].first);
}

TEST_F(EPGDatabaseTest, SourcesAndUpkeep) {
    auto oldId = foundation::UUID::random(), newId = foundation::UUID::random();
    auto url = *foundation::URL::fromString("http://guide.example/a.xml");
    syncWait(db->saveSource(
        EPGSourceConfig{oldId, "old", url, true, 0, std::nullopt, std::nullopt, {}, false, std::nullopt}));
    syncWait(db->insertChannels({channel("Ch"), channel("lonely")}));
    syncWait(db->insertPrograms({program("Ch", t0 - 7200, t0 - 1), program("Ch", t0 - 10, t0)}, oldId));
    // This source has the same URL under a new id, so it is expected to take over the first one's
    // row and its two programmes. Its priority, 1LL << 40, does not fit 32 bits and is expected to
    // be stored as INT32_MAX.
    syncWait(db->saveSource(
        EPGSourceConfig{newId, "new", url, true, 1LL << 40, at(t0), std::nullopt, {}, false, std::nullopt}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_sources"), 1);
    EXPECT_EQ(scalar("SELECT priority FROM epg_sources"), INT32_MAX);
    EXPECT_EQ(syncWait(db->sourceIdForURL(url.absoluteString())), newId);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs WHERE source_id = '" + newId.uuidString() + "'"), 2);
    EXPECT_EQ(syncWait(db->readSync(&EPGDatabase::latestSourceUpdate)), at(t0));
    syncWait(db->deleteProgramsEndedBefore(at(t0)));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM programs"), 1);  // the one ending exactly now stays
    // Programmes name "ch" in another case: the channel stays; "lonely" goes.
    sqlite3* w = nullptr;
    sqlite3_open((dir / "epg.sqlite").c_str(), &w);
    // With enforcement off on this connection, the row can name CH, which no channel has in that
    // spelling.
    sqlite3_exec(w, "PRAGMA foreign_keys=OFF; UPDATE programs SET channel_id = 'CH'", nullptr, nullptr, nullptr);
    sqlite3_close(w);
    EXPECT_EQ(syncWait(db->deleteOrphanChannels()), 1);
    EXPECT_EQ(syncWait(db->readSync(&EPGDatabase::channelCount)), 1);
    // The remaining programme belongs to newId since the takeover, so removing that source's
    // programmes leaves the table empty.
    syncWait(db->deleteSourcePrograms(newId));
    syncWait(db->deleteSource(newId));
    EXPECT_FALSE(syncWait(db->readSync(&EPGDatabase::hasAnyPrograms)));
    syncWait(db->reclaimSpace());
}

TEST_F(EPGDatabaseTest, CorruptionIsJudgedByResultCodeNotByText) {
    // The message mentions corruption but carries no SQLite result code, so it must not count; the
    // next two have a plain message and a code that does.
    EPGDatabaseError fromServer(EPGDatabaseError::Case::executionFailed, "HTTP 500: database corruption at upstream");
    EXPECT_FALSE(fromServer.isCorruption());
    EXPECT_TRUE(EPGDatabaseError(EPGDatabaseError::Case::executionFailed, "x", SQLITE_CORRUPT).isCorruption());
    EXPECT_TRUE(EPGDatabaseError(EPGDatabaseError::Case::executionFailed, "x", SQLITE_NOTADB).isCorruption());
    EXPECT_EQ(EPGDatabaseError(EPGDatabaseError::Case::bindingFailed, "").localizedDescription(),
              "Database binding failed: ");
}

TEST_F(EPGDatabaseTest, ResetReplacesTheFileAndReopensBothConnections) {
    syncWait(db->insertChannels({channel("a")}));
    syncWait(db->resetDatabase());
    EXPECT_TRUE(db->isOpen());
    // The count is taken through readSync, so 0 shows that reads too go to the new file.
    EXPECT_EQ(syncWait(db->readSync(&EPGDatabase::channelCount)), 0);
}

TEST_F(EPGDatabaseTest, AFileThatIsNotADatabaseFailsWithItsResultCode) {
    TempDir other;
    auto path = other / "junk.sqlite";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // These bytes lack the header every SQLite database begins with, so SQLite reports
        // SQLITE_NOTADB, one of the codes isCorruption accepts.
        std::string junk(8192, 'j');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    auto bad = std::make_shared<EPGDatabase>(path);
    try {
        syncWait(bad->openDatabase());
        FAIL() << "opened";
    } catch (const EPGDatabaseError& e) {
        EXPECT_TRUE(e.isCorruption()) << e.what();
    }
    EXPECT_FALSE(bad->isOpen());
    // A reset must also work on a store that failed to open, replacing the unreadable file with a
    // usable one.
    syncWait(bad->resetDatabase());
    EXPECT_TRUE(bad->isOpen());
}

}  // namespace
}  // namespace orvane
