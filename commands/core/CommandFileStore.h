// File access for the command files: reading, the crash-safe save, making
// sure the custom files exist, and backup names. Errors come back as values
// (path, errno, what failed); the caller decides how to tell the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

struct FileError {
    std::string path;
    int err = 0;        // errno, 0 when none
    std::string what;   // the step that failed ("open", "write", "rename", ...)
    std::string reason; // why, when it is not an errno (err 0), or more about it
    // "<path>: <what> failed: <strerror and/or reason>" for a message box.
    std::string Message() const;
    // The system refused the access (permissions, a read-only file).
    bool AccessDenied() const;
};

// Command files are small texts; a larger file is refused rather than read.
inline constexpr size_t kMaxCommandFileBytes = 16u << 20;

// Reads a whole file. False (with the error) when it cannot be opened or read,
// when it is not a regular file (a FIFO would block the reader, a link to a
// device such as /dev/zero would never end), or when it holds more than
// `maxBytes`. Never waits for a writer.
bool ReadWholeFile(const std::string& path, std::string& out, FileError* error,
                   size_t maxBytes = kMaxCommandFileBytes);

// The message for a base command file that is not there: where it was looked
// for and how to install it.
std::string MissingBaseFileText(const std::string& path);

bool FileExists(const std::string& path);

// True when `path` may be replaced: it does not exist, or it exists and may
// be written. A file without any write permission (made read-only, mode
// 0444) counts as not writable for everyone, the superuser included: the
// rename of a save would replace it as readily as any other file. False with
// the error (EACCES, "open for writing") otherwise.
bool MayReplace(const std::string& path, FileError* error);

// Replaces `path` with `bytes` so that a failure at any step leaves the old
// file whole: a temporary file in the same folder is written with checked
// writes, flushed to disk, then renamed over the target, and the folder is
// flushed. On failure the temporary file is removed. An existing file that
// may not be written (MayReplace) is refused before anything is written.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, FileError* error);

// Copies `from` to `to` unless `to` exists (through a temporary file, so a
// failed copy leaves no partial target).
bool CopyFileNoOverwrite(const std::string& from, const std::string& to, FileError* error);

// Removes what saves that were killed midway left beside the command files:
// the temporary files of WriteFileAtomic in `folder` (the data folder), in
// its "BACKUP" folder, and beside the file a custom file links to. Only
// unlocked regular files of this user with exactly such names go (see
// TempFiles.h). Returns the paths removed.
std::vector<std::string> RemoveSaveLeftovers(const std::string& folder);

// Makes sure the custom files of `folder` (with a trailing '/') exist, for
// each file n not hidden, in the order 0, 1, 2:
//  - file 0 missing and the legacy file present: the legacy file is copied;
//    when that copy fails, the default contents are written instead and
//    `notice` says why;
//  - otherwise a missing file gets its default contents.
// A file that cannot be created stops the pass: false with the error, and the
// later files are not made.
bool EnsureCustomFiles(const std::string& folder, const int hide[3], FileError* error,
                       std::string* notice = nullptr);

// Full path of the first backup of custom file n that does not exist yet,
// "<backupFolder>ATCommands_Custom<n>_<k>.txt", counting k from 0.
std::string NextBackupPath(const std::string& backupFolder, int n);

// The backup folder of a data folder (with a trailing '/').
std::string BackupFolder(const std::string& folder);

// Writes `bytes` as the first free backup of custom file n in
// BackupFolder(folder), which is made when missing. True with its full path.
bool KeepAsBackup(const std::string& folder, int n, const std::string& bytes, std::string* backupPath,
                  FileError* error);

// What a file held when it was read or written: its size and a 64-bit hash
// of its bytes (FNV-1a). A file that holds other bytes now was changed by
// someone else (an editor, a second instance on the same data folder).
struct FileStamp {
    bool known = false;
    unsigned long long size = 0;
    unsigned long long hash = 0;
    static FileStamp Of(std::string_view bytes);
    bool Matches(std::string_view bytes) const;
};

// True when both paths name the same existing file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// Replaces custom file n (`folder` + CustomFileName(n)) by a copy of
// `chosen`, keeping the present file as the first free backup
// "ATCommands_Custom<n>_<k>.txt" in BackupFolder(folder), which is made when
// missing. The custom file is replaced only after its backup was written and
// read back the same, and through WriteFileAtomic, so a failure at any step
// leaves it as it was. A chosen file that is the custom file itself is
// refused, and so is a custom file that may not be written (MayReplace),
// before any backup is made. A custom file that does not exist is replaced
// without a backup.
// On success `backupPath` is the backup's full path ("" when none was made);
// on failure `problem` is the text for a message box.
bool ChangeCustomFile(const std::string& folder, int n, const std::string& chosen, std::string* backupPath,
                      std::string* problem);

} // namespace cmdfile
