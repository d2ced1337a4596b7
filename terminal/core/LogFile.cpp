#include "LogFile.h"

#include "StrUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logfile {

static bool Exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string FirstFreeName(const std::string& folder) {
    std::string name = kDefaultName;
    for (int n = 1; Exists(folder + name); ++n)
        name = str::Format("ATCommands_LogFile%d.log", n);
    return name;
}

std::string FormatRecord(const std::string& line, const TerminalTime& time) {
    std::string body = line;
    str::Replace(body, "\r\n", "\n");
    str::Replace(body, "\n", "\r\n");
    return TerminalLogStamp(time) + body;
}

bool AppendRecord(const std::string& path, const std::string& record, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < record.size()) {
        ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void ApplyLogExtension(std::string& path, std::string& name) {
    if (str::Find(path, ".log") < 0) {
        path += ".log";
        name += ".log";
    }
}

} // namespace logfile
