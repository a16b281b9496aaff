/*
 * Checks folder resolution against real folders on disk, with a root override and with environment
 * variables. Both are process-wide state, so a test puts back what it changes. Each test makes its
 * TemporaryDirectory first, so that it outlives any root pointing into it.
 */
#include "platform/foundation/file_locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using foundation::FileLocations;

TEST(FileLocations, RootMovesEveryLocationAndIsRestored) {
    foundation::TemporaryDirectory tmp;
    // Taken before the override, to compare with once the inner scope has ended.
    auto before = FileLocations::configDirectory();
    {
        foundation::ScopedFileRoot root(tmp.path());
        EXPECT_EQ(FileLocations::configDirectory(), tmp.path() / "config");
        EXPECT_EQ(FileLocations::cachesDirectory(), tmp.path() / "cache");
        EXPECT_EQ(FileLocations::dataDirectory(), tmp.path() / "data");
        EXPECT_EQ(FileLocations::temporaryDirectory(), tmp.path() / "tmp");
        EXPECT_EQ(FileLocations::appGroupContainer("group.pellmark.Orvane"),
                  tmp.path() / "data" / "AppGroups" / "group.pellmark.Orvane");
        // Asking for the path was enough to create the folder.
        EXPECT_TRUE(fs::is_directory(tmp.path() / "cache"));
    }
    EXPECT_EQ(FileLocations::configDirectory(), before);
}

TEST(FileLocations, XdgVariablesAndPrivateTemporaryFolder) {
    foundation::TemporaryDirectory tmp;
    setenv("XDG_CACHE_HOME", tmp.path().c_str(), 1);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // The cache leaf "orvane" and the temporary leaf "orvane-<uid>" differ, so both fit under the
    // same base.
    EXPECT_EQ(FileLocations::cachesDirectory(), tmp.path() / "orvane");
    auto t = FileLocations::temporaryDirectory();
    struct stat st {};
    ASSERT_EQ(::stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("TMPDIR");
}

TEST(FileLocations, AppGroupRejectsPathLikeIdentifiers) {
    foundation::TemporaryDirectory tmp;
    foundation::ScopedFileRoot root(tmp.path());
    EXPECT_THROW(FileLocations::appGroupContainer("../x"), std::invalid_argument);
    EXPECT_THROW(FileLocations::appGroupContainer(""), std::invalid_argument);
}
