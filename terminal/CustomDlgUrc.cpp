// The terminal's URC watch slots: the directives that arm, list, stop and
// zero them, the hit the receive thread reports, the slots' time-outs and
// the clear at Disconnect.
//
// The table and the grammar are Qt-free (urc/core); here they meet the
// window: what is printed, the slots' single-shot timers, and the follow-up
// lines, which run through the one queued "run this line" road, each with its
// own text, so two slots hit by one block both run theirs, in order, and
// nothing typed meanwhile changes them.
#include "terminal/CustomDlg.h"
#include "widgets/QueuedCall.h"

#include "commands/CTreeCtrlX.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/TerminalScript.h"
#include "terminal/core/SendExecutePlanner.h"
#include "urc/core/UrcDirective.h"

#include <QThread>

namespace {

// The texts of the items that follow the selected item (the rows of a
// multi-row directive), at most `count` of them.
std::vector<std::string> RowsAfterSelectedItem(CTreeCtrlX* tree, int count) {
    std::vector<std::string> rows;
    if (tree == nullptr) return rows;
    QTreeWidgetItem* item = tree->GetSelectedItem();
    while (item != nullptr && static_cast<int>(rows.size()) < count) {
        item = tree->GetNextSiblingItem(item);
        if (item != nullptr) rows.push_back(CTreeCtrlX::GetItemText(item));
    }
    return rows;
}

int TimerIdOf(int slot) {
    return static_cast<int>(kUrcSlotInfo.at(static_cast<std::size_t>(slot)).timerId);
}

// The directive's echo: its line and a line end, in a text that wipes
// itself (the line may hold a PIN; it is masked when shown).
secret::Text WithLineEnd(std::string_view line) {
    secret::Text t;
    t.Reserve(line.size() + 2);
    t.Append(line);
    t.Append("\r\n");
    return t;
}

} // namespace

void CCustomDlg::InitUrcSlots() {
    if (m_pScript == nullptr) return;
    // The arming handlers read the posted command's own copy of the line
    // (a follow-up in it may hold a PIN): no copy of their own.
    auto withCopy = [this](void (CCustomDlg::*handler)(std::string_view)) {
        return [this, handler](std::string_view line) { (this->*handler)(line); };
    };
    m_pScript->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_FOR_URC, withCopy(&CCustomDlg::OnWaitForUrc));
    m_pScript->RegisterHandler(cmdid::ID_DIRECTIVE_WAIT_COUNT_FOR_URC, withCopy(&CCustomDlg::OnWaitAndCountForUrc));
    m_pScript->RegisterHandler(cmdid::ID_DIRECTIVE_STOPWAITING_FOR_URC, withCopy(&CCustomDlg::OnStopWaitingForUrc));
    m_pScript->RegisterHandler(cmdid::ID_DIRECTIVE_ZEROCOUNTER_FOR_URC, withCopy(&CCustomDlg::OnZeroCounterForUrc));
    m_pScript->RegisterHandler(cmdid::ID_DIRECTIVE_LIST_WAITED_URC, withCopy(&CCustomDlg::OnListWaitedUrc));
}

// A directive handler has used its line: the current line goes, and so does
// the input line, but only while it still holds this directive; a line that
// has come into it since (the next line of a paste, a follow-up) is not
// thrown away.
void CCustomDlg::ConsumeDirectiveLine(std::string_view line) {
    secret::Wipe(m_strCurrentLine); // it may have held a PIN
    if (InputLineHolds(line)) SetInputLineBytes({});
}

bool CCustomDlg::InputLineHolds(std::string_view line) const {
    if (m_editInput == nullptr) return line.empty();
    const secret::Text input = m_editInput->Line();
    if (input == line) return true;
    std::string_view view = input.View();
    view.remove_prefix(std::min(view.size(), view.find_first_not_of(" \t\r\n")));
    return sendexec::WithoutPeriodSuffix(view) == line;
}

// ---------------------------------------------------------------- arming

void CCustomDlg::OnWaitForUrc(std::string_view line) {
    AppendOwnLines(WithLineEnd(line).View());
    UrcArmFields fields;
    if (const auto form = urc::ArmingFormOf(line)) {
        // The multi-row form reads the rows under the selected item; the
        // interpreter stopped the sequencer, so the selection is the
        // directive's own.
        fields = form->multiRow ? urc::MultiRowFields(RowsAfterSelectedItem(m_treeCommands, 4))
                                : urc::SingleRowFields(line, form->keywordLength);
    }
    const UrcArmResult r = m_urcSlots.Arm(fields);
    if (r.Armed()) {
        if (r.intervalMs != 0) {
            const int slot = r.slot;
            const std::uint64_t generation = r.generation;
            RegisterTimerHandler(TimerIdOf(slot),
                                 [this, slot, generation] { OnUrcSlotTimeout(slot, generation); });
            StartTerminalTimer(TimerIdOf(slot), static_cast<int>(r.intervalMs));
        }
        // A refused line stays in the input line to be corrected.
        ConsumeDirectiveLine(line);
    }
    AppendOwnLines(r.message);
}

void CCustomDlg::OnWaitAndCountForUrc(std::string_view line) {
    m_urcSlots.m_bCountNextUrc = 1;
    OnWaitForUrc(line);
}

// ---------------------------------------------------------------- hits and time-outs

void CCustomDlg::OnUrcSlotHit(UrcHit hit) {
    const UrcEvent e = m_urcSlots.OnHit(hit);
    if (!e.acted) return; // freed or armed again since the block was searched
    if (e.stopTimer) KillTerminalTimer(TimerIdOf(hit.slot));
    AppendOwnLines(e.text);
    RunFollowUpLine(e.followUp.View());
}

void CCustomDlg::OnUrcSlotTimeout(int slot, std::uint64_t generation) {
    const UrcEvent e = m_urcSlots.OnTimeout(slot, generation);
    if (!e.acted) return;
    AppendOwnLines(e.text);
    RunFollowUpLine(e.followUp.View());
}

// ---------------------------------------------------------------- list, stop, zero, clear

void CCustomDlg::OnListWaitedUrc(std::string_view line) {
    AppendOwnLines(m_urcSlots.List());
    ConsumeDirectiveLine(line);
}

void CCustomDlg::OnStopWaitingForUrc(std::string_view line) {
    AppendOwnLines(WithLineEnd(line).View());
    for (int slot : m_urcSlots.Stop(urc::ParseSelector(line)))
        KillTerminalTimer(TimerIdOf(slot));
    ConsumeDirectiveLine(line);
}

void CCustomDlg::OnZeroCounterForUrc(std::string_view line) {
    AppendOwnLines(WithLineEnd(line).View());
    m_urcSlots.Zero(urc::ParseSelector(line));
    ConsumeDirectiveLine(line);
}

void CCustomDlg::ClearUrcSlots() {
    // The table first: from here on no hit or time-out of these armings acts,
    // whenever its event comes.
    m_urcSlots.Clear();
    auto stopTimers = [this] {
        for (int slot = 0; slot < kUrcSlotCount; ++slot)
            KillTerminalTimer(TimerIdOf(slot));
    };
    if (QThread::currentThread() == thread())
        stopTimers();
    else
        PostToGui(this, stopTimers);
}
