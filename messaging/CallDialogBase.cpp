/*
 * Runs a window that lists phonebook entries and places a voice call. Short operations (reading
 * the list, the check before a dial, a late hang-up) go through RunFlow, one at a time under
 * m_bBusy. The call itself runs in m_worker, whose reports are posted to the GUI thread and end in
 * OnCallReport. m_bCallRunning marks a watched call, m_bCallMayBeUp one that is no longer watched
 * but may still be held. m_nGeneration changes with the connection, so results of an operation
 * begun before it can be dropped.
 */
#include "messaging/CallDialogBase.h"
#include "exchange/core/ExchangeFlow.h"
#include "messaging/MyListCtrl.h"
#include "messaging/StorageRecordOf.h"
#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SimState.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "terminal/core/ReceiveLoop.h"
#include "widgets/Artwork.h"
#include "widgets/DialogButton.h"
#include "widgets/FitLine.h"
#include "widgets/MessagePresenter.h"
#include "widgets/QueuedCall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
std::string Latin1(const QString& s) {
    // Characters beyond Latin-1 do not survive this, so the number is checked after the
    // conversion, in the form that would be dialled.
    return s.toLatin1().toStdString();
}
QString FromLatin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

CCallDialogBase::CCallDialogBase(AppServices* pMainDlg, int slot, const Texts& texts,
                                 const pbook::ListTexts& listTexts)
    : QDialog(WindowOf(pMainDlg)), m_pMainDlg(pMainDlg), m_nSlot(slot), m_texts(texts),
      m_listTexts(listTexts) {
    setWindowTitle(QString::fromLatin1(texts.title));
    setModal(false);
}

CCallDialogBase::~CCallDialogBase() {
    // The call ends before the dialog does; its reports, if any, find no
    // dialog (they are posted through a guard).
    if (m_worker->Active()) {
        // The hang-up comes first, since Join alone would wait for as long as the call lasts.
        m_worker->HangUp();
        m_worker->Join();
    }
    // Override cursors are stacked for the whole application; one left on the stack would outlive
    // the dialog and show over the other windows.
    while (m_nWaits > 0)
        EndWait();
}

// ------------------------------------------------------------ window

QPushButton* CCallDialogBase::MakeButton(const char* text, const char* name) {
    return MakeBoldButton(this, name, text, 80, 23);
}

