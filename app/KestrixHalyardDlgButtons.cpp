// The main dialog's buttons: each opens its child dialog after closing the
// others, and the children dock to this window's right edge.
#include "app/KestrixHalyardDlg.h"

#include "app/ChildDocking.h"
#include "app/SettingsDlg.h"
#include "app/core/ConnectSequence.h"
#include "messaging/CallDlg.h"
#include "messaging/PhonebookDlg.h"
#include "messaging/SmsSheet.h"
#include "platform/MessageBox.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "tools/StrataDlg.h"
#include "widgets/TransparentControls.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {

// The wait cursor and a disabled button while a child opens, both back at
// the end whichever way the opening ends.
class OpeningGuard {
public:
    explicit OpeningGuard(QAbstractButton* button) : m_button(button) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_button != nullptr) m_button->setEnabled(false);
    }
    ~OpeningGuard() {
        if (m_button != nullptr) m_button->setEnabled(true);
        QGuiApplication::restoreOverrideCursor();
    }
    OpeningGuard(const OpeningGuard&) = delete;
    OpeningGuard& operator=(const OpeningGuard&) = delete;

private:
    QAbstractButton* m_button;
};

// The child dialog kept in `kept`, made by `make` and set up on first use,
// then watched for docking in `slot`. A set-up that fails is a box saying
// `failure`, and the next press tries again.
template <class Dlg, class Make>
QWidget* ChildOnFirstUse(Dlg*& kept, Make make, const char* failure, CDockWatch* watch, int slot) {
    if (kept != nullptr) return kept;
    Dlg* made = make();
    if (!made->OnInitDialog()) {
        msg::Box(failure, "QUVA", msg::MB_OK);
        delete made;
        return nullptr;
    }
    kept = made;
    if (watch != nullptr) watch->Watch(made, slot);
    return made;
}

const char* ChildName(int slot) {
    static const char* const names[CHILD_SLOT_COUNT] = {"SMS",       "Settings",    "Phonebook",
                                                        "Call List", "AT Terminal", "IoT Connectivity"};
    return slot >= 0 && slot < CHILD_SLOT_COUNT ? names[slot] : "";
}

} // namespace

// OnConnect and OnDisconnect: MainDlgConnect.cpp.

void CKestrixHalyardDlg::OnConnectButton() {
    if (OfferFirstListedPort()) OnConnect();
}

