// Replacing a custom file by another file: the backup comes first and must
// read back; the file is replaced whole or not at all.
#include "CommandFileFormat.h"
#include "CommandFileStore.h"
#include "FileSizeLimit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace cmdfile;

namespace {

class ChangeFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        folder = tmp.path;
        custom = tmp.Write(CustomFileName(1), kOld);
        chosen = tmp.Write("other.txt", kNew);
    }
    std::string Backup(int k) const { return folder + "BACKUP/" + BackupFileName(1, k); }
    bool Change(const std::string& from) { return ChangeCustomFile(folder, 1, from, &backup, &problem); }
    void ExpectUnchanged() {
        EXPECT_EQ(TempDir::Read(custom), kOld);
        EXPECT_FALSE(problem.empty());
        EXPECT_TRUE(backup.empty());
    }

    static constexpr const char* kOld = "<B>Old\r\n\t;<b>AT\r\n";
    static constexpr const char* kNew = "<B>New\r\n\t;AT+CSQ\r\n\t;<d>ATI\r\n";
    TempDir tmp;
    std::string folder, custom, chosen, backup, problem;
};

} // namespace

TEST_F(ChangeFile, MakesTheBackupFolderAndTheFirstBackup) {
    ASSERT_TRUE(Change(chosen)) << problem;
    EXPECT_EQ(backup, Backup(0));
    EXPECT_EQ(TempDir::Read(Backup(0)), kOld);
    EXPECT_EQ(TempDir::Read(custom), kNew);
    EXPECT_EQ(TempDir::Read(chosen), kNew);
}

TEST_F(ChangeFile, TheBackupTakesTheFirstFreeNumber) {
    tmp.Write("BACKUP/" + BackupFileName(1, 0), "zero");
    tmp.Write("BACKUP/" + BackupFileName(1, 2), "two");
    tmp.Write("BACKUP/" + BackupFileName(0, 1), "of file 0");
    ASSERT_TRUE(Change(chosen)) << problem;
    EXPECT_EQ(backup, Backup(1));
    EXPECT_EQ(TempDir::Read(Backup(1)), kOld);
    EXPECT_EQ(TempDir::Read(Backup(0)), "zero"); // nothing is overwritten
    EXPECT_EQ(TempDir::Read(Backup(2)), "two");
}

// Nothing changes, and no backup is made, when the chosen file cannot be used
// or the backup cannot be kept.
TEST_F(ChangeFile, RefusalsChangeNothing) {
    // The file itself, by its name and through a link.
    EXPECT_FALSE(Change(custom));
    ExpectUnchanged();
    ASSERT_EQ(::symlink(custom.c_str(), (folder + "link.txt").c_str()), 0);
    EXPECT_FALSE(Change(folder + "link.txt"));
    ExpectUnchanged();
    EXPECT_NE(problem.find("itself"), std::string::npos) << problem;
    // A folder and a FIFO are no command files.
    std::filesystem::create_directory(folder + "dir");
    EXPECT_FALSE(Change(folder + "dir"));
    ExpectUnchanged();
    ASSERT_EQ(::mkfifo((folder + "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Change(folder + "fifo"));
    ExpectUnchanged();
    EXPECT_FALSE(std::filesystem::exists(folder + "BACKUP"));
    // No backup folder can be made where a file stands.
    tmp.Write("BACKUP", "a file");
    EXPECT_FALSE(Change(chosen));
    ExpectUnchanged();
    EXPECT_NE(problem.find("BACKUP"), std::string::npos) << problem;
}

TEST_F(ChangeFile, AFailedBackupLeavesTheFileAndAFailedReplaceKeepsTheBackup) {
    const std::string big(64 * 1024, 'x');
    // Room for neither: the backup fails and the file is not touched.
    const std::string bigOld = "<B>Old\r\n\t;" + big + "\r\n";
    TempDir::WriteFile(custom, bigOld);
    EXPECT_EQ(ExitCodeUnderFileSizeLimit(4096, [&] { return Change(chosen) ? 1 : 0; }), 0);
    EXPECT_EQ(TempDir::Read(custom), bigOld);
    EXPECT_FALSE(std::filesystem::exists(Backup(0)));

    // Room for the backup, not for the new file: the old file stays and so
    // does its backup.
    TempDir::WriteFile(custom, kOld);
    const std::string bigNew = tmp.Write("big.txt", "<B>Big\r\n\t;" + big + "\r\n");
    EXPECT_EQ(ExitCodeUnderFileSizeLimit(4096,
                                         [&] {
                                             if (Change(bigNew)) return 1;
                                             return problem.find(Backup(0)) != std::string::npos ? 0 : 2;
                                         }),
              0);
    EXPECT_EQ(TempDir::Read(custom), kOld);
    EXPECT_EQ(TempDir::Read(Backup(0)), kOld);
}

TEST_F(ChangeFile, AMissingFileIsMadeWithoutABackup) {
    ASSERT_EQ(::unlink(custom.c_str()), 0);
    ASSERT_TRUE(Change(chosen)) << problem;
    EXPECT_TRUE(backup.empty());
    EXPECT_EQ(TempDir::Read(custom), kNew);
}

// A custom file made read-only is not replaced, and no backup of it is made.
TEST_F(ChangeFile, AReadOnlyCustomFileIsNotReplaced) {
    ASSERT_EQ(::chmod(custom.c_str(), 0444), 0);
    EXPECT_FALSE(Change(chosen));
    ExpectUnchanged();
    EXPECT_NE(problem.find("access denied"), std::string::npos) << problem;
    EXPECT_NE(problem.find(custom), std::string::npos) << problem;
    EXPECT_NE(problem.find("Permission denied (the file is read-only)"), std::string::npos) << problem;
    EXPECT_FALSE(std::filesystem::exists(Backup(0)));
    struct stat st {};
    ASSERT_EQ(::stat(custom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}
