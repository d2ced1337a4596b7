#include "Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(Paths, FoldersFollowXdgAndAreCreated) {
    fs::path tmp = fs::temp_directory_path() / ("quva-paths-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "cfg").c_str(), 1);
    EXPECT_EQ(paths::DataFolder(), (tmp / "data/Kestrix/QUVA/DATA/").string());
    EXPECT_TRUE(fs::is_directory(tmp / "data/Kestrix/QUVA/DATA/BACKUP"));
    EXPECT_EQ(paths::BackupFolder(), (tmp / "data/Kestrix/QUVA/DATA/BACKUP/").string());
    EXPECT_EQ(paths::SettingsFile(), (tmp / "cfg/Kestrix/Tidewell.ini").string());
    EXPECT_TRUE(fs::is_directory(tmp / "cfg/Kestrix"));
    fs::remove_all(tmp);
}
