/*
 * Moves command files between disk and memory: whole-file reads under a size limit, replacement by
 * temporary file and rename, and the backup, default-contents and leftover handling built on those
 * two. File contents are written through WriteFileAtomic alone, which asks MayReplace first and
 * uses a temporary name that RemoveSaveLeftovers must be able to recognise. ChangeCustomFile
 * chains the rest: read the chosen file, check the target, write and verify a backup, then
 * replace. A failing step fills the caller's FileError, or a message built from one. Folder
 * arguments are joined to file names as they stand, so they need a trailing '/', except in
 * RemoveSaveLeftovers, which adds it.
 */
#include "commands/core/CommandFileStore.h"

#include "commands/core/CommandFileFormat.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmdfile {

// With an errno the reason goes in parentheses behind the system's text, as in "open for writing
// failed: Permission denied (the file is read-only)". With err 0 the reason takes that place:
// "read failed: it is a FIFO, not a regular file".
std::string FileError::Message() const {
    std::string s =
        "\"" + paths::ForDisplay(path) + "\": " + (what.empty() ? std::string("access") : what) + " failed";
    if (err != 0) {
        s += std::string(": ") + std::strerror(err);
        if (!reason.empty()) s += " (" + reason + ")";
    } else if (!reason.empty()) {
        s += ": " + reason;
    }
    return s;
}

// Judged by errno alone, so a refusal that carries only a reason (err 0), such as a file over the
// size limit, does not count as denied access.
bool FileError::AccessDenied() const {
    return err == EACCES || err == EPERM || err == EROFS;
}

std::string MissingBaseFileText(const std::string& path) {
    return "The base command file was not found. It is looked for at:\n" + paths::ForDisplay(path) +
           "\n\nInstall it by copying res/" + kBaseFileName +
           " of the QUVA sources to that place (./run.sh does this when it starts the tool). "
           "Until then the tree shows the custom command files only.";
}

namespace {

// Overwrites all four fields, so no reason from an earlier failure survives into a new one.
// Callers may pass null when they do not want the details.
void SetError(FileError* e, const std::string& path, const char* what, int err, std::string reason = {}) {
    if (e == nullptr) return;
    e->path = path;
    e->what = what;
    e->err = err;
    e->reason = std::move(reason);
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISDIR(mode)) return "it is a folder, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// Whole mebibytes are shown as MiB: 16777216 leaves no remainder and shifts down to "16 MiB",
// while 1000 gives "1000 bytes".
std::string TooLarge(size_t maxBytes) {
    const std::string size = maxBytes % (1u << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB"
                                                        : std::to_string(maxBytes) + " bytes";
    return "it is larger than the " + size + " a command file may hold";
}

// "/d/a.txt" gives "/d" and a bare "a.txt" gives ".". For "/a.txt" the slash is at 0 and one
// character is kept, since an empty result would not name the root folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// write may take fewer bytes than asked, so the loop advances until none are left. On false, errno
// holds the cause, and the caller must read it before another system call changes it.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this a write that makes no progress would loop forever. It sets no errno of its
        // own, so one is supplied for the message.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

// stat follows links, so a link whose target is gone counts as missing, and a folder counts as
// existing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// `out` is empty after every failure, so a caller cannot take a partly read file for a whole one.
bool ReadWholeFile(const std::string& path, std::string& out, FileError* error, size_t maxBytes) {
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes
    // nothing for the regular files that are read below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        SetError(error, path, "open", errno);
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so that kind and size belong to the very file
    // read below even if the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved first because close may set errno itself.
        const int e = errno;
        ::close(fd);
        SetError(error, path, "open", e);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, path, "read", 0, KindOf(st.st_mode));
        return false;
    }
    // Refuses by the reported size before reading anything. The limit is inclusive: a file of
    // exactly maxBytes passes.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        SetError(error, path, "read", 0, TooLarge(maxBytes));
        return false;
    }
    // Only spares reallocations; the loop below reads until end of file whatever size was
    // reported.
    out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            SetError(error, path, "read", e);
            out.clear();
            return false;
        }
        if (r == 0) break;
        // A file that grows while it is read (or reports no size) is held
        // to the same limit.
        if (out.size() + size_t(r) > maxBytes) {
            ::close(fd);
            SetError(error, path, "read", 0, TooLarge(maxBytes));
            out.clear();
            return false;
        }
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return true;
}

