/*
 * Turns the terminal's LTE band directives and its Band Selection command into flows on the main
 * window's module exchange. An entry point checks the connection, builds a flow and gives it to
 * RunBands, which reports a failed test command itself and hands an answered one to the caller's
 * continuation. For the dialog, a reading comes first, the dialog opens from its result, and the
 * dialog's OK returns through ApplyBands. Continuations run later than the call that started them,
 * so those that show or send something look at the connection again.
 */
#include "tools/BandCommands.h"
#include "terminal/AppServices.h"
#include "exchange/core/AtExchange.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/TerminalScript.h"
#include "tools/BandSelectionDlg.h"
#include "tools/core/ModuleModels.h"
#include "widgets/MessagePresenter.h"
#include "widgets/OwnedWindow.h"

#include "exchange/core/AtExchange.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "tools/BandSelectionDlg.h"
#include "tools/core/BandFlow.h"
#include "tools/core/ModuleModels.h"
#include "widgets/MessagePresenter.h"
#include "widgets/OwnedWindow.h"

namespace {

// Follows m_pMainDlg without a null check, so Connected() has to have returned true before this is
// called.
CModuleExchange& Exchange(CCustomDlg* dlg) {
    return dlg->m_pMainDlg->Exchange();
}

} // namespace

CBandCommands::CBandCommands(CCustomDlg* dlg) : QObject(dlg), m_dlg(dlg) {}

CBandCommands* CBandCommands::Install(CCustomDlg* t) {
    auto* bands = new CBandCommands(t);
    t->m_pBands = bands;
    // The directives are wired only if the script exists by now; a terminal without one still gets
    // the Band Selection command.
    if (t->m_pScript != nullptr) {
        t->m_pScript->m_fnGetLteBands = [bands](const std::string& line) { bands->GetLteBands(line); };
        t->m_pScript->m_fnSetLteBands = [bands](const std::string& line) { bands->SetLteBands(line); };
    }
    t->m_fnOpenBandSelection = [bands] { bands->OpenBandSelection(); };
    // With m_pOwner cleared first, the dialog's destructor leaves the terminal and the main window
    // alone: it neither enables them nor writes to the terminal.
    t->m_fnEndBandSelection = [t] {
        if (t->m_pBandSelection == nullptr) return;
        t->m_pBandSelection->m_pOwner = nullptr;
        delete t->m_pBandSelection;
    };
    return bands;
}

// Covers a null main window too, and RefusedModule(), Naming() and Exchange() depend on that
// because they follow the pointer unchecked.
bool CBandCommands::Connected() const {
    const AppServices* main = m_dlg->m_pMainDlg;
    return main != nullptr && main->m_bConnected != 0 && main->m_pChannel != nullptr;
}

// Shows the refusal box itself, so a caller only has to return. The family flag is tested before
// the model's series, and one refusal gives one box.
bool CBandCommands::RefusedModule() const {
    const AppServices* main = m_dlg->m_pMainDlg;
    if (main->m_bDorvaneModule) {
        BoxOver(m_dlg, models::kDorvaneRefusedText, "QUVA", msg::MB_OK);
        return true;
    }
    const std::string series = models::RefusedSeriesOf(main->m_strModel);
    if (!series.empty()) {
        BoxOver(m_dlg, models::RefusedSeriesText(series), "QUVA", msg::MB_OK);
        return true;
    }
    return false;
}

lte::BandNaming CBandCommands::Naming() const {
    return models::BandNamingOf(m_dlg->m_pMainDlg->m_strModel);
}

// Empty text prints nothing, so a result's refusal can be passed in without testing it first.
void CBandCommands::Print(const std::string& text) {
    if (!text.empty()) m_dlg->AppendOwnLines(text);
}

// ------------------------------------------------------------ the exchanges

void CBandCommands::RunBands(std::shared_ptr<lte::BandFlow> flow, const char* label,
                             std::function<void(const lte::BandFlow::Result&)> then,
                             std::function<void()> ended) {
    CModuleExchange& ex = Exchange(m_dlg);
    // The completion holds its own share of the flow, which keeps the outcome alive until it has
    // been read there.
    const bool queued = ex.StartFlow(
        flow, this,
        [this, flow, then, ended] {
            // Comes before the returns and boxes below, so the caller's state is released on a
            // refusal or a time-out as well, and not only after a box has been answered.
            if (ended) ended();
            const lte::BandFlow::Result& r = flow->Outcome();
            // Refused: no band selection on this module. Not answered, or
            // answered only in part, says so instead: the module may well
            // have it. A Disconnect that cancelled the exchange says nothing.
            if (r.testOutcome == AtOutcome::Error) {
                BoxOver(m_dlg, lte::kNotDefinedText, "QUVA", msg::MB_OK);
                return;
            }
            if (r.testOutcome == AtOutcome::TimedOut) {
                BoxOver(m_dlg, r.testCut ? kTestCutText : kTestNotAnsweredText, "QUVA",
                        msg::MB_OK | msg::MB_ICONEXCLAMATION);
                return;
            }
            // Any outcome left over here, such as a cancelled exchange, ends without a word and
            // without the continuation.
            if (r.testOutcome == AtOutcome::Ok && then) then(r);
        },
        label);
    // A flow that was not accepted must release the caller too; otherwise m_bReadingForDialog
    // would stay set and later presses would be ignored.
    if (!queued && ended) ended();
}

// Passes no band list, which is what sets a reading apart from the flow that ApplyBands builds.
std::shared_ptr<lte::BandFlow> CBandCommands::Reading() {
    CModuleExchange& ex = Exchange(m_dlg);
    return std::make_shared<lte::BandFlow>(ex.Request(std::string(), 0), ex.TerminalPrint(), Naming(),
                                           kTimeoutMs);
}

