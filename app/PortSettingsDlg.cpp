/*
 * Builds a settings page for a port, its speed and its line options, and keeps the lists behind
 * the combo boxes in step with them. A scan fills m_names, and FillPortCombo turns that into
 * m_entries with one combo item each; m_speeds stands behind the baud list in the same way.
 * ChosenPort turns the field's text, picked or typed, into a port name, which the rebuilds use to
 * find the same port again. Radio buttons pass through UpdateData. The scan callback and the
 * unlisted port have to be set before OnInitDialog to count in the first list.
 */
#include "app/PortSettingsDlg.h"

#include "app/KestrixHalyardDlg.h"
#include "app/SettingsDlg.h"
#include "app/core/ConnectSequence.h"
#include "platform/MessageBox.h"
#include "platform/StrUtil.h"
#include "platform/Tty.h"
#include "widgets/Artwork.h"
#include "widgets/TransparentControls.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

QString FromBytes(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QFont BoldFont(const QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    return f;
}

// A group box whose title stands on white, over the page's background.
QGroupBox* MakeGroupBox(const char* title, QWidget* parent) {
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    box->setStyleSheet("QGroupBox { font-weight: bold; }"
                       "QGroupBox::title { background: white; subcontrol-origin: margin; left: 6px; }");
    return box;
}

} // namespace

void CPortCombo::showPopup() {
    // The hook rebuilds the items, so it has to run before the width is measured and before the
    // base class opens the list.
    if (m_fnBeforePopup) m_fnBeforePopup();
    // Long entries ("/dev/ttyUSB0 --<maker> <product> (<interface>) if02")
    // are shown whole in the open list.
    view()->setMinimumWidth(std::max(width(), view()->sizeHintForColumn(0) + 24));
    QComboBox::showPopup();
}

CPortSettingsDlg::CPortSettingsDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("CPortSettingsDlg");
}

QButtonGroup* CPortSettingsDlg::MakeGroup(CTransparentRadioButton** buttons, const char* const* texts,
                                          int count, const char* name) {
    auto* group = new QButtonGroup(this);
    group->setObjectName(name);
    for (int i = 0; i < count; ++i) {
        buttons[i] = new CTransparentRadioButton(QString::fromLatin1(texts[i]), this);
        buttons[i]->setObjectName(QString("%1_%2").arg(name).arg(i));
        // The button's id is its index, so the id is also the value of the matching member:
        // m_nDataBits 1 checks the second text, "7".
        group->addButton(buttons[i], i);
    }
    return group;
}

