// The application object: reads the command line and runs the main dialog.
#pragma once

#include <string>
#include <vector>

class CKestrixHalyardApp {
public:
    std::string m_strPort;        // from the command line; empty: the saved port
    std::string m_strSpeed;       // from the command line; empty: the saved speed
    std::string m_strAutoConnect; // "CONNECT", "CONNECT_NO_AT" or empty
    // SIGTERM, SIGINT and SIGHUP end the program as its close box does
    // (see EndOnSignal.h) while the main dialog lives; from then on boxes
    // are not waited for (their texts go to stderr). Set by main.
    bool m_bEndOnSignals = false;

    // Reads the arguments after the program name into the members. False
    // (after the usage box, also written to stderr) when there are too many.
    bool ParseCommandLine(const std::vector<std::string>& args);

    // Runs the main dialog until it ends. Returns the process's exit status:
    // 0, or 2 when the command line was unusable. An instance started by a
    // restart first waits for the one that restarted to end.
    int InitInstance(const std::vector<std::string>& args);
};
