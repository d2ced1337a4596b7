// The two files of a reflash run end to end: the firmware file the test
// chooses, and the record the stand-in flashing tool writes of its
// arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A 300-byte firmware file: header length 100, `target` as its target
// version, stream version 1 and `linkMode` (8: the module joins the flashing
// tool by itself; else it is shut down first), filler bytes after.
inline std::string FirmwareFile(const std::string& target, unsigned linkMode = 0) {
    std::string f(300, '\xEE');
    f[0] = 100;
    f[1] = 0;
    for (std::size_t i = 0; i < 32; ++i)
        f[2 + i] = i < target.size() ? target[i] : '\0';
    f[68] = 1;
    f[69] = 0;
    f[78] = static_cast<char>(linkMode);
    f[79] = 0;
    return f;
}

// The arguments in a record of the stand-in flashing tool: each one ended
// by a NUL byte.
inline std::vector<std::string> RecordedArguments(const std::string& record) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t z; (z = record.find('\0', at)) != std::string::npos; at = z + 1)
        out.push_back(record.substr(at, z - at));
    return out;
}
