// The restart and run directives: the program starts itself again (with the
// views and an optional connect carried over) or starts a second instance.
//
// No shell and no script: the program's own executable is started with an
// argument vector through the process funnel. The hand-over files are
// written fresh (mode 0600) in the per-user data folder, so nothing that an
// earlier run or anyone else left under their names is kept or followed.
// The new instance waits for this one to end before it opens the port.
#include "terminal/CustomDlg.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/Handover.h"
#include "terminal/core/RestartPlan.h"
#include "terminal/core/ScriptState.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace {

std::string ProgramPath() {
    const QByteArray p = QFile::encodeName(QCoreApplication::applicationFilePath());
    return std::string(p.constData(), static_cast<size_t>(p.size()));
}

} // namespace

std::string CCustomDlg::GetProgramDirectory() const {
    return restart::ProgramDirectory(ProgramPath());
}

bool CCustomDlg::RestartTool(RestartKind kind, const std::string&) {
    AppServices* main = m_pMainDlg;
    if (main == nullptr) return false;
    // The theme is chosen when the windows are built: the new instance
    // reads it from the settings this one writes as it closes.
    if (kind == RestartKind::Girl) main->m_bItsAGirl = 1;
    if (kind == RestartKind::Boy) main->m_bItsAGirl = 0;

    const std::string folder = paths::DataFolder();
    const std::string program = ProgramPath();
    const std::string marker = restart::MarkerName(g_bRestartWithoutConnect);
    const std::string otherMarker = restart::MarkerName(!g_bRestartWithoutConnect);
    std::string error;
    if (!plat::WriteFreshFile(folder + marker, restart::MarkerContent(program), 0600, error)) {
        msg::Box("Cannot write the file " + paths::ForDisplay(folder + marker) + "\n" + error, "QUVA",
                 msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return false;
    }
    // A marker of the other kind left from an earlier run must not decide
    // how the new instance starts.
    ::unlink((folder + otherMarker).c_str());

    struct {
        const char* name;
        CScrollEdit* view;
    } views[] = {{handover::kMainEditContent, m_editText}, {handover::kHexEditContent, m_editHex}};
    for (const auto& v : views) {
        const std::string path = folder + v.name;
        const std::string content = v.view != nullptr ? restart::ViewContent(v.view->Bytes()) : std::string();
        if (!plat::WriteFreshFile(path, content, 0600, error)) {
            // The restart goes on without this view; no older content is
            // shown in its place.
            ::unlink(path.c_str());
            msg::Box("Cannot write the file " + paths::ForDisplay(path) + "\n" + error, "QUVA",
                     msg::MB_OK | msg::MB_ICONEXCLAMATION);
        }
    }

    if (!plat::StartProcess(program, restart::RestartArgs(static_cast<long>(::getpid())), error)) {
        // Ending now would leave no program at all: this instance stays and
        // the hand-over files go.
        for (const char* name : {marker.c_str(), handover::kMainEditContent, handover::kHexEditContent})
            ::unlink((folder + name).c_str());
        msg::Box("QUVA could not be started again:\n" + error, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return false;
    }
    // This instance ends once the current Send/Execute has returned (the
    // main dialog writes the settings as it closes).
    QMetaObject::invokeMethod(
        main->Window(), [main] { main->OnExitButton(); }, Qt::QueuedConnection);
    return true;
}

void CCustomDlg::RunInstance(const std::string& line) {
    std::string error;
    const std::vector<std::string> words = restart::RunWords(line);
    if (!restart::CheckRunWords(words, error)) {
        AppendToTerminal(std::string(script::kSelfMark) + restart::RunRefusedText(error, line) + "\r\n");
        return;
    }
    const bool started = plat::StartProcess(ProgramPath(), restart::RunArgs(words), error);
    m_strCurrentLine = line + "\r\n";
    AppendOwnLines(std::string(m_strCurrentLine.View()));
    if (!started)
        AppendOwnLines(std::string(script::kSelfMark) + "A second instance could not be started: " + error +
                       "\r\n");
}
