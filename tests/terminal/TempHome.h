// Per-test settings and data folders: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a fresh temporary folder for the life of the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Creates a uniquely named folder, points both variables into it and, on destruction, puts the old
// environment back before deleting the whole tree. The path getters are all built from that one
// root, so they stay fixed for the object's life. The environment belongs to the whole process, so
// objects that overlap must end in reverse order of creation.
class TempHome {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quva-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the writable buffer of tmpl, and
        // root_ takes a copy of the result.
        root_ = ::mkdtemp(tmpl.data());
        Save("XDG_CONFIG_HOME", oldConfig_);
        Save("XDG_DATA_HOME", oldData_);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        // The base command file ships with the program; an empty one will do.
        Write(DataDir() + "ATCommands_Base.txt", "");
    }
    ~TempHome() {
        Restore("XDG_CONFIG_HOME", oldConfig_);
        Restore("XDG_DATA_HOME", oldData_);
        // With an error_code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string ConfigDir() const { return root_ + "/config/Kestrix/"; }
    std::string Ini() const { return ConfigDir() + "Tidewell.ini"; }
    std::string KeyFile() const { return ConfigDir() + "Tidewell.key"; }
    std::string DataDir() const { return root_ + "/data/Kestrix/QUVA/DATA/"; }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void Write(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << content;
    }

private:
    struct Old {
        // Tells a variable that was unset from one set to an empty string, so Restore can remove
        // the first and rewrite the second.
        bool set = false;
        std::string value;
    };
    static void Save(const char* n, Old& o) {
        const char* v = std::getenv(n);
        o.set = v != nullptr;
        if (v) o.value = v;
    }
    static void Restore(const char* n, const Old& o) {
        if (o.set)
            ::setenv(n, o.value.c_str(), 1);
        else
            ::unsetenv(n);
    }
    std::string root_;
    Old oldConfig_, oldData_;
};