bool CPortSettingsDlg::OnInitDialog() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);

    auto* portLabel = new CTransparentCStatic(this);
    portLabel->setObjectName("stcPortLabel");
    portLabel->setText("Serial\nport");
    portLabel->setFont(BoldFont(this));
    m_cbPort = new CPortCombo(this);
    m_cbPort->setObjectName("cbPort");
    m_cbPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cbPort->setMinimumContentsLength(kPortFieldChars);
    m_cbPort->m_fnBeforePopup = [this] { OnPortDropDown(); };
    // A port no list shows can be typed, as serial tools take it.
    m_cbPort->setEditable(true);
    // setEditable(true) has to come first, since lineEdit() is null without it. NoInsert keeps
    // typed text from becoming an item, which would put the combo's indexes out of step with
    // m_entries.
    m_cbPort->setInsertPolicy(QComboBox::NoInsert);
    m_cbPort->lineEdit()->setPlaceholderText("/dev/ttyUSB0");
    m_cbPort->setToolTip(kPortFieldTip);
    // activated comes from a choice by the user, not from setCurrentIndex(), so rebuilding the
    // list in code does not run OnPortSelChange.
    connect(m_cbPort, &QComboBox::activated, this, [this](int) { OnPortSelChange(); });
    // Typing in the field: the description follows what the field holds.
    connect(m_cbPort->lineEdit(), &QLineEdit::textEdited, this, [this] { OnPortFieldEdited(); });

    auto* baudLabel = new CTransparentCStatic(this);
    baudLabel->setText("Baud Rate");
    baudLabel->setFont(BoldFont(this));
    m_cbBaud = new QComboBox(this);
    m_cbBaud->setObjectName("cbBaud");
    m_speeds = portlist::StockSpeeds();
    for (const std::string& s : m_speeds)
        m_cbBaud->addItem(FromBytes(s));
    // Adding to an empty combo box selects its first item; this undoes it, so no speed is chosen
    // until SelectSpeed or the user picks one.
    m_cbBaud->setCurrentIndex(-1);

    m_stcPortDescription = new CTransparentCStatic(this);
    m_stcPortDescription->setObjectName("stcPortDescription");
    m_stcPortDescription->setWordWrap(true);
    m_stcPortDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a long port name written out with its description.
    m_stcPortDescription->setMinimumHeight(3 * m_stcPortDescription->fontMetrics().lineSpacing());

    m_stcSpiLabel = new CTransparentCStatic(this);
    m_stcSpiLabel->setText("SPI devices:");
    m_stcSpiLabel->setFont(BoldFont(this));
    m_cbSpiDevice = new QComboBox(this);
    m_cbSpiDevice->setObjectName("cbSpiDevice");

    auto* rows = new QGridLayout;
    rows->addWidget(portLabel, 0, 0);
    rows->addWidget(m_cbPort, 0, 1);
    rows->addWidget(baudLabel, 1, 0);
    rows->addWidget(m_cbBaud, 1, 1);
    rows->addWidget(m_stcPortDescription, 2, 0, 1, 2);
    rows->addWidget(m_stcSpiLabel, 3, 0);
    rows->addWidget(m_cbSpiDevice, 3, 1);
    rows->setColumnStretch(1, 1);
    page->addLayout(rows);

    static const char* const parity[] = {"None", "Even", "Odd", "Mark", "Space"};
    static const char* const dataBits[] = {"8", "7"};
    static const char* const stopBits[] = {"1", "2"};
    static const char* const flow[] = {"Flow off", "Manual - RTS/DTR can be set or reset",
                                       "Hardware Handshaking"};
    // The buttons start as children of the page and move into their group boxes with the layouts
    // below. Exclusive choice comes from the QButtonGroup, so the new parent does not affect it.
    m_grpParity = MakeGroup(m_rdoParity, parity, 5, "rdoParity");
    m_grpDataBits = MakeGroup(m_rdoDataBits, dataBits, 2, "rdoDataBits");
    m_grpStopBits = MakeGroup(m_rdoStopBits, stopBits, 2, "rdoStopBits");
    m_grpFlow = MakeGroup(m_rdoFlow, flow, 3, "rdoFlow");

    QGroupBox* parityBox = MakeGroupBox("  Parity  ", this);
    auto* parityGrid = new QGridLayout(parityBox);
    for (int i = 0; i < 5; ++i)
        parityGrid->addWidget(m_rdoParity[i], i / 3, i % 3);
    page->addWidget(parityBox);

    auto* bitsRow = new QHBoxLayout;
    QGroupBox* dataBox = MakeGroupBox("  Data Bits  ", this);
    auto* dataRow = new QHBoxLayout(dataBox);
    for (auto* r : m_rdoDataBits)
        dataRow->addWidget(r);
    QGroupBox* stopBox = MakeGroupBox("  Stop Bits  ", this);
    auto* stopRow = new QHBoxLayout(stopBox);
    for (auto* r : m_rdoStopBits)
        stopRow->addWidget(r);
    bitsRow->addWidget(dataBox);
    bitsRow->addWidget(stopBox);
    page->addLayout(bitsRow);

    QGroupBox* flowBox = MakeGroupBox("Flow control", this);
    auto* flowCol = new QVBoxLayout(flowBox);
    for (auto* r : m_rdoFlow)
        flowCol->addWidget(r);
    page->addWidget(flowBox);
    page->addStretch(1);

    m_cbSpiDevice->setEnabled(false);
    m_stcSpiLabel->setEnabled(false);
    BuildNameLists();
    FillPortCombo();
    UpdateData(false);
    return true;
}

void CPortSettingsDlg::UpdateData(bool save) {
    struct {
        QButtonGroup* group;
        int* member;
    } groups[] = {{m_grpParity, &m_nParity},
                  {m_grpDataBits, &m_nDataBits},
                  {m_grpStopBits, &m_nStopBits},
                  {m_grpFlow, &m_nFlowControl}};
    for (auto& g : groups) {
        if (g.group == nullptr) continue;
        if (save) {
            *g.member = g.group->checkedId(); // -1 when none is chosen
        } else if (QAbstractButton* b = g.group->button(*g.member)) {
            b->setChecked(true);
        } else if (QAbstractButton* checked = g.group->checkedButton()) {
            // A value out of range chooses none.
            g.group->setExclusive(false);
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted for this one call. A member of -1, as saved with nothing chosen, thus loads
            // back as nothing chosen.
            checked->setChecked(false);
            g.group->setExclusive(true);
        }
    }
}

