#include "terminal/core/Handover.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace handover {

bool TakeMarker(const std::string& folder, const char* name) {
    return ::unlink((folder + name).c_str()) == 0;
}

bool TakeContent(const std::string& folder, const char* name, bool& present, std::string& line,
                 std::string& error) {
    const std::string path = folder + name;
    struct stat st {};
    present = ::lstat(path.c_str(), &st) == 0;
    line.clear();
    if (!present) return true;
    bool ok = false;
    // Only a regular file is read: a FIFO left under this name must not
    // hold up the start-up waiting for a writer (O_NONBLOCK), nor a device
    // feed it without end.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat fst {};
    if (fd >= 0 && (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode))) {
        ::close(fd);
        fd = -1;
        error = "not a regular file";
    } else if (fd < 0) {
        error = std::strerror(errno);
    }
    if (fd >= 0) {
        char buf[4096];
        ssize_t n;
        bool done = false;
        ok = true;
        while (!done && (n = ::read(fd, buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                error = std::strerror(errno);
                ok = false;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    done = true;
                    break;
                }
                line += buf[i];
            }
        }
        ::close(fd);
    }
    ::unlink(path.c_str());
    return ok;
}

} // namespace handover
