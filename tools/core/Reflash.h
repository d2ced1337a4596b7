// The reflash run without the widgets: the speeds offered, the port list,
// the flashing tool's path and its argument vector, and the texts.
//
// The flashing tool is a separate program named by an absolute path in the
// settings file. It is started with an argument vector (firmware file,
// port, speed), never through a shell or a search path, so no file name,
// port or speed can change which program runs or what it is given. Every
// check here runs before anything is sent to the module.
//
// Qt-free.
#pragma once

#include <string>
#include <vector>

namespace reflash {

// The settings value that names the flashing tool (an absolute path).
inline constexpr const char* kToolPathSetting = "ReflashToolPath";

// The line speeds the dialog offers, in this order. 57600 is the standard
// rate; a list that offered 57300 would hand the tool a rate no port has.
const std::vector<std::string>& Speeds();
// The entry that begins with `speed`, searched from the second entry on and
// then the first; -1 when none does (or `speed` is empty).
int FindSpeedEntry(const std::vector<std::string>& speeds, const std::string& speed);
// True for 1 to 7 digits, not all zeros: a speed the tool can be handed.
bool IsSpeedText(const std::string& speed);

// The port entry "USB" (the tool finds the module's USB port itself).
inline constexpr const char* kUsbPort = "USB";

struct PortChoice {
    std::vector<std::string> ports;        // in list order
    std::vector<std::string> descriptions; // parallel; "" where none
    int selected = -1;
};
// The dialog's port list: "USB" when `offerUsb`, the enumerated ports, and
// the connection's own port when it is not among them but exists (as the
// Settings dialog lists it), in natural order. The connection's port is
// selected, else the first entry.
PortChoice BuildPortChoice(const std::vector<std::string>& names,
                           const std::vector<std::string>& descriptions, bool offerUsb,
                           const std::string& currentPort, bool currentExists);

// "" when `path` names an executable regular file by an absolute path,
// else the reason it cannot be used (for the message box).
std::string CheckToolPath(const std::string& path);

struct Launch {
    std::string program;           // the tool's absolute path
    std::vector<std::string> args; // firmware file, port, speed
    std::string error;             // not empty: nothing may be started
};
// The argument vector, after the checks: the tool path, a port that is one
// of `offered`, a speed of digits only.
Launch BuildLaunch(const std::string& toolPath, const std::string& firmwarePath, const std::string& port,
                   const std::string& speed, const std::vector<std::string>& offered);

// Texts.
inline constexpr const char* kShutdownCommand = "AT#SHDN\r";
inline constexpr const char* kShutdownError = "Error  - shutdown";
inline constexpr const char* kLinksBySelfText = "\r\r The module will link by itself to ORBREL\r\r";
inline constexpr const char* kSwitchOnText = "\r\r Switch on the module to link it to ORBREL\r\r";
// The terminal text when the tool could not be started, with the reason.
std::string StartErrorText(const std::string& reason);

} // namespace reflash
