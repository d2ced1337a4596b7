// What the call dialog ("Calls", the last dialled numbers) and the SIM
// phonebook share: a list of a SIM storage read with the one reader
// (PhonebookFlow), a number to dial, Do call, Disconnect (the call's
// hang-up), Get list, the report field, and the call worker.
//
// Both are modeless children of the main window, made once by their button
// and shown again later; closing, Escape and Hide only hide them. Their
// exchanges run through the exchange helper (CModuleExchange::RunFlow), so
// the window never waits for the module; a call runs on the call worker
// (CallWorker.h), which reports back by queued calls.
//
// One call at a time per dialog: `m_bCallRunning` is set when the worker
// starts and cleared only by its end report. While it runs, Do call hands a
// second number to it, Get list and Disconnect ask it to hang up (Get list
// reads the list again after), and the main window hangs it up before it
// hides the dialog or disconnects. When the watch ends while the module may
// still hold the call (its minutes ran out, a hang-up went unanswered),
// Disconnect stays enabled and sends the hang-up itself.
#pragma once

#include "terminal/AppServices.h"
#include "messaging/QueuedOperation.h"
#include "messaging/core/CallWorker.h"
#include "messaging/core/Phonebook.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFitLine;
class CMyListCtrl;
class ExchangeFlow;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CCallDialogBase : public QDialog {
    Q_OBJECT

public:
    struct Texts {
        const char* title;       // the window's caption
        const char* listLabel;   // above the list
        const char* numberLabel; // beside the number to call
        int indexWidth;          // the "#" column
    };
    CCallDialogBase(AppServices* pMainDlg, int slot, const Texts& texts,
                    const pbook::ListTexts& listTexts);
    // Hangs up a call still running and joins its worker.
    ~CCallDialogBase() override;

    // Builds the controls; false when the window could not be made.
    virtual bool OnInitDialog();
    // Each opening by the main window: Get list and Do call follow the
    // connection.
    virtual void PrepareOpening(bool connected);
    // A connect or a disconnect (shown or hidden): the buttons follow it; a
    // disconnect empties the list and the report field says why the buttons
    // are grey ("Not connected", or the lost port and its reason); a connect
    // takes that away. Replies of the connection before are not shown any
    // more.
    virtual void SwitchConnected(bool connected);
    // What the report field says while no module is connected.
    std::string NotConnectedText() const;
    static constexpr const char* kNotConnectedText = "Not connected";
    // What the main window's launcher asks of a running call.
    AppServices::CallControl MakeCallControl();
    // Disconnect: a running call is asked to hang up; its worker is
    // returned for the caller to join (null when none runs).
    std::shared_ptr<call::Worker> StopCall();

    void OnDoCall();
    void OnHangUp(); // the dialog's Disconnect button
    void OnGetList();
    void OnHide();
    // A report of the call worker (GUI thread).
    void OnCallReport(call::Report report);
    void SetReport(const std::string& text);

    AppServices* m_pMainDlg;
    CMyListCtrl* m_list = nullptr;
    std::vector<PhonebookEntry> m_vecEntries; // the last reading, in reply order
    std::string m_strReport;
    QLabel* m_stcListLabel = nullptr;
    CFitLine* m_stcReport = nullptr; // one line (see OnInitDialog)
    QLabel* m_stcNumberLabel = nullptr;
    QLineEdit* m_editNumber = nullptr;
    QPushButton* m_btnDoCall = nullptr;
    QPushButton* m_btnDisconnect = nullptr;
    QPushButton* m_btnGetList = nullptr;
    QPushButton* m_btnHide = nullptr;

    std::shared_ptr<call::Worker> m_worker = std::make_shared<call::Worker>();
    bool m_bCallRunning = false; // from the worker's start to its end report
    // The watch is over but the module may still hold the call
    // (call::MayHoldCall): Disconnect stays offered and hangs it up.
    bool m_bCallMayBeUp = false;
    bool m_bBusy = false;        // a flow of this dialog runs
    call::Timing m_timing;       // the worker's (tests shorten it)

    static constexpr int kWidth = 416, kHeight = 438;

    void reject() override; // Escape: hides

protected:
    AppServices& Main() const { return *m_pMainDlg; }
    bool Connected() const;
    // The reply mode of the connection; replies printed while the echo
    // switch ("ZQ##SHOW_DIALOGS_AT") is on.
    AtRequest BaseRequest() const;
    // A reading of this dialog's storage, with the SIM check unless after
    // a change (`options`).
    std::shared_ptr<PhonebookFlow> MakeReadFlow(PhonebookFlow::Options options = {});
    // Runs `flow` with the busy flag and the wait cursor; `done` runs on the
    // GUI thread after it, told whether the connection is still the one it
    // ran on. `action` names it in the terminal's status bar while it waits
    // or runs, and in the report field while it waits for its turn (what
    // runs before it). A `read` that still waits when the window is closed
    // does not run.
    void RunFlow(std::shared_ptr<ExchangeFlow> flow, const char* action, std::function<void(bool current)> done,
                 bool read = false);
    // The report field says whether the operation waits for its turn.
    void ShowWaiting();
    // Reads the list afresh (the rows go first).
    void ReadList();
    // A reading ended: the rows, the boxes, the dialog's own follow-up.
    virtual void ListRead(const PhonebookFlow::Result& result);
    void FillList();
    // The list's double click and selection change.
    virtual void OnRowActivated(int key);
    virtual void OnSelectionChanged(int key);
    // A box over this window (it may come after an exchange, when another
    // window is active).
    void Box(const std::string& text);
    QPushButton* MakeButton(const char* text, const char* name);
    // The rows of buttons under the number (the phonebook adds its own).
    QGridLayout* m_buttonGrid = nullptr;

    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void StartCall(const std::string& number);
    void BeginWait();
    void EndWait();
    void EndCallWait();

    int m_nSlot;
    Texts m_texts;
    pbook::ListTexts m_listTexts;
    int m_nGeneration = 0;    // grows with every connect and disconnect
    int m_nWaits = 0;         // wait cursors this dialog set
    bool m_bCallWait = false; // the wait cursor of a dial, until the worker's first report
    bool m_bShowsConnection = false; // the report field says why there is no connection
    QueuedOperation m_queued;    // the operation of this dialog queued or running
    bool m_bShowsWaiting = false; // the report field says it waits for its turn
};
