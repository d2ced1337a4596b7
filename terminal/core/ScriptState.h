// Process-wide state of the script language.
//
// The iteration variables, the directive-loop counters and the MyT period
// live for the whole process; the terminal, the sequencer and the
// interpreter read them. All of it is touched on the GUI thread only, except
// `g_nMyT`, which a sequencer running on another thread may read.
#pragma once

#include "urc/core/SelfMark.h"

#include <atomic>
#include <string>

inline constexpr int kIterVarCount = 10;
inline constexpr int kMyTAtStart = 2500;

extern std::string g_strIterVarNames[kIterVarCount]; // "" = free slot
extern int g_nIterVarValues[kIterVarCount];
extern std::string g_strIterVarName; // name given by the last set
extern int g_nIterVarValue;          // value given by the last set
extern int g_nIterationsLeft;        // rounds left; -1 = endless
extern int g_nIteration;             // number of the current round
extern std::atomic<int> g_nMyT;      // the MyT period in ms

// Set while one execution of Send/Execute runs a comment ("ZQ##COMMENT") or a
// "ZQ##MODULE_NOT_CONNECTED" line: the terminal output logs such lines with
// the comment prefix and Send/Execute writes nothing to the module. Both are
// cleared at the end of every execution, so they never leak into the next.
extern bool g_bCommentBlock;
extern bool g_bDirectiveEcho;

// A restart was asked for while no module was connected: the new instance
// must not connect.
extern bool g_bRestartWithoutConnect;

// Back to the start-up values (tests, and nothing else, call this).
void ResetScriptGlobals();

namespace script {

// Slot of the variable named `name` (first non-empty slot with that name), or -1.
int FindIterVar(const std::string& name);

// Defines or changes a variable from the text after the keyword ("name value";
// blank runs separate; a missing value keeps the last one given). Returns
// false, and changes nothing, when all ten slots hold other names.
bool SetIterVar(const std::string& args);

void ClearIterVars();

// The ten lines "#k: name = value\r\n", free slots included.
std::string ListIterVars();

// Start of a directive loop: the count is a variable's value or a decimal
// number; 0 (and -1) make the loop endless. Returns the line to print.
std::string StartIterations(const std::string& countText);

// Why `countText` cannot be a loop's count: neither an iteration variable's
// name nor a whole decimal number an int holds ("" when it can be).
std::string CountProblem(const std::string& countText);
// True when `text` (trimmed) is a whole number an int holds: an optional
// sign and digits only ("zero", "3x" are not).
bool ReadsAsInt(const std::string& text);
// Why "ZQ##SET_ITERATION_VARIABLE <name> <value>" cannot set its value (a
// value that is no whole number); "" when it can (an absent value keeps the
// last one).
std::string IterVarValueProblem(const std::string& args);

// End of a loop round. Returns true when another round runs (with the line
// to print in `announce`), false when the loop is over.
bool NextIteration(std::string& announce);

} // namespace script
