// The terminal's log file: record format, naming and the append write.
//
// A record is "dd/mm/yyyy hh:mm:ss.mmm " + direction prefix + line + CR LF.
// The file is opened, appended to and closed for every record, so no handle
// is kept between records and an existing file is never truncated.
#pragma once

#include "TerminalTime.h"

#include <string>

namespace logfile {

constexpr const char* kDefaultName = "ATCommands_LogFile.log";

// The first name not present in `folder` (which ends with '/'):
// "ATCommands_LogFile.log", then "ATCommands_LogFile1.log", 2, 3, ...
std::string FirstFreeName(const std::string& folder);

// The record for a line that already holds its direction prefix and ends
// with "\r\n". Line ends inside come out as CR LF, as a text-mode write of the
// line with "\r\n" turned into "\n" would store them.
std::string FormatRecord(const std::string& line, const TerminalTime& time);

// Appends bytes to the file (created 0600 when missing). On failure returns
// false and puts the system's reason into `error`.
bool AppendRecord(const std::string& path, const std::string& record, std::string& error);

// The ".log" rule of a chosen file: when the path holds ".log" nowhere, ".log"
// is appended to both path and name.
void ApplyLogExtension(std::string& path, std::string& name);

} // namespace logfile
