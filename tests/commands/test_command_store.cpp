// File access of the command files: creating missing files, the legacy copy,
// backups, and the save that survives a write error.
#include "CommandFileFormat.h"
#include "CommandFileModel.h"
#include "CommandFileStore.h"
#include "FileSizeLimit.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cmdfile;

namespace {

std::string Read(const std::string& path) {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(path, s, nullptr)) << path;
    return s;
}

void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteFileAtomic(path, bytes, nullptr));
}

int EntriesIn(const std::string& folder) {
    int n = 0;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return -1;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    ::closedir(d);
    return n;
}

} // namespace

TEST(CommandFileStore, FreshFolderGetsThreeDefaultFiles) {
    TempDir t;
    const int hide[3] = {0, 0, 0};
    FileError err;
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, &err));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Read(t.path + CustomFileName(n)), DefaultCustomContent(n));
    // A second pass changes nothing.
    Write(t.path + CustomFileName(1), "<B>mine\r\n");
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, &err));
    EXPECT_EQ(Read(t.path + CustomFileName(1)), "<B>mine\r\n");
}

TEST(CommandFileStore, HiddenFileIsNotCreated) {
    TempDir t;
    const int hide[3] = {0, 1, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_FALSE(FileExists(t.path + CustomFileName(1)));
    EXPECT_TRUE(FileExists(t.path + CustomFileName(2)));
}

TEST(CommandFileStore, LegacyFileSeedsFileZeroOnce) {
    TempDir t;
    const std::string legacy = std::string("<B>Old\r\n\t;AT\xE9\r\n\0tail", 21);
    Write(t.path + kLegacyCustomFileName, legacy);
    const int hide[3] = {0, 0, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_EQ(Read(t.path + CustomFileName(0)), legacy);
    EXPECT_EQ(Read(t.path + CustomFileName(1)), DefaultCustomContent(1));
    EXPECT_EQ(Read(t.path + kLegacyCustomFileName), legacy);

    // File 0 present: the legacy file is not copied again.
    Write(t.path + CustomFileName(0), "<B>New\r\n");
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_EQ(Read(t.path + CustomFileName(0)), "<B>New\r\n");
}

TEST(CommandFileStore, LegacyFileNotCopiedWhileFileZeroHidden) {
    TempDir t;
    Write(t.path + kLegacyCustomFileName, "<B>Old\r\n");
    const int hide[3] = {1, 0, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_FALSE(FileExists(t.path + CustomFileName(0)));
}

TEST(CommandFileStore, FailedLegacyCopyFallsBackToDefaultsAndSaysSo) {
    TempDir t;
    ASSERT_EQ(::mkdir((t.path + kLegacyCustomFileName).c_str(), 0700), 0); // exists, cannot be read
    const int hide[3] = {0, 0, 0};
    std::string notice;
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr, &notice));
    EXPECT_EQ(Read(t.path + CustomFileName(0)), DefaultCustomContent(0));
    EXPECT_NE(notice.find(kLegacyCustomFileName), std::string::npos);
}

TEST(CommandFileStore, CreateFailureNamesTheFileAndStops) {
    TempDir t;
    const std::string notFolder = t.path + "plainfile";
    Write(notFolder, "x");
    const int hide[3] = {0, 0, 0};
    FileError err;
    EXPECT_FALSE(EnsureCustomFiles(notFolder + "/", hide, &err));
    EXPECT_EQ(err.err, ENOTDIR);
    EXPECT_NE(err.Message().find("ATCommands_Custom0.txt"), std::string::npos);
}

TEST(CommandFileStore, BackupNameFillsTheFirstGap) {
    TempDir t;
    EXPECT_EQ(NextBackupPath(t.path, 1), t.path + "ATCommands_Custom1_0.txt");
    Write(t.path + "ATCommands_Custom1_0.txt", "a");
    Write(t.path + "ATCommands_Custom1_2.txt", "c");
    EXPECT_EQ(NextBackupPath(t.path, 1), t.path + "ATCommands_Custom1_1.txt");
    EXPECT_EQ(NextBackupPath(t.path, 0), t.path + "ATCommands_Custom0_0.txt");
}

TEST(CommandFileStore, AtomicWriteKeepsModeAndLeavesNoTemporary) {
    TempDir t;
    const std::string p = t.path + CustomFileName(0);
    Write(p, "one");
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    Write(p, "two");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Read(p), "two");
    EXPECT_EQ(EntriesIn(t.path), 1);
}

// A save that runs into a real write error (the file-size limit, so write()
// fails with EFBIG part-way) must leave the old file byte for byte.
TEST(CommandFileStore, SaveInterruptedByWriteErrorLeavesOldFileWhole) {
    TempDir t;
    const std::string p = t.path + CustomFileName(2);
    std::string old;
    for (int i = 0; i < 200; ++i)
        old += "<B>Root " + std::to_string(i % 16) + "\r\n\t;<b>AT+CGMM\r\n";
    CustomFileDoc doc = ParseCustomFile(old);
    Write(p, old);
    doc.roots[0].label = std::string(64 * 1024, 'x'); // the new contents outgrow the limit

    const int code = ExitCodeUnderFileSizeLimit(4096, [&] {
        FileError err;
        bool ok = WriteFileAtomic(p, SerializeCustomFile(doc), &err);
        return ok ? 1 : (err.err == EFBIG && err.what == "write" ? 0 : 2);
    });
    EXPECT_EQ(code, 0)
        << "1: the save claimed success, 2: another error, 3: no limit, -1: the child did not exit";
    EXPECT_EQ(Read(p), old);
    EXPECT_EQ(EntriesIn(t.path), 1) << "the temporary file was left behind";
}

TEST(CommandFileStore, SaveThroughASymbolicLinkKeepsTheLink) {
    TempDir t;
    ASSERT_EQ(::mkdir((t.path + "shared").c_str(), 0700), 0);
    const std::string target = t.path + "shared/mine.txt";
    Write(target, "old");
    const std::string link = t.path + CustomFileName(0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Write(link, "new");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(target), "new");
}