void CPortSettingsDlg::BuildNameLists() {
    // The whole of m_names is replaced, so an index into it does not outlast this call.
    m_names = m_fnScanPorts ? m_fnScanPorts() : portlist::PortNames();
    if (!m_strUnlistedPort.empty() && !m_names.Has(m_strUnlistedPort)) {
        // Described by where its links lead.
        std::string device;
        // realpath() with a null buffer allocates the result, which is why it is freed here. For a
        // path that does not resolve it returns null, and the description is made with an empty
        // device.
        if (char* real = ::realpath(m_strUnlistedPort.c_str(), nullptr)) {
            device = real;
            std::free(real);
        }
        m_names.Add(m_strUnlistedPort, portlist::UnlistedPortDescription(m_strUnlistedPort, device));
    }
}

void CPortSettingsDlg::ShowPortDescription(int nameIndex) {
    if (nameIndex < 0 || static_cast<size_t>(nameIndex) >= m_names.names.size()) {
        m_stcPortDescription->setText(QString());
        return;
    }
    const std::string& name = m_names.names[nameIndex];
    QString text = FromBytes(m_names.descriptions[nameIndex]);
    // A name longer than the field shows whole (a /dev/serial/by-id/...
    // link) is written out with its description, as the entry reads,
    // wrapped at its slashes, dashes and underscores rather than cut.
    if (name.size() > static_cast<size_t>(kPortFieldChars)) {
        // A zero-width space after each mark gives the word wrap a place to break without showing.
        // "/dev/ttyUSB0" has 12 characters, not over 18, and keeps its description alone.
        QString whole = FromBytes(name);
        for (const char* mark : {"/", "-", "_"})
            whole.replace(QLatin1String(mark), QLatin1String(mark) + QChar(0x200B));
        text = whole + " --" + text;
    }
    m_stcPortDescription->setText(text);
}

// Item i shows m_entries[i], and the other methods rely on that order. Refilling also empties the
// edit field, so a caller that wants to keep the text has to read it beforehand.
void CPortSettingsDlg::FillPortCombo() {
    m_entries = portlist::EntryTexts(m_names);
    m_cbPort->clear();
    for (const std::string& e : m_entries)
        m_cbPort->addItem(FromBytes(e));
    m_cbPort->setCurrentIndex(-1);
}

void CPortSettingsDlg::OnPortDropDown() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The list is built afresh; what the field shows stays shown (closing
    // the list with Escape keeps it).
    const QString shown = m_cbPort->currentText();
    const std::string chosen = ChosenPort();
    BuildNameLists();
    FillPortCombo();
    // The port is looked up by name, since its index may have changed: if a port ahead of it has
    // gone, entry 2 is now entry 1. With no match, the old text goes back into the field.
    const int again = portlist::FindPortEntry(m_entries, chosen);
    if (again >= 0)
        SelectPortEntry(again);
    else
        m_cbPort->setEditText(shown);
    QGuiApplication::restoreOverrideCursor();
}

int CPortSettingsDlg::SelectedPortEntry() const {
    if (m_cbPort == nullptr) return -1;
    const int index = m_cbPort->currentIndex();
    // An editable combo box keeps its current index while the text is typed over. The comparison
    // catches this: after entry 0 is edited, currentIndex() is still 0 but the result is -1.
    if (index < 0 || m_cbPort->currentText() != m_cbPort->itemText(index)) return -1;
    return index;
}

std::string CPortSettingsDlg::ChosenPort() const {
    if (m_cbPort == nullptr) return {};
    const QString text = m_cbPort->currentText().trimmed();
    if (text.isEmpty()) return {};
    // The exact text of an item is mapped through its index, so the name comes from the stored
    // bytes and not from the displayed text converted back.
    const int index = m_cbPort->findText(text, Qt::MatchExactly);
    if (index >= 0) return PortNameFromEntry(index);
    const std::string typed = QFile::encodeName(text).toStdString();
    // An entry's text edited by hand still names its port.
    const std::string named = portlist::PortNameFromEntry(typed);
    return named.empty() ? typed : named;
}

