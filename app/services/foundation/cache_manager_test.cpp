/*
 * Exercises the on-disk cache in a temporary folder, checking the files, log lines and errors it
 * leaves as well as the values it returns. The fixture supplies a virtual clock, so entries expire
 * when a test advances time, and a log capture whose lines can be compared. Some tests go through
 * store and retrieve; others plant hand-written or very large files and then run a read,
 * validation, expiry or size pass over them. Where the whole log is compared, earlier lines have
 * to be cleared first.
 */
#include "app/services/foundation/cache_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using dispatch::syncWait;
using foundation::JSONValue;

// Sample payload. Encoding and decoding must use the same two key names, and the defaulted
// comparison lets a test check a whole round trip at once.
struct Item {
    std::string name;
    int count = 0;
    void encode(foundation::Encoder& e) const {
        auto c = e.container();
        c.encode("name", name);
        c.encode("count", count);
    }
    static Item decode(foundation::Decoder& d) {
        auto c = d.container();
        return Item{c.decode<std::string>("name"), c.decode<int>("count")};
    }
    bool operator==(const Item&) const = default;
};

TEST(CacheFileNameTest, SanitizedKeys) {
    struct Row {
        std::string key;
        std::string stem;
    };
    // Separators and reserved characters each become one underscore, so seven in a row give seven.
    // Spaces, other punctuation and emoji are dropped, while accented letters stay. A key with
    // nothing left falls back to cache_item.
    const Row rows[] = {
        {"", "cache_item"},
        {"a/b", "a_b"},
        {"a:b", "a_b"},
        {"50%", "50_"},
        {"a b#c", "abc"},
        {"x?*|\"<>\\y", "x_______y"},
        {"movies_page-1.json", "movies_page-1.json"},
        {"Émission d'été", "Émissiondété"},
        {"📺tv", "tv"},
        {"!!!", "cache_item"},
        {std::string(250, 'k'), std::string(200, 'k')},
    };
    for (const auto& row : rows) EXPECT_EQ(CacheManager::sanitizedFileName(row.key), row.stem) << row.key;
    // never more bytes than a file name can take: 100 two-byte letters
    std::string wide;
    // 150 letters of two bytes make 300 bytes, and size() counts bytes, so the cut at 200 leaves
    // 100 whole letters.
    for (int i = 0; i < 150; ++i) wide += "é";
    EXPECT_EQ(CacheManager::sanitizedFileName(wide).size(), 200u);
}

// A file name is the sanitized stem, a dash, twelve hex digits of the digest and the extension.
// The digest is taken from the raw key, which is why a/b and a:b differ after the same stem a_b.
TEST(CacheFileNameTest, KeysThatSanitizeAlikeGetTheirOwnFiles) {
    // digests computed with python3's hashlib.sha256
    EXPECT_EQ(CacheManager::entryFileName("a/b"), "a_b-c14cddc033f6.cache");
    EXPECT_EQ(CacheManager::entryFileName("a:b"), "a_b-6783a31eabf6.cache");
    EXPECT_EQ(CacheManager::entryFileName(""), "cache_item-e3b0c44298fc.cache");
}

// Members are built in the order they are declared, and the cache takes the folder's path and the
// logger's address, so it has to come after both. Destruction runs in reverse, so the cache goes
// first.
class CacheManagerTest : public ::testing::Test {
protected:
    fs::path root() const { return dir.path() / "OrvaneCache"; }
    // The playlist folder is plural while the type's raw name, as seen in log lines, is not. The
    // other types use their raw name as the folder.
    fs::path file(CacheType type, std::string_view key) const {
        std::string folder = type == CacheType::playlist ? "Playlists" : std::string(toRaw(type));
        return root() / folder / CacheManager::entryFileName(key);
    }
    static void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is in the
        // file before the cache looks at it. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A header-only entry that expires at `expiresAt` seconds since 2001.
    static std::string entryText(double expiresAt) {
        // std::to_string prints a double with six decimals, for example 725760060.000000, which is
        // a valid JSON number.
        return R"({"data":{"name":"x","count":1},"timestamp":0,"expiresAt":)" + std::to_string(expiresAt) +
               R"(,"version":"1.0"})";
    }
    std::vector<std::string> texts() const { return capture.texts(); }
    bool logged(std::string_view text) const { return capture.contains(text); }

