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

bool SettingsStore::Load() {
    m_values.clear();
    m_lines.clear();
    FILE* f = std::fopen(m_path.c_str(), "rb");
    if (f == nullptr) {
        if (errno != ENOENT) {
            m_lastError = std::strerror(errno);
            return false;
        }
        m_lines.push_back({"[General]", false});
        return Save(); // create the key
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
        const std::string& t = line.text;
        const size_t eq = t.find('=');
        const bool value =
            !t.empty() && t[0] != '[' && t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq != 0;
        if (value) m_values[t.substr(0, eq)] = {m_lines.size(), ValueOf(t.substr(eq + 1))};
        m_lines.push_back(std::move(line));
    }
    return true;
}

bool SettingsStore::Save() {
    std::string dir = m_path.substr(0, m_path.rfind('/') == std::string::npos ? 0 : m_path.rfind('/'));
    if (!dir.empty() && !paths::MakeFolders(dir)) {
        m_lastError = std::strerror(errno);
        return false;
    }
    std::string content;
    for (const Line& line : m_lines) {
        content += line.text;
        content += line.crlf ? "\r\n" : "\n";
    }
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
    m_lines.clear();
}

const std::string* SettingsStore::Find(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second.second;
}

bool SettingsStore::Contains(const std::string& name) const {
    return m_values.count(name) != 0;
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
    return value.find('\n') != std::string::npos || (!value.empty() && value.back() == '\r') ||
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
    if (failWrite && failWrite(name)) {
        m_lastError = "write refused";
        return false;
    }
    const std::vector<Line> lines = m_lines;
    const auto values = m_values;
    auto it = m_values.find(name);
    const std::string text = name + "=" + (NeedsMarkedForm(value) ? MarkedForm(value) : value);
    if (it != m_values.end()) {
        m_lines[it->second.first].text = text;
        it->second.second = value;
    } else {
        if (m_lines.empty()) m_lines.push_back({"[General]", false});
        m_values[name] = {m_lines.size(), value};
        m_lines.push_back({text, false});
    }
    if (Save()) return true;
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
