/*
 * Runs the keychain store against real files in a temporary folder and checks both the status
 * codes it answers and what is left on disk. Most cases share a fixture that redirects the file
 * root first, then opens a store that follows it and attaches a fault injector to that store. A
 * typical case writes through one instance, disturbs the state with an injected fault or a direct
 * file edit, and reads back through the same or a second instance. The last two cases stand
 * outside the fixture and cover the process-wide store and the status and accessibility tables.
 */
#include "platform/security/keychain.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"

namespace security {
namespace {

namespace fs = std::filesystem;
using foundation::Data;

constexpr std::string_view kService = "com.Orvane.playliststore";
constexpr std::string_view kSecret = "s3cr3t-portal-password";

// Member order matters here, since members are built top to bottom and destroyed in reverse. The
// root needs the temporary path, the store must resolve its folder under that root, and the
// injector holds a reference to the store, so it has to go first.
class KeychainTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temp;
    foundation::ScopedFileRoot root{temp.path()};
    // Captures log lines for the whole test, so that a case can search them afterwards for leaked
    // secrets.
    oslog::CaptureScope quietLog;
    Keychain keychain;  // follows the file root
    KeychainFaults faults{keychain};

    fs::path folder() const { return foundation::FileLocations::configDirectory() / "keychain"; }

    // Call this only once the folder exists, because directory_iterator throws on a missing path.
    // The extension test skips master.key and also temporary files: "0000.item.tmp.dead" has the
    // extension ".dead". The order of the result is unspecified.
    std::vector<fs::path> itemFiles() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().extension() == ".item") out.push_back(entry.path());
        return out;
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // The mask drops the file-type bits and keeps permissions together with setuid, setgid and
    // sticky, so comparing with 0600 also rejects those special bits. If stat fails, the zeroed
    // struct yields 0.
    static unsigned mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    // Reads through the fixture's store unless another is passed. The ASSERT leaves only this
    // helper, so the calling test runs on after a failure; it is there to keep the data comparison
    // from adding noise when the read itself failed.
    void expectItem(std::string_view account, std::string_view data, Keychain* store = nullptr) {
        auto result = (store ? store : &keychain)->copy(kService, account);
        ASSERT_EQ(result.status, errSecSuccess) << account;
        EXPECT_EQ(result.data.toString(), data);
    }
};

TEST_F(KeychainTest, AddCopyUpdateDelete) {
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecItemNotFound);
    ASSERT_EQ(keychain.add(kService, "a", "first", Accessibility::whenUnlocked), errSecSuccess);
    auto read = keychain.copy(kService, "a");
    EXPECT_EQ(read.status, errSecSuccess);
    EXPECT_EQ(read.data.toString(), "first");
    EXPECT_EQ(read.accessibility, Accessibility::whenUnlocked);

    // Update keeps the accessibility unless asked to change it.
    ASSERT_EQ(keychain.update(kService, "a", "second"), errSecSuccess);
    EXPECT_EQ(keychain.copy(kService, "a").accessibility, Accessibility::whenUnlocked);
    ASSERT_EQ(keychain.update(kService, "a", "third", Accessibility::afterFirstUnlock), errSecSuccess);
    read = keychain.copy(kService, "a");
    EXPECT_EQ(read.data.toString(), "third");
    EXPECT_EQ(read.accessibility, Accessibility::afterFirstUnlock);

    EXPECT_EQ(keychain.update(kService, "missing", "x"), errSecItemNotFound);
    EXPECT_EQ(keychain.copy(kService, "missing").status, errSecItemNotFound);

    EXPECT_EQ(keychain.deleteItem(kService, "a"), errSecSuccess);
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecItemNotFound);
    EXPECT_EQ(keychain.deleteItem(kService, "a"), errSecItemNotFound);
    EXPECT_TRUE(itemFiles().empty());
}

