// The "Cells Information" page.
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerPages.h"
#include "widgets/Artwork.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Maps each byte to one character, so no input fails to decode. The length is passed because a
// string_view need not end in NUL.
QString ViewText(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Order counts: the same columns in another sequence are different, since table cells are filled
// by column index.
bool SameColumns(const std::vector<net::CellColumn>& a, const std::vector<net::CellColumn>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].width != b[i].width) return false;
    return true;
}

} // namespace

CNetworkAnalyzerCelssInformation::CNetworkAnalyzerCelssInformation(QWidget* parent) : QWidget(parent) {
    setObjectName("CNetworkAnalyzerCelssInformation");
}

// Must run before ShowView, which uses these widgets unchecked. They are children of the page or
// its group box, so Qt deletes them with it.
void CNetworkAnalyzerCelssInformation::OnInitDialog(CKestrixNetworkAnalyzer* pAnalyzer) {
    m_pAnalyzer = pAnalyzer;
    QFont bold = font();
    bold.setBold(true);

    m_stcGroup = new QGroupBox(this);
    m_stcGroup->setObjectName("stcGroup");
    auto makeLine = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), m_stcGroup);
        l->setObjectName(name);
        l->setFont(bold);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    m_stcAccessTech = makeLine("stcAccessTech", "");
    // No band is named before the first serving line.
    m_stcGsmBand = makeLine("stcGsmBand", net::kGsmBandInitial.data());
    // makeLine reads its text up to a NUL, so both band constants must be NUL-terminated.
    m_stcUmtsBand = makeLine("stcUmtsBand", net::kUmtsBandInitial.data());
    m_stcGsmBand->setEnabled(false);
    m_stcUmtsBand->setEnabled(false);
    m_stcServingCell = makeLine("stcServingCell", "");
    // A serving line can be long; it wraps rather than widen the window.
    m_stcServingCell->setWordWrap(true);
    auto* lines = new QVBoxLayout(m_stcGroup);
    for (QLabel* l : {m_stcAccessTech, m_stcGsmBand, m_stcUmtsBand, m_stcServingCell})
        lines->addWidget(l);

    // Starts without columns; ShowView sets them from the first view that brings some.
    m_listCells = new QTableWidget(0, 0, this);
    m_listCells->setObjectName("listCells");
    m_listCells->verticalHeader()->hide();
    m_listCells->setShowGrid(true);
    m_listCells->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listCells->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting on, the table could move a row while its cells are still being set, and later
    // cells would land in the wrong row.
    m_listCells->setSortingEnabled(false);
    m_listCells->setMinimumHeight(120);

    m_btnRefreshTable = new QPushButton("Refresh Table", this);
    m_btnRefreshTable->setObjectName("btnRefreshTable");
    m_btnRefreshTable->setFont(bold);
    m_btnRefreshTable->setAutoDefault(false);
    m_btnRefreshTable->setStyleSheet(
        "QPushButton { background-color: rgb(234, 242, 254); border: 1px solid #7a8aa8;"
        " padding: 3px 8px; } QPushButton:disabled { color: #9098a8; }");
    // ShowViews follows at once, so the page reflects the engine's state after the request without
    // depending on its change callback.
    connect(m_btnRefreshTable, &QPushButton::clicked, this, [this] {
        m_pAnalyzer->Engine().RefreshTable();
        m_pAnalyzer->ShowViews();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnRefreshTable);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 10);
    layout->addWidget(m_stcGroup);
    layout->addWidget(m_listCells, 1);
    layout->addLayout(buttons);
}

// Labels are set on each call, but the table is rebuilt only when its columns or rows differ from
// those last shown. A repeated view therefore leaves the user's selection and scroll position
// alone.
void CNetworkAnalyzerCelssInformation::ShowView(const net::CellsView& v, bool busy) {
    m_stcAccessTech->setText(ViewText(v.accessTechLine));
    m_stcServingCell->setText(ViewText(v.servingLine));
    m_stcGsmBand->setText(ViewText(v.gsmBand.text));
    m_stcGsmBand->setEnabled(v.gsmBand.enabled);
    m_stcUmtsBand->setText(ViewText(v.umtsBand.text));
    m_stcUmtsBand->setEnabled(v.umtsBand.enabled);

    if (!SameColumns(v.columns, m_shownColumns)) {
        m_listCells->setRowCount(0);
        m_listCells->setColumnCount(static_cast<int>(v.columns.size()));
        QStringList titles;
        for (const net::CellColumn& c : v.columns)
            titles << ViewText(c.title);
        // The column count must be set before this call, and this call creates the header items
        // whose alignment is set below; without it horizontalHeaderItem would return null.
        m_listCells->setHorizontalHeaderLabels(titles);
        for (std::size_t i = 0; i < v.columns.size(); ++i) {
            m_listCells->setColumnWidth(static_cast<int>(i), v.columns[i].width);
            m_listCells->horizontalHeaderItem(static_cast<int>(i))
                ->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        m_shownColumns = v.columns;
        // The table was just emptied. Forgetting the old rows makes the comparison below refill it
        // even when the new view has the same rows under other columns.
        m_shownRows.clear();
    }
    if (v.rows != m_shownRows) {
        m_listCells->clearContents();
        m_listCells->setRowCount(static_cast<int>(v.rows.size()));
        // Cells beyond the last column are dropped and short rows leave blanks: with 5 columns, a
        // row of 7 cells shows its first 5, and one of 3 leaves two empty. The table owns the
        // items.
        for (std::size_t r = 0; r < v.rows.size(); ++r)
            for (std::size_t c = 0; c < v.rows[r].size() && c < v.columns.size(); ++c)
                m_listCells->setItem(static_cast<int>(r), static_cast<int>(c),
                                     new QTableWidgetItem(ViewText(v.rows[r][c])));
        m_shownRows = v.rows;
    }
    m_btnRefreshTable->setEnabled(!busy && v.refreshTableEnabled);
}

// A pixmap brush repeats its image over the whole page. The analyzer is null until OnInitDialog
// has run, and the standard background is used then.
void CNetworkAnalyzerCelssInformation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool alt = m_pAnalyzer != nullptr && m_pAnalyzer->AltTheme();
    p.fillRect(rect(), QBrush(art::Pixmap(alt ? 276 : 275, QSize(64, 64))));
}
