// A fresh folder per test (trailing '/'), removed with its contents at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempFolder {
    std::string path;
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/quva-cmd-XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl + "/";
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};