    foundation::TemporaryDirectory dir;
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture;
    IPTVLogger logger{false};
    CacheManager cache{dir.path(), &logger};
    // 8400 days of 86400 seconds, counted from the start of 2001 like the times inside the
    // entries.
    const double now = 725760000.0;  // the virtual clock's wall time: 2024-01-01T00:00:00Z
};

TEST_F(CacheManagerTest, StoreWritesTheEntryFormatAndReadsItBack) {
    // The lifetime is in seconds and is added to the current time: 725760000 + 3600 gives the
    // expiresAt of 725763600 expected below.
    syncWait(cache.store(Item{"Home", 3}, "playlist_home", CacheType::playlist, 3600));
    auto stored = JSONValue::parse(*[&] {
        std::ifstream in(file(CacheType::playlist, "playlist_home"));
        return std::make_optional(std::string(std::istreambuf_iterator<char>(in), {}));
    }());
    // Both sides are parsed first, so white space in the written file does not matter.
    EXPECT_EQ(stored, JSONValue::parse(R"({"data":{"name":"Home","count":3},"timestamp":725760000,)"
                                       R"("expiresAt":725763600,"version":"1.0"})"));
    EXPECT_FALSE(stored.objectValue()->contains("checksum"));
    // concat appends to the file name itself, giving a neighbour that ends in .cache.tmp; the /
    // operator would look inside the entry instead. No such file may remain after a store.
    EXPECT_FALSE(fs::exists(fs::path(file(CacheType::playlist, "playlist_home")).concat(".tmp")));
    EXPECT_EQ(syncWait(cache.retrieve<Item>("playlist_home", CacheType::playlist)), (Item{"Home", 3}));
    EXPECT_EQ(syncWait(cache.retrieveProjected<Item>("playlist_home", CacheType::playlist)), (Item{"Home", 3}));
    // The size in the log is that of the whole file, with timestamps and version, not of the
    // payload alone.
    EXPECT_TRUE(logged("💾 Cached Playlist: playlist_home - Size: " +
                       std::to_string(fs::file_size(file(CacheType::playlist, "playlist_home"))) + " bytes"));

    // nothing stored: nothing, and no line
    capture.clear();
    EXPECT_FALSE(syncWait(cache.retrieve<Item>("other", CacheType::playlist)));
    EXPECT_TRUE(texts().empty());
}

TEST_F(CacheManagerTest, KeysThatSanitizeAlikeDoNotShareAnEntry) {
    syncWait(cache.store(Item{"slash", 1}, "a/b", CacheType::metadata, 60));
    // Both entries are stored before either is read. If they shared a file, this store would
    // overwrite the first and the read of a/b would return colon.
    syncWait(cache.store(Item{"colon", 2}, "a:b", CacheType::metadata, 60));
    EXPECT_EQ(syncWait(cache.retrieve<Item>("a/b", CacheType::metadata)), (Item{"slash", 1}));
    EXPECT_EQ(syncWait(cache.retrieve<Item>("a:b", CacheType::metadata)), (Item{"colon", 2}));
}

TEST_F(CacheManagerTest, FoldersAreMadeOnDemand) {
    // A path can be had before its type folder exists: this call leaves VODContent unmade, though
    // the root is there. For a playlist key the folder exists after the call, and for metadata the
    // store makes it.
    EXPECT_EQ(syncWait(cache.cacheFileURL("k", CacheType::vodContent)).path(),
              file(CacheType::vodContent, "k").string());
    EXPECT_TRUE(fs::is_directory(root()));
    EXPECT_FALSE(fs::exists(root() / "VODContent"));
    syncWait(cache.cacheFileURL("k", CacheType::playlist));
    EXPECT_TRUE(fs::is_directory(root() / "Playlists"));
    EXPECT_FALSE(fs::exists(root() / "Metadata"));
    syncWait(cache.store(Item{}, "k", CacheType::metadata, 60));
    EXPECT_TRUE(fs::is_directory(root() / "Metadata"));
}

