// A fresh folder per test, removed with everything in it at the end.
// `path` ends in '/' so file names can be appended directly; it is empty when
// the folder could not be made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quva-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl + "/";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path + name; }
    // Writes `bytes` to `name` in the folder and returns the file's path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string p = File(name);
        WriteFile(p, bytes);
        return p;
    }

    static std::string Read(const std::string& file) {
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Writes (replaces) `file`, making its folders first.
    static void WriteFile(const std::string& file, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << content;
    }

    std::string path;
};