// ------------------------------------------------------------ directives

void CBandCommands::GetLteBands(const std::string&) {
    // The order matters: RefusedModule() reads the main window that Connected() has just checked.
    // Without a connection the directive does nothing and shows no box.
    if (!Connected() || RefusedModule()) return;
    // No continuation is needed, as the flow prints its replies through the terminal print it was
    // given.
    RunBands(Reading(), "LTE bands: read", {});
}

void CBandCommands::SetLteBands(const std::string& line) {
    if (!Connected() || RefusedModule()) return;
    const lte::BandList list = lte::ParseBandList(lte::BandListArgument(line));
    if (!list.Ok()) {
        Print(lte::BandListRefusal(list)); // nothing is sent
        return;
    }
    ApplyBands(list.bands);
}

void CBandCommands::ApplyBands(const std::vector<int>& bands) {
    // The dialog's OK can arrive long after the dialog opened, so the connection is checked here
    // and not only by the directive.
    if (!Connected()) return;
    CModuleExchange& ex = Exchange(m_dlg);
    auto flow = std::make_shared<lte::BandFlow>(ex.Request(std::string(), 0), ex.TerminalPrint(), Naming(),
                                                kTimeoutMs, bands);
    RunBands(flow, "LTE bands: set", [this](const lte::BandFlow::Result& r) {
        if (!Connected()) return;
        // Without the current values there is nothing to merge the new bands with, so that case
        // has its own text. If they were read but no set went out, the flow's refusal tells why; a
        // set that was sent adds no line here.
        if (!r.read) {
            Print(lte::kNotSetNoCurrentText);
            return;
        }
        if (!r.setSent) Print(r.refusal);
    });
}

// ------------------------------------------------------------ the dialog

void CBandCommands::OpenBandSelection() {
    // Tested before the connection, so a running sequence is the reason given even when no module
    // is connected. Unlike the directives, the command answers each obstacle with a box.
    if (m_dlg->IsSequencing()) {
        BoxOver(m_dlg, "not possible to push this button while sequencing/looping", "QUVA", msg::MB_OK);
        return;
    }
    if (!Connected()) {
        BoxOver(m_dlg, "Module Not Connected", "QUVA", msg::MB_OK);
        return;
    }
    if (RefusedModule()) return;
    // A second press while the reading is queued or runs starts nothing.
    if (m_bReadingForDialog) return;
    // Set before RunBands, which may clear it at once when the flow is not queued; set afterwards,
    // it would stay on for good. It is also cleared before the continuation runs, and from then on
    // m_pBandSelection keeps a second dialog out.
    m_bReadingForDialog = true;
    RunBands(
        Reading(), "Band Selection: read",
        [this](const lte::BandFlow::Result& r) {
            if (!r.test.parsed) {
                // The bands offered cannot be told: no box to tick.
                if (Connected())
                    BoxOver(m_dlg, NotReadText(r.test.refusal), "Band Selection",
                            msg::MB_OK | msg::MB_ICONEXCLAMATION);
                return;
            }
            if (!r.read) {
                // Without the bands in use the dialog cannot show them: say
                // why nothing opens (a Disconnect meanwhile says nothing).
                if (Connected())
                    BoxOver(m_dlg, r.readOutcome == AtOutcome::Error ? kCurrentRefusedText : kCurrentNotAnsweredText,
                            "Band Selection", msg::MB_OK | msg::MB_ICONEXCLAMATION);
                return;
            }
            // Needs the mask form from the test reply as well as the current values, so it can
            // only follow the two checks above.
            const std::string why = lte::CurrentRefusal(r.current, r.test.form);
            if (!why.empty()) {
                // Ticks read wrong would be written back by OK.
                if (Connected())
                    BoxOver(m_dlg, NotReadText(why), "Band Selection", msg::MB_OK | msg::MB_ICONEXCLAMATION);
                return;
            }
            OpenDialog(r.test, r.current);
        },
        [this] { m_bReadingForDialog = false; });
}

// The reason is put in mid-sentence and gets its full stop here, so it should come without one.
std::string CBandCommands::NotReadText(const std::string& reason) {
    return "LTE bands not read: " + reason + ".\nBand Selection shows no band from it.";
}

void CBandCommands::OpenDialog(const lte::BndTestReply& test, const lte::BndReadReply& current) {
    if (m_dlg->m_pBandSelection != nullptr) return; // one at a time; the bands were printed again
    if (!Connected()) return;
    const lte::BandNaming naming = Naming();
    std::vector<int> offered, used;
    if (test.parsed) {
        offered = lte::BandsOf(test.supported, test.form, naming);
        // With no mask to be had, the list of used bands stays empty and no box is ticked.
        if (const auto mask = lte::CurrentMask(current, test.form))
            used = lte::BandsOf(*mask, test.form, naming);
    }
    // The dialog has no Qt parent and deletes itself on close; its CloseDialog then clears
    // m_pBandSelection.
    auto* dlg = new CBandSelection(m_dlg);
    dlg->SetBands(offered, used);
    dlg->m_fnApply = [this](const std::vector<int>& bands) { ApplyBands(bands); };
    m_dlg->m_pBandSelection = dlg;
    // It disables the terminal and the main window: it stays above them.
    KeepAboveOwners(dlg, m_dlg, {m_dlg, WindowOf(m_dlg->m_pMainDlg)});
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    // The dialog is not modal, so disabling the two windows takes the place of modality.
    // CloseDialog enables the same two again; a further window disabled here would have to be
    // enabled there.
    m_dlg->setEnabled(false);
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->Window()->setEnabled(false);
}
