#include "platform/SettingsStore.h"

#include "platform/Paths.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {}

std::string SettingsStore::NameOfLine(std::string_view line) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t b = 0;
    while (b < line.size() && blank(line[b]))
        ++b;
    const size_t eq = line.find('=');
    if (b >= line.size() || line[b] == '[' || line[b] == ';' || line[b] == '#' ||
        eq == std::string_view::npos)
        return {};
    size_t e = eq;
    while (e > b && blank(line[e - 1]))
        --e;
    return std::string(line.substr(b, e - b));
}

size_t SettingsStore::ValueStart(std::string_view line) {
    size_t at = line.find('=');
    if (at == std::string_view::npos) return line.size();
    ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}

std::string SettingsStore::KeyOf(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool SettingsStore::Load() {
    m_values.clear();
    m_lines.clear();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    if (f == nullptr) {
        if (errno != ENOENT) {
            m_lastError = std::strerror(errno);
            return false;
        }
        // Made by the first write.
        m_lines.push_back({"[General]", false});
        return true;
    }
    std::string content;
    char buf[4096];
    size_t n;
    errno = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, n);
    const int readErrno = errno;
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        m_lastError = readErrno != 0 ? std::strerror(readErrno) : "read error";
        return false;
    }
    // Every line is kept as it stands; a value line names its value.
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        Line line{content.substr(pos, end - pos), false};
        pos = end + 1;
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        }
        const std::string name = NameOfLine(line.text);
        if (!name.empty())
            m_values[KeyOf(name)] = {m_lines.size(), ValueOf(line.text.substr(ValueStart(line.text)))};
        m_lines.push_back(std::move(line));
    }
    return true;
}

