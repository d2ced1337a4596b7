// The terminal's log: one writer for every thread that logs.
//
// The receive thread logs the module's bytes as it reads them (the log is
// never more than one read behind the port, and nothing waits in memory for
// the GUI thread); the GUI thread and the workers log the tool's own lines,
// the lines sent, and a directive's records. Every call takes the one lock,
// so records are written in the order the calls came, whatever their
// thread. Records are written at once, to the file that stays open while
// logging (logfile::LogWriter), in one write per call.
//
// What makes a record (terminal_output::AppendLog): each received line
// completed by its end, with the time its first byte arrived; a line whose
// end has not come yet waits (the tail) until its end comes, the tool's own
// lines follow (EndLine), another record is written (Write), logging stops
// or the port closes.
//
// Holds: while a sent line runs on the GUI thread (Hold to Release), the
// records of the tool's own lines printed meanwhile wait, so that the line's
// own record, known only at its end, comes before them (Release puts it
// where the hold began, and the outermost release writes what waited). The
// module's bytes never wait: what is received during a hold is written as it
// comes, before the line's record, which is written when the line goes to
// the port. Holds nest.
//
// A write that fails stops logging here at once (the records of later calls
// are not written), counts the records lost and calls the failure function
// once, with no lock held, on the thread whose write failed.
//
// Qt-free and thread-safe; the failure function must not wait for another
// thread.
#pragma once

#include "terminal/core/LogFile.h"
#include "terminal/core/TerminalOutput.h"
#include "terminal/core/TerminalTime.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TerminalLog {
public:
    using Failed = std::function<void(const std::string& error)>;

    TerminalLog() = default;
    ~TerminalLog();
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // Called when a write fails (see above). Set before logging starts.
    void SetFailed(Failed failed);

    // Logging starts, to the file at `path` (opened with the first record;
    // appended to, never truncated). The start of a line received while
    // logging was off stays out: the log begins with what arrives from now on.
    void Start(const std::string& path);
    // Logging stops: the received line still waiting for its end is written
    // first, then the file closes.
    void Stop();
    bool On() const;

    // What the terminal shows, as it comes: the module's bytes, or with
    // `own` lines the tool puts in a place of their own (its own lines, or
    // the module's reply it prints among them). The lines it completes are
    // records with the prefix of `kind` ("<<<:  ", "---:  ", "###:  "). Before
    // own lines that do not begin with their own line break, the module's
    // line still waiting for its end is written as a record of its own
    // (without the CRs it ended with so far). The line of the block's end
    // waits for its end.
    void Add(std::string_view block, const TerminalTime& time, LogKind kind, bool own = false);
    // One record (`line` holds its direction prefix and ends with "\r\n"):
    // the received line still waiting for its end is written first.
    void Write(const std::string& line, const TerminalTime& time);
    void Hold();
    // Ends the innermost hold; `record` (when given) goes where it began,
    // after the received line still waiting for its end (written now). The
    // outermost release writes what waited.
    void Release(const std::string* record, const TerminalTime& time);
    // The port closed: the line still waiting for its end is written and the
    // file closes (opened again by the next record while logging stays on).
    void PortClosed();

    bool IsOpen() const;
    // Records not written because the file failed.
    int LostRecords() const;

private:
    using Lock = std::unique_lock<std::mutex>;
    // Writes `lines` now, or with `holdable` while a hold is open keeps them
    // for its release. Returns the error of a write that failed (logging is
    // off then), or "".
    std::string WriteLocked(std::vector<std::string>& lines, std::vector<TerminalTime>& times,
                            bool holdable);
    // The waiting line as a record into `lines`, `times`.
    void TakeTail(std::vector<std::string>& lines, std::vector<TerminalTime>& times);
    void Report(Lock& lock, const std::string& error);

    mutable std::mutex m_mutex;
    Failed m_failed;
    bool m_on = false;
    std::string m_path;
    logfile::LogWriter m_writer;
    LogLineState m_line;
    std::vector<std::size_t> m_holdStarts; // where each open hold's records begin
    std::vector<std::string> m_heldLines;
    std::vector<TerminalTime> m_heldTimes;
    int m_lost = 0;
};
