#include "app/shell/local_record_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {
namespace fs = std::filesystem;

class LocalRecordStoreTest : public ::testing::Test {
protected:
    void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    foundation::TemporaryDirectory temp;
    foundation::ScopedFileRoot root{temp.path()};
    foundation::UserDefaults& defaults = foundation::UserDefaults::standard();
    fs::path folder = temp.path() / "records";
    oslog::CaptureScope log;

    void SetUp() override {
        fs::create_directories(folder);
        for (const char* k : {kCloudStoreRebuildPendingKey, kCloudStoreURLPathKey, kCloudStoreRepushPendingKey})
            defaults.removeObject(k);
    }
};

TEST_F(LocalRecordStoreTest, NoRequestTouchesNothing) {
    touch(folder / "default.store");
    defaults.set(kCloudStoreURLPathKey, (folder / "default.store").string());
    performPendingCloudStoreRebuild(defaults, folder);
    EXPECT_TRUE(fs::exists(folder / "default.store"));
    EXPECT_FALSE(defaults.object(kCloudStoreRepushPendingKey));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LocalRecordStoreTest, ARequestRemovesTheStoreAndItsCompanionsOnce) {
    const fs::path store = folder / "default.store";
    touch(store);
    touch(store.string() + "-wal");
    defaults.set(kCloudStoreRebuildPendingKey, true);
    defaults.set(kCloudStoreURLPathKey, store.string());
    performPendingCloudStoreRebuild(defaults, folder);
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));
    EXPECT_TRUE(log.contains("♻️ Cloud store rebuild: deleted 2 local store file(s) at " + store.string()));
    EXPECT_FALSE(defaults.boolValue(kCloudStoreRebuildPendingKey));
    EXPECT_TRUE(defaults.boolValue(kCloudStoreRepushPendingKey));

    log.clear();
    performPendingCloudStoreRebuild(defaults, folder);
    EXPECT_TRUE(log.lines().empty()) << "the request was consumed";
}

TEST_F(LocalRecordStoreTest, WithoutAStoredPathTheRequestIsStillConsumed) {
    defaults.set(kCloudStoreRebuildPendingKey, true);
    performPendingCloudStoreRebuild(defaults, folder);
    EXPECT_TRUE(log.contains("⚠️ Cloud store rebuild requested but no stored path — skipping file delete"));
    EXPECT_TRUE(defaults.boolValue(kCloudStoreRepushPendingKey));
    EXPECT_FALSE(defaults.boolValue(kCloudStoreRebuildPendingKey));
}

TEST_F(LocalRecordStoreTest, PathsOutsideTheStoreFolderAreNeverRemoved) {
    const fs::path outside = temp.path() / "precious.txt";
    touch(outside);
    fs::create_directories(folder / "sub");
    fs::create_symlink(outside, folder / "link.store");
    for (const fs::path& stored : {outside, folder / ".." / "precious.txt", folder / "link.store", folder / "sub"}) {
        SCOPED_TRACE(stored.string());
        defaults.set(kCloudStoreRebuildPendingKey, true);
        defaults.set(kCloudStoreURLPathKey, stored.string());
        performPendingCloudStoreRebuild(defaults, folder);
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_TRUE(fs::exists(folder / "sub"));
        bool refused = false;
        for (const auto& line : log.texts()) refused |= line.find("refused to delete") != std::string::npos;
        EXPECT_TRUE(refused);
        EXPECT_TRUE(defaults.boolValue(kCloudStoreRepushPendingKey));
        log.clear();
    }
}

TEST_F(LocalRecordStoreTest, TheContainerStartsEmptyWithTheSevenModelsAfterARebuild) {
    const fs::path store = folder / "default.store";
    {
        auto container = makeSyncedRecordContainer(store);
        EXPECT_EQ(container->storedSchemaVersion(), "1.0.0");
    }
    defaults.set(kCloudStoreRebuildPendingKey, true);
    defaults.set(kCloudStoreURLPathKey, store.string());
    performPendingCloudStoreRebuild(defaults, folder);
    EXPECT_FALSE(fs::exists(store));
    auto container = makeSyncedRecordContainer(store);
    EXPECT_EQ(container->storedModelNames(),
              (std::vector<std::string>{"SyncedPlaylist", "SyncedWatchProgress", "SyncedEncryptionKey",
                                        "SyncedUserPreferences", "SyncedContentFavourite", "SyncedLibraryItem",
                                        "SyncedRemovalTombstone"}));
    EXPECT_EQ(container->recordCount("SyncedPlaylist"), 0u);
    EXPECT_TRUE(fs::exists(store));
}

TEST(ModelContainer, AFileThatIsNoStoreIsAClearError) {
    foundation::TemporaryDirectory temp;
    std::ofstream(temp.path() / "bad.store") << std::string(4096, 'z');
    data::ModelConfiguration c;
    c.url = temp.path() / "bad.store";
    EXPECT_THROW(data::ModelContainer(data::Schema{"1.0.0", {"A"}}, c), data::ModelContainerError);
}

}  // namespace
}  // namespace orvane
