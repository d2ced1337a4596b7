// Per-test settings and data folders: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a fresh temporary folder for the life of the object and are put back
// afterwards.
#pragma once

#include "TempDir.h"

#include <cstdlib>
#include <string>

class TempHome {
public:
    TempHome() {
        Save("XDG_CONFIG_HOME", oldConfig_);
        Save("XDG_DATA_HOME", oldData_);
        ::setenv("XDG_CONFIG_HOME", (dir_.path + "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path + "data").c_str(), 1);
        // The base command file ships with the program; an empty one will do.
        Write(DataDir() + "ATCommands_Base.txt", "");
    }
    ~TempHome() {
        Restore("XDG_CONFIG_HOME", oldConfig_);
        Restore("XDG_DATA_HOME", oldData_);
    }
    std::string ConfigDir() const { return dir_.path + "config/Kestrix/"; }
    std::string Ini() const { return ConfigDir() + "Tidewell.ini"; }
    std::string KeyFile() const { return ConfigDir() + "Tidewell.key"; }
    std::string DataDir() const { return dir_.path + "data/Kestrix/QUVA/DATA/"; }
    static std::string Read(const std::string& path) { return TempDir::Read(path); }
    static void Write(const std::string& path, const std::string& content) {
        TempDir::WriteFile(path, content);
    }

private:
    struct Old {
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
    TempDir dir_; // made first, removed last
    Old oldConfig_, oldData_;
};
