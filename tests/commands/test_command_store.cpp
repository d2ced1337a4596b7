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

// Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns a string. After a failed read the caller still gets a string to compare.
std::string Read(const std::string& path) {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(path, s, nullptr)) << path;
    return s;
}

// A failed ASSERT here leaves only this helper; the calling test goes on, with the failure
// recorded.
void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteFileAtomic(path, bytes, nullptr));
}

// Lets a test prove that no temporary file stayed behind. A folder that cannot be opened gives -1,
// which no expected count equals.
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
    // File 1 now holds something other than its default, so this pass shows that an existing file
    // is left alone whatever its contents.
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, &err));
    EXPECT_EQ(Read(t.path + CustomFileName(1)), "<B>mine\r\n");
}

// A non-zero entry in hide keeps the file of that index from being created, without stopping the
// files after it.
TEST(CommandFileStore, HiddenFileIsNotCreated) {
    TempDir t;
    const int hide[3] = {0, 1, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_FALSE(FileExists(t.path + CustomFileName(1)));
    EXPECT_TRUE(FileExists(t.path + CustomFileName(2)));
}

TEST(CommandFileStore, LegacyFileSeedsFileZeroOnce) {
    TempDir t;
    // The 0xE9 and the NUL show that the copy moves raw bytes and does not go through the parser.
    // The length of 21 also takes in the literal's own closing NUL.
    const std::string legacy = std::string("<B>Old\r\n\t;AT\xE9\r\n\0tail", 21);
    Write(t.path + kLegacyCustomFileName, legacy);
    const int hide[3] = {0, 0, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_EQ(Read(t.path + CustomFileName(0)), legacy);
    EXPECT_EQ(Read(t.path + CustomFileName(1)), DefaultCustomContent(1));
    // The legacy file is copied, not moved, so it must still be there unchanged.
    EXPECT_EQ(Read(t.path + kLegacyCustomFileName), legacy);

    // File 0 present: the legacy file is not copied again.
    Write(t.path + CustomFileName(0), "<B>New\r\n");
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_EQ(Read(t.path + CustomFileName(0)), "<B>New\r\n");
}

// With file 0 hidden, neither the legacy copy nor the default may create it.
TEST(CommandFileStore, LegacyFileNotCopiedWhileFileZeroHidden) {
    TempDir t;
    Write(t.path + kLegacyCustomFileName, "<B>Old\r\n");
    const int hide[3] = {1, 0, 0};
    ASSERT_TRUE(EnsureCustomFiles(t.path, hide, nullptr));
    EXPECT_FALSE(FileExists(t.path + CustomFileName(0)));
}

TEST(CommandFileStore, FailedLegacyCopyFallsBackToDefaultsAndSaysSo) {
    TempDir t;
    // A folder under the legacy name exists but cannot be read as a file, and this holds for root
    // as well, whom permission bits would not stop.
    ASSERT_EQ(::mkdir((t.path + kLegacyCustomFileName).c_str(), 0700), 0); // exists, cannot be read
    const int hide[3] = {0, 0, 0};
    std::string notice;
    // The call still succeeds, as file 0 gets its default contents; the failed copy is reported
    // only through the notice.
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
    // Using a plain file as a folder makes creation fail with ENOTDIR for any user. The message
    // must name file 0, the first one tried.
    EXPECT_FALSE(EnsureCustomFiles(notFolder + "/", hide, &err));
    EXPECT_EQ(err.err, ENOTDIR);
    EXPECT_NE(err.Message().find("ATCommands_Custom0.txt"), std::string::npos);
}

// With numbers 0 and 2 taken the answer is 1, so the search goes up from 0 and does not continue
// behind the highest number. Each custom file has its own count.
TEST(CommandFileStore, BackupNameFillsTheFirstGap) {
    TempDir t;
    EXPECT_EQ(NextBackupPath(t.path, 1), t.path + "ATCommands_Custom1_0.txt");
    Write(t.path + "ATCommands_Custom1_0.txt", "a");
    Write(t.path + "ATCommands_Custom1_2.txt", "c");
    EXPECT_EQ(NextBackupPath(t.path, 1), t.path + "ATCommands_Custom1_1.txt");
    EXPECT_EQ(NextBackupPath(t.path, 0), t.path + "ATCommands_Custom0_0.txt");
}

// A save puts a new file in place of the old one, so the old permissions must be carried over;
// otherwise 0640 would turn into whatever the new file was created with.
TEST(CommandFileStore, AtomicWriteKeepsModeAndLeavesNoTemporary) {
    TempDir t;
    const std::string p = t.path + CustomFileName(0);
    Write(p, "one");
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    Write(p, "two");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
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
    // Written before the limit applies: the old contents are at least 200 times 25 bytes, already
    // more than the 4096 allowed below.
    Write(p, old);
    doc.roots[0].label = std::string(64 * 1024, 'x'); // the new contents outgrow the limit

    // The limit is set for a child process, so it cannot disturb the other tests. The child
    // reports through its exit code: 0 only if the save failed in write with EFBIG, 1 if it
    // claimed success, 2 for another error.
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

// A rename onto the link's own path would put a regular file in its place and leave the target
// old, so the save must write to the file the link leads to.
TEST(CommandFileStore, SaveThroughASymbolicLinkKeepsTheLink) {
    TempDir t;
    ASSERT_EQ(::mkdir((t.path + "shared").c_str(), 0700), 0);
    const std::string target = t.path + "shared/mine.txt";
    Write(target, "old");
    const std::string link = t.path + CustomFileName(0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Write(link, "new");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the target.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(target), "new");
}

// Only regular files of a sane size are read: a FIFO would block the start-up
// until someone writes to it, a link to /dev/zero would fill the memory.
TEST(CommandFileStore, OnlyRegularFilesUpToTheLimitAreRead) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo(tmp.File("fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", tmp.File("zero.txt").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.txt", tmp.File("to-fifo.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(tmp.File("folder.txt").c_str(), 0700), 0);
    tmp.Write("small.txt", "<B>G\r\n;AT\r\n");
    tmp.Write("ten.txt", std::string(10, 'x'));
    tmp.Write("eleven.txt", std::string(11, 'x'));
    // A sparse file one byte over the real limit: refused by its size, unread.
    const std::string huge = tmp.File("huge.txt");
    tmp.Write("huge.txt", "");
    // Extends the empty file without writing data, so a file just over 16 MiB costs hardly any
    // disk space.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(kMaxCommandFileBytes) + 1), 0);

    struct Case {
        std::string name;
        size_t limit;
        bool ok;
        std::string reason; // part of the message
    };
    // The limit is inclusive: ten bytes pass a limit of 10 and eleven do not. Links are judged by
    // what they lead to, so "to-fifo.txt" is reported as a FIFO and "zero.txt" as a character
    // device.
    const Case cases[] = {
        {"small.txt", kMaxCommandFileBytes, true, ""},
        {"ten.txt", 10, true, ""},
        {"eleven.txt", 10, false, "larger than the 10 bytes a command file may hold"},
        {"huge.txt", kMaxCommandFileBytes, false, "larger than the 16 MiB a command file may hold"},
        {"fifo.txt", kMaxCommandFileBytes, false, "it is a FIFO, not a regular file"},
        {"to-fifo.txt", kMaxCommandFileBytes, false, "it is a FIFO, not a regular file"},
        {"zero.txt", kMaxCommandFileBytes, false, "it is a character device, not a regular file"},
        {"folder.txt", kMaxCommandFileBytes, false, "it is a folder, not a regular file"},
        {"missing.txt", kMaxCommandFileBytes, false, "open failed: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with old contents to show that a failed read clears the string, so a caller
        // cannot take stale text for the file's.
        std::string out = "old";
        FileError err;
        EXPECT_EQ(ReadWholeFile(tmp.File(c.name), out, &err, c.limit), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, TempDir::Read(tmp.File(c.name)));
            continue;
        }
        EXPECT_TRUE(out.empty());
        const std::string m = err.Message();
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the quoted path.
        EXPECT_EQ(m.rfind("\"" + tmp.File(c.name) + "\": ", 0), 0u) << m;
        EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    }
}

// A file without write permission is never replaced by a save, whoever
// saves (the rename would replace it as readily as any other); a missing
// file and a writable one are.
TEST(CommandFileStore, ReadOnlyFilesAreNotReplaced) {
    TempDir t;
    struct Case {
        mode_t mode;
        bool replaced;
    };
    // Write permission decides, not read permission: 0200 is replaced although its owner cannot
    // read it, while 0555 is not.
    const Case cases[] = {{0444, false}, {0400, false}, {0555, false},
                          {0644, true},  {0200, true},  {0600, true}};
    for (const Case& c : cases) {
        // The mode is printed in decimal, so 0444 shows up in a failure as 292.
        SCOPED_TRACE(std::to_string(c.mode));
        const std::string p = t.path + CustomFileName(1);
        ::chmod(p.c_str(), 0644);
        Write(p, "old");
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        FileError err;
        EXPECT_EQ(MayReplace(p, nullptr), c.replaced);
        EXPECT_EQ(WriteFileAtomic(p, "new", &err), c.replaced);
        ::chmod(p.c_str(), 0644);
        // The chmod above restores read permission first, as a file of mode 0200 could not be
        // opened here by an ordinary user.
        EXPECT_EQ(Read(p), c.replaced ? "new" : "old");
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        if (!c.replaced) {
            EXPECT_TRUE(err.AccessDenied());
            EXPECT_EQ(err.Message(),
                      "\"" + p + "\": open for writing failed: Permission denied (the file is read-only)");
        }
        EXPECT_EQ(EntriesIn(t.path), 1); // no temporary file left
    }
    // A path with no file has nothing to protect, so a first save is allowed.
    EXPECT_TRUE(MayReplace(t.path + "missing.txt", nullptr));
}
