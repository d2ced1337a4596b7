// fake_module: serves the scripted module on a pseudo-terminal until stopped.
//
//   fake_module [--profile NAME] [--no-echo] [--numeric]
//
// Prints the port path ("/dev/pts/N") on the first line of standard output;
// start the tool with that path as its port. Ends on SIGINT or SIGTERM.
#include "FakeModule.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string profile = "basic";
    bool echo = true, numeric = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profile = argv[++i];
        } else if (std::strcmp(argv[i], "--no-echo") == 0) {
            echo = false;
        } else if (std::strcmp(argv[i], "--numeric") == 0) {
            numeric = true;
        } else {
            std::fprintf(stderr, "usage: %s [--profile NAME] [--no-echo] [--numeric]\nprofiles:", argv[0]);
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
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    FakeModule fm;
    if (!fm.UseProfile(profile)) {
        std::fprintf(stderr, "unknown profile: %s\n", profile.c_str());
        return 2;
    }
    fm.SetEcho(echo);
    fm.SetNumeric(numeric);
    if (!fm.Start()) {
        std::perror("cannot create a pseudo-terminal");
        return 1;
    }
    std::printf("%s\n", fm.PtyPath().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    fm.Stop();
    return 0;
}
