/*
 * Checks the keychain store against a temporary file root: the stored text forms, the reading
 * rules, the move from the standard defaults, and what happens when the keychain refuses or is
 * locked. Values are written through the store and then read back through it or straight from the
 * keychain, which tells a migrated value from one that still sits in the defaults. Faults are
 * injected by scoped objects, so the checks after a block run against a working keychain again.
 * Log lines are captured to confirm that failures are reported.
 */
#include "app/services/foundation/shared_account_defaults.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

using foundation::Data;
using foundation::DefaultsValue;
using foundation::UserDefaults;
using security::Keychain;
using Store = SharedAccountDefaults;

// Member order matters: the directory exists before the file root that uses its path, and goes
// after it. The defaults are reset in the constructor body, when the root is already in place, and
// in the destructor body, before the root is lifted.
class SharedAccountDefaultsTest : public ::testing::Test {
protected:
    SharedAccountDefaultsTest() : root(dir.path()) { UserDefaults::resetForTesting(); }
    ~SharedAccountDefaultsTest() override { UserDefaults::resetForTesting(); }

    // Asks the keychain directly. Going through the store would trigger the migration and hide
    // whether the item was already there.
    std::optional<std::string> keychainText(std::string_view key) {
        auto item = Keychain::shared().copy(Store::service, key);
        if (!item.found()) return std::nullopt;
        return item.data.toString();
    }
    void setLegacy(std::string_view key, DefaultsValue value) { UserDefaults::standard().set(key, std::move(value)); }
    bool hasLegacy(std::string_view key) { return UserDefaults::standard().object(key).has_value(); }

    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root;
    oslog::CaptureScope capture;
};

TEST_F(SharedAccountDefaultsTest, ValuesAreStoredAsTheirTexts) {
    // A zero byte and 0xFF, which is not valid UTF-8, show that bytes pass through without being
    // treated as text.
    EXPECT_TRUE(Store::set(Data({0x00, 0xFF}), "bytes"));
    EXPECT_TRUE(Store::set(std::string("Me"), "text"));
    // The array type decays to a character pointer, which is not bool, so set() takes the text
    // branch and stores the word itself.
    EXPECT_TRUE(Store::set("literal", "literal"));
    EXPECT_TRUE(Store::set(true, "flag"));
    EXPECT_TRUE(Store::set(false, "off"));
    EXPECT_TRUE(Store::set(std::int64_t{-1234}, "negative"));
    EXPECT_TRUE(Store::set(1718000000000LL, "millis"));
    EXPECT_TRUE(Store::setString("1.0", "MultiPlaylist_MigrationVersion"));

    EXPECT_EQ(Store::data("bytes").value, Data({0x00, 0xFF}));
    EXPECT_EQ(keychainText("text"), "Me");
    EXPECT_EQ(keychainText("literal"), "literal");
    EXPECT_EQ(keychainText("flag"), "true");
    EXPECT_EQ(keychainText("off"), "false");
    EXPECT_EQ(keychainText("negative"), "-1234");
    EXPECT_EQ(Store::integer("millis").value, 1718000000000LL);
    EXPECT_EQ(Store::string("MultiPlaylist_MigrationVersion").value, "1.0");
    EXPECT_EQ(Store::boolValue("flag").value, true);
    EXPECT_EQ(Store::boolValue("off").value, false);

    // Looks at the raw item, since the store's own readers do not report its accessibility.
    auto item = Keychain::shared().copy(Store::service, "flag");
    EXPECT_EQ(item.accessibility, security::Accessibility::afterFirstUnlock);
}