TEST_F(KeychainTest, ItemsAreKeyedByServiceAndExactAccount) {
    ASSERT_EQ(keychain.add(kService, "Key", "upper"), errSecSuccess);
    ASSERT_EQ(keychain.add(kService, "key", "lower"), errSecSuccess);
    ASSERT_EQ(keychain.add("com.Orvane.sharedaccount", "key", "other service"), errSecSuccess);
    // An empty account is a valid name, distinct from a missing item.
    ASSERT_EQ(keychain.add(kService, "", "empty account"), errSecSuccess);
    // Service and account are separated in the item's name: ("ab","c") is not ("a","bc").
    ASSERT_EQ(keychain.add("ab", "c", "1"), errSecSuccess);
    // Both pairs join to "abc", so without a separator the second add would hit the first item's
    // file and answer errSecDuplicateItem.
    ASSERT_EQ(keychain.add("a", "bc", "2"), errSecSuccess);
    expectItem("Key", "upper");
    expectItem("key", "lower");
    expectItem("", "empty account");
    EXPECT_EQ(keychain.copy("com.Orvane.sharedaccount", "key").data.toString(), "other service");
    EXPECT_EQ(keychain.copy("ab", "c").data.toString(), "1");
    EXPECT_EQ(keychain.copy("a", "bc").data.toString(), "2");

    auto accounts = keychain.copyAll(kService);
    EXPECT_EQ(accounts.status, errSecSuccess);
    // Sorting is by byte value: the empty string comes first, then "Key" ('K' is 0x4B) before
    // "key" ('k' is 0x6B).
    EXPECT_EQ(accounts.accounts, (std::vector<std::string>{"", "Key", "key"}));
    EXPECT_EQ(keychain.copyAll("com.Orvane.nothing").status, errSecItemNotFound);

    EXPECT_EQ(keychain.deleteAll(kService), errSecSuccess);
    EXPECT_EQ(keychain.copyAll(kService).status, errSecItemNotFound);
    EXPECT_EQ(keychain.copy(kService, "").status, errSecItemNotFound);
    // Shares the account name "key" with a deleted item, which shows that deleteAll matches on the
    // service.
    EXPECT_EQ(keychain.copy("com.Orvane.sharedaccount", "key").status, errSecSuccess);
}

TEST_F(KeychainTest, BinaryDataAndLargeValuesRoundTrip) {
    std::vector<std::uint8_t> bytes(70000);
    // Multiplying by 7 modulo 256 passes through all 256 byte values, zero included, so a store
    // that treated the data as text or stopped at a zero byte would fail here.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    bytes[10] = 0;
    ASSERT_EQ(keychain.add(kService, "blob", Data(bytes)), errSecSuccess);
    ASSERT_EQ(keychain.add(kService, "empty", Data()), errSecSuccess);
    EXPECT_EQ(keychain.copy(kService, "blob").data, Data(bytes));
    auto empty = keychain.copy(kService, "empty");
    // An empty value is still an item: callers must look at the status, not at whether the data is
    // empty, to learn if something was stored.
    EXPECT_EQ(empty.status, errSecSuccess);
    EXPECT_TRUE(empty.data.empty());
}

TEST_F(KeychainTest, DuplicateAddKeepsTheOldItem) {
    ASSERT_EQ(keychain.add(kService, "a", "old"), errSecSuccess);
    // The second add differs in data and in accessibility, so a partial overwrite of either would
    // show below.
    EXPECT_EQ(keychain.add(kService, "a", "new", Accessibility::whenUnlocked), errSecDuplicateItem);
    auto read = keychain.copy(kService, "a");
    EXPECT_EQ(read.data.toString(), "old");
    EXPECT_EQ(read.accessibility, Accessibility::afterFirstUnlock);
}

