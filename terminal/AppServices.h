// The main window's services, as the other windows see them.
//
// The terminal, the messaging dialogs and the tools reach the main window
// through this class and nothing else of it: the connection state and the
// channel, the receive thread's hold, the exchange helper, the identity of
// the connected module, the settings, the child-window slots and docking,
// and the window itself (parent of the children; the band selection and the
// analyzer disable it while they are open). Boxes go through the one funnel
// of platform/MessageBox.h.
//
// The members below are the state those windows read and write as the main
// window keeps it; the functions are what the main window does for them.
// CKestrixHalyardDlg (app/) implements the class. It lives with the
// terminal, the lowest window that uses it: it includes nothing above the
// terminal, so every window from the terminal up may include it in place of
// the main window's class.
#pragma once

#include "terminal/core/MainSettings.h"
#include "terminal/core/SavedSettings.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CChannel;
class CCustomDlg;
class CModuleExchange;
class CThreadEx1;
class QAbstractButton;
class QWidget;
struct AtRequest;

enum ChildSlot {
    CHILD_SLOT_SMS = 0,
    CHILD_SLOT_SETTINGS = 1,
    CHILD_SLOT_PHONEBOOK = 2,
    CHILD_SLOT_CALLS = 3,
    CHILD_SLOT_TERMINAL = 4,
    CHILD_SLOT_CONSUME = 5,
    CHILD_SLOT_COUNT = 6
};

class AppServices : public CMainSettings {
public:
    virtual ~AppServices() = default;

    // ------------------------------------------------------ the window
    // The main window: owner of the child windows.
    virtual QWidget* Window() const = 0;
    // The Connect and Disconnect buttons (the terminal's Start and Stop
    // timers press them).
    virtual QAbstractButton* ConnectButton() const = 0;
    virtual QAbstractButton* DisconnectButton() const = 0;
    // Enables or disables every way to disconnect: the Disconnect button and
    // the Settings dialog's (a file transfer holds the connection).
    virtual void EnableDisconnectButtons(bool on) = 0;
    // The Exit button.
    virtual void OnExitButton() = 0;

    // ------------------------------------------------------ connection
    std::atomic<int> m_bConnected{0};
    CChannel* m_pChannel = nullptr; // the open channel, null while disconnected
    // How the last connection ended, as the child windows show it while not
    // connected: "" (never connected, or a Disconnect) or the lost port's
    // "Port <port> lost: <reason>". Cleared by the next connect.
    std::string m_strConnectionEnd;
    CThreadEx1* m_pReceiveThread = nullptr;
    int m_bNumericResponses = 0;
    int m_bEchoRefused = 0;
    int m_bDorvaneModule = 0;
    // The port of the connection of the moment (the stored port while none).
    virtual std::string ConnectionPort() const = 0;
    // The Disconnect button's handler.
    virtual void OnDisconnect() = 0;
    // Runs `then` on the GUI thread once the connection's port is closed
    // (at once when it is).
    virtual void WhenPortClosed(std::function<void()> then) = 0;

    // ------------------------------------------------------ ports
    // The ports as the port list shows them now (the scan and the maker's
    // modems), and whether a USB port is among them.
    struct PortListing {
        std::vector<std::string> names, descriptions;
        bool usb = false;
    };
    virtual PortListing ListPorts() const = 0;
    // Whether `port` can be opened (listed, or a pseudo-terminal).
    virtual bool PortExists(const std::string& port) const = 0;

    // ------------------------------------------------------ the exchange
    // How the windows talk to the module (terminal/ModuleExchange.h).
    virtual CModuleExchange& Exchange() = 0;
    // The same, or nullptr while the main window has made no connection
    // object yet (nothing is made for asking).
    virtual CModuleExchange* ExchangeIfAny() = 0;
    // The request a dialog's exchanges start from: the connection's reply
    // mode, printed in the terminal while "ZQ##SHOW_DIALOGS_AT" is on.
    virtual AtRequest DialogRequest() = 0;
    // A line typed in the terminal changed the SIM PIN to `newPin` and the
    // module answered OK: the main window offers to store it (GUI thread).
    virtual void OfferChangedSimPin(const secret::LockedPin& newPin) { (void)newPin; }

    // ------------------------------------------------------ module identity
    std::string m_strManufacturer, m_strModel;
    char m_szImei[16] = {};
    char m_szImsi[16] = {};
    char m_szOperatorName[30] = {};
    char m_szMccMnc[7] = {};
    char m_szIccid[23] = {};
    char m_szSupportedBands[256] = {};
    char m_szCurrentBands[64] = {};
    char m_szFwRelease[100] = {};
    char m_szDeviceAddress[100] = {};
    // The storages, character set and message format in use before a
    // messaging dialog first changed them in this connection, and which of
    // them were asked for yet; Disconnect gives them back and empties the
    // record.
    SavedSettings m_saved;
    std::mutex m_storageLock; // m_saved: the exchange worker records it

    // ------------------------------------------------------ options without a stored value
    int m_bShowTimeIn = 1;  // time stamps on received lines
    int m_bShowTimeOut = 1; // time stamps on sent lines
    int m_bScriptShowAlways = 0;
    int m_bShowDialogsAT = 0;
    int m_bCustomOnly = 0;
    int m_bAltTheme = 0;

    // ------------------------------------------------------ child windows
    // The open child in each slot (a child clears its own slot when it is
    // closed or hidden), and the one terminal.
    QWidget* m_pChildDlg[CHILD_SLOT_COUNT] = {};
    CCustomDlg* m_pTerminalDlg = nullptr;
    // Snaps a child to the main window's right edge when near it (bToggle
    // false: the end of a move of the child) or docks / undocks it (bToggle
    // true).
    virtual void DockChildDialog(QWidget* pChild, QWidget* pMain, int nSlot, bool bToggle) = 0;
    // What the phonebook and call dialogs give the launcher: before another
    // child opens, a running call is hung up and its worker waited for.
    struct CallControl {
        std::function<bool()> running;
        std::function<void()> hangUp;
        std::function<bool(int ms)> waitEnded; // true when the worker ended in time
    };
};

// The main window of `services` as the parent of a child window (null for
// none).
inline QWidget* WindowOf(const AppServices* services) {
    return services != nullptr ? services->Window() : nullptr;
}
