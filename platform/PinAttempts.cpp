#include "platform/PinAttempts.h"

#include "platform/Paths.h"
#include "platform/SecretPin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pin_attempts {

std::function<int()> File::s_failWrite;

namespace {

struct StateText {
    State state;
    const char* name;
};
const StateText kStates[] = {
    {State::UnderWay, "under-way"}, {State::Refused, "refused"},     {State::Busy, "busy"},
    {State::NoSim, "no-sim"},       {State::NotTaken, "not-taken"},
};

bool IsSimKey(const std::string& s) {
    if (s == kUnknownSim) return true;
    if (s.empty() || s.size() > 22) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The answer as one line of printable bytes: others are written \xNN.
std::string OneLine(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

std::string SystemText(int err) {
    return std::strerror(err);
}

} // namespace

std::string FileFor(const std::string& settingsFile) {
    return paths::FolderOf(settingsFile) + "/Tidewell.pin";
}

bool SameSim(const std::string& a, const std::string& b) {
    return a == b || a == kUnknownSim || b == kUnknownSim;
}

const char* StateName(State state) {
    for (const StateText& s : kStates)
        if (s.state == state) return s.name;
    return "under-way";
}

std::string Format(const std::vector<Record>& records) {
    std::string text = std::string(kHeader) + "\n";
    for (const Record& r : records)
        text += r.sim + "\t" + StateName(r.state) + "\t" + r.mark + "\t" + OneLine(r.answer) + "\n";
    return text;
}

bool Parse(const std::string& text, std::vector<Record>& out, std::string& why) {
    out.clear();
    if (text.empty()) return true; // made just now: no record yet
    std::size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        ++number;
        if (end == std::string::npos) {
            why = "line " + std::to_string(number) + " does not end";
            return false;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (number == 1) {
            if (line != kHeader) {
                why = "its first line is not \"" + std::string(kHeader) + "\"";
                return false;
            }
            continue;
        }
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        Record r;
        bool ok = fields.size() == 4 && IsSimKey(fields[0]) && secret::IsMark(fields[2]) && Printable(fields[3]);
        if (ok) {
            ok = false;
            for (const StateText& s : kStates) {
                if (fields[1] == s.name) {
                    r.state = s.state;
                    ok = true;
                }
            }
        }
        if (!ok) {
            why = "line " + std::to_string(number) + " is not a record this tool wrote";
            return false;
        }
        r.sim = fields[0];
        r.mark = fields[2];
        r.answer = fields[3];
        out.push_back(std::move(r));
    }
    return true;
}

File::File(std::string path) : m_path(std::move(path)) {}

File::~File() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

bool File::Lock(bool wait) {
    if (m_fd >= 0) return true;
    const std::string folder = paths::FolderOf(m_path);
    paths::MakeFolders(folder);
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        // A folder without write permission cannot take the file, whoever asks.
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & 0222) == 0) {
            m_why = "the folder " + paths::ForDisplay(folder) + " is read-only";
            return false;
        }
    } else if ((st.st_mode & 0222) == 0) {
        m_why = "the file " + paths::ForDisplay(m_path) + " is read-only";
        return false;
    }
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_why = "the file " + paths::ForDisplay(m_path) + " cannot be opened for writing: " + SystemText(errno);
        return false;
    }
    while (::flock(m_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        m_why = errno == EWOULDBLOCK
                    ? "the file " + paths::ForDisplay(m_path) + " is in use by another instance of QUVA right now"
                    : "the file " + paths::ForDisplay(m_path) + " cannot be locked: " + SystemText(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool File::Read(std::vector<Record>& out) {
    out.clear();
    if (m_fd < 0 && !Lock()) return false;
    std::string text;
    char buf[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_why = "the file " + paths::ForDisplay(m_path) + " cannot be read: " + SystemText(errno);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        offset += n;
        if (text.size() > (1u << 20)) {
            m_why = "the file " + paths::ForDisplay(m_path) + " is larger than this tool ever writes it";
            return false;
        }
    }
    std::string why;
    if (!Parse(text, out, why)) {
        m_why = "the file " + paths::ForDisplay(m_path) + " cannot be read: " + why;
        return false;
    }
    return true;
}

bool File::Write(const std::vector<Record>& records) {
    if (m_fd < 0 && !Lock()) return false;
    const std::string text = Format(records);
    int err = s_failWrite ? s_failWrite() : 0;
    // The new text first, then the end cut: a write that stops half-way
    // leaves a file that cannot be read, which holds back every attempt.
    std::size_t done = 0;
    while (err == 0 && done < text.size()) {
        const ssize_t n = ::pwrite(m_fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::ftruncate(m_fd, static_cast<off_t>(text.size())) != 0) err = errno;
    if (err == 0 && ::fsync(m_fd) != 0) err = errno;
    if (err != 0) {
        m_why = "the file " + paths::ForDisplay(m_path) + " cannot be written: " + SystemText(err);
        return false;
    }
    return true;
}

} // namespace pin_attempts