// Entries hold stream addresses with credentials: only the user may read them, whatever the umask.
TEST_F(CacheManagerTest, EntriesAndFoldersAreTheUsersAlone) {
    // With this mask, new files would normally get 0644 and new folders 0755, so the 0600 and 0700
    // expected below must be set by the cache itself. The mask belongs to the whole process, hence
    // the restore at the end.
    const mode_t previous = ::umask(022);
    fs::create_directories(root());
    fs::permissions(root(), fs::perms(0755), fs::perm_options::replace);  // made by an older version
    // The key is the one stored in the loop, so the playlist round has to tighten a file and a
    // folder that already exist, while the other two types start with neither.
    write(file(CacheType::playlist, "old"), entryText(now + 60));
    fs::permissions(file(CacheType::playlist, "old"), fs::perms(0644), fs::perm_options::replace);
    // The fixture's cache was built before the root was opened up; this one starts with the wide
    // permissions already in place.
    CacheManager fresh{dir.path(), &logger};
    for (CacheType type : {CacheType::playlist, CacheType::metadata, CacheType::vodContent}) {
        syncWait(fresh.store(Item{"x", 1}, "old", type, 60));
        SCOPED_TRACE(toRaw(type));
        EXPECT_EQ(fs::status(file(type, "old")).permissions(), fs::perms(0600));
        EXPECT_EQ(fs::status(file(type, "old").parent_path()).permissions(), fs::perms(0700));
    }
    EXPECT_EQ(fs::status(root()).permissions(), fs::perms(0700));
    ::umask(previous);
}

TEST_F(CacheManagerTest, FailedReplaceLeavesNoTemporaryFile) {
    fs::path target = file(CacheType::metadata, "k");
    // The target becomes a folder that is not empty, so a file cannot be moved over it. The store
    // therefore gets past making the type folder and fails at the entry itself.
    fs::create_directories(target / "occupied");  // a folder where the entry file should go
    try {
        syncWait(cache.store(Item{}, "k", CacheType::metadata, 60));
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below sees just what the store raised.
        FAIL() << "the store should fail";
    } catch (const CacheError& e) {
        EXPECT_EQ(e.errorCase(), CacheError::Case::writeError);
        // The message names the file, not the key, and its start alone is compared; the text after
        // the colon is left open.
        EXPECT_TRUE(e.message().starts_with("Failed to write cache file '" + target.filename().string() +
                                            "' to Metadata cache: "))
            << e.message();
    }
    EXPECT_FALSE(fs::exists(fs::path(target).concat(".tmp")));
    // The prefix is cut off by its size in bytes, since the cross mark takes more than one, and
    // then put back. This carries over the detail from the last line without spelling it out here.
    EXPECT_TRUE(logged("❌ Cache error during store: " +
                       std::string(texts().back().substr(std::string("❌ Cache error during store: ").size()))));

    // the type folder cannot be made: the operation fails before any write
    fs::remove_all(root() / "VODContent");
    // A plain file now has the folder's name, so the folder cannot be created. That is reported as
    // operationFailed, unlike the writeError above.
    write(root() / "VODContent", "a file in the way");
    EXPECT_THROW(
        {
            try {
                syncWait(cache.store(Item{}, "k", CacheType::vodContent, 60));
            } catch (const CacheError& e) {
                EXPECT_EQ(e.errorCase(), CacheError::Case::operationFailed);
                EXPECT_TRUE(e.message().starts_with("Cache store operation failed for key '"));
                // Rethrown so that EXPECT_THROW still sees it; the inner handler is there to
                // inspect the case and message, which the macro cannot do.
                throw;
            }
        },
        CacheError);
}

