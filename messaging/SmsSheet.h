// The SMS sheet "SMS Messaging": the inbox, the text-mode page and the
// PDU-mode page, chosen in a navigation pane on its left.
//
// The main window's SMS button makes it once and shows it again on later
// presses; closing it (its close box, Escape, a page's Hide) only hides it.
// The main window hands it the channel at every opening, connect and
// disconnect; a disconnect also empties the inbox. Every exchange of the
// pages runs through the exchange helper (CModuleExchange::RunFlow): the
// window never waits for the module, and shows the busy cursor while a page
// does.
#pragma once

#include "messaging/QueuedOperation.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CChannel;
class AppServices;
class CMfcPPlistSms;
class CMfcPPPduSms;
class CMfcPPtextSms;
class CSmsPage;
class CFitLine;
class ExchangeFlow;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
struct AtRequest;

// CMfcPropSheetLS is the SMS sheet ("SMS Messaging") that holds the three
// pages: CMfcPPlistSms (the inbox), CMfcPPtextSms (text mode) and
// CMfcPPPduSms (PDU mode).
class CMfcPropSheetLS : public QDialog {
    Q_OBJECT

public:
    // `look` 1 is the navigation pane; `iconsBitmap` holds the pages'
    // icons side by side, `iconWidth` pixels each (0: none).
    CMfcPropSheetLS(int look, AppServices* pMainDlg, int iconsBitmap, int iconWidth);

    // Builds the window and its pages; false when it could not be.
    bool OnInitDialog();
    // The channel of the connection (null: none). Replies that belong to an
    // earlier channel are not shown any more.
    void SetChannel(CChannel* channel);
    // The pages' "Get inbox", "Send msg" and "Send PDU" follow the connection;
    // while there is none, the line under the pages says why
    // (AppServices::m_strConnectionEnd, else kNotConnectedText).
    void EnableButtons(bool connected);
    // A disconnect: the inbox list and its message view are emptied.
    void OnDisconnected();
    // Hides the sheet and clears its slot in the main window; a reading of
    // a page that still waits for its turn does not run.
    void OnClose();
    // The line under the pages: why there is no connection, else which
    // page's operation waits for its turn and what runs before it, else
    // nothing. One line, there whether a text shows or not.
    void ShowNote();

    void SetActivePage(int index);
    int GetActiveIndex() const;
    // Grows with every channel change.
    int Generation() const { return m_nGeneration; }

    AppServices* m_pMainDlg;
    CChannel* m_pChannel = nullptr;
    CMfcPPlistSms* m_pListPage = nullptr;
    CMfcPPtextSms* m_pTextPage = nullptr;
    CMfcPPPduSms* m_pPduPage = nullptr;
    QListWidget* m_navigation = nullptr;
    QStackedWidget* m_pages = nullptr;
    CFitLine* m_stcConnection = nullptr; // the line under the pages (ShowNote)

    static constexpr const char* kNotConnectedText = "Not connected";

    static constexpr int kWidth = 516, kHeight = 438, kNavigationWidth = 100;

    // Escape: as the close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nLook;
    int m_nIconsBitmap;
    int m_nIconWidth;
    int m_nGeneration = 0;
    bool m_bConnected = false; // as EnableButtons last said
};

// What the three pages share: the sheet, the channel, the background, the
// busy flag and the way to run their exchanges.
class CSmsPage : public QWidget {
    Q_OBJECT

public:
    CSmsPage(CMfcPropSheetLS* pSheet, const QString& caption);
    const QString& Caption() const { return m_caption; }
    void SetChannel(CChannel* channel) { m_pChannel = channel; }

    CMfcPropSheetLS* m_pSheet;
    CChannel* m_pChannel = nullptr;
    // An exchange of this page runs: a second press does nothing.
    bool m_bBusy = false;
    // While the page's operation waits for its turn: what it waits for
    // ("" once it runs, or when none is queued).
    std::string WaitingNote() const;
    // The page's reading, if one still waits, does not run (its window was
    // closed).
    void DropWaitingRead();

    static constexpr int kWidth = 400, kHeight = 400;

protected:
    AppServices& Main() const;
    // The reply mode the connect found; replies printed while the echo
    // switch ("ZQ##SHOW_DIALOGS_AT") is on.
    AtRequest BaseRequest() const;
    // Runs `flow` with the busy flag and the busy cursor; `done` runs on the
    // GUI thread when it has ended, told whether the connection is still the
    // one it ran on. `action` names it in the terminal's status bar while it
    // waits or runs, and under the pages while it waits for its turn. A
    // `read` that still waits when the sheet is closed does not run.
    void RunFlow(std::shared_ptr<ExchangeFlow> flow, const char* action, std::function<void(bool current)> done,
                 bool read = false);
    // A message box of the pages, over the sheet, titled with it.
    void Box(const std::string& text);
    // A push button of the pages: bold, at least 80 x 23, wider when its
    // caption needs it.
    QPushButton* MakeButton(const char* text, const char* name, int width = 80);
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_caption;
    QueuedOperation m_queued; // the page's operation queued or running
};
