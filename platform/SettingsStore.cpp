#include "SettingsStore.h"

#include "TempFiles.h"

#include "Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {}

std::string SettingsStore::Escape(const std::string& raw) {
    static const char* hex = "0123456789abcdef";
    std::string o;
    for (unsigned char c : raw) {
        if (c == '\\')
            o += "\\\\";
        else if (c == '\r')
            o += "\\r";
        else if (c == '\n')
            o += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            o += "\\x";
            o += hex[c >> 4];
            o += hex[c & 15];
        } else
            o += static_cast<char>(c);
    }
    return o;
}

static int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string SettingsStore::Unescape(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            o += s[i];
            continue;
        }
        char n = s[++i];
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

bool SettingsStore::Load() {
    m_values.clear();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    if (f == nullptr) {
        if (errno != ENOENT) {
            m_lastError = std::strerror(errno);
            return false;
        }
        return Save(); // create the key
    }
    std::string content;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, n);
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        m_lastError = "read error";
        return false;
    }
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '[' || line[0] == ';' || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // Kept in the form Save writes, so a value reads the same bytes after
        // any later rewrite: a CR left before the line end by a doubled CR
        // ("x\r\r\n") or another raw control byte would otherwise be written
        // raw and read back differently (a trailing CR is taken as part of
        // the line end).
        m_values[line.substr(0, eq)] = Escape(Unescape(line.substr(eq + 1)));
    }
    return true;
}

bool SettingsStore::Save() {
    std::string dir = m_path.substr(0, m_path.rfind('/') == std::string::npos ? 0 : m_path.rfind('/'));
    if (!dir.empty() && !paths::MakeFolders(dir)) {
        m_lastError = std::strerror(errno);
        return false;
    }
    std::string content = "[General]\n";
    for (const auto& [k, v] : m_values)
        content += k + "=" + v + "\n";
    std::string tmp = m_path + ".XXXXXX";
    // Locked while it is written (see TempFiles.h), renamed before it is closed.
    int fd = tempfile::CreateLocked(tmp);
    if (fd < 0) {
        m_lastError = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    int err = ok ? 0 : (errno != 0 ? errno : EIO);
    if (ok && ::rename(tmp.c_str(), m_path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) ::unlink(tmp.c_str());
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) m_lastError = std::strerror(err);
    return ok;
}

bool SettingsStore::Open() {
    m_open = Load();
    return m_open;
}

void SettingsStore::Close() {
    m_open = false;
    m_values.clear();
}

bool SettingsStore::Contains(const std::string& name) const {
    return m_values.count(name) != 0;
}

SettingsStore::Status SettingsStore::ReadString(const std::string& name, std::string& out) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return Status::Missing;
    out = Unescape(it->second);
    return Status::Ok;
}

SettingsStore::Status SettingsStore::ReadDword(const std::string& name, int& out) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return Status::Missing;
    const std::string v = Unescape(it->second); // the same bytes a text read gives
    if (v.empty() || v.size() > 10) return Status::Unreadable;
    unsigned long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return Status::Unreadable;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xFFFFFFFFull) return Status::Unreadable;
    out = static_cast<int>(static_cast<unsigned>(n));
    return Status::Ok;
}

bool SettingsStore::Put(const std::string& name, const std::string& stored) {
    if (!m_open) {
        m_lastError = "settings not open";
        return false;
    }
    if (failWrite && failWrite(name)) {
        m_lastError = "write refused";
        return false;
    }
    auto old = m_values.find(name);
    bool had = old != m_values.end();
    std::string previous = had ? old->second : std::string();
    m_values[name] = stored;
    if (Save()) return true;
    if (had)
        m_values[name] = previous;
    else
        m_values.erase(name);
    return false;
}

bool SettingsStore::WriteString(const std::string& name, const std::string& value) {
    return Put(name, Escape(value));
}

bool SettingsStore::WriteDword(const std::string& name, int value) {
    return Put(name, std::to_string(static_cast<unsigned>(value)));
}