TEST_F(KeychainTest, RefusedCallsChangeNothing) {
    ASSERT_EQ(keychain.add(kService, "a", "old"), errSecSuccess);
    struct Case {
        KeychainOperation operation;
        OSStatus status;
    };
    // Adds aim at the absent "b", while update and remove aim at the existing "a". Each call would
    // therefore succeed without the fault, and the status can come only from the injector, even
    // errSecDuplicateItem.
    const Case cases[] = {
        {KeychainOperation::add, errSecMissingEntitlement},
        {KeychainOperation::add, errSecDuplicateItem},
        {KeychainOperation::update, errSecIO},
        {KeychainOperation::remove, errSecAuthFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        faults.refuseNext(c.operation, c.status);
        // An operation the switch doesn't handle leaves this at 0, which then fails the comparison
        // with the expected status.
        OSStatus got = 0;
        switch (c.operation) {
            case KeychainOperation::add:
                got = keychain.add(kService, "b", "new");
                break;
            case KeychainOperation::update:
                got = keychain.update(kService, "a", "new");
                break;
            case KeychainOperation::remove:
                got = keychain.deleteItem(kService, "a");
                break;
            default:
                break;
        }
        EXPECT_EQ(got, c.status);
        // Reading works at once because a refusal applies to one kind of operation, and copy was
        // not refused.
        expectItem("a", "old");
        EXPECT_EQ(keychain.copy(kService, "b").status, errSecItemNotFound);
    }
    // A "next" refusal is used up by one call.
    EXPECT_EQ(keychain.add(kService, "b", "new"), errSecSuccess);
}

TEST_F(KeychainTest, RefuseAllLastsUntilTheFaultsGo) {
    {
        // A second injector on the same store, whose destructor at the end of this block clears
        // what it set; the add after the block relies on that.
        KeychainFaults failing(keychain);
        failing.refuseAll(KeychainOperation::add, errSecMissingEntitlement);
        failing.refuseNext(KeychainOperation::copy, errSecDecode);
        EXPECT_EQ(keychain.add(kService, "a", "1"), errSecMissingEntitlement);
        EXPECT_EQ(keychain.add(kService, "a", "1"), errSecMissingEntitlement);
        EXPECT_EQ(keychain.copy(kService, "a").status, errSecDecode);
        // The single copy refusal is spent, so this is a real lookup. It also proves that the two
        // refused adds stored nothing.
        EXPECT_EQ(keychain.copy(kService, "a").status, errSecItemNotFound);
    }
    EXPECT_EQ(keychain.add(kService, "a", "1"), errSecSuccess);
}

TEST_F(KeychainTest, LockedStoreIsNeverReportedEmpty) {
    ASSERT_EQ(keychain.add(kService, "a", "kept"), errSecSuccess);
    faults.setLocked(true);
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecInteractionNotAllowed);
    // An absent item gets the same answer as a present one. A caller that took a locked store for
    // an empty one might create fresh credentials over good ones.
    EXPECT_EQ(keychain.copy(kService, "never-stored").status, errSecInteractionNotAllowed);
    EXPECT_TRUE(keychain.copy(kService, "a").data.empty());
    auto all = keychain.copyAll(kService);
    EXPECT_EQ(all.status, errSecInteractionNotAllowed);
    EXPECT_TRUE(all.accounts.empty());
    EXPECT_EQ(keychain.add(kService, "b", "x"), errSecInteractionNotAllowed);
    EXPECT_EQ(keychain.update(kService, "a", "x"), errSecInteractionNotAllowed);
    EXPECT_EQ(keychain.deleteItem(kService, "a"), errSecInteractionNotAllowed);
    EXPECT_EQ(keychain.deleteAll(kService), errSecInteractionNotAllowed);
    // Must come before the reads below, which would otherwise be refused as well; they show that
    // none of the locked calls took effect.
    faults.setLocked(false);
    expectItem("a", "kept");
    EXPECT_EQ(keychain.copy(kService, "b").status, errSecItemNotFound);
}

