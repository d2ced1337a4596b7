/*
 * Shows one check box for each LTE band and hands a changed selection to its opener through
 * m_fnApply; it sends nothing to the module itself. SetBands builds the boxes and keeps the sorted
 * bands in use, and OK compares the ticks with them. OK, Cancel, Escape and the destructor all
 * lead to CloseDialog, which enables the terminal and the main window again.
 */
#include "tools/BandSelectionDlg.h"

#include "terminal/AppServices.h"
#include "terminal/CustomDlg.h"
#include "tools/core/LteBands.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kColumns = 8;
}

// The terminal is only a back pointer, not the Qt parent, so it has to be cleared before this
// dialog is deleted if the terminal must not be touched.
CBandSelection::CBandSelection(CCustomDlg* pOwner) : QDialog(nullptr), m_pOwner(pOwner) {
    setObjectName("CBandSelection");
    setWindowTitle("Band Selection");
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    m_lblHint = new QLabel("LTE bands of the module; ticked: in use. OK sets the ticked bands.", this);
    m_lblHint->setObjectName("lblHint");
    m_lblHint->setWordWrap(true);

    // Made without a parent because setWidget below gives it to the scroll area, which then owns
    // it.
    m_boxes = new QWidget;
    m_boxes->setObjectName("bandBoxes");
    m_grid = new QGridLayout(m_boxes);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("bandScroll");
    scroll->setWidget(m_boxes);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    m_btnOk = new QPushButton("OK", this);
    m_btnOk->setObjectName("btnOk");
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("btnCancel");
    // Otherwise Cancel would become the default button on getting the focus, and Enter would no
    // longer mean OK.
    m_btnCancel->setAutoDefault(false);
    connect(m_btnOk, &QPushButton::clicked, this, &CBandSelection::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CBandSelection::OnBnClickedCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_lblHint);
    root->addWidget(scroll, 1);
    root->addLayout(buttons);
    resize(470, 300);
}

CBandSelection::~CBandSelection() {
    // Closed by whatever way (the owner's end included): the windows are
    // never left disabled.
    CloseDialog();
}

// Can be called again: the old boxes are deleted first, which also takes them out of the grid.
void CBandSelection::SetBands(const std::vector<int>& offered, const std::vector<int>& current) {
    for (auto& [band, box] : m_bands)
        delete box;
    m_bands.clear();
    // Bands in use get a box even when they are not offered, so OK does not drop them unseen.
    // Offered 3, 7, 20 with current 7, 28 gives boxes 3, 7, 20, 28, with 7 and 28 ticked.
    std::vector<int> all = offered;
    all.insert(all.end(), current.begin(), current.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    m_current = current;
    // Both the binary search below and the comparison in OnBnClickedOk need this order.
    std::sort(m_current.begin(), m_current.end());
    int i = 0;
    for (int band : all) {
        auto* box = new QCheckBox(QString::fromLatin1(lte::BandNames({band})), m_boxes);
        box->setObjectName(QString("chkB%1").arg(band));
        box->setChecked(std::binary_search(m_current.begin(), m_current.end(), band));
        // Fills row by row: the eleventh box (i = 10) goes to row 1, column 2.
        m_grid->addWidget(box, i / kColumns, i % kColumns);
        m_bands.emplace_back(band, box);
        ++i;
    }
    // The spare space goes to a row and a column that hold no box, which keeps the boxes together
    // at the top left.
    m_grid->setRowStretch(static_cast<int>(all.size()) / kColumns + 1, 1);
    m_grid->setColumnStretch(kColumns, 1);
}

// Ascending, because m_bands was filled from the sorted list.
std::vector<int> CBandSelection::TickedBands() const {
    std::vector<int> bands;
    for (const auto& [band, box] : m_bands)
        if (box->isChecked()) bands.push_back(band);
    return bands;
}

QCheckBox* CBandSelection::BandBox(int band) const {
    for (const auto& [b, box] : m_bands)
        if (b == band) return box;
    return nullptr;
}

void CBandSelection::ModuleGone(const std::string& why) {
    // The boxes stood for the module that went: nothing can be set from
    // them any more, and the window says why instead of OK doing nothing.
    const std::string text = (why.empty() ? std::string("The module was disconnected") : why) +
                             ": the bands cannot be set from this window any more.";
    m_lblHint->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    m_btnOk->setEnabled(false);
    m_boxes->setEnabled(false);
    // OK is disabled by now, so Enter closes the window instead.
    m_btnCancel->setDefault(true);
}

void CBandSelection::OnBnClickedOk() {
    const std::vector<int> ticked = TickedBands();
    // Unchanged ticks send nothing. With all ticks removed from a non-empty selection, the lists
    // differ and an empty list is handed over.
    if (ticked != m_current && m_fnApply) m_fnApply(ticked);
    close();
}

void CBandSelection::OnBnClickedCancel() {
    close();
}

void CBandSelection::reject() {
    close(); // Escape: as Cancel
}

// The base version is not called: QDialog's closeEvent calls reject(), which here calls close()
// again.
void CBandSelection::closeEvent(QCloseEvent* e) {
    CloseDialog();
    e->accept();
}

void CBandSelection::CloseDialog() {
    // Runs at the close and again in the destructor, which may come later. Without this flag the
    // second run could enable the windows under a newly opened dialog.
    if (m_bClosed) return;
    m_bClosed = true;
    if (m_pOwner == nullptr) return;
    if (m_pOwner->m_pBandSelection == this) m_pOwner->m_pBandSelection = nullptr;
    if (m_pOwner->m_pMainDlg != nullptr) m_pOwner->m_pMainDlg->Window()->setEnabled(true);
    m_pOwner->setEnabled(true);
}