TEST_F(SharedAccountDefaultsTest, ReadingRules) {
    struct Row {
        Data stored;
        std::optional<std::string> text;
        std::optional<bool> flag;
        std::optional<std::int64_t> integer;
    };
    // Each row gives the text, Boolean and integer readings of the same bytes. "1" reads as the
    // text "1", false and 1 at once. The long numbers sit on the 64-bit limits:
    // 9223372036854775807 is the largest value, and one more gives no integer.
    const Row rows[] = {
        {Data("true"), "true", true, std::nullopt},
        {Data("TRUE"), "TRUE", false, std::nullopt},
        {Data("1"), "1", false, 1},
        {Data("+7"), "+7", false, 7},
        {Data("-7"), "-7", false, -7},
        {Data("7 "), "7 ", false, std::nullopt},
        {Data(" 7"), " 7", false, std::nullopt},
        {Data("12a"), "12a", false, std::nullopt},
        {Data(""), "", false, std::nullopt},
        {Data("+"), "+", false, std::nullopt},
        {Data("+-7"), "+-7", false, std::nullopt},
        {Data("9223372036854775807"), "9223372036854775807", false, INT64_MAX},
        {Data("-9223372036854775808"), "-9223372036854775808", false, INT64_MIN},
        {Data("9223372036854775808"), "9223372036854775808", false, std::nullopt},
        {Data({0xC3, 0x28}), std::nullopt, std::nullopt, std::nullopt},  // not UTF-8
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("<bytes>"));
        // Each row replaces the previous one under the same key, so the update path is exercised
        // from the second row on.
        ASSERT_TRUE(Store::persist(row.stored, "k"));
        EXPECT_EQ(Store::data("k"), (Store::Read<Data>{Store::ReadStatus::found, row.stored}));
        EXPECT_EQ(Store::string("k"), (Store::Read<std::string>{Store::ReadStatus::found, row.text}));
        EXPECT_EQ(Store::boolValue("k"), (Store::Read<bool>{Store::ReadStatus::found, row.flag}));
        EXPECT_EQ(Store::integer("k"), (Store::Read<std::int64_t>{Store::ReadStatus::found, row.integer}));
    }
    // With the item gone the status turns to "missing", whereas an unreadable row above stayed
    // "found" with no value.
    Store::removeObject("k");
    EXPECT_EQ(Store::read("k").status, Store::ReadStatus::missing);
    EXPECT_EQ(Store::integer("k"), (Store::Read<std::int64_t>{Store::ReadStatus::missing, std::nullopt}));
    EXPECT_EQ(Store::boolValue("k"), (Store::Read<bool>{Store::ReadStatus::missing, std::nullopt}));
}

// Two keys that differ only in case name separate items, so neither write touches the other.
TEST_F(SharedAccountDefaultsTest, KeysAreCaseSensitive) {
    Store::setString("a", "Key");
    Store::setString("b", "key");
    EXPECT_EQ(Store::string("Key").value, "a");
    EXPECT_EQ(Store::string("key").value, "b");
}

TEST_F(SharedAccountDefaultsTest, SetWithNothingRemovesAndUnstorableTypesChangeNothing) {
    Store::setString("kept", "k");
    // A double reaches the last branch of set(), which returns false without calling the keychain,
    // so "kept" survives.
    EXPECT_FALSE(Store::set(2.5, "k"));
    EXPECT_FALSE(Store::set(foundation::Date(), "k"));
    EXPECT_EQ(Store::string("k").value, "kept");
    // An empty optional and a bare nullopt take different branches of set(); both end in
    // removeObject().
    Store::set(std::optional<std::string>(), "k");
    EXPECT_EQ(Store::data("k").status, Store::ReadStatus::missing);

    Store::setString("again", "k");
    Store::set(std::nullopt, "k");
    EXPECT_EQ(Store::data("k").status, Store::ReadStatus::missing);
}

