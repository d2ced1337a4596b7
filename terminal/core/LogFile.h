// The terminal's log file: record format, naming and the append write.
//
// A record is "dd/mm/yyyy hh:mm:ss.mmm " + direction prefix + line + CR LF.
// While logging, the terminal keeps the file open (`LogWriter`) and hands
// each block's records to the system in one write; it closes the file when
// logging stops, the port closes and the program ends. An existing file is
// appended to, never truncated, except that a write that fails part way (a
// full disk) is cut back, so the file never ends in a record without its
// line end.
#pragma once

#include "terminal/core/TerminalTime.h"

#include <string>
#include <vector>

namespace logfile {

constexpr const char* kDefaultName = "ATCommands_LogFile.log";

// The first name not present in `folder` (which ends with '/'):
// "ATCommands_LogFile.log", then "ATCommands_LogFile1.log", 2, 3, ...
std::string FirstFreeName(const std::string& folder);

// The record for a line that already holds its direction prefix and ends
// with "\r\n". Line ends inside come out as CR LF, as a text-mode write of the
// line with "\r\n" turned into "\n" would store them.
std::string FormatRecord(const std::string& line, const TerminalTime& time);

// Appends bytes to the file (created 0600 when missing), opening and closing
// it. On failure returns false, puts the system's reason into `error` and
// leaves the file as it was.
bool AppendRecord(const std::string& path, const std::string& record, std::string& error);

// The open log file.
class LogWriter {
public:
    LogWriter() = default;
    ~LogWriter() { Close(); }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Appends `records` (each a whole record) to `path` in one write, opening
    // it on first use (created 0600 when missing; a different path closes the
    // old file first). Everything is handed to the system before this
    // returns. On failure the file is cut back to the end of the last record
    // that went out whole (or, when that fails too, what was written is ended
    // with CR LF), the file is closed, and false comes back with the system's
    // reason in `error`. `whole` gets the number of records written whole.
    bool Append(const std::string& path, const std::vector<std::string>& records, std::string& error,
                size_t* whole = nullptr);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// The ".log" rule of a chosen file: when the path holds ".log" nowhere, ".log"
// is appended to both path and name.
void ApplyLogExtension(std::string& path, std::string& name);

} // namespace logfile