bool CCallDialogBase::OnInitDialog() {
    auto boldLabel = [this](const char* text, const char* name) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(name);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    m_stcListLabel = boldLabel(m_texts.listLabel, "stcListLabel");
    m_list = new CMyListCtrl(this);
    m_list->setObjectName("list");
    m_list->SetColumns({{"#", m_texts.indexWidth}, {"Phone Number", 130}, {"Name", 130}});
    m_list->setMinimumSize(380, 180);
    // Passes on the row's key, not its position: FillList sets the key to the entry's index in
    // m_vecEntries, which is what OnRowActivated looks up.
    connect(m_list, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { OnRowActivated(m_list->KeyOf(row)); });
    connect(m_list, &CMyListCtrl::SelectionKeyChanged, this, [this](int key) { OnSelectionChanged(key); });

    // One line whatever it says, so the list never gives up room to it: a
    // long report ("Port <port> lost: <reason>", what an operation waits
    // for) is drawn smaller, and whole in its tool tip.
    m_stcReport = new CFitLine(this);
    m_stcReport->setObjectName("stcReport");
    m_stcReport->setFrameShape(QFrame::Panel);
    m_stcReport->setFrameShadow(QFrame::Sunken);
    QFont rf = m_stcReport->font();
    rf.setPixelSize(22);
    rf.setBold(true);
    m_stcReport->setFont(rf);
    QPalette rp = m_stcReport->palette();
    rp.setColor(QPalette::WindowText, QColor(20, 48, 66));
    m_stcReport->setPalette(rp);
    m_stcReport->setContentsMargins(2, 3, 2, 3);

    m_stcNumberLabel = boldLabel(m_texts.numberLabel, "stcNumberLabel");
    m_editNumber = new QLineEdit(this);
    m_editNumber->setObjectName("editNumber");
    m_editNumber->setMinimumWidth(125);
    m_stcNumberLabel->setBuddy(m_editNumber);

    m_btnDoCall = MakeButton("Do call", "btnDoCall");
    m_btnDisconnect = MakeButton("Disconnect", "btnDisconnect");
    m_btnGetList = MakeButton("Get list", "btnGetList");
    m_btnHide = MakeButton("Hide", "btnHide");
    // Created and connected but not shown here; Escape and the close box reach the same OnHide.
    m_btnHide->hide();
    m_btnDisconnect->setEnabled(false);
    connect(m_btnDoCall, &QPushButton::clicked, this, &CCallDialogBase::OnDoCall);
    connect(m_btnDisconnect, &QPushButton::clicked, this, &CCallDialogBase::OnHangUp);
    connect(m_btnGetList, &QPushButton::clicked, this, &CCallDialogBase::OnGetList);
    connect(m_btnHide, &QPushButton::clicked, this, &CCallDialogBase::OnHide);

    auto* number = new QHBoxLayout;
    number->addStretch(1);
    number->addWidget(m_stcNumberLabel);
    number->addWidget(m_editNumber, 1);
    m_buttonGrid = new QGridLayout;
    m_buttonGrid->setHorizontalSpacing(10);
    m_buttonGrid->addWidget(m_btnDoCall, 0, 0);
    m_buttonGrid->addWidget(m_btnDisconnect, 0, 1);
    m_buttonGrid->addWidget(m_btnGetList, 1, 0);
    m_buttonGrid->addWidget(m_btnHide, 1, 4);
    // Column 3 has no widget here and takes the spare width, which keeps the Hide button at the
    // right edge.
    m_buttonGrid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(m_stcListLabel);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_stcReport);
    layout->addLayout(number);
    layout->addLayout(m_buttonGrid);

    // Must come before PrepareOpening, which may write why the buttons are grey; the other way
    // round that text would be wiped.
    SetReport("");
    PrepareOpening(Connected());
    setMinimumSize(kWidth, kHeight);
    resize(std::max(kWidth, sizeHint().width()), std::max(kHeight, sizeHint().height()));
    return true;
}

void CCallDialogBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QBrush(art::Pixmap(Main().m_bItsAGirl ? 276 : 275, QSize(64, 64))));
}

// The slot is cleared only if it still points here, so another dialog registered there is left
// alone. The window is hidden, not destroyed, and a running call goes on.
void CCallDialogBase::OnHide() {
    if (Main().m_pChildDlg[m_nSlot] == this) Main().m_pChildDlg[m_nSlot] = nullptr;
    // A reading nobody will see any more does not take its turn.
    m_queued.DropWaitingRead(Main().ExchangeIfAny());
    hide();
}

// QDialog calls this for Escape; going through OnHide gives the slot and a waiting read back as
// the close box does.
void CCallDialogBase::reject() {
    OnHide();
}

void CCallDialogBase::closeEvent(QCloseEvent* e) {
    OnHide();
    e->accept();
}

// Clears both marks that tell what kind of text is shown, so a caller that needs one sets it after
// this call, not before.
void CCallDialogBase::SetReport(const std::string& text) {
    m_strReport = text;
    m_bShowsConnection = false;
    m_bShowsWaiting = false;
    if (m_stcReport != nullptr) m_stcReport->SetText(FromLatin1(text));
}

void CCallDialogBase::Box(const std::string& text) {
    // Titled with the window that asked.
    if (!text.empty()) BoxOver(this, text, m_texts.title, msg::MB_OK);
}

// Waits may overlap, for example a dial that is not answered yet and a list read. The count
// matches the cursors pushed, and the normal cursor returns with the last EndWait.
void CCallDialogBase::BeginWait() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_nWaits;
}

void CCallDialogBase::EndWait() {
    if (m_nWaits == 0) return;
    --m_nWaits;
    QGuiApplication::restoreOverrideCursor();
}

// OnCallReport calls this for every report; the flag lets only the first one after a dial end the
// wait, so no other operation's wait is ended by mistake.
void CCallDialogBase::EndCallWait() {
    if (!m_bCallWait) return;
    m_bCallWait = false;
    EndWait();
}

// ------------------------------------------------------------ connection

bool CCallDialogBase::Connected() const {
    return Main().m_bConnected != 0 && Main().m_pChannel != nullptr;
}

