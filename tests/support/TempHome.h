// Per-test settings and data folders: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a fresh temporary folder for the life of the object and are put back
// afterwards. The port scan looks at an empty tree there, so no test sees
// the ports of the machine it runs on (SysfsRoot() is where a test builds
// its own).
#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <string>

class TempHome {
public:
    TempHome() {
        // The base command file ships with the program; an empty one will do.
        Write(DataDir() + "ATCommands_Base.txt", "");
    }
    std::string ConfigDir() const { return dir_.path + "config/Kestrix/"; }
    std::string Ini() const { return ConfigDir() + "Tidewell.ini"; }
    std::string KeyFile() const { return ConfigDir() + "Tidewell.key"; }
    std::string DataDir() const { return dir_.path + "data/Kestrix/QUVA/DATA/"; }
    std::string SysfsRoot() const { return dir_.path + "sysfs"; }
    static std::string Read(const std::string& path) { return TempDir::Read(path); }
    static void Write(const std::string& path, const std::string& content) {
        TempDir::WriteFile(path, content);
    }

private:
    TempDir dir_; // made first, removed last
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path + "config"};
    ScopedEnv data_{"XDG_DATA_HOME", dir_.path + "data"};
    ScopedEnv sysfs_{"QUVA_SYSFS_ROOT", dir_.path + "sysfs"};
};
