#include "Reflash.h"

#include "Paths.h"
#include "SerialPorts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace reflash {

const std::vector<std::string>& Speeds() {
    static const std::vector<std::string> speeds = {"19200",  "38400",  "57600", "115200",
                                                    "230400", "460800", "921600"};
    return speeds;
}

int FindSpeedEntry(const std::vector<std::string>& speeds, const std::string& speed) {
    if (speed.empty() || speeds.empty()) return -1;
    auto begins = [&](std::size_t i) { return speeds[i].compare(0, speed.size(), speed) == 0; };
    for (std::size_t i = 1; i < speeds.size(); ++i)
        if (begins(i)) return static_cast<int>(i);
    return begins(0) ? 0 : -1;
}

bool IsSpeedText(const std::string& speed) {
    if (speed.empty() || speed.size() > 7) return false;
    if (!std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return speed.find_first_not_of('0') != std::string::npos;
}

PortChoice BuildPortChoice(const std::vector<std::string>& names,
                           const std::vector<std::string>& descriptions, bool offerUsb,
                           const std::string& currentPort, bool currentExists) {
    std::vector<std::pair<std::string, std::string>> rows;
    if (offerUsb) rows.emplace_back(kUsbPort, "");
    for (std::size_t i = 0; i < names.size(); ++i)
        rows.emplace_back(names[i], i < descriptions.size() ? descriptions[i] : "");
    const bool listed =
        std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == currentPort; });
    if (!listed && currentExists && !currentPort.empty()) rows.emplace_back(currentPort, "");
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return ports::NaturalLess(a.first, b.first); });
    PortChoice c;
    for (const auto& [name, description] : rows) {
        if (name == currentPort) c.selected = static_cast<int>(c.ports.size());
        c.ports.push_back(name);
        c.descriptions.push_back(description);
    }
    if (c.selected < 0 && !c.ports.empty()) c.selected = 0;
    return c;
}

std::string CheckToolPath(const std::string& path) {
    if (path.empty())
        return std::string("No flashing tool is set. Choose the tool's program file in the Reflash Module "
                           "dialog (it is kept as ") +
               kToolPathSetting + " in the settings file).";
    const std::string shown = paths::ForDisplay(path);
    if (path.front() != '/') return "The flashing tool must be given by its absolute path: " + shown;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "The flashing tool " + shown + " cannot be found: " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "The flashing tool " + shown + " is not a program file.";
    if (::access(path.c_str(), X_OK) != 0) return "The flashing tool " + shown + " is not executable.";
    return "";
}

Launch BuildLaunch(const std::string& toolPath, const std::string& firmwarePath, const std::string& port,
                   const std::string& speed, const std::vector<std::string>& offered) {
    Launch l;
    l.error = CheckToolPath(toolPath);
    if (!l.error.empty()) return l;
    if (port.empty() || std::find(offered.begin(), offered.end(), port) == offered.end()) {
        l.error = "Choose the port for the flashing tool from the list.";
        return l;
    }
    if (!IsSpeedText(speed)) {
        l.error = "The baud rate must be a number (digits only): " + speed;
        return l;
    }
    l.program = toolPath;
    l.args = {firmwarePath, port, speed};
    return l;
}

std::string StartErrorText(const std::string& reason) {
    return "Error in starting ORBREL,\r\r error: " + reason +
           " \r check the flashing tool set in the Reflash Module dialog\r";
}

} // namespace reflash
