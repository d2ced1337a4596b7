#include "tools/BandCommands.h"
#include "app/AppServices.h"
#include "exchange/core/AtExchange.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/TerminalScript.h"
#include "tools/BandSelectionDlg.h"
#include "tools/core/ModuleModels.h"
#include "widgets/MessagePresenter.h"
#include "widgets/OwnedWindow.h"


namespace {

CModuleExchange& Exchange(CCustomDlg* dlg) {
    return dlg->m_pMainDlg->Exchange();
}

} // namespace

CBandCommands::CBandCommands(CCustomDlg* dlg) : QObject(dlg), m_dlg(dlg) {}

CBandCommands* CBandCommands::Install(CCustomDlg* t) {
    auto* bands = new CBandCommands(t);
    t->m_pBands = bands;
    if (t->m_pScript != nullptr) {
        t->m_pScript->m_fnGetLteBands = [bands](const std::string& line) { bands->GetLteBands(line); };
        t->m_pScript->m_fnSetLteBands = [bands](const std::string& line) { bands->SetLteBands(line); };
    }
    t->m_fnOpenBandSelection = [bands] { bands->OpenBandSelection(); };
    t->m_fnEndBandSelection = [t] {
        if (t->m_pBandSelection == nullptr) return;
        t->m_pBandSelection->m_pOwner = nullptr;
        delete t->m_pBandSelection;
    };
    return bands;
}

bool CBandCommands::Connected() const {
    const AppServices* main = m_dlg->m_pMainDlg;
    return main != nullptr && main->m_bConnected != 0 && main->m_pChannel != nullptr;
}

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

void CBandCommands::Print(const std::string& text) {
    if (!text.empty()) m_dlg->AppendOwnLines(text);
}

// ------------------------------------------------------------ the exchanges