TEST_F(SharedAccountDefaultsTest, LegacyValuesMoveIntoTheKeychainOnFirstRead) {
    struct Row {
        DefaultsValue legacy;
        std::optional<std::string> migrated;
    };
    // A whole double migrates without its fraction, 3.0 as "3", while 2.5 keeps it. Arrays,
    // dictionaries and dates have no text form, so their rows expect nothing to be migrated.
    const Row rows[] = {
        {DefaultsValue(true), "true"},
        {DefaultsValue(false), "false"},
        {DefaultsValue(1), "1"},
        {DefaultsValue(3.0), "3"},
        {DefaultsValue(2.5), "2.5"},
        {DefaultsValue("text"), "text"},
        {DefaultsValue(Data("raw")), "raw"},
        {DefaultsValue(DefaultsValue::Array{DefaultsValue(1)}), std::nullopt},
        {DefaultsValue(DefaultsValue::Dictionary{{"a", DefaultsValue(1)}}), std::nullopt},
        {DefaultsValue(foundation::Date::fromTimeIntervalSinceReferenceDate(5)), std::nullopt},
    };
    int n = 0;
    for (const auto& row : rows) {
        // A key per row, because an item migrated for an earlier row would answer before the
        // legacy value was looked at.
        std::string key = "legacy." + std::to_string(n++);
        SCOPED_TRACE(key);
        setLegacy(key, row.legacy);
        // This read does the migration; the keychain check below relies on it having run.
        auto read = Store::data(key);
        if (row.migrated) {
            EXPECT_EQ(read.value, Data(*row.migrated));
            EXPECT_EQ(keychainText(key), row.migrated);
        } else {
            EXPECT_EQ(read.status, Store::ReadStatus::missing);
            EXPECT_FALSE(keychainText(key));
        }
        // a read never drops the legacy copy
        EXPECT_TRUE(hasLegacy(key));
    }

    // The legacy type is not kept, only its text. True becomes "true" and reads as true, but the
    // number 1 becomes "1", which is false as a Boolean and 1 as an integer.
    setLegacy("bool.true", DefaultsValue(true));
    EXPECT_EQ(Store::boolValue("bool.true").value, true);
    setLegacy("number.one", DefaultsValue(1));
    EXPECT_EQ(Store::boolValue("number.one").value, false);
    EXPECT_EQ(Store::integer("number.one").value, 1);
}

TEST_F(SharedAccountDefaultsTest, WritesAndRemovalsDropTheLegacyCopy) {
    setLegacy("a", DefaultsValue("old"));
    // No read comes before this write, so the old value is dropped by the write itself and never
    // reaches the keychain.
    Store::setString("new", "a");
    EXPECT_FALSE(hasLegacy("a"));
    EXPECT_EQ(Store::string("a").value, "new");

    setLegacy("b", DefaultsValue("old"));
    Store::removeObject("b");
    EXPECT_FALSE(hasLegacy("b"));
    // Had the legacy value stayed, this read would have migrated "old" and reported it as found.
    EXPECT_EQ(Store::data("b").status, Store::ReadStatus::missing);
}

TEST_F(SharedAccountDefaultsTest, RefusedWriteKeepsTheOldItemAndTellsTheCaller) {
    ASSERT_TRUE(Store::persist(Data("[{\"name\":\"Home\"}]"), "MultiPlaylist_Configurations"));
    {
        security::KeychainFaults faults;
        // The refusal is not "item not found", so persist() gives up after the update and does not
        // try to add.
        faults.refuseNextUpdate(security::errSecIO);
        EXPECT_FALSE(Store::persist(Data("[]"), "MultiPlaylist_Configurations"));
    }
    EXPECT_EQ(Store::string("MultiPlaylist_Configurations").value, "[{\"name\":\"Home\"}]");
    EXPECT_TRUE(
        capture.contains("❌ IPTV Error: Failed to persist shared account key 'MultiPlaylist_Configurations' "
                         "to the keychain (OSStatus -36)"));
    {
        security::KeychainFaults faults;
        // A write cut short must look like a refused one: false for the caller, and the old list
        // still readable afterwards.
        faults.crashNextWrite();
        EXPECT_FALSE(Store::persist(Data("[]"), "MultiPlaylist_Configurations"));
    }
    EXPECT_EQ(Store::string("MultiPlaylist_Configurations").value, "[{\"name\":\"Home\"}]");
}

