// Resident memory of a process, from /proc: now, and the peak since the
// process began or since the peak was last reset.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace benchgui {

// A "Vm...:" figure of /proc/<pid>/status in kB (0 when it cannot be read);
// `pid` 0 is this process.
inline long StatusKb(const char* field, int pid = 0) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    const std::string name = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
    return 0;
}

inline long ResidentKb(int pid = 0) {
    return StatusKb("VmRSS", pid);
}

// The highest resident size so far (VmHWM).
inline long PeakResidentKb(int pid = 0) {
    return StatusKb("VmHWM", pid);
}

// Starts the peak over from the resident size now. False when the system
// does not let it (the peak then counts from the process's start).
inline bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace benchgui
