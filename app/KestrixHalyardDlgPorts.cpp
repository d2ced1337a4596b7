// Where the main dialog finds ports: the sysfs tree, the modem table, the
// device monitor that tells of ports coming and going.
#include "app/KestrixHalyardDlg.h"

#include "app/DeviceWatch.h"
#include "app/PortSettingsDlg.h"
#include "app/SettingsDlg.h"
#include "app/core/ConnectSequence.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"

#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The stock table compiled into the program, and the user's own rows.
std::string ReadStockModemTable() {
    QFile f(":/data/ModemTable.txt");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string UserModemTableFile() {
    const std::string ini = paths::SettingsFile();
    return ini.substr(0, ini.find_last_of('/') + 1) + "ModemTable.txt";
}

} // namespace

void CKestrixHalyardDlg::LoadPortEnvironment() {
    const char* root = std::getenv("QUVA_SYSFS_ROOT");
    m_strSysRoot = root != nullptr ? root : "";
    std::vector<std::string> problems;
    m_modemTable = ModemTable();
    // The user's rows first: they can rename a modem the stock table knows.
    std::ifstream user(UserModemTableFile());
    if (user) {
        std::ostringstream text;
        text << user.rdbuf();
        m_modemTable.Add(text.str(), UserModemTableFile(), &problems);
    }
    m_modemTable.Add(ReadStockModemTable(), "ModemTable.txt", &problems);
    for (const std::string& p : problems)
        qWarning("Modem table row skipped: %s", p.c_str());
    ConfigureModemLookup(m_strSysRoot, m_modemTable);
}

bool CKestrixHalyardDlg::PortExists(const std::string& port) const {
    return m_fnPortExists ? m_fnPortExists(port) : ports::IsCharacterDevice(port);
}

portlist::PortNames CKestrixHalyardDlg::ScanPortNames() const {
    return portlist::BuildPortNames(ports::ScanTtys(m_strSysRoot), m_modemTable);
}

bool CKestrixHalyardDlg::OfferFirstListedPort() {
    if (m_bConnected != 0 || IsBridgePort(m_strComPort)) return true;
    if (!m_strComPort.empty() && PortExists(m_strComPort)) return true;
    const portlist::PortNames names = ScanPortNames();
    if (names.names.empty()) {
        if (!m_strComPort.empty()) return true; // nothing to offer: the connect says why it fails
        msg::Box(kNoPortFoundText, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return false;
    }
    // Another port is only a guess (it may be the machine's own UART, or
    // another device): the engineer says yes to it, Enter says no.
    const std::string offered = portlist::EntryText(names.names[0], names.descriptions[0]);
    const std::string& old = m_strComPort;
    const std::string text =
        old.empty() ? str::Format("No port is chosen yet.\n\nConnect to %s?", offered.c_str())
                    : AbsentPortText(old) + str::Format("\n\nConnect to %s instead of %s?", offered.c_str(),
                                                        paths::ForDisplay(old).c_str());
    if (msg::Box(text, "QUVA", msg::MB_YESNO | msg::MB_ICONEXCLAMATION | msg::MB_DEFBUTTON2) != msg::IDYES)
        return !old.empty(); // the stored port is tried: the connect says why it fails
    m_strComPort = names.names[0];
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->SetPaneText(CCustomDlg::kPanePort, m_strComPort);
    return true;
}

std::string CKestrixHalyardDlg::AbsentPortText(const std::string& port) const {
    const std::string shown = paths::ForDisplay(port);
    if (!m_strTrialPort.empty() && port == m_strTrialPort)
        return "The serial port " + shown +
               " of the command line is not available.\n\nIt is used for this run only " +
               (m_strStoredComPort.empty() ? std::string("and is not saved.")
                                           : "and is not saved: the port saved last, " +
                                                 paths::ForDisplay(m_strStoredComPort) + ", stays saved.");
    return "The serial port saved last was " + shown + ".\n\n" + shown + " is not available now.";
}

void CKestrixHalyardDlg::WatchDevices() {
    std::string error;
    std::unique_ptr<ports::DeviceEventSource> source = ports::OpenUdevEvents(error);
    if (source == nullptr) {
        // The tool works without it: the port list is built afresh whenever
        // it is opened.
        qWarning("Device arrival is not watched: %s", error.c_str());
        return;
    }
    UseDeviceEvents(std::move(source));
}

void CKestrixHalyardDlg::UseDeviceEvents(std::unique_ptr<ports::DeviceEventSource> source) {
    delete m_pDeviceWatch;
    m_pDeviceWatch = new CDeviceWatch(std::move(source), this);
    m_pDeviceWatch->m_fnEvent = [this](const ports::DeviceEvent& e) { return OnDeviceChange(e); };
    m_pDeviceWatch->m_fnSettled = [this] { OnDevicesSettled(); };
}

bool CKestrixHalyardDlg::OnDeviceChange(const ports::DeviceEvent& e) {
    // Only arrivals and removals of real devices change a port list.
    if (e.action != "add" && e.action != "remove") return false;
    return !ports::IsVirtualDevice(e);
}

void CKestrixHalyardDlg::OnDevicesSettled() {
    if (m_pSettingsDlg != nullptr && m_pSettingsDlg->isVisible())
        m_pSettingsDlg->m_dlgPort->RefreshPortList();
}