std::string CCallDialogBase::NotConnectedText() const {
    const std::string& why = Main().m_strConnectionEnd;
    return why.empty() ? std::string(kNotConnectedText) : why;
}

void CCallDialogBase::PrepareOpening(bool connected) {
    m_btnGetList->setEnabled(connected);
    m_btnDoCall->setEnabled(connected && !m_bBusy);
    // Greyed buttons say why in the report field; a connection takes that
    // text away again (a call's own report stays).
    if (!connected && !m_bCallRunning) {
        SetReport(NotConnectedText());
        m_bShowsConnection = true;
    } else if (connected && m_bShowsConnection) {
        SetReport("");
    }
}

// Raising the generation marks operations still under way as outdated: one begun at 4 that ends at
// 5 gets `current` false in its done function and leaves its result unused.
void CCallDialogBase::SwitchConnected(bool connected) {
    ++m_nGeneration;
    if (!connected) {
        m_list->DeleteAllItems();
        m_vecEntries.clear();
    }
    // A call no longer watched belonged to the connection before.
    m_bCallMayBeUp = false;
    if (!m_bCallRunning) m_btnDisconnect->setEnabled(false);
    PrepareOpening(connected);
}

// The functions may outlive the dialog, so each looks through a guarded pointer; once the dialog
// is gone no call counts as running and waiting for its end succeeds at once.
AppServices::CallControl CCallDialogBase::MakeCallControl() {
    AppServices::CallControl c;
    QPointer<CCallDialogBase> self(this);
    c.running = [self] { return self && self->m_bCallRunning; };
    c.hangUp = [self] {
        if (self && self->m_bCallRunning) self->m_worker->HangUp();
    };
    c.waitEnded = [self](int ms) {
        if (!self) return true;
        // The local copy keeps the worker alive during the wait even if the dialog is destroyed
        // meanwhile. Join follows only when the worker has ended, so `ms` bounds the wait.
        std::shared_ptr<call::Worker> worker = self->m_worker;
        if (!worker->WaitEnded(ms)) return false;
        worker->Join();
        return true;
    };
    return c;
}

// Asks for the hang-up but does not wait. The caller gets shared ownership of the worker to wait
// on, or null if there was no call to stop.
std::shared_ptr<call::Worker> CCallDialogBase::StopCall() {
    if (!m_bCallRunning || !m_worker->Active()) return nullptr;
    m_worker->HangUp();
    return m_worker;
}

AtRequest CCallDialogBase::BaseRequest() const {
    return Main().DialogRequest();
}

void CCallDialogBase::RunFlow(std::shared_ptr<ExchangeFlow> flow, const char* action,
                              std::function<void(bool current)> done, bool read) {
    // Busy from the press until the operation has ended, queued or running:
    // a second press starts nothing.
    m_bBusy = true;
    BeginWait();
    // Copied now and compared when the operation ends, which shows whether the connection changed
    // in between.
    const int generation = m_nGeneration;
    CModuleExchange& ex = Main().Exchange();
    // RunFlow comes here for each operation; without UniqueConnection every run would add a
    // connection and ShowWaiting would be called several times per change.
    connect(&ex, &CModuleExchange::QueueChanged, this, &CCallDialogBase::ShowWaiting, Qt::UniqueConnection);
    m_queued.Run(
        ex, std::move(flow), this,
        [this, generation, done = std::move(done)] {
            // The waiting note, busy flag and cursor are settled before `done` runs, so `done` may
            // open a box or start the next step without this operation still counting as busy.
            ShowWaiting();
            m_bBusy = false;
            EndWait();
            if (done) done(generation == m_nGeneration);
        },
        std::string(m_texts.title) + ": " + action, action, read);
    ShowWaiting();
}

void CCallDialogBase::ShowWaiting() {
    const std::string note = m_queued.WaitingNote(Main().ExchangeIfAny());
    if (!note.empty()) {
        // Written only when it differs, as this runs at every queue change. The mark is set
        // afterwards because SetReport clears it.
        if (m_strReport != note) SetReport(note);
        m_bShowsWaiting = true;
    } else if (m_bShowsWaiting) {
        SetReport("");
    }
}

