#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace paths {

namespace {

std::string HomeBased(const char* xdgVar, const char* fallbackUnderHome) {
    const char* x = std::getenv(xdgVar);
    if (x != nullptr && x[0] == '/') return x;
    const char* home = std::getenv("HOME");
    std::string h = (home != nullptr && home[0] != '\0') ? home : "/tmp";
    return h + "/" + fallbackUnderHome;
}

bool IsFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string cur;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        cur = path.substr(0, next);
        if (!cur.empty() && !IsFolder(cur)) {
            if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        pos = next + 1;
    }
    return IsFolder(path);
}

bool FollowLinks(const std::string& path, std::string& out) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[4096];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
            out = p;
            return true;
        }
        std::string target(buf, static_cast<size_t>(n));
        // A relative target is relative to the link's own folder.
        if (target[0] != '/') {
            const std::string folder = FolderOf(p);
            target = folder.empty() ? target : (folder == "/" ? folder : folder + "/") + target;
        }
        p = target;
    }
    errno = ELOOP;
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DataFolder() {
    std::string d = HomeBased("XDG_DATA_HOME", ".local/share") + "/Kestrix/QUVA/DATA/";
    MakeFolders(d + "BACKUP");
    return d;
}

std::string BackupFolder() {
    return DataFolder() + "BACKUP/";
}

std::string SettingsFile() {
    std::string d = HomeBased("XDG_CONFIG_HOME", ".config") + "/Kestrix";
    MakeFolders(d);
    return d + "/Tidewell.ini";
}

std::string ForDisplay(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        const auto b = static_cast<unsigned char>(path[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = len > 0 && i + len <= path.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(path[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Over-long forms, surrogates and values past U+10FFFF are no UTF-8.
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            out += path[i++];
            continue;
        }
        if (cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp));
            out += buf;
        }
        i += len;
    }
    return out;
}

std::string CannotOpenText(std::string_view path, std::string_view reason) {
    return "Cannot open the file " + ForDisplay(path) + "\n" + std::string(reason);
}

} // namespace paths
