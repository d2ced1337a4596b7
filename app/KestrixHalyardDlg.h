// The main window and the program's hub.
//
// It owns the settings (the CMainSettings members, kept in the settings
// store), the connection state and the channel, the receive thread, the
// terminal and the other child dialogs, and the identity of the connected
// module. The other windows reach what they need of these through
// AppServices (AppServices.h), which it implements, never through this class.
//
// The class is spread over files by concern:
//   KestrixHalyardDlg.cpp          construction, window, controls, start-up
//   KestrixHalyardDlgSettings.cpp  loading and saving the settings
//   KestrixHalyardDlgHandover.cpp  restart hand-over files read at start-up
//   KestrixHalyardDlgButtons.cpp   the buttons' handlers, opening the child
//                                  dialogs, docking them
//   KestrixHalyardDlgPorts.cpp     where ports are found, device arrival
//   KestrixHalyardDlgThread.cpp    the receive thread's start and end
//   MainDlgServices.cpp            the other windows' services (AppServices)
// Add members in the section of their concern.
#pragma once

#include "terminal/AppServices.h"
#include "app/core/ModemTable.h"
#include "app/core/PortList.h"

#include <QDialog>
#include <QFont>
#include <QPixmap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChannel;
struct AtRequest;
class CDeviceWatch;
class CDockWatch;
class CMainDlgConnection;
class CCustomDlg;
class CImageButton;
class CKestrixHalyardApp;
class CTransparentCStatic;
class CThreadEx1;
class CMfcPropSheetLS;
class CSettingsDlg;
class CPhonebookDlg;
class CCallDlg;
class CStrataDlg;
class QAbstractButton;
class QMenu;
namespace ports {
struct DeviceEvent;
class DeviceEventSource;
} // namespace ports

class CKestrixHalyardDlg : public QDialog, public AppServices {
    Q_OBJECT

public:
    explicit CKestrixHalyardDlg(QWidget* parent = nullptr);
    ~CKestrixHalyardDlg() override;

    // Start-up: settings, window, terminal, command line, hand-over files.
    // False when the start-up ended early (a message box said why).
    bool OnInitDialog();
    // Saves every setting; false when a write failed (a box said which).
    bool OnClose();
    // The stored PIN (and the older refusal mark beside it) is written to the
    // settings file at once, not only at close: a PIN the SIM took from the
    // terminal. False when a write failed (a box said so).
    bool SaveSimPin();
    // A PIN changed in the terminal and taken by the module: a box asks
    // whether to store it; Yes stores it at once and clears what held the
    // old one back.
    void OfferChangedSimPin(const secret::LockedPin& newPin) override;
    // Ends the program as the close box does (a signal asked for it): the
    // boxes and dialogs that wait for an answer are closed as by Escape,
    // then this window closes (its settings saved) once their loops have
    // returned. The rest of the end is the dialog's destruction: calls hung
    // up, storages given back, the port closed, the log flushed and closed.
    void EndAsCloseBox();
    // A signal asks the program to end: a transfer that runs is said to be
    // cut (terminal, log and standard error), then EndAsCloseBox.
    void EndOnSignal(int sig);
    // The window was closed (the program ends with it).
    bool Closed() const { return m_bClosed; }
    // Ends the receive thread: stop, wake, join. Never kills it.
    void OnDestroy();
    // The window menu: its About entry. The window manager's own menu cannot
    // take entries, so this menu opens on a right click (or the menu key)
    // anywhere in the window.
    QMenu* CreateWindowMenu(QWidget* parent);
    void OnAbout(); // the About box, modal