// ------------------------------------------------------------ the list

std::shared_ptr<PhonebookFlow> CCallDialogBase::MakeReadFlow(PhonebookFlow::Options options) {
    return std::make_shared<PhonebookFlow>(BaseRequest(), m_listTexts, StorageRecordOf(Main()),
                                           std::move(options));
}

// During a call the press only tells the worker to end for a new operation. Its last report then
// carries kNewOperation, and OnCallReport starts ReadList.
void CCallDialogBase::OnGetList() {
    if (m_bBusy) return;
    if (m_bCallRunning) {
        // The call is hung up first; its end report reads the list.
        m_worker->NewOperation();
        return;
    }
    if (!Connected()) return;
    ReadList();
}

// The old rows go before the read starts, so a cancelled or failed read leaves an empty list
// rather than outdated entries.
void CCallDialogBase::ReadList() {
    m_list->DeleteAllItems();
    m_vecEntries.clear();
    auto flow = MakeReadFlow();
    RunFlow(
        flow, "Get list",
        [this, flow](bool current) {
            if (!current || flow->Outcome().cancelled) return;
            ListRead(flow->Outcome());
        },
        true);
}

// Messages are shown whether or not a list came, so a read can both fill the list and report
// something. Without a list the number field keeps its text.
void CCallDialogBase::ListRead(const PhonebookFlow::Result& result) {
    if (result.listed) {
        m_vecEntries = result.entries;
        FillList();
        m_editNumber->clear();
    }
    for (const std::string& text : result.messages)
        Box(text);
}

void CCallDialogBase::FillList() {
    std::vector<CMyListCtrl::Row> rows;
    for (int i = 0; i < static_cast<int>(m_vecEntries.size()); ++i) {
        const PhonebookEntry& e = m_vecEntries[static_cast<std::size_t>(i)];
        rows.push_back({{e.m_strIndex, e.m_strNumber, e.m_strName}, i});
    }
    m_list->Fill(rows);
}

void CCallDialogBase::OnRowActivated(int key) {
    // Keys outside the current entries are ignored, so the index is valid even after the entries
    // have been cleared.
    if (key < 0 || key >= static_cast<int>(m_vecEntries.size())) return;
    m_editNumber->setText(FromLatin1(m_vecEntries[static_cast<std::size_t>(key)].m_strNumber));
}

void CCallDialogBase::OnSelectionChanged(int) {
    SetReport("");
}

// ------------------------------------------------------------ the call

void CCallDialogBase::OnDoCall() {
    if (m_bBusy) return;
    SetReport("");
    const std::string number = Latin1(m_editNumber->text());
    // Nothing goes to the module for a number that cannot be dialled.
    if (number.empty()) {
        Box(call::kNoNumberText);
        return;
    }
    if (!phone::IsValidPhoneNumber(number)) {
        Box(phone::kPhoneNumberLettersText);
        return;
    }
    // A second number during a call goes to the same worker, so no second one is started and the
    // number passes the same checks as a first dial.
    if (m_bCallRunning) {
        // The running worker checks the SIM and dials it.
        if (CCustomDlg* t = Main().m_pTerminalDlg) t->AppendOwnLines("ATD" + number + ";\r\n");
        SetReport(call::kWaitText);
        m_worker->Redial(number);
        return;
    }
    if (!Connected()) return;
    m_btnDoCall->setEnabled(false);
    auto flow = std::make_shared<call::DialFlow>(BaseRequest());
    RunFlow(flow, "Do call", [this, flow, number](bool current) {
        const call::DialFlow::Result& r = flow->Outcome();
        // Done before the early returns, so the button greyed at the press comes back after a
        // cancelled or refused check as well.
        m_btnDoCall->setEnabled(Connected());
        if (!current || r.cancelled) return;
        if (!r.ready) {
            Box(r.message);
            return;
        }
        StartCall(number);
    });
}

