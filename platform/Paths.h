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
#include <string_view>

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
// The path a chain of symbolic links at `path` leads to (`path` itself when
// it is no link; the last link's target when that does not exist). False
// with errno ELOOP when the chain does not end.
bool FollowLinks(const std::string& path, std::string& out);
// The folder part of a path ("" for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// A path as the program's 8-bit (Latin-1) texts show it: paths are in the
// file system's encoding (UTF-8), messages and widgets take Latin-1. Each
// UTF-8 character up to U+00FF becomes its Latin-1 byte ("T\xC3\xA9l" shows
// as "T\xE9l", "Tél"); a character beyond Latin-1 is written "<U+XXXX>",
// so that nothing is shown as something else; bytes that are not UTF-8
// stay as they are. For display only: files are opened by their own bytes.
std::string ForDisplay(std::string_view path);

// "Cannot open the file <path>\n<reason>" (the path as ForDisplay shows it).
std::string CannotOpenText(std::string_view path, std::string_view reason);

} // namespace paths