TEST_F(KeychainTest, CrashMidWriteKeepsTheOldItemWhole) {
    ASSERT_EQ(keychain.add(kService, "a", "old value"), errSecSuccess);
    faults.crashNextWrite();
    EXPECT_EQ(keychain.update(kService, "a", "new value that never lands"), errSecIO);
    // The half-written temporary file is there, as after a real crash, but is not an item.
    std::size_t leftovers = 0;
    // Counts by name because the leftover lacks the .item extension. It is seconds old, so the
    // ten-minute sweep leaves it alone.
    for (const auto& entry : fs::directory_iterator(folder()))
        if (entry.path().filename().string().find(".tmp.") != std::string::npos) ++leftovers;
    EXPECT_EQ(leftovers, 1u);
    expectItem("a", "old value");
    EXPECT_EQ(keychain.copyAll(kService).accounts, std::vector<std::string>{"a"});
    // A separate instance has to read the item from disk, so the old value cannot come from state
    // held by the first one.
    Keychain reopened;
    expectItem("a", "old value", &reopened);

    // A crash while adding a new item leaves no item at all.
    faults.crashNextWrite();
    EXPECT_EQ(keychain.add(kService, "b", "x"), errSecIO);
    EXPECT_EQ(keychain.copy(kService, "b").status, errSecItemNotFound);
    // The injected crash was used up by the failed add. Success here also shows that the leftover
    // temporary file doesn't count as a duplicate.
    EXPECT_EQ(keychain.add(kService, "b", "y"), errSecSuccess);
    expectItem("b", "y");
}

TEST_F(KeychainTest, StaleTemporaryFilesAreSweptOnOpen) {
    ASSERT_EQ(keychain.add(kService, "a", "1"), errSecSuccess);
    const fs::path stale = folder() / "0000.item.tmp.dead";
    const fs::path fresh = folder() / "1111.item.tmp.live";
    std::ofstream(stale) << "half";
    std::ofstream(fresh) << "half";
    // Access time, then modification time, in seconds and microseconds since 1970. One billion
    // seconds falls in 2001, far beyond the ten-minute limit, while the other file keeps its
    // current time.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), old), 0);
    Keychain reopened;
    // The read makes the new instance use the folder, so the sweep must have happened by the time
    // it returns.
    expectItem("a", "1", &reopened);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh)) << "a write in progress elsewhere is left alone";
}

TEST_F(KeychainTest, AMasterKeyOpenToOthersIsMadeOwnerOnlyBeforeUse) {
    ASSERT_EQ(keychain.add(kService, "a", "1"), errSecSuccess);
    ASSERT_EQ(::chmod((folder() / "master.key").c_str(), 0644), 0);
    oslog::CaptureScope capture;
    Keychain reopened;
    expectItem("a", "1", &reopened);
    // The repeated read is deliberate: with the mode already corrected, it must not log the
    // warning again, hence the count of one below.
    expectItem("a", "1", &reopened);
    EXPECT_EQ(mode(folder() / "master.key"), 0600u);
    std::size_t said = 0;
    // Adds 0 or 1 per log line, so it counts lines that contain the phrase.
    for (const auto& text : capture.texts()) said += text.find("open to other users") != std::string::npos;
    EXPECT_EQ(said, 1u);
}

TEST_F(KeychainTest, FilesArePrivateAndHoldNoPlaintext) {
    ASSERT_EQ(keychain.add(kService, "playlist_credentials_A", kSecret), errSecSuccess);
    // The new value begins with the old one, so one search for the secret covers what either write
    // might have left behind.
    ASSERT_EQ(keychain.update(kService, "playlist_credentials_A", std::string(kSecret) + "-2"), errSecSuccess);
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(mode(folder() / "master.key"), 0600u);
    EXPECT_EQ(fs::file_size(folder() / "master.key"), 32u);
    // An update replaces the item's file and doesn't add a second.
    ASSERT_EQ(itemFiles().size(), 1u);
    // Base64 turns each 3 bytes into 4 characters, so the first 20 characters depend on the first
    // 15 bytes alone. The 22-byte secret and its "-2" variant share them, and the cut stays clear
    // of the padding at the end.
    const std::string base64Secret = Data(kSecret).base64EncodedString().substr(0, 20);
    // Walks the whole temporary root, so a copy of the secret written outside the keychain folder
    // would be found too.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(mode(entry.path()), 0600u);
        std::string content = readFile(entry.path());
        EXPECT_EQ(content.find(kSecret), std::string::npos);
        EXPECT_EQ(content.find(base64Secret), std::string::npos);
    }
    // Nor in any log line.
    for (const auto& text : quietLog.texts()) EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

