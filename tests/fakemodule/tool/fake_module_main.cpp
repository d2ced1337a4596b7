// fake_module: serves the scripted module on a pseudo-terminal until stopped.
//
//   fake_module [--profile NAME] [--no-echo] [--numeric] [--urc TEXT]
//
// Prints the port path ("/dev/pts/N") on the first line of standard output;
// start the tool with that path as its port. Ends on SIGINT or SIGTERM.
// Each SIGUSR1 sends TEXT (default "+CREG: 1") as an unsolicited line;
// each SIGUSR2 sends it cut in the middle, in two writes half a second apart
// (more than two passes of the tool's receive thread).
// --no-echo and --numeric override what the profile sets.
#include "FakeModule.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string profile = "basic";
    std::string urc = "+CREG: 1";
    int echo = -1, numeric = -1; // -1: as the profile has it
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profile = argv[++i];
        } else if (std::strcmp(argv[i], "--no-echo") == 0) {
            echo = 0;
        } else if (std::strcmp(argv[i], "--numeric") == 0) {
            numeric = 1;
        } else if (std::strcmp(argv[i], "--urc") == 0 && i + 1 < argc) {
            urc = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--profile NAME] [--no-echo] [--numeric] [--urc TEXT]\nprofiles:",
                         argv[0]);
            for (const std::string& n : FakeModule::ProfileNames())
                std::fprintf(stderr, " %s", n.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    // Block the stop signals in every thread and take them with sigwait.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGUSR1);
    sigaddset(&stop, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    FakeModule fm;
    if (!fm.UseProfile(profile)) {
        std::fprintf(stderr, "unknown profile: %s\n", profile.c_str());
        return 2;
    }
    if (echo >= 0) fm.SetEcho(echo == 1);
    if (numeric >= 0) fm.SetNumeric(numeric == 1);
    if (!fm.Start()) {
        std::perror("cannot create a pseudo-terminal");
        return 1;
    }
    std::printf("%s\n", fm.PtyPath().c_str());
    std::fflush(stdout);
    int sig = 0;
    const std::string line = "\r\n" + urc + "\r\n";
    while (sigwait(&stop, &sig) == 0 && (sig == SIGUSR1 || sig == SIGUSR2)) {
        if (sig == SIGUSR1)
            fm.SendUnsolicited(line);
        else
            fm.SendUnsolicitedSplit(line, line.size() / 2,
                                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    }
    fm.Stop();
    return 0;
}
