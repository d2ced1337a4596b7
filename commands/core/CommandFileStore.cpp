#include "CommandFileStore.h"

#include "CommandFileFormat.h"
#include "StrUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmdfile {

std::string FileError::Message() const {
    std::string s = "\"" + path + "\": " + (what.empty() ? std::string("access") : what) + " failed";
    if (err != 0) s += std::string(": ") + std::strerror(err);
    return s;
}

namespace {

void SetError(FileError* e, const std::string& path, const char* what, int err) {
    if (e == nullptr) return;
    e->path = path;
    e->what = what;
    e->err = err;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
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

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out, FileError* error) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, path, "open", errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(size_t(st.st_size));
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
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomic(const std::string& givenPath, const std::string& bytes, FileError* error) {
    // A custom file may be a symbolic link to a shared copy: replace the file
    // it points to, not the link.
    std::string path = givenPath;
    struct stat lst {};
    if (::lstat(givenPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(givenPath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::string folder = FolderOf(path);
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmpl = folder + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, path, "open", errno);
        return false;
    }
    auto fail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        SetError(error, path, what, e);
        return false;
    };
    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return fail("chmod");
    if (!WriteAll(fd, bytes.data(), bytes.size())) return fail("write");
    if (::fsync(fd) != 0) return fail("fsync");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        SetError(error, path, "close", e);
        return false;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        SetError(error, path, "rename", e);
        return false;
    }
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd); // the rename is done; a failed folder flush changes nothing we could undo
        ::close(dfd);
    }
    return true;
}

bool CopyFileNoOverwrite(const std::string& from, const std::string& to, FileError* error) {
    if (FileExists(to)) {
        SetError(error, to, "create", EEXIST);
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(from, bytes, error)) return false;
    return WriteFileAtomic(to, bytes, error);
}

bool EnsureCustomFiles(const std::string& folder, const int hide[3], FileError* error, std::string* notice) {
    for (int n = 0; n < kCustomFiles; ++n) {
        if (hide[n] != 0) continue;
        std::string path = folder + CustomFileName(n);
        if (FileExists(path)) continue;
        if (n == 0) {
            std::string legacy = folder + kLegacyCustomFileName;
            if (FileExists(legacy)) {
                FileError copyError;
                if (CopyFileNoOverwrite(legacy, path, &copyError)) continue;
                if (notice != nullptr)
                    *notice += "The old custom file could not be copied (" + copyError.Message() + "); \"" +
                               path + "\" gets the default contents.\n";
            }
        }
        if (!WriteFileAtomic(path, DefaultCustomContent(n), error)) return false;
    }
    return true;
}

std::string NextBackupPath(const std::string& backupFolder, int n) {
    for (int k = 0;; ++k) {
        std::string p = backupFolder + BackupFileName(n, k);
        if (!FileExists(p)) return p;
    }
}

} // namespace cmdfile