TEST_F(KeychainTest, ItemsSurviveANewInstanceAndFollowTheFileRoot) {
    ASSERT_EQ(keychain.add(kService, "a", "persisted", Accessibility::whenUnlockedThisDeviceOnly), errSecSuccess);
    {
        Keychain reopened;
        auto read = reopened.copy(kService, "a");
        EXPECT_EQ(read.data.toString(), "persisted");
        EXPECT_EQ(read.accessibility, Accessibility::whenUnlockedThisDeviceOnly);
        // Opened by explicit path, it must find the same files and key as the stores that follow
        // the root.
        Keychain fixed(folder());
        EXPECT_EQ(fixed.copy(kService, "a").data.toString(), "persisted");
    }
    {
        foundation::TemporaryDirectory other;
        foundation::ScopedFileRoot otherRoot(other.path());
        // The existing store looks its folder up at each call, so it moves to the new root without
        // being reopened, and the same account can be added there without a duplicate.
        EXPECT_EQ(keychain.copy(kService, "a").status, errSecItemNotFound);
        ASSERT_EQ(keychain.add(kService, "a", "elsewhere"), errSecSuccess);
        expectItem("a", "elsewhere");
    }
    // With the inner root gone, the first folder is in use again and its value was not touched by
    // the add elsewhere.
    expectItem("a", "persisted");
}

TEST_F(KeychainTest, TamperedOrMovedItemFilesDoNotOpen) {
    ASSERT_EQ(keychain.add(kService, "a", "value a"), errSecSuccess);
    ASSERT_EQ(keychain.add(kService, "b", "value b"), errSecSuccess);
    auto files = itemFiles();
    ASSERT_EQ(files.size(), 2u);
    // File names are hashes, so the owner is found by the account label, which is stored as
    // readable JSON beside the sealed data. An empty path means no match.
    const fs::path fileOfA = [&] {
        for (const auto& f : files)
            if (readFile(f).find("\"account\":\"a\"") != std::string::npos) return f;
        return fs::path();
    }();
    ASSERT_FALSE(fileOfA.empty());
    // Relabel a's file as account b's: the sealed value is bound to its item.
    std::string relabelled = readFile(fileOfA);
    // The label is 13 characters long, quotes and colon included, and its replacement has the same
    // length, so the rest of the file stays byte for byte the same.
    relabelled.replace(relabelled.find("\"account\":\"a\""), 13, "\"account\":\"b\"");
    // Writing over b's own file makes file name and label agree on "b". Only the authentication of
    // the sealed data is left to expose the swap.
    const fs::path fileOfB = files[0] == fileOfA ? files[1] : files[0];
    // The unnamed stream closes at the end of the statement, so the content is flushed before the
    // store reads it.
    std::ofstream(fileOfB, std::ios::binary | std::ios::trunc) << relabelled;
    EXPECT_EQ(keychain.copy(kService, "b").status, errSecDecode);
    // Garbage in a's file.
    std::ofstream(fileOfA, std::ios::binary | std::ios::trunc) << "{not json";
    // Unreadable content is reported as a decode error, not as a missing item, so damage can't be
    // mistaken for an empty slot.
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecDecode);
    // Their owner can still replace or remove them.
    EXPECT_EQ(keychain.update(kService, "b", "fresh b"), errSecSuccess);
    expectItem("b", "fresh b");
    // Deleting must not depend on opening the item, or a damaged file could never be removed
    // through the store.
    EXPECT_EQ(keychain.deleteItem(kService, "a"), errSecSuccess);
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecItemNotFound);
}

TEST_F(KeychainTest, DiskFailuresAnswerIO) {
    // The store's folder is a file: nothing can be written or read there.
    fs::create_directories(folder().parent_path());
    // Relies on no earlier store call in this test: had one created the folder, opening it as a
    // file would fail. The parent is made first because ofstream does not create directories.
    std::ofstream(folder()) << "not a folder";
    EXPECT_EQ(keychain.add(kService, "a", "x"), errSecIO);
    // An unusable folder answers errSecIO, whereas a folder that doesn't exist yet reads as
    // errSecItemNotFound.
    EXPECT_EQ(keychain.copy(kService, "a").status, errSecIO);
    EXPECT_EQ(keychain.copyAll(kService).status, errSecIO);
}

