// fake_module: serves the scripted module on a pseudo-terminal until stopped.
//
//   fake_module [--profile NAME] [--no-echo] [--numeric] [--urc TEXT]
//               [--link PATH] [--delay MS] [--pace MS] [--nuls N] [--split]
//               [--read-rate BPS] [--slow COMMAND:MS]... [--slow-urc TEXT]
//
// Prints the port path ("/dev/pts/N", or PATH with --link) on the first line
// of standard output; start the tool with that path as its port. Ends on
// SIGINT or SIGTERM. Each SIGUSR1 sends TEXT (default "+CREG: 1") as an
// unsolicited line; SIGUSR2 unplugs the module (the port hangs up) and the
// next SIGUSR2 plugs it in again (behind the same --link path).
// --no-echo and --numeric override what the profile sets; --delay waits
// before every reply, --pace writes replies one byte every MS ms, --nuls
// sends N NUL bytes before every reply; --split makes SIGUSR1 send TEXT cut
// in the middle, in two writes half a second apart (more than two passes of
// the tool's receive thread); --read-rate takes at most BPS bytes per second
// from the port (a slow module: a file transfer takes a while); --slow
// answers COMMAND (the whole line, e.g. "AT+COPS=?:20000") only MS ms after
// it came, and --slow-urc sends TEXT (e.g. "\r\nRING\r\n" written with real
// line ends) halfway through each such wait.
#include "tests/fakemodule/FakeModule.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    std::string profile = "basic";
    std::string urc = "+CREG: 1";
    int echo = -1, numeric = -1; // -1: as the profile has it
    std::string link;
    int delay = 0, pace = 0, nuls = 0;
    bool split = false;
    long readRate = 0;
    std::vector<std::pair<std::string, int>> slow;
    std::string slowUrc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profile = argv[++i];
        } else if (std::strcmp(argv[i], "--no-echo") == 0) {
            echo = 0;
        } else if (std::strcmp(argv[i], "--numeric") == 0) {
            numeric = 1;
        } else if (std::strcmp(argv[i], "--urc") == 0 && i + 1 < argc) {
            urc = argv[++i];
        } else if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
            link = argv[++i];
        } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
            delay = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc) {
            pace = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--nuls") == 0 && i + 1 < argc) {
            nuls = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--split") == 0) {
            split = true;
        } else if (std::strcmp(argv[i], "--read-rate") == 0 && i + 1 < argc) {
            readRate = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--slow") == 0 && i + 1 < argc &&
                   std::strrchr(argv[i + 1], ':') != nullptr) {
            const std::string arg = argv[++i];
            const std::size_t colon = arg.rfind(':');
            slow.emplace_back(arg.substr(0, colon), std::atoi(arg.c_str() + colon + 1));
        } else if (std::strcmp(argv[i], "--slow-urc") == 0 && i + 1 < argc) {
            slowUrc = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--profile NAME] [--no-echo] [--numeric] [--urc TEXT]\n"
                         "       [--link PATH] [--delay MS] [--pace MS] [--nuls N] [--split]\n"
                         "       [--read-rate BPS] [--slow COMMAND:MS]... [--slow-urc TEXT]\nprofiles:",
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
    fm.SetReplyDelay(delay);
    if (pace > 0) fm.SetSplit(1, pace);
    fm.SetLeadingNuls(nuls);
    if (readRate > 0) fm.SetReadRate(static_cast<size_t>(readRate));
    for (const auto& [command, ms] : slow)
        fm.SetSlowReply(command, ms, slowUrc);
    if (!link.empty()) fm.SetLinkPath(link);
    if (!fm.Start()) {
        std::perror("cannot create a pseudo-terminal");
        return 1;
    }
    std::printf("%s\n", fm.PortPath().c_str());
    std::fflush(stdout);
    int sig = 0;
    bool plugged = true;
    while (sigwait(&stop, &sig) == 0 && (sig == SIGUSR1 || sig == SIGUSR2)) {
        const std::string line = "\r\n" + urc + "\r\n";
        if (sig == SIGUSR1 && split) {
            fm.SendUnsolicitedSplit(line, line.size() / 2,
                                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
        } else if (sig == SIGUSR1) {
            fm.SendUnsolicited(line);
        } else if (plugged) {
            fm.CloseMaster();
            plugged = false;
        } else {
            plugged = fm.Restart();
        }
    }
    fm.Stop();
    return 0;
}