    // ------------------------------------------------------ window and controls
    CKestrixHalyardApp* m_pApp = nullptr;
    QPixmap m_bmpBackground;
    QSize m_sizeBackground;
    QFont m_fontCaption, m_fontValue;
    CImageButton* m_btnSms = nullptr;        // 1003
    CImageButton* m_btnPhonebook = nullptr;  // 1004
    CImageButton* m_btnCallList = nullptr;   // 1005
    CImageButton* m_btnTerminal = nullptr;   // 1006
    CImageButton* m_btnExit = nullptr;       // 1007
    CImageButton* m_btnSettings = nullptr;   // 1008
    CImageButton* m_btnConnect = nullptr;    // 1009
    CImageButton* m_btnDisconnect = nullptr; // 1012
    CImageButton* m_btnConsume = nullptr;    // 1353
    CImageButton* m_btn1010 = nullptr;       // spare, hidden
    CImageButton* m_btn1011 = nullptr;       // spare, hidden
    CTransparentCStatic* m_stcImeiCaption = nullptr;
    CTransparentCStatic* m_stcImei = nullptr;
    CTransparentCStatic* m_stcManufacturerCaption = nullptr;
    CTransparentCStatic* m_stcManufacturer = nullptr;
    CTransparentCStatic* m_stcModelCaption = nullptr;
    CTransparentCStatic* m_stcModel = nullptr;
    CTransparentCStatic* m_stcFwReleaseCaption = nullptr;
    CTransparentCStatic* m_stcFwRelease = nullptr;
    // How the last connection ended when the port went ("Port /dev/ttyUSB0
    // lost: hang-up"), shown in the identity panel in place of the emptied
    // identity until the next connect.
    CTransparentCStatic* m_stcConnectionEnd = nullptr;
    // `text` in the identity panel; "" gives the panel back to the identity.
    void ShowConnectionEnd(const std::string& text);

    // ------------------------------------------------------ child dialogs
    // (their slots and the terminal: AppServices)
    QWidget* m_pDockedDlg[CHILD_SLOT_COUNT] = {};
    CMfcPropSheetLS* m_pSmsSheet = nullptr;
    CSettingsDlg* m_pSettingsDlg = nullptr;
    CPhonebookDlg* m_pPhonebookDlg = nullptr;
    CCallDlg* m_pCallDlg = nullptr;
    CStrataDlg* m_pStrataDlg = nullptr;

    // ---- opening and docking the child dialogs (KestrixHalyardDlgButtons.cpp) ----
    // Snaps a child to the right edge when near it (bToggle false: the end of
    // a move of the child) or docks / undocks it (bToggle true).
    void DockChildDialog(QWidget* pChild, QWidget* pMain, int nSlot, bool bToggle) override;
    void OnMainMoved();     // a move of this window takes the docked children along
    void OnMainMoveEnded(); // and its end docks an open child it brought near
    CDockWatch* m_pDockWatch = nullptr;
    // What the phonebook and call dialogs gave the launcher (a running call
    // is hung up before another child opens, waited for at most
    // kCallEndLimitMs).
    CallControl m_callControl[CHILD_SLOT_COUNT];
    static constexpr int kCallEndLimitMs = 10000;
    // Whether the terminal's port is quiet (default: CCustomDlg::IsReceiveIdle).
    std::function<bool()> m_fnTerminalIdle;
    // The Connect button: offers the first listed port when the stored one
    // does not exist, then connects.
    void OnConnectButton();

    // ---- ports and device arrival (KestrixHalyardDlgPorts.cpp) ----
    // Where ports are scanned: "" the running system (QUVA_SYSFS_ROOT, when
    // set, names a copy of a sysfs tree instead).
    std::string m_strSysRoot;
    ModemTable m_modemTable; // the stock table and the user's rows
    // Whether a port that no scan lists can be opened (a pseudo-terminal).
    std::function<bool(const std::string&)> m_fnPortExists;
    bool PortExists(const std::string& port) const override;
    // The ports as the port list shows them (both sources, no bridge entry).
    portlist::PortNames ScanPortNames() const;
    // Before Connect: when no port is chosen, or the stored one does not
    // exist, offers the first listed port (No is the default); says so when
    // no port is found at all. False when the connect is not to go on.
    bool OfferFirstListedPort();
    // What a box says of a chosen port that is not there: the port saved
    // last, or one the command line gave for this run only (never saved).
    std::string AbsentPortText(const std::string& port) const;
    static constexpr const char* kNoPortFoundText =
        "No serial port was found on this machine.\n\n"
        "Plug in the module, or type its port (a device path such as /dev/ttyUSB0) "
        "in the Settings dialog, or give it on the command line: quva <port> [speed] CONNECT";
    CDeviceWatch* m_pDeviceWatch = nullptr;
    // Watches devices through `source` (the udev monitor, or a test's).
    void UseDeviceEvents(std::unique_ptr<ports::DeviceEventSource> source);
    // A device came or went (the port lists are built again once a burst of
    // them has settled); false for those that change no port list.
    bool OnDeviceChange(const ports::DeviceEvent& e);
    void OnDevicesSettled();