TEST_F(KeychainTest, NamesMustBeText) {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this can't be a text name.
    const std::string bad("\xff\xfe", 2);
    EXPECT_EQ(keychain.add(bad, "a", "x"), errSecParam);
    EXPECT_EQ(keychain.add(kService, bad, "x"), errSecParam);
    EXPECT_EQ(keychain.copy(kService, bad).status, errSecParam);
    // Two-byte and four-byte UTF-8 sequences are accepted and must come back unchanged in the
    // account list. The list holds this one name, so the refused adds left nothing.
    EXPECT_EQ(keychain.add(kService, "Wohnzimmer \xC3\xBC \xF0\x9F\x93\xBA", "x"), errSecSuccess);
    EXPECT_EQ(keychain.copyAll(kService).accounts, std::vector<std::string>{"Wohnzimmer \xC3\xBC \xF0\x9F\x93\xBA"});
}

TEST_F(KeychainTest, ConcurrentWritersKeepEveryItem) {
    constexpr int kThreads = 6;
    constexpr int kItems = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run; the store is shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                // Thread and item numbers make each account unique, so an add can't meet a
                // duplicate and a failure points to interference between writers.
                std::string account = "t" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_EQ(keychain.add(kService, account, account), errSecSuccess);
                EXPECT_EQ(keychain.update(kService, account, account + "!"), errSecSuccess);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Joined first, so all writes are done: 6 threads times 20 items gives 120 accounts.
    EXPECT_EQ(keychain.copyAll(kService).accounts.size(), static_cast<std::size_t>(kThreads * kItems));
    expectItem("t3-7", "t3-7!");
}

// The shared store lives as long as the process, so its faults and file root are confined to
// scopes here and can't leak into other tests.
TEST(SharedKeychain, FollowsTheFileRootAndTakesFaults) {
    oslog::CaptureScope quietLog;
    foundation::TemporaryDirectory temp;
    foundation::ScopedFileRoot root(temp.path());
    Keychain& shared = Keychain::shared();
    EXPECT_EQ(shared.directory(), foundation::FileLocations::configDirectory() / "keychain");
    ASSERT_EQ(shared.add("com.Orvane.sharedaccount", "MultiPlaylist_MigrationVersion", "1.0"), errSecSuccess);
    EXPECT_TRUE(fs::exists(temp.path() / "config" / "keychain" / "master.key"));
    {
        KeychainFaults faults;  // the shared store by default
        faults.refuseAll(KeychainOperation::add, errSecMissingEntitlement);
        EXPECT_EQ(shared.add("com.Orvane.sharedaccount", "other", "x"), errSecMissingEntitlement);
    }
    // Reads still follow the temporary root, and the item written before the faults were set is
    // unchanged.
    EXPECT_EQ(shared.copy("com.Orvane.sharedaccount", "MultiPlaylist_MigrationVersion").data.toString(), "1.0");
    EXPECT_EQ(shared.add("com.Orvane.sharedaccount", "other", "x"), errSecSuccess);
}

TEST(KeychainStatus, MessagesAndAccessibilityNames) {
    // Pins the numeric values, since code that stores or compares raw status numbers depends on
    // them.
    EXPECT_EQ(errSecItemNotFound, -25300);
    EXPECT_EQ(errSecDuplicateItem, -25299);
    EXPECT_EQ(errSecInteractionNotAllowed, -25308);
    EXPECT_NE(statusMessage(errSecItemNotFound), statusMessage(errSecDuplicateItem));
    // A status without its own message falls back to its number.
    EXPECT_EQ(statusMessage(-1234), "OSStatus -1234");
    // Goes through the table itself, so a newly added entry is covered at once; two entries
    // sharing a raw name would fail, as the lookup returns the first match.
    for (const auto& entry : kAccessibilityNames)
        EXPECT_EQ(accessibilityFromRaw(toRaw(entry.accessibility)), entry.accessibility);
    EXPECT_FALSE(accessibilityFromRaw("always").has_value());
}

}  // namespace
}  // namespace security
