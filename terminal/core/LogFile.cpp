/*
 * Names, formats and appends the terminal's log records. FormatRecord makes the text;
 * LogWriter::Append keeps one descriptor open across calls, notes the file's size, writes the
 * joined records and cuts back a partial write. A failed Append leaves the writer closed, so the
 * next call opens the file again.
 */
#include "terminal/core/LogFile.h"

#include "platform/StrUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logfile {

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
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
    // Existing CR LF pairs are reduced first; otherwise the second step would turn them into CR CR
    // LF.
    str::Replace(body, "\r\n", "\n");
    str::Replace(body, "\n", "\r\n");
    return TerminalLogStamp(time) + body;
}

bool AppendRecord(const std::string& path, const std::string& record, std::string& error) {
    LogWriter w;
    return w.Append(path, {record}, error);
}

namespace {

// Writes all of `data`; false with errno set when the system refuses a part.
bool WriteAll(int fd, const char* data, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing sets no errno, so one is supplied, and leaving here keeps the
        // loop from spinning.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool LogWriter::Append(const std::string& path, const std::vector<std::string>& records, std::string& error,
                       size_t* whole) {
    if (whole != nullptr) *whole = 0;
    if (m_fd >= 0 && path != m_path) Close();
    if (m_fd < 0) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        m_path = path;
    }
    // The size before the write is the base for the cut after a failed one.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        error = std::strerror(errno);
        Close();
        return false;
    }
    std::string joined;
    if (records.size() == 1) {
        joined = records[0];
    } else {
        size_t total = 0;
        for (const std::string& r : records)
            total += r.size();
        joined.reserve(total);
        for (const std::string& r : records)
            joined += r;
    }
    size_t done = 0;
    if (WriteAll(m_fd, joined.data(), joined.size(), done)) {
        if (whole != nullptr) *whole = records.size();
        return true;
    }
    // Taken before ftruncate and Close, which can overwrite errno.
    error = std::strerror(errno);
    // A record cut by a full disk would run into whatever is written after
    // it: take the part back, or failing that at least end the line.
    size_t keep = 0, n = 0;
    // With records of 10, 20 and 30 bytes and `done` at 25, `keep` is 10 and `n` is 1, so the file
    // ends 10 bytes past its old size.
    for (const std::string& r : records) {
        if (keep + r.size() > done) break;
        keep += r.size();
        ++n;
    }
    if (whole != nullptr) *whole = n;
    if (done > keep && ::ftruncate(m_fd, st.st_size + static_cast<off_t>(keep)) != 0) {
        size_t ignored = 0;
        WriteAll(m_fd, "\r\n", 2, ignored);
    }
    Close();
    return false;
}

// Can be called repeatedly: the -1 it leaves makes a second call skip the close and the next
// Append reopen.
void LogWriter::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void ApplyLogExtension(std::string& path, std::string& name) {
    if (str::Find(path, ".log") < 0) {
        path += ".log";
        name += ".log";
    }
}

} // namespace logfile