TEST_F(CacheManagerTest, ExpiryIsStrictlyEarlierThanNow) {
    syncWait(cache.store(Item{"x", 1}, "k", CacheType::vodContent, 10));
    // Time now equals expiresAt exactly and the entry is still served. One millisecond more makes
    // it expired, and the read that notices this also deletes the file.
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(syncWait(cache.retrieve<Item>("k", CacheType::vodContent)));  // expiresAt == now
    clock.advance(std::chrono::milliseconds(1));
    capture.clear();
    EXPECT_FALSE(syncWait(cache.retrieve<Item>("k", CacheType::vodContent)));
    EXPECT_EQ(texts(), std::vector<std::string>{"🗑️ Cache evicted VODContent: k - Reason: Expired"});
    EXPECT_FALSE(fs::exists(file(CacheType::vodContent, "k")));
    capture.clear();
    // The file is already gone, so this is an ordinary miss and logs nothing.
    EXPECT_FALSE(syncWait(cache.retrieve<Item>("k", CacheType::vodContent)));
    EXPECT_TRUE(texts().empty());

    // a light read expires alike
    syncWait(cache.store(Item{"x", 1}, "p", CacheType::vodContent, 1));
    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(syncWait(cache.retrieveProjected<Item>("p", CacheType::vodContent)));
    EXPECT_FALSE(fs::exists(file(CacheType::vodContent, "p")));
}

TEST_F(CacheManagerTest, EntryWithoutExpiry) {
    // The entry is complete except for expiresAt. Expired removal, the light read, the full read
    // and validation each treat it differently, and the steps below run in an order that keeps the
    // file until the full read deletes it.
    const std::string noExpiry = R"({"data":{"name":"x","count":1},"timestamp":0,"version":"1.0"})";
    fs::path path = file(CacheType::metadata, "broken");
    write(path, noExpiry);

    // expired removal leaves it where it is
    syncWait(cache.removeExpiredEntries());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(texts().empty());

    // a light read gives nothing and keeps it
    EXPECT_FALSE(syncWait(cache.retrieveProjected<Item>("broken", CacheType::metadata)));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(logged("🗑️ Cache evicted Metadata: broken - Reason: Projected read failed"));

    // a read logs the missing key, deletes and raises
    capture.clear();
    EXPECT_THROW(syncWait(cache.retrieve<Item>("broken", CacheType::metadata)), foundation::DecodingError);
    EXPECT_FALSE(fs::exists(path));
    auto lines = texts();
    // ASSERT ends the test on a wrong count, which keeps the indexing below within the vector.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("❌ IPTV Error: Cache decoding failed for key 'broken': keyNotFound("));
    // The path is empty because the missing key sits at the top level of the entry; a fault inside
    // the payload would show as data.name.
    EXPECT_EQ(lines[2], "❌ IPTV Error: Missing key 'expiresAt' at path: ");
    EXPECT_EQ(lines[4], "🗑️ Cache evicted Metadata: broken - Reason: Decoding failed - corrupted data");

    // validation counts it as corrupted and repairs the folder
    write(path, noExpiry);
    capture.clear();
    syncWait(cache.validateCacheIntegrity());
    EXPECT_FALSE(fs::exists(path));
    // Folder passes log the file name where a keyed read logs the key, because they start from the
    // files they find.
    EXPECT_EQ(texts(),
              (std::vector<std::string>{
                  "⚠️ Found 1 corrupted files in Metadata cache",
                  "🗑️ Cache evicted Metadata: " + path.filename().string() + " - Reason: Corrupted during repair",
                  "Cache repair completed for Metadata: removed 1 files",
              }));
}

TEST_F(CacheManagerTest, TypeMismatchAndUnreadableText) {
    // expiresAt is 0, long past, yet the read raises a decoding error instead of reporting an
    // expired entry: the payload is decoded before its age counts.
    write(file(CacheType::metadata, "typed"),
          R"({"data":{"name":5,"count":1},"timestamp":0,"expiresAt":0,"version":"1.0"})");
    EXPECT_THROW(syncWait(cache.retrieve<Item>("typed", CacheType::metadata)), foundation::DecodingError);
    EXPECT_TRUE(logged("❌ IPTV Error: Type mismatch (expected String) at path: data.name"));

    write(file(CacheType::metadata, "garbage"), "{not json");
    EXPECT_THROW(syncWait(cache.retrieve<Item>("garbage", CacheType::metadata)), foundation::DecodingError);
    EXPECT_TRUE(logged("❌ IPTV Error: Data corrupted at path: "));
    EXPECT_TRUE(logged("❌ IPTV Error: Debug description: The given data was not valid JSON."));
}