bool CPortSettingsDlg::CanTakeChosenPort(std::string& why) const {
    // Only an unlisted path is looked up on disk. An empty field passes too, so a true result does
    // not mean that a port is chosen.
    const std::string port = ChosenPort();
    // The absent port the field was opened with is kept as it was read.
    if (port.empty() || IsBridgePort(port) || m_names.Has(port) || port == m_strKeptPort) return true;
    struct stat st {};
    // stat() follows symbolic links, so a /dev/serial/by-id/... link is judged by the device it
    // leads to.
    if (::stat(port.c_str(), &st) != 0) {
        why = port + ": " + tty::ErrorText(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        why = port + ": not a serial port (a port is a character device, such as /dev/ttyUSB0)";
        return false;
    }
    return true;
}

void CPortSettingsDlg::SelectPortEntry(int index) {
    // An index out of range, such as the -1 of a failed search, selects nothing and empties the
    // field.
    m_cbPort->setCurrentIndex(index >= 0 && static_cast<size_t>(index) < m_entries.size() ? index : -1);
    ShowFieldFromItsStart();
}

void CPortSettingsDlg::ShowFieldFromItsStart() {
    // A text longer than the field shows from its beginning (the path's
    // start), not its tail; the whole entry is in the tooltip.
    m_cbPort->lineEdit()->setCursorPosition(0);
    const int index = SelectedPortEntry();
    m_cbPort->setToolTip(index >= 0 ? FromBytes(m_entries[index]) : kPortFieldTip);
}

std::string CPortSettingsDlg::PortNameFromEntry(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return {};
    return portlist::PortNameFromEntry(m_entries[index]);
}

// Runs at each edit of the text and so searches the m_names of the last scan instead of scanning
// again. The order of the tests decides: a listed port shows its description, then comes the
// bridge, and what is left is reported as typed.
void CPortSettingsDlg::OnPortFieldEdited() {
    const std::string chosen = ChosenPort();
    if (chosen.empty()) {
        m_stcPortDescription->setText(m_names.names.empty() ? kNoSerialPortHint : "");
        return;
    }
    for (size_t i = 0; i < m_names.names.size(); ++i) {
        if (m_names.names[i] == chosen) {
            ShowPortDescription(static_cast<int>(i));
            return;
        }
    }
    if (IsBridgePort(chosen)) {
        m_stcPortDescription->setText(kBridgePortName);
        return;
    }
    m_stcPortDescription->setText(FromBytes(chosen + ": typed here, not among the ports found (OK or Connect "
                                                     "checks that it exists)"));
}

void CPortSettingsDlg::OnPortSelChange() {
    // This renews m_names but not m_entries or the combo box, so the selected index still fits
    // m_entries. A port that has vanished since the list was filled is then missing from m_names
    // and gets an empty description.
    BuildNameLists();
    const int sel = SelectedPortEntry();
    if (sel < 0) {
        const std::string chosen = ChosenPort();
        if (!chosen.empty() && chosen == m_strKeptPort)
            m_stcPortDescription->setText(FromBytes(chosen + kKeptPortNote));
        else
            m_stcPortDescription->setText(m_names.names.empty() && chosen.empty() ? kNoSerialPortHint : "");
        return;
    }
    ShowFieldFromItsStart();
    const std::string& entry = m_entries[sel];
    const int i = portlist::FindNameOfEntry(m_names, entry);
    if (i >= 0) {
        // With a listed port the SPI list is emptied, which makes GetSpiDevice return -1.
        m_cbSpiDevice->clear();
        m_cbSpiDevice->setCurrentIndex(-1);
        m_cbSpiDevice->setEnabled(false);
        m_stcSpiLabel->setEnabled(false);
        ShowPortDescription(i);
        return;
    }
    m_stcPortDescription->setText(QString());
    if (!IsBridgePort(portlist::PortNameFromEntry(entry))) return;

    // The bridge entry: its devices by number.
    if (m_fnCountSpiDevices || m_fnListSpiDevices) {
        m_cbSpiDevice->setEnabled(true);
        m_stcSpiLabel->setEnabled(true);
        BridgeList list;
        // The count function wins when both are set. Its items have only a number, so a count of 3
        // shows as 1, 2 and 3. boxText is filled in either way but shown only for a non-zero
        // error.
        if (m_fnCountSpiDevices) {
            int count = 0;
            list.error = m_fnCountSpiDevices(count);
            list.boxText = str::Format("SPI Can not get number of devices, err: %d\n", list.error);
            for (int n = 1; n <= count; ++n)
                list.items.push_back({n, "", "", ""});
        } else {
            list = m_fnListSpiDevices();
        }
        if (list.error != 0) {
            msg::Box(list.boxText, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
            return;
        }
        const int count = static_cast<int>(list.items.size());
        m_cbSpiDevice->clear();
        for (const BridgeListItem& item : list.items)
            m_cbSpiDevice->addItem(item.description.empty() ? QString::number(item.number)
                                                            : FromBytes(BridgeItemText(item)));
        // Device numbers start at 1 and combo indexes at 0: number 1 selects index 0, and a number
        // of 0 would give -1, no selection.
        m_cbSpiDevice->setCurrentIndex(DefaultBridgeNumber(count) - 1);
        m_cbSpiDevice->setPlaceholderText(count == 0 ? "no bridge found" : "");
        m_cbSpiDevice->setToolTip(count == 0 ? kNoBridgeText : "");
    }
    m_stcPortDescription->setText(kBridgePortName);
}

int CPortSettingsDlg::GetSpiDevice() const {
    const int sel = m_cbSpiDevice != nullptr ? m_cbSpiDevice->currentIndex() : -1;
    // The number comes from the position in the list, not from the text shown: the third item
    // gives 3. The devices therefore have to be listed in order from 1.
    return sel >= 0 ? sel + 1 : -1;
}

void CPortSettingsDlg::EnablePortControls(bool on) {
    m_cbPort->setEnabled(on);
    m_cbBaud->setEnabled(on);
    // The SPI list is not switched here; its state follows the chosen port in OnPortSelChange.
    for (auto* group : {m_grpParity, m_grpDataBits, m_grpStopBits, m_grpFlow})
        for (QAbstractButton* b : group->buttons())
            b->setEnabled(on);
}

void CPortSettingsDlg::RefreshPortList() {
    // The text, its kind and its port are read before the refill empties the field. A listed port
    // that has gone leaves the field empty, while a typed path is put back; if that path is now
    // listed, its entry is selected instead.
    const QString shown = m_cbPort->currentText();
    const bool typed = SelectedPortEntry() < 0;
    const std::string chosen = ChosenPort();
    BuildNameLists();
    FillPortCombo();
    const int again = portlist::FindPortEntry(m_entries, chosen);
    SelectPortEntry(again);
    if (again < 0) {
        if (typed) m_cbPort->setEditText(shown); // a typed path stays
        m_stcPortDescription->setText(QString());
        return;
    }
    const int i = portlist::FindNameOfEntry(m_names, m_entries[again]);
    // An entry with no match in m_names, such as the bridge, keeps the description it had.
    if (i >= 0) ShowPortDescription(i);
}

int CPortSettingsDlg::SelectSpeed(const std::string& speed) {
    int index = portlist::FindSpeedEntry(m_speeds, speed);
    if (index < 0) {
        // AddSpeed returns the place it used in m_speeds, and the combo item goes in at the same
        // index, so the two lists stay parallel. A negative result selects nothing and is passed
        // on to the caller.
        index = portlist::AddSpeed(m_speeds, speed);
        if (index >= 0) m_cbBaud->insertItem(index, FromBytes(m_speeds[index]));
    }
    m_cbBaud->setCurrentIndex(index);
    return index;
}

std::string CPortSettingsDlg::SelectedSpeed() const {
    const int sel = m_cbBaud->currentIndex();
    return sel >= 0 && static_cast<size_t>(sel) < m_speeds.size() ? m_speeds[sel] : std::string();
}

void CPortSettingsDlg::paintEvent(QPaintEvent*) {
    const bool girl =
        m_pOwner != nullptr && m_pOwner->m_pMainDlg != nullptr && m_pOwner->m_pMainDlg->m_bItsAGirl != 0;
    QPainter p(this);
    // The brush repeats the 64 by 64 pixmap across the page, whatever its size.
    p.fillRect(rect(), QBrush(art::Pixmap(girl ? 276 : 275, QSize(64, 64))));
}
