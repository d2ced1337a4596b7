// The network analyzer window: "General Information" and "Cells
// Information" in a tab control, a row that says what the window waits for
// with a Cancel button, and Close.
//
// The window owns the engine (NetworkAnalyzerEngine) that does the work and
// the NetIo it talks to the module through (the one exchange helper, whose
// worker waits for the replies: the window keeps painting and answering
// whatever the module takes). When it opens it runs the first refresh of
// both pages; a cell table that fails its check shows the Cells page.
//
// While it is open the terminal and the main window are disabled, as if it
// were modal; they are enabled again however it ends (Close, the close box,
// Escape, being deleted with the program). It deletes itself when closed;
// a running action is cancelled first. GUI thread only.
#pragma once

#include "tools/core/NetAnalyzerEngine.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class CNW_AN_GeneralInfo;
class CNetworkAnalyzerCelssInformation;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

class CKestrixNetworkAnalyzer : public QDialog {
    Q_OBJECT
public:
    // `owners` are disabled while the window lives (null ones are skipped).
    CKestrixNetworkAnalyzer(net::AnalyzerState& state, std::unique_ptr<net::NetIo> io,
                            std::function<net::ModuleFacts()> facts, std::vector<QWidget*> owners,
                            bool altTheme = false);
    ~CKestrixNetworkAnalyzer() override;

    // Builds the window and starts the first refresh (after the window has
    // shown: the caller shows it).
    void OnInitDialog();
    net::NetworkAnalyzerEngine& Engine() { return *m_engine; }
    bool AltTheme() const { return m_bAltTheme; }
    // Shows the engine's views in the pages and the waiting row.
    void ShowViews();
    // The waiting row: what the window waits for and how long at most, or,
    // while its action waits for its turn, what the module works on first.
    // Looked at again while an action runs (the turn comes without a word
    // to the window).
    void ShowWaiting();
    // Closes the window (the Close button, the close box and Escape).
    void OnBnClickedClose();

    QTabWidget* m_wndTabs = nullptr;
    CNW_AN_GeneralInfo* m_pageGeneral = nullptr;
    CNetworkAnalyzerCelssInformation* m_pageCells = nullptr;
    QLabel* m_stcWaiting = nullptr;
    QProgressBar* m_barWaiting = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    std::unique_ptr<net::NetIo> m_io;
    std::unique_ptr<net::NetworkAnalyzerEngine> m_engine;
    std::vector<QPointer<QWidget>> m_owners;
    bool m_bAltTheme = false;
    int m_shownTab = 0;
    QTimer* m_waitingLook = nullptr;
};