TEST_F(CacheManagerTest, ExpiredRemovalAndValidation) {
    write(file(CacheType::playlist, "old"), entryText(now - 1));
    write(file(CacheType::metadata, "fresh"), entryText(now + 100));
    write(file(CacheType::metadata, "stale"), entryText(now - 100));

    // expired but intact files only: validation repairs nothing
    syncWait(cache.validateCacheIntegrity());
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(fs::exists(file(CacheType::metadata, "stale")));

    // one undecodable file: that folder's repair takes its expired files too
    write(file(CacheType::metadata, "junk"), "junk");
    syncWait(cache.validateCacheIntegrity());
    EXPECT_FALSE(fs::exists(file(CacheType::metadata, "stale")));
    EXPECT_FALSE(fs::exists(file(CacheType::metadata, "junk")));
    EXPECT_TRUE(fs::exists(file(CacheType::metadata, "fresh")));
    EXPECT_TRUE(fs::exists(file(CacheType::playlist, "old")));  // another folder
    // The two are junk, which cannot be decoded, and stale, which expired 100 seconds ago.
    EXPECT_TRUE(logged("Cache repair completed for Metadata: removed 2 files"));
    EXPECT_TRUE(logged("🗑️ Cache evicted Metadata: " + CacheManager::entryFileName("stale") +
                       " - Reason: Expired during repair"));

    capture.clear();
    // The earlier repair took stale, so old is the one expired entry left, and fresh still has 100
    // seconds to go.
    syncWait(cache.removeExpiredEntries());
    EXPECT_FALSE(fs::exists(file(CacheType::playlist, "old")));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{
                  "🗑️ Cache evicted Playlist: " + CacheManager::entryFileName("old") + " - Reason: Expired",
                  "Removed 1 expired cache entries",
              }));
    capture.clear();
    // With nothing expired there is no summary line either, rather than one that counts 0.
    syncWait(cache.removeExpiredEntries());
    EXPECT_TRUE(texts().empty());
}

TEST_F(CacheManagerTest, RepairOfAFolderNeverMadeRaises) {
    // Repair called directly needs its folder to exist. Validation and expired removal, by
    // contrast, run in the tests above without a VODContent folder and do not raise.
    EXPECT_THROW(syncWait(cache.repairCache(CacheType::vodContent)), foundation::Error);
}

TEST_F(CacheManagerTest, RemovalAndStatistics) {
    syncWait(cache.store(Item{"a", 1}, "a", CacheType::playlist, 60));
    syncWait(cache.store(Item{"b", 2}, "b", CacheType::vodContent, 60));
    auto [total, byType] = syncWait(cache.cacheStatistics());
    std::int64_t a = static_cast<std::int64_t>(fs::file_size(file(CacheType::playlist, "a")));
    std::int64_t b = static_cast<std::int64_t>(fs::file_size(file(CacheType::vodContent, "b")));
    EXPECT_EQ(total, a + b);
    EXPECT_EQ(byType[CacheType::playlist], (CacheTypeStatistics{1, a}));
    // Nothing was stored as metadata, and the type is still reported, with zero files and zero
    // bytes.
    EXPECT_EQ(byType[CacheType::metadata], (CacheTypeStatistics{0, 0}));
    EXPECT_EQ(byType[CacheType::vodContent], (CacheTypeStatistics{1, b}));

    capture.clear();
    syncWait(cache.removeCache("a", CacheType::playlist));
    syncWait(cache.removeCache("a", CacheType::playlist));  // gone: nothing
    EXPECT_EQ(texts(), std::vector<std::string>{"🗑️ Cache evicted Playlist: a - Reason: Manual removal"});
    EXPECT_FALSE(syncWait(cache.retrieve<Item>("a", CacheType::playlist)));
}