bool MayReplace(const std::string& path, FileError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true; // nothing there to keep
    // 0222 covers the write bits of owner, group and others: 0444 & 0222 is 0 and is refused, 0644
    // leaves 0200 and goes on to the next check. The superuser would pass that check, so the bits
    // are tested here separately.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        SetError(error, path, "open for writing", EACCES, "the file is read-only");
        return false;
    }
    // AT_EACCESS asks with the effective user and group, the ones that count when files are really
    // opened; the default would ask with the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        SetError(error, path, "open for writing", errno);
        return false;
    }
    return true;
}

bool WriteFileAtomic(const std::string& givenPath, const std::string& bytes, FileError* error) {
    // A custom file may be a symbolic link to a shared copy: replace the file
    // it points to, not the link.
    std::string path = givenPath;
    struct stat lst {};
    // lstat looks at the link itself, where stat would already report the target. If realpath
    // fails, the path stays as given.
    if (::lstat(givenPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(givenPath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // The rename below would replace a file the user made read-only.
    if (!MayReplace(path, error)) return false;
    std::string folder = FolderOf(path);
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // "/d/a.txt" gives "/d/.a.txt.XXXXXX"; a change to this shape must also be made in
    // RemoveSaveLeftovers.
    std::string tmpl = folder + "/." + base + ".XXXXXX";
    // Locked while it is written: a start that finds it cannot take it for
    // the leftover of a save that was killed (RemoveSaveLeftovers).
    int fd = tempfile::CreateLocked(tmpl);
    if (fd < 0) {
        SetError(error, path, "open", errno);
        return false;
    }
    // For the steps up to and including the rename, while the descriptor is open and the temporary
    // name still exists. errno is saved before close and unlink can change it.
    auto fail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        SetError(error, path, what, e);
        return false;
    };
    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with set-id and sticky: 0100640
    // becomes 0640. fchmod then applies the mode without regard to the umask.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail("chmod");
    if (!WriteAll(fd, bytes.data(), bytes.size())) return fail("write");
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    if (::fsync(fd) != 0) return fail("fsync");
    // Renamed while still open (and locked): it never lies unlocked under
    // its temporary name.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail("rename");
    if (::close(fd) != 0) {
        SetError(error, path, "close", errno);
        return false;
    }
    // The rename is a change to the folder, so flushing the file alone does not make it last
    // through a power loss.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd); // the rename is done; a failed folder flush changes nothing we could undo
        ::close(dfd);
    }
    return true;
}

// The source is read completely before the target is touched, so an unreadable or oversized source
// leaves nothing behind. The copy does not take over the source's permissions; as a new file it
// gets 0644.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to, FileError* error) {
    if (FileExists(to)) {
        SetError(error, to, "create", EEXIST);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(from, bytes, error)) return false;
    return WriteFileAtomic(to, bytes, error);
}

