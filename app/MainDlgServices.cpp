// The main dialog's side of AppServices: what the other windows ask of it.
#include "app/KestrixHalyardDlg.h"

#include "app/MainDlgConnect.h"
#include "app/SettingsDlg.h"
#include "platform/SerialPorts.h"
#include "widgets/TransparentControls.h"

#include <algorithm>

QWidget* CKestrixHalyardDlg::Window() const {
    return const_cast<CKestrixHalyardDlg*>(this);
}

QAbstractButton* CKestrixHalyardDlg::ConnectButton() const {
    return m_btnConnect;
}

QAbstractButton* CKestrixHalyardDlg::DisconnectButton() const {
    return m_btnDisconnect;
}

void CKestrixHalyardDlg::EnableDisconnectButtons(bool on) {
    if (m_btnDisconnect != nullptr) m_btnDisconnect->setEnabled(on);
    if (m_pSettingsDlg != nullptr) m_pSettingsDlg->EnableDisconnect(on);
}

std::string CKestrixHalyardDlg::ConnectionPort() const {
    return m_pConnection != nullptr ? m_pConnection->Controller().Port() : m_strComPort;
}

void CKestrixHalyardDlg::WhenPortClosed(std::function<void()> then) {
    Connection().Controller().WhenClosed(std::move(then));
}

AppServices::PortListing CKestrixHalyardDlg::ListPorts() const {
    // The scan, the maker's modems, and "USB" when a USB port is there.
    const std::vector<ports::TtyDevice> ttys = ports::ScanTtys(m_strSysRoot);
    portlist::PortNames names = portlist::BuildPortNames(ttys, m_modemTable);
    PortListing listing;
    listing.names = std::move(names.names);
    listing.descriptions = std::move(names.descriptions);
    listing.usb = std::any_of(ttys.begin(), ttys.end(), [](const ports::TtyDevice& t) { return t.usb; });
    return listing;
}

CModuleExchange& CKestrixHalyardDlg::Exchange() {
    return Connection().Exchange();
}

CModuleExchange* CKestrixHalyardDlg::ExchangeIfAny() {
    return m_pConnection != nullptr ? &m_pConnection->Exchange() : nullptr;
}
