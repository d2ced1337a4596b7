// How a block of bytes becomes Text view chunks, Hex view lines and log
// records. Qt-free; the terminal window applies the result to its views and
// its log file.
//
// Text view: runs of CR collapse to one CR; a line start may get a time stamp
// "hh:mm:ss.mmm- " (received text with Time Stamp on, or the module's echo of
// the current command line under either stamp option) or 14 blanks (only
// Loc Echo TS on), so the columns stay aligned. Chunks hold at most 16384
// bytes of data. A line is shown whole however the module's bytes were cut
// into blocks; only a line longer than 16384 bytes gets a line break after
// each 16384 bytes of it (counted from the line's start, across blocks).
//
// Hex view: every block gives its own line(s) of "%02x " entries, 4096 per
// line, the first stamped and continuation lines indented by 14 blanks.
//
// Log: every line gives one record with every byte of the line as it came
// (NUL bytes too, which the Text view does not show), "<<<:  " + line for
// received text,
// "---:  " + line for a line the tool printed itself (TerminalOptions::own)
// or "###:  " + line inside a comment block. A line ends at CR LF, at an LF
// alone (a file or a module that ends its lines so) and at a CR alone before
// a byte that is no line end. A line whose end has not arrived yet is kept
// (the tail) and logged whole once its end comes, so a reply split over two
// reads is not cut in the log. A record carries the time its first byte
// arrived, not the time its end came.
//
// Comment blocks: a block that begins with "ZQ##COMMENT" is a comment for
// itself only (its lines are "###:" records and its Text output is closed
// with a line break); the next block is ordinary output again. The
// interpreter's own mark (`commentBlock`) lasts until Send/Execute clears it.
#pragma once

#include "terminal/core/TerminalTime.h"

#include <string>
#include <string_view>
#include <vector>

struct TerminalOptions {
    bool showTimeIn = true;  // Time Stamp on received lines
    bool showTimeOut = true; // Loc Echo TS: stamp on sent lines
    bool hexView = false;    // write the Hex view
    bool own = false;        // the block is the tool's own lines, not the module's
};

// Whose a log record is, by its prefix.
enum class LogKind : unsigned char {
    Received, // "<<<:  " what the module sent
    Own,      // "---:  " what the tool printed itself
    Comment,  // "###:  " a comment block
};

// The log's share of the output state: the received line still waiting for
// its end. The terminal's log (TerminalLog.h) keeps its own.
struct LogLineState {
    std::string logTail;         // received text after the last CR LF, not logged yet
    TerminalTime logTailTime;    // when the tail's first byte arrived
    LogKind logTailKind = LogKind::Received; // whose the tail's line is
};

// The output state kept between blocks (one set for the whole terminal).
struct TerminalOutputState : LogLineState {
    bool textSawCr = true;     // the last byte written to the Text view was CR
    bool textLineStart = true; // the Text view stands at a line start
    size_t textLineBytes = 0;  // data bytes on the Text view's current line
    // The last block ended with a CR that was not shown (its LF may open the
    // next block): the next block that begins otherwise begins with a line
    // break, so a numeric result code "0\r" stays on a line of its own.
    bool textCrHeld = false;
    bool hexLineStart = true;    // the next Hex output begins a new line
    bool commentBlock = false;   // the interpreter is printing a "ZQ##COMMENT" line
    bool directiveEcho = false;  // the interpreter just echoed a directive
};

struct TerminalOutputResult {
    std::vector<std::string> textChunks; // in order, for the Text view
    std::vector<std::string> hexLines;   // in order, each ends with CR LF
    std::vector<std::string> logLines;   // "<<<:  line\r\n", "---:  line\r\n" or "###:  line\r\n"
    std::vector<TerminalTime> logTimes;  // per record: when its line's first byte arrived
};

namespace terminal_output {

constexpr size_t kTextChunk = 16384;
constexpr size_t kHexLine = 4096;
// A tail longer than this is logged as it stands, so a stream without line
// ends cannot grow without bound.
constexpr size_t kMaxLogTail = 65536;
constexpr const char* kBlankPrefix = "              "; // 14 blanks
// The log record prefix of each kind.
const char* LogPrefix(LogKind kind);

// Formats one block: its log records (AppendLog) and its view output
// (AppendView), with the comment mark and the directive echo of `state`.
// `currentLine` is the command line being executed (its echo by the module is
// stamped); `time` is taken once for the block.
TerminalOutputResult Append(std::string_view block, const TerminalOptions& opt,
                            std::string_view currentLine, const TerminalTime& time,
                            TerminalOutputState& state);

// Whether a block's lines are comment records: the interpreter's mark is set,
// or the block begins with "ZQ##COMMENT".
bool IsComment(std::string_view block, bool commentMark);

// The log's share of a block whose lines are of `kind`: the records of the
// lines it completes, added to `lines` and `times`.
void AppendLog(std::string_view block, const TerminalTime& time, LogKind kind, LogLineState& state,
               std::vector<std::string>& lines, std::vector<TerminalTime>& times);

// The views' share of a block: Text chunks and, with opt.hexView, Hex lines
// into `out`. `closeLine`: the Text output ends with a line break (a comment
// or a directive's echo).
void AppendView(std::string_view block, const TerminalOptions& opt, std::string_view currentLine,
                const TerminalTime& time, bool closeLine, TerminalOutputState& state,
                TerminalOutputResult& out);

// The pending tail as a record ("<<<:  tail\r\n", or with its own kind's
// prefix), or "" when none; clears it.
// `time`, when given, gets the arrival time of the tail's first byte.
std::string TakeLogTail(LogLineState& state, TerminalTime* time = nullptr);

// Drops every CR that directly follows a CR.
std::string CollapseCrRuns(std::string_view block);

} // namespace terminal_output