void CBandCommands::QueryAvailable(std::function<void(const lte::BndTestReply&)> then) {
    CModuleExchange& ex = Exchange(m_dlg);
    AtRequest rq = ex.Request("AT#BND=?\r", kTimeoutMs);
    const lte::BandNaming naming = Naming();
    rq.whileHeld = [print = ex.OwnLinePrint(), naming](const AtReply& r) {
        if (r.outcome != AtOutcome::Ok) return;
        for (const std::string& line : lte::AvailableBandLines(lte::ParseBndTestReply(r.Reply()), naming))
            print(line);
    };
    ex.Run(std::move(rq), this, [this, then](const AtReply& r) {
        if (r.outcome == AtOutcome::Ok) {
            then(lte::ParseBndTestReply(r.Reply()));
            return;
        }
        // Refused: no band selection on this module. Not answered, or
        // answered only in part, says so instead: the module may well have
        // it. A Disconnect that cancelled the exchange says nothing.
        if (r.outcome == AtOutcome::Error) BoxOver(m_dlg, lte::kNotDefinedText, "QUVA", msg::MB_OK);
        if (r.outcome == AtOutcome::TimedOut)
            BoxOver(m_dlg,
                    r.Reply().find_first_not_of("\r\n") == std::string_view::npos ? kTestNotAnsweredText
                                                                                  : kTestCutText,
                    "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
    });
}

void CBandCommands::ReadCurrent(bool show, const lte::BndTestReply& test,
                                std::function<void(bool, const lte::BndReadReply&)> then) {
    CModuleExchange& ex = Exchange(m_dlg);
    AtRequest rq = ex.Request("AT#BND?\r", kTimeoutMs);
    rq.show = show;
    if (show) {
        const lte::BandNaming naming = Naming();
        rq.whileHeld = [print = ex.OwnLinePrint(), naming, test](const AtReply& r) {
            if (r.outcome != AtOutcome::Ok || !test.parsed) return;
            for (const std::string& line :
                 lte::CurrentBandLines(lte::ParseBndReadReply(r.Reply()), test.form, naming))
                print(line);
        };
    }
    ex.Run(std::move(rq), this, [this, then](const AtReply& r) {
        const bool answered = r.outcome == AtOutcome::Ok;
        m_lastReadRefused = r.outcome == AtOutcome::Error;
        then(answered, answered ? lte::ParseBndReadReply(r.Reply()) : lte::BndReadReply{});
    });
}

// ------------------------------------------------------------ directives

void CBandCommands::GetLteBands(const std::string&) {
    if (!Connected() || RefusedModule()) return;
    QueryAvailable([this](const lte::BndTestReply& test) {
        ReadCurrent(true, test, [](bool, const lte::BndReadReply&) {});
    });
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
    if (!Connected()) return;
    QueryAvailable([this, bands](const lte::BndTestReply& test) {
        ReadCurrent(false, test, [this, bands, test](bool answered, const lte::BndReadReply& current) {
            if (!Connected()) return;
            if (!answered) {
                Print("Bands not set: the module did not give its current band values\r\n");
                return;
            }
            const lte::BandSetPlan plan = lte::PlanBandSet(test, current, bands, Naming());
            if (plan.command.empty()) {
                Print(plan.refusal);
                return;
            }
            CModuleExchange& ex = Exchange(m_dlg);
            AtRequest rq = ex.Request(plan.command, kTimeoutMs);
            // A set that fails says so in its place, after its reply.
            rq.whileHeld = [print = ex.OwnLinePrint(), cmd = plan.command](const AtReply& r) {
                if (r.outcome == AtOutcome::Error) print(lte::SetFailureLine(cmd, r.finalLine, kTimeoutMs));
                if (r.outcome == AtOutcome::TimedOut) print(lte::SetFailureLine(cmd, "", kTimeoutMs));
            };
            ex.Run(std::move(rq), this, {});
        });
    });
}

// ------------------------------------------------------------ the dialog

void CBandCommands::OpenBandSelection() {
    if (m_dlg->IsSequencing()) {
        BoxOver(m_dlg, "not possible to push this button while sequencing/looping", "QUVA", msg::MB_OK);
        return;
    }
    if (!Connected()) {
        BoxOver(m_dlg, "Module Not Connected", "QUVA", msg::MB_OK);
        return;
    }
    if (RefusedModule()) return;
    QueryAvailable([this](const lte::BndTestReply& test) {
        ReadCurrent(true, test, [this, test](bool answered, const lte::BndReadReply& current) {
            if (!answered) {
                // Without the bands in use the dialog cannot show them: say
                // why nothing opens (a Disconnect meanwhile says nothing).
                if (Connected())
                    BoxOver(m_dlg, m_lastReadRefused ? kCurrentRefusedText : kCurrentNotAnsweredText,
                            "Band Selection", msg::MB_OK | msg::MB_ICONEXCLAMATION);
                return;
            }
            OpenDialog(test, current);
        });
    });
}

void CBandCommands::OpenDialog(const lte::BndTestReply& test, const lte::BndReadReply& current) {
    if (m_dlg->m_pBandSelection != nullptr) return; // one at a time; the bands were printed again
    if (!Connected()) return;
    const lte::BandNaming naming = Naming();
    std::vector<int> offered, used;
    if (test.parsed) {
        offered = lte::BandsOf(test.supported, test.form, naming);
        if (const auto mask = lte::CurrentMask(current, test.form))
            used = lte::BandsOf(*mask, test.form, naming);
    }
    auto* dlg = new CBandSelection(m_dlg);
    dlg->SetBands(offered, used);
    dlg->m_fnApply = [this](const std::vector<int>& bands) { ApplyBands(bands); };
    m_dlg->m_pBandSelection = dlg;
    // It disables the terminal and the main window: it stays above them.
    KeepAboveOwners(dlg, m_dlg, {m_dlg, WindowOf(m_dlg->m_pMainDlg)});
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    m_dlg->setEnabled(false);
    if (m_dlg->m_pMainDlg != nullptr) m_dlg->m_pMainDlg->Window()->setEnabled(false);
}
