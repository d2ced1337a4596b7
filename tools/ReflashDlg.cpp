/*
 * Asks for the serial port, speed and flashing tool, and accepts only a combination that
 * reflash::BuildLaunch finds no error in. The constructor fills the fields from the caller's
 * values, OnBrowse replaces the tool's path, and OnOK checks the input and stores it in members
 * for the caller to read after acceptance. Port and speed travel as Latin-1, while the path uses
 * the file system's encoding.
 */
#include "tools/ReflashDlg.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"
#include "widgets/Artwork.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

QString FromLatin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Characters without a Latin-1 code are lost here, so this must not be used for paths.
std::string ToLatin1(const QString& s) {
    return s.toLatin1().toStdString();
}

// The flashing tool is a file: its path goes in the file system's encoding,
// never through Latin-1.
QString FromFileSystem(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToFileSystem(const QString& path) {
    const QByteArray b = QFile::encodeName(path);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace

CReflashDlg::CReflashDlg(QWidget* parent, AppServices* pMainDlg, reflash::PortChoice ports,
                         const std::string& speed, const std::string& toolPath)
    : QDialog(parent), m_pMainDlg(pMainDlg), m_ports(std::move(ports)) {
    setWindowTitle("Reflash Module");
    setModal(true);
    auto* grid = new QGridLayout(this);
    m_stcPort = new QLabel("Serial port:", this);
    m_stcSpeed = new QLabel("Baud Rate:", this);
    m_stcTool = new QLabel("Flashing tool:", this);
    for (QLabel* l : {m_stcPort, m_stcSpeed, m_stcTool}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    m_cbPort = new QComboBox(this);
    // `descriptions` is read with the same index as `ports`, so it must be at least as long.
    for (std::size_t i = 0; i < m_ports.ports.size(); ++i) {
        const std::string& d = m_ports.descriptions[i];
        // The visible text may carry a description, as in "COM3 --USB Serial", while the item's
        // data holds just "COM3". OnOK reads the data, so the wording shown can change freely.
        m_cbPort->addItem(FromLatin1(d.empty() ? m_ports.ports[i] : m_ports.ports[i] + " --" + d),
                          FromLatin1(m_ports.ports[i]));
    }
    // With a negative index the box stays on its first entry, which Qt selects when it is added.
    if (m_ports.selected >= 0) m_cbPort->setCurrentIndex(m_ports.selected);

    m_cbSpeed = new QComboBox(this);
    m_cbSpeed->setEditable(true);
    // Without this, Enter in the editable box would add the typed speed to the list.
    m_cbSpeed->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& s : reflash::Speeds())
        m_cbSpeed->addItem(FromLatin1(s));
    // Limits typing to seven digits. An empty field also passes, so OnOK still has to have the
    // speed checked.
    m_cbSpeed->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}"), m_cbSpeed));
    const int entry = reflash::FindSpeedEntry(reflash::Speeds(), speed);
    m_cbSpeed->setCurrentIndex(entry);
    // A speed that is not in the list leaves the field blank.
    if (entry < 0) m_cbSpeed->setEditText("");

    m_editTool = new QLineEdit(FromFileSystem(toolPath), this);
    m_editTool->setMinimumWidth(280);
    m_editTool->setPlaceholderText("absolute path of the flashing tool");
    m_btnBrowse = new QPushButton("Browse...", this);
    m_btnBrowse->setAutoDefault(false);

    m_btnOK = new QPushButton("OK", this);
    m_btnCancel = new QPushButton("Cancel", this);
    for (QPushButton* b : {m_btnOK, m_btnCancel}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    m_btnOK->setDefault(true);

    grid->addWidget(m_stcPort, 0, 0);
    grid->addWidget(m_cbPort, 0, 1, 1, 2);
    grid->addWidget(m_stcSpeed, 1, 0);
    grid->addWidget(m_cbSpeed, 1, 1, 1, 2);
    grid->addWidget(m_stcTool, 2, 0);
    grid->addWidget(m_editTool, 2, 1);
    grid->addWidget(m_btnBrowse, 2, 2);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_btnOK);
    row->addWidget(m_btnCancel);
    grid->addLayout(row, 3, 0, 1, 3);

    connect(m_btnOK, &QPushButton::clicked, this, &CReflashDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CReflashDlg::OnBrowse);
}

// m_fnAskToolPath, when set, takes the place of the file dialog. An empty answer means nothing was
// chosen, and the path already in the field stays.
void CReflashDlg::OnBrowse() {
    const std::string start = ToFileSystem(m_editTool->text());
    std::string chosen;
    if (m_fnAskToolPath) {
        chosen = m_fnAskToolPath(start);
    } else {
        chosen = ToFileSystem(
            QFileDialog::getOpenFileName(this, "Select the flashing tool", FromFileSystem(start)));
    }
    if (!chosen.empty()) m_editTool->setText(FromFileSystem(chosen));
}

// On an error the dialog stays open with the user's input, and the result members keep their
// former values. They are written only just before accept.
void CReflashDlg::OnOK() {
    // With no port listed the data is empty, and the empty name goes through the same check as the
    // other fields.
    const std::string port = ToLatin1(m_cbPort->currentData().toString());
    const std::string speed = ToLatin1(m_cbSpeed->currentText().trimmed());
    const std::string tool = ToFileSystem(m_editTool->text().trimmed());
    // Only the checks here: the firmware file is handed over by the run.
    const reflash::Launch l = reflash::BuildLaunch(tool, "", port, speed, m_ports.ports);
    if (!l.error.empty()) {
        msg::Box(l.error, "Reflash Module", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }
    m_strPort = port;
    m_strSpeed = speed;
    m_strToolPath = tool;
    accept();
}

void CReflashDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QBrush(art::Pixmap(m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl ? 276 : 275,
                                          QSize(64, 64))));
}
