// Entry point: the application object reads the command line and runs the
// main dialog; when the dialog ends, the process ends.
#include "CommandLine.h"
#include "KestrixHalyardApp.h"
#include "MessagePresenter.h"
#include "ProcessLauncher.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    TakeRestartWait(words); // not one of the engineer's words
    if (WantsHelp(words)) {
        std::fputs(kHelpText, stdout);
        return 0;
    }

    // The arguments are counted before anything of the window system starts:
    // without a display the toolkit would abort before the usage text could
    // be given. With a display the usage also comes as a box, after the
    // toolkit has taken its own options (such as "-platform") away.
    if (!DisplayAvailable(ReadDisplayEnv(words))) {
        if (!ParseCommandLineArgs(words).ok) {
            std::fprintf(stderr, "%s\n", kUsageText);
            return 2;
        }
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return 1;
    }

    QApplication qapp(argc, argv);
    QApplication::setOrganizationName("Kestrix");
    QApplication::setApplicationName("QUVA");
    InstallQtMessagePresenter();
    InstallQtProcessLauncher();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    CKestrixHalyardApp theApp;
    return theApp.InitInstance(args);
}