TEST_F(SharedAccountDefaultsTest, RefusedAddOfANewKeyKeepsTheLegacyCopy) {
    setLegacy("com.orvane.profiles.activeId", DefaultsValue("OWNER"));
    {
        security::KeychainFaults faults;
        // Only adds are refused. The key is new, so the update finds no item, the add fails, and
        // setData() returns before it reaches the legacy copy.
        faults.refuseAll(security::KeychainOperation::add, security::errSecMissingEntitlement);
        EXPECT_FALSE(Store::setString("OTHER", "com.orvane.profiles.activeId"));
    }
    EXPECT_TRUE(
        capture.contains("❌ IPTV Error: Failed to persist shared account key 'com.orvane.profiles.activeId' "
                         "to the keychain (OSStatus -34018)"));
    EXPECT_TRUE(hasLegacy("com.orvane.profiles.activeId"));
    // Must come before the read below, which finds no item and moves "OWNER" into the keychain.
    EXPECT_FALSE(keychainText("com.orvane.profiles.activeId"));
    EXPECT_EQ(Store::string("com.orvane.profiles.activeId").value, "OWNER");
}

TEST_F(SharedAccountDefaultsTest, LockedKeychainIsUnavailableNotEmpty) {
    Store::setString("real", "MultiPlaylist_Configurations");
    // Set after the write, because a successful setString() would have removed it. The two values
    // differ so that the checks show which one was read.
    setLegacy("MultiPlaylist_Configurations", DefaultsValue("stale legacy"));
    {
        security::KeychainFaults faults;
        faults.setLocked(true);
        // A locked keychain does not answer "not found", so read() returns before the legacy
        // lookup and "stale legacy" never surfaces.
        auto result = Store::read("MultiPlaylist_Configurations");
        EXPECT_EQ(result.status, Store::ReadStatus::unavailable);
        EXPECT_EQ(result.keychainStatus, security::errSecInteractionNotAllowed);
        EXPECT_FALSE(result.data);
        // The typed readers say the same: no value, and never "missing".
        const char* key = "MultiPlaylist_Configurations";
        EXPECT_EQ(Store::data(key), (Store::Read<Data>{Store::ReadStatus::unavailable, std::nullopt}));
        EXPECT_EQ(Store::string(key), (Store::Read<std::string>{Store::ReadStatus::unavailable, std::nullopt}));
        EXPECT_EQ(Store::boolValue(key), (Store::Read<bool>{Store::ReadStatus::unavailable, std::nullopt}));
        EXPECT_EQ(Store::integer(key), (Store::Read<std::int64_t>{Store::ReadStatus::unavailable, std::nullopt}));
        EXPECT_TRUE(
            capture.contains("❌ IPTV Error: Shared account key 'MultiPlaylist_Configurations' is unavailable: "
                             "the keychain could not be read (OSStatus -25308)"));
        // writes fail rather than pretend
        EXPECT_FALSE(Store::setString("[]", "MultiPlaylist_Configurations"));
    }
    // Neither the legacy copy nor an empty value replaced the real one.
    auto after = Store::read("MultiPlaylist_Configurations");
    // With the lock lifted the first value is back, which shows that the refused write and the
    // reads under lock changed nothing.
    EXPECT_EQ(after.status, Store::ReadStatus::found);
    EXPECT_EQ(after.data, Data("real"));
}

TEST_F(SharedAccountDefaultsTest, ItemsOutliveTheSettings) {
    Store::setString("roster", "com.orvane.profiles.v1");
    // A reinstall wipes the settings but not the keychain.
    std::filesystem::remove_all(UserDefaults::fileForDomain(UserDefaults::standardDomain));
    // Resets the defaults after their file is gone, so the roster read next can only come from the
    // keychain.
    UserDefaults::resetForTesting();
    EXPECT_EQ(Store::string("com.orvane.profiles.v1").value, "roster");
}

}  // namespace
}  // namespace orvane
