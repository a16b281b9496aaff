#include "app/services/playlist/keychain_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_locations.h"

namespace orvane {
namespace {

using security::Accessibility;
using security::Keychain;
using security::KeychainFaults;
using security::KeychainOperation;

constexpr const char* kService = "com.Orvane.playliststore";

class KeychainManagerTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temp;
    Keychain keychain{temp.path() / "keychain"};
    KeychainManager manager{kService, keychain};
};

TEST_F(KeychainManagerTest, SavesReplacesLoadsAndDeletes) {
    EXPECT_EQ(manager.load("k"), std::nullopt);
    manager.save("first", "k");
    manager.save("second", "k");
    EXPECT_EQ(manager.load("k"), "second");
    // One item, under the manager's service, readable after first unlock.
    auto accounts = keychain.copyAll(kService);
    EXPECT_EQ(accounts.accounts, std::vector<std::string>{"k"});
    EXPECT_EQ(keychain.copy(kService, "k").accessibility, Accessibility::afterFirstUnlock);
    EXPECT_EQ(keychain.copy("com.Orvane.other", "k").status, security::errSecItemNotFound);

    manager.deleteItem("k");
    EXPECT_EQ(manager.load("k"), std::nullopt);
    EXPECT_NO_THROW(manager.deleteItem("k"));  // nothing to delete is no error
}

TEST_F(KeychainManagerTest, RefusedWriteKeepsTheOldValueAndSaysSo) {
    manager.save("kept", "k");
    for (auto operation : {KeychainOperation::update, KeychainOperation::add}) {
        KeychainFaults faults(keychain);
        faults.refuseAll(operation, security::errSecMissingEntitlement);
        if (operation == KeychainOperation::update) {
            try {
                manager.save("lost?", "k");
                ADD_FAILURE() << "refused update passed";
            } catch (const KeychainManager::KeychainError& e) {
                EXPECT_EQ(e.status(), security::errSecMissingEntitlement);
                EXPECT_FALSE(e.isUnavailable());
            }
        } else {
            // A new item whose add is refused: the error, and nothing stored.
            EXPECT_THROW(manager.save("new", "other"), KeychainManager::KeychainError);
            EXPECT_EQ(manager.load("other"), std::nullopt);
        }
        EXPECT_EQ(manager.load("k"), "kept");
    }
    {
        KeychainFaults faults(keychain);
        faults.crashNextWrite();
        EXPECT_THROW(manager.save("torn", "k"), KeychainManager::KeychainError);
    }
    EXPECT_EQ(manager.load("k"), "kept");
}

TEST_F(KeychainManagerTest, LockedKeychainIsAnErrorNotAnEmptyAnswer) {
    manager.save("value", "k");
    KeychainFaults faults(keychain);
    faults.setLocked(true);
    for (const char* key : {"k", "missing"}) {
        try {
            (void)manager.load(key);
            ADD_FAILURE() << key;
        } catch (const KeychainManager::KeychainError& e) {
            EXPECT_TRUE(e.isUnavailable()) << key;
            EXPECT_EQ(e.status(), security::errSecInteractionNotAllowed);
        }
    }
    EXPECT_THROW(manager.save("other", "k"), KeychainManager::KeychainError);
    EXPECT_THROW(manager.deleteItem("k"), KeychainManager::KeychainError);
    faults.setLocked(false);
    EXPECT_EQ(manager.load("k"), "value");
}

TEST_F(KeychainManagerTest, ReadingMovesOlderItemsToAfterFirstUnlock) {
    ASSERT_EQ(keychain.add(kService, "old", "legacy", Accessibility::whenUnlocked), security::errSecSuccess);
    {
        // A refused rewrite leaves the item as it was; the read still answers.
        KeychainFaults faults(keychain);
        faults.refuseNextUpdate(security::errSecIO);
        EXPECT_EQ(manager.load("old"), "legacy");
        EXPECT_EQ(keychain.copy(kService, "old").accessibility, Accessibility::whenUnlocked);
    }
    EXPECT_EQ(manager.load("old"), "legacy");
    const auto after = keychain.copy(kService, "old");
    EXPECT_EQ(after.accessibility, Accessibility::afterFirstUnlock);
    EXPECT_EQ(after.data.toString(), "legacy");
}

TEST_F(KeychainManagerTest, BytesThatAreNotTextReadAsNothing) {
    const foundation::Data invalid{0xff, 0xfe, 0x41};
    ASSERT_EQ(keychain.add(kService, "bin", invalid), security::errSecSuccess);
    EXPECT_EQ(manager.load("bin"), std::nullopt);
    ASSERT_EQ(keychain.add(kService, "empty", foundation::Data()), security::errSecSuccess);
    EXPECT_EQ(manager.load("empty"), "");
}

TEST_F(KeychainManagerTest, OtherStatusesFailLoadAndDelete) {
    manager.save("v", "k");
    KeychainFaults faults(keychain);
    faults.refuseNext(KeychainOperation::copy, security::errSecDecode);
    try {
        (void)manager.load("k");
        ADD_FAILURE();
    } catch (const KeychainManager::KeychainError& e) {
        EXPECT_EQ(e.status(), security::errSecDecode);
        EXPECT_FALSE(e.isUnavailable());
    }
    faults.refuseNext(KeychainOperation::remove, security::errSecIO);
    EXPECT_THROW(manager.deleteItem("k"), KeychainManager::KeychainError);
    EXPECT_EQ(manager.load("k"), "v");
}

}  // namespace
}  // namespace orvane
