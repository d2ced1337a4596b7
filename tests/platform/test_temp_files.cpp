// The program's temporary files: made locked, and found again as leftovers
// only when nobody holds them.
#include "TempDir.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(TempFiles, NamesAreThePrefixAMiddleAndSixLettersOrDigits) {
    const auto csv = [](std::string_view m) { return m == "x.csv."; };
    struct Case {
        const char* name;
        bool temp;
    } cases[] = {
        {".x.csv.Ab12Cd", true}, {".x.csv.Ab12C", false},  {".x.csv.Ab12C-", false},
        {"x.csv.Ab12Cd", false}, {".y.csv.Ab12Cd", false}, {".x.csv.Ab12Cde", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tempfile::IsTempName(c.name, ".", csv), c.temp) << c.name;
    EXPECT_TRUE(tempfile::IsTempName(".quva-new-000aZz", ".quva-new-", {}));
    EXPECT_FALSE(tempfile::IsTempName(".quva-new-x000aZz", ".quva-new-", {}));
}

// A save that is killed midway leaves its file; while it writes, the file is
// locked and stays.
TEST(TempFiles, OnlyWhatNobodyHoldsIsRemoved) {
    TempDir dir;
    const auto ours = [](std::string_view m) { return m == "data.txt."; };
    // Leftovers and look-alikes.
    TempDir::WriteFile(dir.path + ".data.txt.Lft001", std::string(1 << 20, 'x'));
    TempDir::WriteFile(dir.path + ".data.txt.swp", "editor");
    TempDir::WriteFile(dir.path + ".notes.txt.Lft002", "another program's");
    fs::create_directory(dir.path + ".data.txt.Dir003");
    TempDir::WriteFile(dir.path + "elsewhere", "kept");
    fs::create_symlink(dir.path + "elsewhere", dir.path + ".data.txt.Lnk004");

    // A save under way in another process: it holds its file until killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        std::string name = dir.path + ".data.txt.XXXXXX";
        const int fd = tempfile::CreateLocked(name);
        const char c = fd >= 0 ? '1' : '0';
        (void)::write(ready[1], &c, 1);
        (void)::write(ready[1], name.c_str(), name.size());
        ::close(ready[1]);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char buf[4096] = {};
    ssize_t got = 0, n;
    while ((n = ::read(ready[0], buf + got, sizeof buf - 1 - static_cast<size_t>(got))) > 0)
        got += n;
    ::close(ready[0]);
    ASSERT_GT(got, 1);
    ASSERT_EQ(buf[0], '1');
    const std::string held(buf + 1);

    std::vector<std::string> removed = tempfile::RemoveLeftovers(dir.path, ".", ours);
    EXPECT_EQ(removed, (std::vector<std::string>{dir.path + ".data.txt.Lft001"}));
    EXPECT_TRUE(fs::exists(held)) << "a file being written was taken for a leftover";
    for (const char* kept : {".data.txt.swp", ".notes.txt.Lft002", ".data.txt.Dir003", "elsewhere"})
        EXPECT_TRUE(fs::exists(dir.path + kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(dir.path + ".data.txt.Lnk004"));

    // The save is killed: its file is a leftover now.
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    removed = tempfile::RemoveLeftovers(dir.path, ".", ours);
    EXPECT_EQ(removed, (std::vector<std::string>{held}));
    EXPECT_FALSE(fs::exists(held));
}