std::vector<std::string> RemoveSaveLeftovers(const std::string& folder) {
    // WriteFileAtomic's temporary name for `target`: "." + target + "." + six characters.
    auto leftoversOf = [](const std::string& dir, const std::vector<std::string>& targets) {
        // The predicate sees the name without the leading "." and the six last characters: for
        // ".a.txt.Ab12Cd" that is "a.txt.", and with its final dot removed it must equal a target
        // exactly.
        return tempfile::RemoveLeftovers(dir, ".", [&targets](std::string_view middle) {
            if (middle.empty() || middle.back() != '.') return false;
            middle.remove_suffix(1);
            for (const std::string& t : targets)
                if (middle == t) return true;
            return false;
        });
    };
    std::vector<std::string> removed;
    auto add = [&removed](std::vector<std::string> more) {
        removed.insert(removed.end(), more.begin(), more.end());
    };
    // An empty folder stays empty, as adding a slash would turn it into the root folder.
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names{kBaseFileName, kLegacyCustomFileName};
    for (int n = 0; n < kCustomFiles; ++n)
        names.push_back(CustomFileName(n));
    add(leftoversOf(dir, names));
    // The backups: "ATCommands_Custom<n>_<k>.txt".
    add(tempfile::RemoveLeftovers(BackupFolder(dir), ".", [](std::string_view middle) {
        const std::string_view head = "ATCommands_Custom", tail = ".txt.";
        // The length check comes first so that the substr calls stay in range and at least one
        // character is left between head and tail. "ATCommands_Custom1_12.txt." leaves "1_12".
        if (middle.size() <= head.size() + tail.size() || middle.substr(0, head.size()) != head ||
            middle.substr(middle.size() - tail.size()) != tail)
            return false;
        const std::string_view numbers =
            middle.substr(head.size(), middle.size() - head.size() - tail.size());
        const size_t cut = numbers.find('_');
        // Both sides of the first '_' must be non-empty: "1_" has cut 1 and size 2, so cut + 1 <
        // size fails.
        return cut != std::string_view::npos && cut > 0 && cut + 1 < numbers.size() &&
               str::IsDigits(numbers.substr(0, cut)) && str::IsDigits(numbers.substr(cut + 1));
    }));
    // A custom file that links to a shared copy is saved beside that copy.
    for (int n = 0; n < kCustomFiles; ++n) {
        const std::string path = dir + CustomFileName(n);
        struct stat lst {};
        // Custom files that are not links were already covered by the pass over `dir`.
        if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) continue;
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) continue;
        const std::string target = real;
        std::free(real);
        const size_t slash = target.rfind('/');
        if (slash == std::string::npos) continue;
        // For a target "/s/a.txt" this searches "/s/" for leftovers of "a.txt" only, so other
        // files' temporary names in a shared folder are left alone.
        add(leftoversOf(target.substr(0, slash + 1), {target.substr(slash + 1)}));
    }
    return removed;
}

bool EnsureCustomFiles(const std::string& folder, const int hide[3], FileError* error, std::string* notice) {
    for (int n = 0; n < kCustomFiles; ++n) {
        if (hide[n] != 0) continue;
        std::string path = folder + CustomFileName(n);
        if (FileExists(path)) continue;
        if (n == 0) {
            std::string legacy = folder + kLegacyCustomFileName;
            if (FileExists(legacy)) {
                // Kept apart from `error`: a failed copy is not a failure of the pass, since the
                // default contents are written below.
                FileError copyError;
                if (CopyFileNoOverwrite(legacy, path, &copyError)) continue;
                if (notice != nullptr)
                    *notice += "The old custom file could not be copied (" + copyError.Message() + "); \"" +
                               paths::ForDisplay(path) + "\" gets the default contents.\n";
            }
        }
        if (!WriteFileAtomic(path, DefaultCustomContent(n), error)) return false;
    }
    return true;
}

// Takes the first gap, not the number after the highest: with _0 and _2 present the result is _1,
// so the numbers do not tell the age of backups. The name is not reserved, only free when looked
// at.
std::string NextBackupPath(const std::string& backupFolder, int n) {
    for (int k = 0;; ++k) {
        std::string p = backupFolder + BackupFileName(n, k);
        if (!FileExists(p)) return p;
    }
}

std::string BackupFolder(const std::string& folder) {
    return folder + "BACKUP/";
}

bool KeepAsBackup(const std::string& folder, int n, const std::string& bytes, std::string* backupPath,
                  FileError* error) {
    const std::string backups = BackupFolder(folder);
    // An existing folder is the usual case, hence EEXIST passes. mkdir makes one level only, so
    // `folder` itself must exist.
    if (::mkdir(backups.c_str(), 0755) != 0 && errno != EEXIST) {
        SetError(error, backups, "create", errno);
        return false;
    }
    const std::string path = NextBackupPath(backups, n);
    if (!WriteFileAtomic(path, bytes, error)) return false;
    if (backupPath != nullptr) *backupPath = path;
    return true;
}

