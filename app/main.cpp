// Entry point: the application object reads the command line and runs the
// main dialog; when the dialog ends, the process ends.
#include "KestrixHalyardApp.h"
#include "MessagePresenter.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setOrganizationName("Kestrix");
    QApplication::setApplicationName("QUVA");
    InstallQtMessagePresenter();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    CKestrixHalyardApp theApp;
    return theApp.InitInstance(args);
}
