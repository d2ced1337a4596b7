// "Port Settings", the first page of the Settings dialog: the port (a serial
// port, a USB modem port or the SPI bridge entry "FTDI(SPI)" with the number
// of its device), the speed, parity, data bits, stop bits and flow control.
//
// The page keeps the choices in its controls and members; the Settings
// dialog copies them into the main dialog on OK or Connect. The port list is
// built afresh when the page is made, whenever its list is opened, and when
// a port comes or goes while the dialog is shown.
#pragma once

#include "app/core/BridgeList.h"
#include "app/core/PortList.h"

#include <QComboBox>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class CSettingsDlg;
class CTransparentCStatic;
class CTransparentRadioButton;
class CWhiteBkgndCStatic;
class QButtonGroup;

// The port list: opening it builds the list again first.
class CPortCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CPortCombo(QWidget* parent = nullptr) : QComboBox(parent) {}
    std::function<void()> m_fnBeforePopup;
    void showPopup() override;
};

class CPortSettingsDlg : public QWidget {
    Q_OBJECT

public:
    explicit CPortSettingsDlg(QWidget* parent = nullptr);

    // Builds the controls and the port list; no entry is selected.
    bool OnInitDialog();
    // Members <-> radio buttons (save: from the controls).
    void UpdateData(bool save);

    // The name lists behind the entries and the entries themselves.
    void BuildNameLists();
    void FillPortCombo();
    void OnPortDropDown();
    void OnPortSelChange();
    // The port field was typed in: the description names the port it holds
    // (a listed port's description, or that the typed one is not listed).
    void OnPortFieldEdited();
    // The port of entry `index` ("" for none).
    std::string PortNameFromEntry(int index) const;
    // The entry shown in the port field, -1 when it shows none (nothing, or
    // a typed path).
    int SelectedPortEntry() const;
    // The port the field names: the port of the entry shown, or the path
    // typed into it (a pseudo-terminal, a /dev/serial/by-id/... link, an
    // rfcomm port); "" when it is empty.
    std::string ChosenPort() const;
    // Whether the chosen port can be taken: a listed port, the bridge, or a
    // typed path that names a character device. Otherwise `why` says what is
    // wrong with it ("<path>: No such file or directory").
    bool CanTakeChosenPort(std::string& why) const;
    void SelectPortEntry(int index); // -1: none
    // The port field shows its text from the start; its tooltip is the
    // whole entry.
    void ShowFieldFromItsStart();
    // The description line under the field for the port at `nameIndex` of
    // m_names (-1: empty); a long port name is written out whole there.
    void ShowPortDescription(int nameIndex);
    // Characters the port field shows at least.
    static constexpr int kPortFieldChars = 18;
    static constexpr const char* kPortFieldTip =
        "Choose a port, or type its path (a /dev/serial/by-id/... link, a pseudo-terminal, /dev/rfcomm0)";
    const std::vector<std::string>& Entries() const { return m_entries; }
    // The selected SPI device number (1-based), -1 when none.
    int GetSpiDevice() const;
    // Enables the port, speed and line controls (disabled while connected).
    void EnablePortControls(bool on);
    // A port came or went: the list is built again, the chosen port stays
    // chosen while it is there.
    void RefreshPortList();
    // The speed list, with a speed that it lacks added in its place.
    int SelectSpeed(const std::string& speed);
    std::string SelectedSpeed() const;

    CSettingsDlg* m_pOwner = nullptr;
    CPortCombo* m_cbPort = nullptr;                      // 1153
    QComboBox* m_cbBaud = nullptr;                       // 1155
    QComboBox* m_cbSpiDevice = nullptr;                  // 1346
    CTransparentCStatic* m_stcSpiLabel = nullptr;        // 1347 "SPI devices:"
    CTransparentCStatic* m_stcPortDescription = nullptr; // 1182
    CTransparentRadioButton* m_rdoParity[5] = {};
    CTransparentRadioButton* m_rdoDataBits[2] = {};
    CTransparentRadioButton* m_rdoStopBits[2] = {};
    CTransparentRadioButton* m_rdoFlow[3] = {};
    int m_nParity = 0, m_nDataBits = 0, m_nStopBits = 0, m_nFlowControl = 0;
    portlist::PortNames m_names;
    // A port that exists but that no scan finds (the saved port on a
    // pseudo-terminal): listed after the others, described by what it is
    // (portlist::UnlistedPortDescription).
    std::string m_strUnlistedPort;
    // The saved port, not available now, that the field was opened with: it
    // stands in the field as it was read and OK takes it as it is (no other
    // port is put in its place). The description says it is not there.
    std::string m_strKeptPort;
    static constexpr const char* kKeptPortNote =
        " is not available now. It stays the chosen port until another one is chosen.";
    // The port field's text when no serial port is found.
    static constexpr const char* kNoSerialPortHint =
        "No serial port found: type the module's port, such as /dev/ttyUSB0";
    // The ports as the main dialog finds them (set by the Settings dialog).
    std::function<portlist::PortNames()> m_fnScanPorts;
    // Counts the SPI bridge's devices: 0 and the count, or the bridge
    // library's error status. When set, the list shows the numbers alone.
    std::function<int(int& count)> m_fnCountSpiDevices;
    // Lists the bridge interfaces (number, description, status), used when
    // no count function is set; the Settings dialog sets ListBridges. An
    // empty list shows "no bridge found" with the reason in the tooltip.
    std::function<BridgeList()> m_fnListSpiDevices;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QButtonGroup* MakeGroup(CTransparentRadioButton** buttons, const char* const* texts, int count,
                            const char* name);
    QButtonGroup* m_grpParity = nullptr;
    QButtonGroup* m_grpDataBits = nullptr;
    QButtonGroup* m_grpStopBits = nullptr;
    QButtonGroup* m_grpFlow = nullptr;
    std::vector<std::string> m_entries;
    std::vector<std::string> m_speeds;
};
