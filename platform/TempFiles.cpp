#include "TempFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempfile {

namespace {

bool IsRandomChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr std::size_t kRandomChars = 6;

} // namespace

int CreateLocked(std::string& pattern) {
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // At once: a start that looks for leftovers now finds it taken.
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int e = errno;
        ::unlink(pattern.c_str());
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool IsTempName(std::string_view name, std::string_view prefix,
                const std::function<bool(std::string_view middle)>& middleOk) {
    if (name.size() < prefix.size() + kRandomChars || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(name.size() - kRandomChars))
        if (!IsRandomChar(c)) return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kRandomChars);
    return middleOk ? middleOk(middle) : middle.empty();
}

std::vector<std::string> RemoveLeftovers(const std::string& folder, std::string_view prefix,
                                         const std::function<bool(std::string_view middle)>& middleOk) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return removed;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (IsTempName(e->d_name, prefix, middleOk)) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = base + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        // The same file as looked at, and nobody writing it: a leftover.
        if (::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
        ::close(fd);
    }
    return removed;
}

} // namespace tempfile