void CCallDialogBase::StartCall(const std::string& number) {
    // Checked again because the dial check ran in between, and the port may have gone since the
    // button was pressed.
    if (!Connected() || m_bCallRunning) return;
    AppServices& main = Main();
    CCustomDlg* t = main.m_pTerminalDlg;
    if (t != nullptr) t->AppendOwnLines("ATD" + number + ";\r\n");
    SetReport(call::kWaitText);

    call::Worker::Setup setup;
    setup.channel = main.m_pChannel;
    setup.number = number;
    setup.base = BaseRequest();
    setup.timing = m_timing;
    setup.lock = &g_csATExchange;
    setup.print = main.Exchange().OwnLinePrint();
    // The report finds the dialog on the GUI thread, if it is still there.
    QPointer<CCallDialogBase> self(this);
    setup.report = [self](call::Report report) {
        // The worker calls this on its own thread, so it touches no widget: it copies the report
        // into a posted call, and the guard is tested only when that runs.
        PostToGui(qApp, [self, report] {
            if (self) self->OnCallReport(report);
        });
    };
    if (!m_worker->Start(std::move(setup))) {
        Box(call::kDialFailedText);
        return;
    }
    // Set only after the worker has started; a failed start returns above and leaves no call
    // marked as running and no wait cursor behind.
    m_bCallRunning = true;
    m_bCallMayBeUp = false;
    m_btnDisconnect->setEnabled(true);
    // Until the module has answered the dial.
    m_bCallWait = true;
    BeginWait();
}

// Three cases: a watched call is ended through its worker, a call that may still be up gets a
// hang-up exchange of its own, and with neither, or without a connection, the button just goes
// grey.
void CCallDialogBase::OnHangUp() {
    SetReport("");
    if (m_bCallRunning) {
        m_worker->HangUp();
        m_btnDisconnect->setEnabled(false);
        return;
    }
    if (!m_bCallMayBeUp || !Connected()) {
        m_btnDisconnect->setEnabled(false);
        return;
    }
    if (m_bBusy) return;
    // The watch is over: the hang-up goes as an exchange of its own.
    m_btnDisconnect->setEnabled(false);
    auto flow = std::make_shared<call::HangUpFlow>(BaseRequest(), m_timing.hangUpMs);
    RunFlow(flow, "Hang up", [this, flow](bool current) {
        const call::HangUpFlow::Result& r = flow->Outcome();
        if (!current || r.cancelled) return;
        if (CCustomDlg* t = Main().m_pTerminalDlg) t->AppendOwnLines(call::TerminalText(r.end));
        // If the module may still hold the call after this attempt, the button is enabled again
        // and the hang-up can be repeated.
        m_bCallMayBeUp = call::MayHoldCall(r.end);
        m_btnDisconnect->setEnabled(m_bCallMayBeUp && Connected());
        SetReport(call::ReportText(r.end));
    });
}

void CCallDialogBase::OnCallReport(call::Report report) {
    EndCallWait();
    if (report.kind == call::Report::kConnected) {
        SetReport(call::kConnectedText);
        m_btnDoCall->setEnabled(Connected() && !m_bBusy);
        // The call is up and still watched, so m_bCallRunning stays set and the worker is not
        // joined. A refused dial below leaves both as they are too.
        return;
    }
    if (report.kind == call::Report::kRefused) {
        SetReport(call::ReportText(call::kDialRefused));
        return;
    }
    // The worker has shown what the call kept and released the receive
    // thread; it ends now.
    m_worker->Join();
    // Cleared after the join, so a new StartCall cannot meet a worker that is still finishing.
    m_bCallRunning = false;
    m_btnDoCall->setEnabled(Connected() && !m_bBusy);
    // A call the module may still hold keeps its hang-up offered.
    m_bCallMayBeUp = call::MayHoldCall(report.end);
    m_btnDisconnect->setEnabled(m_bCallMayBeUp && Connected());
    // A call that ended with its port says which port and why.
    if (report.end == call::kPortLost && !Connected()) {
        SetReport(NotConnectedText());
        // Marks the text as a connection report, so that PrepareOpening takes it away at the next
        // connection.
        m_bShowsConnection = true;
    } else {
        SetReport(call::ReportText(report.end));
    }
    if (report.end == call::kSimRefused)
        Box(report.simMessage.empty() ? simstate::Message(report.simCode) : report.simMessage);
    // Second half of a Get list pressed during the call. It is skipped if the port has gone or
    // another operation is under way.
    if (report.end == call::kNewOperation && Connected() && !m_bBusy) ReadList();
}