bool CKestrixHalyardDlg::CloseOtherChildren(int slot) {
    for (int s = 0; s < CHILD_SLOT_COUNT; ++s) {
        QWidget* child = m_pChildDlg[s];
        if (s == slot || child == nullptr) continue;
        if (s == CHILD_SLOT_TERMINAL) {
            // Data still coming in: the engineer is watching it.
            const bool idle = m_fnTerminalIdle
                                  ? m_fnTerminalIdle()
                                  : (m_pTerminalDlg == nullptr || m_pTerminalDlg->IsReceiveIdle());
            if (!idle) return false;
            if (!m_bScriptShowAlways) child->hide();
        } else if (s == CHILD_SLOT_PHONEBOOK || s == CHILD_SLOT_CALLS) {
            const CallControl& call = m_callControl[s];
            if (call.running && call.running()) {
                if (call.hangUp) call.hangUp();
                // The GUI thread waits for the worker, but not for ever.
                if (call.waitEnded && !call.waitEnded(kCallEndLimitMs)) {
                    msg::Box(str::Format("The call of the %s dialog did not end within %d seconds.\n"
                                         "End it there, then try again.",
                                         ChildName(s), kCallEndLimitMs / 1000),
                             "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
                    return false;
                }
            }
            child->hide();
        } else {
            child->hide();
        }
        m_pChildDlg[s] = nullptr;
    }
    return true;
}

namespace {
constexpr const char* kPlacedProperty = "quvaPlaced";
} // namespace

void CKestrixHalyardDlg::OpenChild(int slot, QAbstractButton* button, const std::function<QWidget*()>& create,
                                   const std::function<void(QWidget*)>& prepare) {
    OpeningGuard guard(button);
    if (!CloseOtherChildren(slot)) return;
    QWidget* child = create();
    if (child == nullptr) return;
    if (m_pDockWatch != nullptr && !child->property(kPlacedProperty).toBool()) {
        // The first opening puts the child beside the main window, docked,
        // instead of over it; the dock toggle takes it back to where the
        // window system would have put it.
        child->setProperty(kPlacedProperty, true);
        if (m_pDockedDlg[slot] == nullptr) {
            // The main window moves left as far as the docked child would
            // overhang the screen (worked out from the frames once known).
            m_pDockWatch->FitOnScreenWhenDocked(child);
            DockChildDialog(child, this, slot, true);
            // It has no place of its own yet (it was never shown): the
            // toggle takes it just beyond the snap distance.
            m_pDockWatch->StateOf(slot).undocked.reset();
        }
    } else if (m_pDockedDlg[slot] != nullptr && m_pDockWatch != nullptr)
        m_pDockWatch->MoveToDockedPlace(child);
    if (prepare) prepare(child);
    child->show();
    child->raise();
    child->activateWindow();
    m_pChildDlg[slot] = child;
}

void CKestrixHalyardDlg::OnTerminalButton() {
    OpenChild(
        CHILD_SLOT_TERMINAL, m_btnTerminal,
        [this]() -> QWidget* {
            if (m_pTerminalDlg == nullptr) CreateTerminal(); // its creation at start-up failed
            return m_pTerminalDlg;
        },
        [this](QWidget*) {
            m_pTerminalDlg->m_nCustomOnly = m_bCustomOnly;
            m_pTerminalDlg->m_btnSendExecute->setEnabled(m_bConnected != 0);
            m_pTerminalDlg->UpdateLineIndicators();
        });
}

void CKestrixHalyardDlg::OnSettingsButton() {
    bool first = false;
    OpenChild(
        CHILD_SLOT_SETTINGS, m_btnSettings,
        [this, &first] {
            return ChildOnFirstUse(
                m_pSettingsDlg,
                [this, &first] {
                    first = true;
                    return new CSettingsDlg(this);
                },
                "Error creating Dialog [ConnectionProperties]", m_pDockWatch, CHILD_SLOT_SETTINGS);
        },
        [this, &first](QWidget*) { m_pSettingsDlg->PrepareOpening(first); });
}

void CKestrixHalyardDlg::OnExitButton() {
    close();
}

void CKestrixHalyardDlg::OnSmsButton() {
    OpenChild(
        CHILD_SLOT_SMS, m_btnSms,
        [this] {
            return ChildOnFirstUse(
                m_pSmsSheet, [this] { return new CMfcPropSheetLS(1, this, 151, 32); },
                "Error creating Dialog [SMS]", m_pDockWatch, CHILD_SLOT_SMS);
        },
        [this](QWidget*) {
            m_pSmsSheet->SetChannel(m_bConnected != 0 ? m_pChannel : nullptr);
            m_pSmsSheet->EnableButtons(m_bConnected != 0);
        });
}

void CKestrixHalyardDlg::OnPhonebookButton() {
    OpenChild(
        CHILD_SLOT_PHONEBOOK, m_btnPhonebook,
        [this]() -> QWidget* {
            const bool first = m_pPhonebookDlg == nullptr;
            QWidget* dlg = ChildOnFirstUse(
                m_pPhonebookDlg, [this] { return new CPhonebookDlg(this); },
                "Error creating Dialog [Phonebook]", m_pDockWatch, CHILD_SLOT_PHONEBOOK);
            if (first && m_pPhonebookDlg != nullptr)
                m_callControl[CHILD_SLOT_PHONEBOOK] = m_pPhonebookDlg->MakeCallControl();
            return dlg;
        },
        [this](QWidget*) { m_pPhonebookDlg->PrepareOpening(m_bConnected != 0); });
}

void CKestrixHalyardDlg::OnCallListButton() {
    OpenChild(
        CHILD_SLOT_CALLS, m_btnCallList,
        [this]() -> QWidget* {
            const bool first = m_pCallDlg == nullptr;
            QWidget* dlg = ChildOnFirstUse(
                m_pCallDlg, [this] { return new CCallDlg(this); }, "Error creating Dialog [Call]",
                m_pDockWatch, CHILD_SLOT_CALLS);
            if (first && m_pCallDlg != nullptr)
                m_callControl[CHILD_SLOT_CALLS] = m_pCallDlg->MakeCallControl();
            return dlg;
        },
        [this](QWidget*) { m_pCallDlg->PrepareOpening(m_bConnected != 0); });
}

void CKestrixHalyardDlg::OnConsumeButton() {
    OpenChild(
        CHILD_SLOT_CONSUME, m_btnConsume,
        [this] {
            return ChildOnFirstUse(
                m_pStrataDlg, [this] { return new CStrataDlg(this); },
                "Error creating Dialog [ConnectionProperties]", m_pDockWatch, CHILD_SLOT_CONSUME);
        },
        // Each showing probes and reads the connection of the moment.
        [this](QWidget*) { m_pStrataDlg->Prepare(); });
}

// ------------------------------------------------------------ docking

void CKestrixHalyardDlg::DockChildDialog(QWidget* pChild, QWidget* pMain, int nSlot, bool bToggle) {
    if (pChild == nullptr || pMain == nullptr || nSlot < 0 || nSlot >= CHILD_SLOT_COUNT ||
        m_pDockWatch == nullptr)
        return;
    dock::State& state = m_pDockWatch->StateOf(nSlot);
    state.docked = m_pDockedDlg[nSlot] != nullptr;
    const bool keepsRect = nSlot != CHILD_SLOT_CONSUME;
    const dock::Rect child = CDockWatch::RectOf(pChild), main = CDockWatch::RectOf(pMain);
    const dock::Rect screen = m_pDockWatch->DockScreen(dock::DockedRect(child, main));
    const dock::Outcome out = bToggle ? dock::Toggle(child, main, CDockWatch::ScreenOf(pChild), keepsRect, state)
                                      : dock::MoveEnded(child, main, keepsRect, state, screen);
    if (out.moveTo) {
        if (state.docked)
            m_pDockWatch->MoveToDockedPlace(pChild); // the place of the frames once known
        else
            m_pDockWatch->MoveWindow(pChild, *out.moveTo);
    }
    m_pDockedDlg[nSlot] = state.docked ? pChild : nullptr;
}

void CKestrixHalyardDlg::OnMainMoved() {
    if (m_pDockWatch == nullptr) return;
    for (int s = 0; s < CHILD_SLOT_COUNT; ++s) {
        QWidget* child = m_pChildDlg[s];
        if (child == nullptr || m_pDockedDlg[s] == nullptr) continue;
        m_pDockWatch->MoveToDockedPlace(child);
    }
}

void CKestrixHalyardDlg::OnMainMoveEnded() {
    if (m_pDockWatch == nullptr) return;
    const dock::Rect main = CDockWatch::RectOf(this);
    for (int s = 0; s < CHILD_SLOT_COUNT; ++s) {
        QWidget* child = m_pChildDlg[s];
        if (child == nullptr || m_pDockedDlg[s] != nullptr) continue;
        dock::State& state = m_pDockWatch->StateOf(s);
        state.docked = false;
        const dock::Outcome out = dock::MainMoveEnded(CDockWatch::RectOf(child), main, state);
        if (out.moveTo) m_pDockWatch->MoveToDockedPlace(child);
        if (state.docked) m_pDockedDlg[s] = child;
    }
}
