// Starting the program again and waiting for another process to end.
//
// A process is started from a program path and an argument vector, never
// through a shell: the words reach the new process exactly as given. The
// starting itself goes through one funnel, so tests can record what would
// be started instead of starting it. Until the program installs a real
// launcher (main does, at start-up), nothing is ever started and every start
// reports why.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

// Starts `program` with `args` (the words after the program name) detached
// from this process. True when it was started; otherwise false with the
// reason in `error`.
using Launcher =
    std::function<bool(const std::string& program, const std::vector<std::string>& args, std::string& error)>;

// Installs the launcher used by StartProcess (an empty one removes it).
void InstallLauncher(Launcher launcher);
bool StartProcess(const std::string& program, const std::vector<std::string>& args, std::string& error);

// Records the starts asked for while it exists, and answers them with
// `succeed` (tests).
class LaunchRecorder {
public:
    struct Start {
        std::string program;
        std::vector<std::string> args;
    };
    explicit LaunchRecorder(bool succeed = true);
    ~LaunchRecorder();
    LaunchRecorder(const LaunchRecorder&) = delete;
    LaunchRecorder& operator=(const LaunchRecorder&) = delete;

    std::vector<Start> Starts() const;
    bool succeed;
};

// Waits until process `pid` has ended, at most `limitMs` milliseconds.
// True when it has ended (or never existed), false when it still runs.
// Waits on the process itself where the system allows it (a pidfd), else
// looks every 20 ms.
bool WaitForProcessEnd(long pid, int limitMs);

// Writes `bytes` as a new file at `path` with mode `mode`: whatever had that
// name before (a file with other content, a link, a FIFO) is replaced, never
// appended to, followed or waited on. The bytes go to a fresh temporary file
// beside it, which then takes the name. False with the reason in `error`.
bool WriteFreshFile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error);
// How the temporary file of WriteFreshFile begins (six random characters follow).
inline constexpr const char* kFreshFilePrefix = ".quva-new-";

} // namespace plat