bool SettingsStore::WriteTarget(std::string& target, bool& exists, struct stat& existing,
                                std::string& why) const {
    if (!paths::FollowLinks(m_path, target)) {
        why = std::strerror(errno);
        return false;
    }
    exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists) return true;
    if (!S_ISREG(existing.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    // The rename of a save would replace it as readily as any other file.
    if ((existing.st_mode & 0222) == 0) {
        why = "the file is read-only";
        return false;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        why = std::string("this user may not write it (") + std::strerror(errno) + ")";
        return false;
    }
    // The new file would be this user's: only the superuser can give it
    // back to its owner.
    if (existing.st_uid != ::geteuid() && ::geteuid() != 0) {
        why = "it belongs to another user";
        return false;
    }
    return true;
}

namespace {

std::string FolderRefusal(const std::string& folder, int err) {
    return "its folder " + paths::ForDisplay(folder) + " does not let this user write in it (" +
           std::strerror(err) + ")";
}

} // namespace

bool SettingsStore::CanSave(std::string& why) const {
    std::string target;
    bool exists = false;
    struct stat st {};
    if (!WriteTarget(target, exists, st, why)) return false;
    // The new file is made in the folder: the folder, or the first of its
    // parents that is there, must take it.
    std::string folder = paths::FolderOf(target);
    if (folder.empty()) folder = ".";
    while (!exists && ::access(folder.c_str(), F_OK) != 0 && folder != "/" && folder != ".") {
        const std::string up = paths::FolderOf(folder);
        folder = up.empty() ? "." : up;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        why = FolderRefusal(folder, errno);
        return false;
    }
    return true;
}

void SettingsStore::KeepInMemory(std::string why) {
    m_inMemory = true;
    m_notSavedWhy = std::move(why);
}

bool SettingsStore::Save() {
    std::string target;
    bool exists = false;
    struct stat st {};
    if (!WriteTarget(target, exists, st, m_lastError)) return false;
    const std::string dir = paths::FolderOf(target);
    if (!dir.empty() && !paths::MakeFolders(dir)) {
        m_lastError =
            "its folder " + paths::ForDisplay(dir) + " cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    std::string content;
    for (const Line& line : m_lines) {
        content += line.text;
        content += line.crlf ? "\r\n" : "\n";
    }
    std::string tmp = target + ".XXXXXX";
    // Locked while it is written (see TempFiles.h), renamed before it is closed.
    int fd = tempfile::CreateLocked(tmp);
    if (fd < 0) {
        m_lastError = errno == EACCES || errno == EPERM || errno == EROFS ? FolderRefusal(dir, errno)
                                                                          : std::strerror(errno);
        return false;
    }
    int err = 0;
    // A new file is the user's alone (it may hold a protected PIN); an
    // existing one keeps its permissions and its owner.
    if (::fchmod(fd, exists ? (st.st_mode & 07777) : 0600) != 0) err = errno;
    // Another user's file is written by the superuser only, who gives it
    // back.
    if (err == 0 && exists && st.st_uid != ::geteuid() && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        err = errno;
    if (err == 0 && exists && st.st_uid == ::geteuid() && st.st_gid != ::getegid()) {
        const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        static_cast<void>(groupKept); // a group this user is no member of cannot be kept
    }
    // A short write is followed by one that says why (a full disk, a size limit).
    for (size_t done = 0; err == 0 && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            err = EIO;
        else if (errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(tmp.c_str());
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) m_lastError = std::strerror(err);
    return err == 0;
}

bool SettingsStore::Open() {
    m_open = Load();
    return m_open;
}

void SettingsStore::Close() {
    m_open = false;
    m_values.clear();
    m_lines.clear();
}

const std::string* SettingsStore::Find(const std::string& name) const {
    auto it = m_values.find(KeyOf(name));
    return it == m_values.end() ? nullptr : &it->second.second;
}

bool SettingsStore::Contains(const std::string& name) const {
    return m_values.count(KeyOf(name)) != 0;
}

SettingsStore::Status SettingsStore::ReadString(const std::string& name, std::string& out) const {
    const std::string* v = Find(name);
    if (v == nullptr) return Status::Missing;
    out = *v;
    return Status::Ok;
}

SettingsStore::Status SettingsStore::ReadNumber(const std::string& name, unsigned long long& out) const {
    const std::string* v = Find(name);
    if (v == nullptr) return Status::Missing;
    size_t b = 0, e = v->size();
    while (b < e && ((*v)[b] == ' ' || (*v)[b] == '\t'))
        ++b;
    while (e > b && ((*v)[e - 1] == ' ' || (*v)[e - 1] == '\t'))
        --e;
    if (b == e) return Status::Unreadable;
    constexpr unsigned long long kMax = ~0ull;
    unsigned long long n = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = (*v)[i];
        if (c < '0' || c > '9') return Status::Unreadable;
        const unsigned d = static_cast<unsigned>(c - '0');
        n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
    }
    out = n;
    return Status::Ok;
}

SettingsStore::Status SettingsStore::ReadDword(const std::string& name, int& out) const {
    unsigned long long n = 0;
    const Status st = ReadNumber(name, n);
    if (st != Status::Ok) return st;
    if (n > 0xFFFFFFFFull) return Status::Unreadable;
    out = static_cast<int>(static_cast<unsigned>(n));
    return Status::Ok;
}

namespace {

constexpr std::string_view kMarkOpen = "@Escaped(";

int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool SettingsStore::NeedsMarkedForm(const std::string& value) {
    return value.find('\n') != std::string::npos ||
           (!value.empty() && (value.back() == '\r' || value.front() == ' ' || value.front() == '\t')) ||
           value.compare(0, kMarkOpen.size(), kMarkOpen) == 0;
}

std::string SettingsStore::MarkedForm(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string o(kMarkOpen);
    for (unsigned char c : value) {
        if (c == '\\')
            o += "\\\\";
        else if (c == '\r')
            o += "\\r";
        else if (c == '\n')
            o += "\\n";
        else if (c < 0x20 || c == 0x7f || c == ')') {
            o += "\\x";
            o += hex[c >> 4];
            o += hex[c & 15];
        } else
            o += static_cast<char>(c);
    }
    return o + ")";
}

std::string SettingsStore::ValueOf(const std::string& written) {
    if (written.size() < kMarkOpen.size() + 1 || written.compare(0, kMarkOpen.size(), kMarkOpen) != 0 ||
        written.back() != ')')
        return written;
    const std::string_view s =
        std::string_view(written).substr(kMarkOpen.size(), written.size() - kMarkOpen.size() - 1);
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            o += s[i];
            continue;
        }
        const char n = s[++i];
        if (n == 'r')
            o += '\r';
        else if (n == 'n')
            o += '\n';
        else if (n == 'x' && i + 2 < s.size() && HexVal(s[i + 1]) >= 0 && HexVal(s[i + 2]) >= 0) {
            o += static_cast<char>(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2]));
            i += 2;
        } else
            o += n; // "\\" and anything unknown: the byte itself
    }
    return o;
}

bool SettingsStore::Put(const std::string& name, const std::string& value) {
    if (!m_open) {
        m_lastError = "settings not open";
        return false;
    }
    auto it = m_values.find(KeyOf(name));
    // Nothing to change: the file stays as it is.
    if (it != m_values.end() && it->second.second == value) return true;
    if (failWrite && failWrite(name)) {
        m_lastError = std::strerror(ENOSPC);
        return false;
    }
    const std::vector<Line> lines = m_lines;
    const auto values = m_values;
    const std::string written = NeedsMarkedForm(value) ? MarkedForm(value) : value;
    if (it != m_values.end()) {
        std::string& text = m_lines[it->second.first].text;
        text = text.substr(0, ValueStart(text)) + written;
        it->second.second = value;
    } else {
        if (m_lines.empty()) m_lines.push_back({"[General]", false});
        m_values[KeyOf(name)] = {m_lines.size(), value};
        m_lines.push_back({name + "=" + written, false});
    }
    if (m_inMemory || Save()) return true;
    m_lines = lines;
    m_values = values;
    return false;
}

bool SettingsStore::WriteString(const std::string& name, const std::string& value) {
    return Put(name, value);
}

bool SettingsStore::WriteDword(const std::string& name, int value) {
    return Put(name, std::to_string(static_cast<unsigned>(value)));
}
