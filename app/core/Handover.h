// The restart hand-over files a restarting instance leaves in the data folder.
#pragma once

#include <string>

namespace handover {

constexpr const char* kRestart = "DoRestartQUVA.bat";
constexpr const char* kRestartAndConnect = "DoRestartQUVA_AndConnect.bat";
constexpr const char* kMainEditContent = "OnRestartQUVA_MainEditContent.txt";
constexpr const char* kHexEditContent = "OnRestartQUVA_HexEditContent.txt";

// Ends the toolkit's options on a command line: every word after it is the
// program's own, never read by the toolkit (a word such as "-platform" or
// "-platformpluginpath" from a command file must not change how the toolkit
// starts). Every instance the program starts gets its words after it.
constexpr const char* kEndOfToolkitOptions = "--";
// The first argument of an instance started by a restart, followed by the
// process id of the instance that ended: the new one waits for that process
// to be gone (its port closed, its settings written) before it starts.
constexpr const char* kAfterRestartOption = "--after-restart";
// How long the new instance waits at most before it starts all the same.
constexpr int kAfterRestartWaitMs = 30000;

// Deletes a marker file; true when it was there.
bool TakeMarker(const std::string& folder, const char* name);

// Reads the first line of a content file (up to the first LF, which is
// dropped) and deletes the file. Returns false, with the reason in `error`,
// when the file is there but cannot be read or is no regular file (it is
// deleted all the same); `present` tells whether the file existed at all.
bool TakeContent(const std::string& folder, const char* name, bool& present, std::string& line,
                 std::string& error);

} // namespace handover
