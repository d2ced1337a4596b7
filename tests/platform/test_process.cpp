// Starting processes through the funnel, waiting for a process to end, and
// hand-over files written fresh.
#include "platform/Process.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Process, StartsGoThroughTheFunnelWithTheirArgumentVector) {
    std::string error;
    {
        // Nothing installed (as in every test): nothing is ever started.
        EXPECT_FALSE(plat::StartProcess("/bin/true", {}, error));
        EXPECT_FALSE(error.empty());
    }
    plat::LaunchRecorder rec;
    EXPECT_TRUE(plat::StartProcess("/opt/quva/quva", {"--after-restart", "42"}, error));
    EXPECT_TRUE(plat::StartProcess("/opt/quva/quva", {"/dev/ttyUSB0", "a b;c", ""}, error));
    ASSERT_EQ(rec.Starts().size(), 2u);
    EXPECT_EQ(rec.Starts()[0].program, "/opt/quva/quva");
    EXPECT_EQ(rec.Starts()[0].args, (std::vector<std::string>{"--after-restart", "42"}));
    // Words with blanks and shell characters stay single words.
    EXPECT_EQ(rec.Starts()[1].args, (std::vector<std::string>{"/dev/ttyUSB0", "a b;c", ""}));
    rec.succeed = false;
    error.clear();
    EXPECT_FALSE(plat::StartProcess("/opt/quva/quva", {}, error));
    EXPECT_FALSE(error.empty());
}

TEST(Process, WaitEndsWhenTheProcessHasEnded) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    EXPECT_FALSE(plat::WaitForProcessEnd(child, 0)); // still there
    ::close(fds[1]);                                 // it ends now
    EXPECT_TRUE(plat::WaitForProcessEnd(child, 20000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(plat::WaitForProcessEnd(child, 0)); // gone altogether
    EXPECT_TRUE(plat::WaitForProcessEnd(0, 0));
}

TEST(Process, FreshFileReplacesWhateverHadItsName) {
    TempDir dir;
    std::string error;
    struct stat st {};

    // A file left with other content: replaced, not appended to.
    const std::string path = dir.Write("DoRestartQUVA.bat", "old content\r\nrun me\r\n");
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(plat::WriteFreshFile(path, "new", 0600, error)) << error;
    EXPECT_EQ(TempDir::Read(path), "new");
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted under the name: the link goes, its target stays as it was.
    const std::string target = dir.Write("elsewhere.txt", "keep me");
    const std::string link = dir.File("OnRestartQUVA_MainEditContent.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(plat::WriteFreshFile(link, "view", 0600, error)) << error;
    EXPECT_EQ(TempDir::Read(target), "keep me");
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TempDir::Read(link), "view");

    // A FIFO is replaced without waiting for a reader.
    const std::string fifo = dir.File("OnRestartQUVA_HexEditContent.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(plat::WriteFreshFile(fifo, "hex", 0600, error)) << error;
    EXPECT_EQ(TempDir::Read(fifo), "hex");

    // A folder of that name cannot be replaced: refused, with the reason.
    fs::create_directory(dir.File("DoRestartQUVA_AndConnect.bat"));
    error.clear();
    EXPECT_FALSE(plat::WriteFreshFile(dir.File("DoRestartQUVA_AndConnect.bat"), "x", 0600, error));
    EXPECT_FALSE(error.empty());

    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".quva-new-"), std::string::npos) << e.path();
}
