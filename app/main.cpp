// Entry point: the application object reads the command line and runs the
// main dialog; when the dialog ends, the process ends.
//
// The words after the first "--" are the program's own and never reach the
// toolkit: an instance started by a restart or by "ZQ##RUN_ZOVRA" gets its
// words there, so a word from a command file can never become an option of
// the toolkit (a platform plugin path, a remote-display platform). Words
// before it are read by the toolkit first, as on any Qt program's command
// line, and what the toolkit leaves is the program's too.
#include "app/KestrixHalyardApp.h"
#include "app/ProcessLauncher.h"
#include "app/core/CommandLine.h"
#include "platform/Memory.h"
#include "platform/SecretPin.h"
#include "terminal/core/Handover.h"
#include "widgets/CursorBlinkPause.h"
#include "widgets/MessagePresenter.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Kept from dumping for its whole life: no core file, and no other
    // process of the user reads its memory. A PIN, a PUK or a password
    // typed in the terminal passes through copies the toolkit keeps (the
    // input line's text, its undo steps) that the program cannot all wipe.
    secret::KeepFromDumps();
    plat::KeepFreedMemoryForReuse();
    // A log that reaches a file-size limit gets its write refused (the
    // full-disk path: whole records and a message) instead of the signal
    // killing the program in the middle of a record.
    std::signal(SIGXFSZ, SIG_IGN);

    int toolkitArgc = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], handover::kEndOfToolkitOptions) == 0) {
            toolkitArgc = i;
            break;
        }
    }
    std::vector<std::string> toolkitWords, ownWords;
    for (int i = 1; i < toolkitArgc; ++i)
        toolkitWords.emplace_back(argv[i]);
    for (int i = toolkitArgc + 1; i < argc; ++i)
        ownWords.emplace_back(argv[i]);

    std::vector<std::string> words = toolkitWords;
    words.insert(words.end(), ownWords.begin(), ownWords.end());
    TakeRestartWait(words); // not one of the engineer's words
    if (WantsHelp(words)) {
        std::fputs(kHelpText, stdout);
        return 0;
    }

    // The arguments are counted before anything of the window system starts:
    // without a display the toolkit would abort before the usage text could
    // be given. With a display the usage also comes as a box, after the
    // toolkit has taken its own options (such as "-platform") away.
    if (!DisplayAvailable(ReadDisplayEnv(toolkitWords))) {
        if (!ParseCommandLineArgs(words).ok) {
            std::fprintf(stderr, "%s\n", kUsageText);
            return 2;
        }
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return 1;
    }

    // The toolkit sees the words before "--" only.
    std::vector<char*> toolkitArgv(argv, argv + toolkitArgc);
    toolkitArgv.push_back(nullptr);
    QApplication qapp(toolkitArgc, toolkitArgv.data());
    QApplication::setOrganizationName("Kestrix");
    QApplication::setApplicationName("QUVA");
    InstallQtMessagePresenter();
    InstallQtProcessLauncher();
    CCursorBlinkPause::Install();
    std::vector<std::string> args;
    for (int i = 1; i < toolkitArgc; ++i)
        args.emplace_back(toolkitArgv[static_cast<size_t>(i)]);
    args.insert(args.end(), ownWords.begin(), ownWords.end());
    CKestrixHalyardApp theApp;
    theApp.m_bEndOnSignals = true;
    return theApp.InitInstance(args);
}
