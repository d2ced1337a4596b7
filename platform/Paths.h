// Where the program keeps its files.
//
//   data folder:  $XDG_DATA_HOME/Kestrix/QUVA/DATA/   (default ~/.local/share/...)
//                 command files, logs, restart hand-over files; "BACKUP/" inside
//   settings:     $XDG_CONFIG_HOME/Kestrix/Tidewell.ini (default ~/.config/...)
//
// The environment is read at each call, so tests can point XDG_* at a
// temporary folder before they start.
#pragma once

#include <string>

namespace paths {

// The data folder with a trailing '/'. Creates it and its "BACKUP" folder
// (mode 0700 where new) when missing; returns the path even when creation
// failed, so the caller's own open reports the failure with the file name.
std::string DataFolder();
// "<data folder>BACKUP/".
std::string BackupFolder();
// Full path of the settings file; its folder is created when missing.
std::string SettingsFile();
// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path);

} // namespace paths
