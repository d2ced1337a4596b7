/*
 * Shows how far a transfer has come and turns each way of dismissing the dialog into one cancel
 * request. The button, Escape and the close box all lead to OnCancelTransfer, which calls
 * m_fnCancel at most once. Only Finish lets the dialog go.
 */
#include "tools/ProgDlg.h"

#include "terminal/AppServices.h"
#include "widgets/Artwork.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CProgDlg::CProgDlg(QWidget* parent, AppServices* pMainDlg, const QString& fileText,
                   const QString& sizeText)
    : QDialog(parent), m_pMainDlg(pMainDlg) {
    setWindowTitle("Transfer Data");
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_stcFileName = new QLabel(fileText, this);
    m_stcFileSize = new QLabel(sizeText, this);
    m_progress = new QProgressBar(this);
    // Bytes as thousandths: any file size fits the bar's range.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(300);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setAutoDefault(false);
    QFont bold = m_btnCancel->font();
    bold.setBold(true);
    m_btnCancel->setFont(bold);
    layout->addWidget(m_stcFileName);
    layout->addWidget(m_stcFileSize);
    layout->addWidget(m_progress);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_btnCancel);
    layout->addLayout(row);
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgDlg::OnCancelTransfer);
}

// 512 of 2048 bytes gives 250. A `sent` beyond `total` is held at 1000, and an empty file shows a
// full bar instead of dividing by zero.
void CProgDlg::SetProgress(std::uint64_t sent, std::uint64_t total) {
    const int value =
        total == 0 ? 1000 : static_cast<int>(std::min<std::uint64_t>(sent, total) * 1000 / total);
    m_progress->setValue(value);
}

// Hides without deleting, so the owner still has to dispose of the dialog.
void CProgDlg::Finish() {
    m_bFinished = true;
    hide();
}

void CProgDlg::OnCancelTransfer() {
    // A second press changes nothing; the end of the transfer closes the dialog.
    if (m_bCancelPressed) return;
    m_bCancelPressed = true;
    m_btnCancel->setEnabled(false);
    if (m_fnCancel) m_fnCancel();
}

// Leaves out the base call, which would hide the dialog while the transfer still runs.
void CProgDlg::reject() {
    if (!m_bFinished) OnCancelTransfer();
}

void CProgDlg::closeEvent(QCloseEvent* e) {
    if (m_bFinished) {
        QDialog::closeEvent(e);
        return;
    }
    // Refusing the event keeps the window open until Finish.
    e->ignore();
    OnCancelTransfer();
}

void CProgDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // m_bItsAGirl is tested first and wins when both flags are set.
    const int id = m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl   ? 276
                   : m_pMainDlg != nullptr && m_pMainDlg->m_bAltTheme ? 277
                                                                      : 275;
    p.fillRect(rect(), QBrush(art::Pixmap(id, QSize(64, 64))));
}
