// The restart and run directives without the window.
//
// A restart ends this instance and starts the program again; the new
// instance finds hand-over files in the data folder (app/core/Handover.h):
// a marker that says whether to connect, and the contents of the Text and
// Hex views. Here: the names, the contents and the argument vectors. The
// new process is the program's own executable with an argument vector
// (never a shell and never a script), and it waits for the old one to end
// before it opens the port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace restart {

// The marker of a restart: the plain one (open the terminal) when the
// restart was asked for while no module was connected, else the one that
// also connects.
std::string MarkerName(bool withoutConnect);
// What the marker holds: a record of how the program is started again
// (it is read for its name only, never run).
std::string MarkerContent(const std::string& programPath);
// A view's whole text as its hand-over file holds it: line breaks as CR
// bytes, so that the new instance's first-line read takes all of it.
std::string ViewContent(std::string_view viewText);

// The argument vector of the instance a restart starts: the hand-over
// marker and this process's id, after the end of the toolkit's options.
std::vector<std::string> RestartArgs(long oldPid);
inline constexpr std::string_view kRunKeyword = "ZQ##RUN_ZOVRA";
// The words of a "ZQ##RUN_ZOVRA" line: every piece after the keyword,
// separated by runs of blanks (only blanks: a tab stays in its piece). The
// line's end (CR, LF) is no part of them. All are returned, however many:
// CheckRunWords takes at most three (port, speed, connect word).
std::vector<std::string> RunWords(std::string_view line);
// Whether the words can go to a new instance: only what the program's own
// command line takes, in its places: a port path (an absolute path, or
// "FTDI(SPI)"), a speed of digits, and CONNECT or CONNECT_NO_AT (the only
// word that may stand alone, and the only one in the third place). Anything
// else (an option of the toolkit such as "-platform", a word the new
// instance would drop, a fourth word, a word with a tab in it) is refused:
// false, with the reason in `why`.
bool CheckRunWords(const std::vector<std::string>& words, std::string& why);
// The argument vector of the instance "ZQ##RUN_ZOVRA" starts: the end of
// the toolkit's options ("--"), then the words, so that none of them is
// ever read as an option of the toolkit.
std::vector<std::string> RunArgs(const std::vector<std::string>& words);
// What the terminal prints for a refused "ZQ##RUN_ZOVRA" line.
std::string RunRefusedText(const std::string& why, const std::string& line);

// The folder of a program path without its trailing separator; the whole
// path when it has none.
std::string ProgramDirectory(std::string_view programPath);

} // namespace restart
