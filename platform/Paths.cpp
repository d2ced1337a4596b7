#include "platform/Paths.h"

#include "platform/StrUtil.h"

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
        char32_t cp = 0;
        if (!str::NextUtf8(path, i, cp)) {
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
    }
    return out;
}

std::string CannotOpenText(std::string_view path, std::string_view reason) {
    return "Cannot open the file " + ForDisplay(path) + "\n" + std::string(reason);
}

} // namespace paths