FileStamp FileStamp::Of(std::string_view bytes) {
    FileStamp s;
    s.known = true;
    s.size = bytes.size();
    unsigned long long h = 14695981039346656037ull;
    // Each byte is XORed in before the multiplication, which wraps modulo 2^64. The loop variable
    // is unsigned so that bytes from 0x80 up are not sign-extended into the high bits. Empty input
    // keeps the starting value.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    s.hash = h;
    return s;
}

bool FileStamp::Matches(std::string_view bytes) const {
    // A stamp never taken matches nothing, not even an empty file. Comparing sizes first spares
    // hashing when they differ.
    if (!known || size != bytes.size()) return false;
    const FileStamp now = Of(bytes);
    return now.hash == hash;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Inode numbers are unique only within one device, so both must agree. Two hard links to one
    // file therefore count as the same file.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ChangeCustomFile(const std::string& folder, int n, const std::string& chosen, std::string* backupPath,
                      std::string* problem) {
    const std::string name = "\"Custom " + std::to_string(n) + "\"";
    const std::string target = folder + CustomFileName(n);
    auto refuse = [problem](std::string text) {
        if (problem != nullptr) *problem = std::move(text);
        return false;
    };
    // Cleared up front and set only after the replacement, so a failed call leaves it empty.
    if (backupPath != nullptr) backupPath->clear();
    // Copying a file onto itself would at best do nothing and at worst
    // leave it empty.
    if (SameFile(chosen, target))
        return refuse("\"" + paths::ForDisplay(chosen) + "\" is the file " + name +
                      " itself. Nothing was changed.");

    FileError err;
    std::string replacement;
    // Read before anything is written, so an unusable choice creates neither a backup nor the
    // backup folder.
    if (!ReadWholeFile(chosen, replacement, &err))
        return refuse("The chosen file cannot be used:\n" + err.Message() + "\n\n" + name +
                      " was not changed.");

    // WriteFileAtomic asks this again, but only after the backup would have been made; asking here
    // keeps a refused change from leaving one.
    if (!MayReplace(target, &err))
        return refuse("The file " + name + " cannot be replaced" +
                      (err.AccessDenied() ? ": access denied.\n" : ".\n") + err.Message() +
                      "\n\nIt was not changed, and no backup was made.");

    std::string present;
    const bool hasPresent = FileExists(target);
    if (hasPresent && !ReadWholeFile(target, present, &err))
        return refuse("The file " + name + " cannot be read for its backup:\n" + err.Message() +
                      "\n\nIt was not changed.");

    std::string backup;
    if (hasPresent) {
        const std::string backups = BackupFolder(folder);
        if (::mkdir(backups.c_str(), 0755) != 0 && errno != EEXIST) {
            SetError(&err, backups, "create", errno);
            return refuse("The backup folder cannot be made:\n" + err.Message() + "\n\n" + name +
                          " was not changed.");
        }
        backup = NextBackupPath(backups, n);
        std::string check;
        if (!WriteFileAtomic(backup, present, &err))
            return refuse("The backup of " + name + " cannot be written:\n" + err.Message() +
                          "\n\nIt was not changed.");
        if (!ReadWholeFile(backup, check, &err) || check != present) {
            // An empty err.path means that no call so far recorded an error, so the read worked
            // and the bytes differ. After a failed read the path is set, and the system's own
            // error is kept for the message. This relies on successful calls leaving `err`
            // untouched.
            if (check != present && err.path.empty())
                SetError(&err, backup, "check", 0, "it does not read back the same");
            return refuse("The backup of " + name + " cannot be written:\n" + err.Message() +
                          "\n\nIt was not changed.");
        }
    }
    if (!WriteFileAtomic(target, replacement, &err)) {
        std::string text = "The file " + name + " cannot be replaced:\n" + err.Message() +
                           "\n\nIt keeps its earlier contents.";
        // The verified backup is not removed when the replacement fails. `backup` is empty when
        // there was no present file to keep.
        if (!backup.empty()) text += " Its backup is " + paths::ForDisplay(backup) + ".";
        return refuse(text);
    }
    if (backupPath != nullptr) *backupPath = backup;
    return true;
}

} // namespace cmdfile
