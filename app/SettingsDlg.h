// The "Settings" dialog: the port page and the PIN/APN page, OK, Cancel,
// Connect and Disconnect.
//
// It shows the main dialog's connection settings; OK copies them back into
// the main dialog (which writes them to the settings file when it closes),
// Cancel drops the changes. Connect and Disconnect run the main dialog's own
// Connect and Disconnect a moment after the click, so the click finishes
// first. Closing only hides the dialog; the next opening shows it again.
#pragma once

#include <QDialog>
#include <QFont>

class CKestrixHalyardDlg;
class CPIN_APNSettingsDlg;
class CPortSettingsDlg;
class QPushButton;
class QTabWidget;
class QTimer;

class CSettingsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSettingsDlg(CKestrixHalyardDlg* pMainDlg);

    // Builds the window, its buttons and both pages.
    bool OnInitDialog();
    // Each opening: the saved port and speed selected, the members copied
    // into the pages, the port controls enabled while not connected.
    void PrepareOpening(bool first);
    // Copies the pages into the main dialog (and hides this dialog when
    // `close`). A port or speed change takes effect at the next connect.
    void ApplySettings(bool close);
    // What holds the stored SIM PIN back, as the PIN page shows it.
    static std::string PinStateText(const CKestrixHalyardDlg& main);
    // The chosen port can be taken; otherwise a box says why (false).
    bool CheckChosenPort();

    void OnOkButton();
    void OnCancelButton();
    void OnConnectButton();
    void OnDisconnectButton();
    void ConnectFromTimer();
    void DisconnectFromTimer();

    // From the main dialog's connection: the connected state of the controls,
    // and the outcome of a connect.
    void SwitchConnected(bool connected);
    void EnableConnect(bool on);
    void EnableDisconnect(bool on);
    void ConnectFailed();

    CKestrixHalyardDlg* m_pMainDlg;
    QPushButton* m_btnOk = nullptr;         // 1017
    QPushButton* m_btnCancel = nullptr;     // 1018
    QPushButton* m_btnConnect = nullptr;    // 1014
    QPushButton* m_btnDisconnect = nullptr; // 1015
    QTabWidget* m_tabPages = nullptr;
    CPortSettingsDlg* m_dlgPort = nullptr;      // tab 0 "Port Settings"
    CPIN_APNSettingsDlg* m_dlgPinApn = nullptr; // tab 1 "Settings"
    QFont m_fontButtons;
    // A connect started here that has not ended yet.
    bool m_bConnectPending = false;
    QTimer* m_connectTimer = nullptr;    // 150 ms after Connect
    QTimer* m_disconnectTimer = nullptr; // 150 ms after Disconnect
    static constexpr int kActionDelayMs = 150;

protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;
    void paintEvent(QPaintEvent* e) override;

private:
    void CloseStep();
    void ShowActivePageAgain();
};