// Sparse files stand for large entries; their modification times order them.
class CacheSizeLimitTest : public CacheManagerTest {
protected:
    // Extending an empty file sets its length without writing that much data, and the length is
    // what counts as its size. The modification time has to be set last, because writing and
    // resizing both change it. It comes from the file system's real clock, not the virtual one.
    void sparse(const fs::path& path, std::int64_t size, int minutesAgo) {
        write(path, "");
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    }
};

TEST_F(CacheSizeLimitTest, ExactlyTheLimitEvictsNothing) {
    // Two files of 262144000 bytes add up to 524288000, exactly the limit. Eviction needs a total
    // above it.
    sparse(root() / "Playlists" / "a.cache", 262144000, 30);
    sparse(root() / "Metadata" / "b.cache", 262144000, 20);
    syncWait(cache.enforceSizeLimits());
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(fs::exists(root() / "Playlists" / "a.cache"));
}

TEST_F(CacheSizeLimitTest, OneByteOverEvictsOldestUntilFourHundredMebibytes) {
    const std::int64_t mib200 = 209715200;
    // 104857601 plus twice 209715200 is 524288001, one byte over. Removing the oldest file leaves
    // 314572801, below 400 MiB (419430400), so the pass stops after one.
    sparse(root() / "Metadata" / "newest.cache", 104857601, 1);
    sparse(root() / "Playlists" / "oldest.cache", mib200, 60);
    sparse(root() / "VODContent" / "middle.cache", mib200, 30);
    fs::create_directories(root() / "VODContent" / "folder");  // no size: never a candidate
    syncWait(cache.enforceSizeLimits());
    EXPECT_FALSE(fs::exists(root() / "Playlists" / "oldest.cache"));
    EXPECT_TRUE(fs::exists(root() / "VODContent" / "middle.cache"));
    EXPECT_TRUE(fs::exists(root() / "Metadata" / "newest.cache"));
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "⚠️ Cache size (524288001 bytes) exceeds limit (524288000 bytes)",
                           "🗑️ Cache evicted Size limit: oldest.cache - Reason: Size limit exceeded",
                           "Removed 1 files to enforce size limits",
                       }));

    // far over: several go, oldest first
    capture.clear();
    // The total is now 734003201 bytes. Without p1 it is 524288001, still too much, and without p2
    // it is 314572801, so middle survives although it is next in age.
    sparse(root() / "Playlists" / "p1.cache", mib200, 90);
    sparse(root() / "Playlists" / "p2.cache", mib200, 80);
    syncWait(cache.enforceSizeLimits());
    EXPECT_FALSE(fs::exists(root() / "Playlists" / "p1.cache"));
    EXPECT_FALSE(fs::exists(root() / "Playlists" / "p2.cache"));
    EXPECT_TRUE(fs::exists(root() / "VODContent" / "middle.cache"));
    EXPECT_TRUE(logged("Removed 2 files to enforce size limits"));
}

TEST_F(CacheManagerTest, MaintenanceRunsEveryPassAndTimesItself) {
    write(file(CacheType::metadata, "stale"), entryText(now - 5));
    write(file(CacheType::metadata, "junk"), "junk");
    capture.clear();
    // The checks below read this second scope, which also takes debug lines that are disabled, so
    // they do not depend on the debug level being on.
    oslog::CaptureScope all{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    syncWait(cache.performMaintenance());
    EXPECT_FALSE(fs::exists(file(CacheType::metadata, "stale")));
    EXPECT_FALSE(fs::exists(file(CacheType::metadata, "junk")));
    auto lines = all.texts();
    EXPECT_EQ(lines.front(), "⏱️ Performance tracking started: Cache cleanup");
    EXPECT_TRUE(all.contains("Cache cleanup completed"));
    // The virtual clock stands still unless a test advances it, so the measured time is exactly
    // zero.
    EXPECT_TRUE(all.contains("⏱️ Performance - Cache cleanup: 0.000s"));
}

}  // namespace
}  // namespace orvane
