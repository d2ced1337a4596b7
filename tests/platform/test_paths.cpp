/*
 * Checks, under a temporary home, that asking for the data, backup and settings paths gives the
 * expected names and leaves the data and configuration folders on disk.
 */
#include "platform/Paths.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Paths, FoldersFollowXdgAndAreCreated) {
    TempHome home;
    ASSERT_FALSE(fs::exists(home.ConfigDir())); // so the test sees it made
    EXPECT_EQ(paths::DataFolder(), home.DataDir());
    EXPECT_TRUE(fs::is_directory(home.DataDir() + "BACKUP"));
    EXPECT_EQ(paths::BackupFolder(), home.DataDir() + "BACKUP/");
    EXPECT_EQ(paths::SettingsFile(), home.Ini());
    EXPECT_TRUE(fs::is_directory(home.ConfigDir()));
}