    // ------------------------------------------------------ receive thread
    // (m_pReceiveThread: AppServices)
    // Joins the receive thread once it was told to stop. Set by whoever
    // starts the thread; OnDestroy calls it after raising the stop flags.
    std::function<void()> m_fnJoinReceiveThread;

    // ------------------------------------------------------ connection state
    // (what the other windows use, the identity and the options without a
    // stored value: AppServices)
    std::atomic<int> m_bStopReceive{0};
    int m_nFtdiDevice = 2;
    std::string m_strFtdiDescription;
    int m_bBluetoothModule = 0;
    int m_bWifiModule = 0;

    // ------------------------------------------------------ settings store
    // A command-line port that did not exist at start: used in this run but
    // saved over the stored port (m_strStoredComPort) only once a connect to
    // it succeeded ("" when there is none, or it has).
    std::string m_strTrialPort, m_strStoredComPort;
    // The key file that guards the stored SIM PIN.
    std::string KeyFile() const;
    // Test seam: writes of the values it names fail.
    std::function<bool(const std::string& name)> m_fnFailSettingsWrite;
    // The settings file could not be read at start: this run uses the
    // defaults and never writes the file, so what it holds is not lost.
    bool m_bSettingsUnread = false;
    // Why the settings file cannot be written ("" when it can): this run
    // uses what it read, and the defaults of the rest, in memory.
    std::string m_strSettingsNotSaved;
    void KeepSettingsInMemoryIfUnsaveable(SettingsStore& store);
    // The settings as the start read them: what differs at close is saved.
    CMainSettings m_settingsAtStart;

    // ---- connection (MainDlgConnect.cpp): the receive thread and the
    // connection controller, made on first use; ended by OnDestroy. ----
    CMainDlgConnection* m_pConnection = nullptr;
    CMainDlgConnection& Connection();
    AtRequest DialogRequest() override;
    // ---- end connection ----

    // ---- the other windows' services (AppServices; MainDlgServices.cpp) ----
    QWidget* Window() const override;
    QAbstractButton* ConnectButton() const override;
    QAbstractButton* DisconnectButton() const override;
    void EnableDisconnectButtons(bool on) override;
    std::string ConnectionPort() const override;
    void WhenPortClosed(std::function<void()> then) override;
    PortListing ListPorts() const override;
    CModuleExchange& Exchange() override;
    CModuleExchange* ExchangeIfAny() override;

public slots:
    void OnConnect();
    void OnDisconnect() override;
    // ---- connection: ID_SCRIPT_RECONNECT (reconnect without the initial AT
    // commands) and ID_SCRIPT_CONNECT (connect with them, no time-out box). ----
    void OnScriptReconnect();
    void OnScriptConnect();
    void OnTerminalButton();
    void OnExitButton() override;
    void OnSettingsButton();
    void OnSmsButton();
    void OnPhonebookButton();
    void OnCallListButton();
    void OnConsumeButton();

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void reject() override;

private:
    bool LoadThemeSetting();
    bool LoadSettings();
    std::vector<std::string> m_settingsNotes; // values replaced at start, shown once
    void LayOutControls();
    void CreateTerminal();
    void ApplyTerminalOptions();
    void ReadHandoverFiles();
    void LoadPortEnvironment();
    void WatchDevices();
    // Opening a child (all six buttons): the others closed, the child made on
    // first use (null: it could not be, a box said why), prepared, shown.
    void OpenChild(int slot, QAbstractButton* button, const std::function<QWidget*()>& create,
                   const std::function<void(QWidget*)>& prepare);
    // Hides the other open children; false when one may not be closed now.
    bool CloseOtherChildren(int slot);
    bool m_bClosed = false;
};
