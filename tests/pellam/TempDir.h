// A per-test temporary folder, removed with its files at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Creates a uniquely named folder when constructed and deletes the whole tree when destroyed, so
// paths from File and Write hold only while the object lives.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quva-kit-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
    }
    ~TempDir() {
        // With an error_code, remove_all reports filesystem errors there instead of throwing out
        // of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = File(name);
        // The unnamed stream closes at the semicolon, so the bytes are flushed before the path is
        // returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
