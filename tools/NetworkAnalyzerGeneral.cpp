// The "General Information" page.
#include "tools/NetworkAnalyzer.h"
#include "tools/NetworkAnalyzerPages.h"
#include "tools/core/NetTables.h"
#include "widgets/Artwork.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Latin-1 gives each byte the character of the same code, so bytes above 0x7F show as one
// character each instead of failing as malformed UTF-8. The explicit size means the text does not
// end at a zero byte.
QString FromBytes(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Pads to six hex digits because a style sheet needs the full form: 0x000080 becomes "#000080",
// where unpadded it would be "#80", which is not a colour.
QString Css(net::Rgb rgb) {
    return QString("#%1").arg(rgb, 6, 16, QChar('0'));
}

QFont BoldFont(const QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    return f;
}

// A value: navy text on white with a thin line along its right and bottom.
QLabel* MakeValue(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet("QLabel { color: #000080; background: white; border-right: 1px solid #808080;"
                     " border-bottom: 1px solid #808080; padding-left: 2px; }");
    l->setMinimumWidth(144);
    // Lets the user mark a value with the mouse and copy it, which a plain label does not allow.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The font is taken from the parent, so a caption is the page's own font made bold. The parent
// owns the label.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(name);
    l->setFont(BoldFont(parent));
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(name);
    b->setFont(BoldFont(parent));
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press one of them.
    // Here an action starts only when its button is really pressed.
    b->setAutoDefault(false);
    b->setStyleSheet("QPushButton { background-color: rgb(234, 242, 254); border: 1px solid #7a8aa8;"
                     " padding: 3px 8px; } QPushButton:disabled { color: #9098a8; }");
    // At least 96 pixels, and never narrower than its caption in the font
    // at hand.
    b->ensurePolished();
    b->setMinimumWidth(std::max(96, b->sizeHint().width()));
    return b;
}

// Wide enough for the longest entry ("25 - GERAN / UTRAN / E-UTRAN") in the
// font at hand, and never squeezed below that.
void WideEnoughForEntries(QComboBox* box) {
    box->setMinimumContentsLength(28);
    // The size hint now follows the 28 characters set above, exactly the length of that longest
    // entry, and not the current items. Refilling the box therefore does not change the page's
    // layout.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// The enabled flag greys only the caption. The value's text is written in either case, so a field
// that should look empty must arrive with empty text.
void ShowField(QLabel* label, QLabel* value, const net::ValueField& f) {
    label->setEnabled(f.labelEnabled);
    value->setText(FromBytes(f.text));
}

// Replaces a combo box's entries only when they changed (its selection is
// set separately), without telling anyone.
void ShowCombo(QComboBox* box, const std::vector<std::string>& entries, int selected) {
    // Clearing, filling and selecting would each emit currentIndexChanged. The blocker covers the
    // whole function, including the selection at the end.
    const QSignalBlocker block(box);
    // The counts are compared first, so the loop below indexes `entries` only within its range. It
    // stops at the first entry that differs.
    bool same = box->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == FromBytes(entries[static_cast<std::size_t>(i)]);
    if (!same) {
        box->clear();
        for (const std::string& e : entries)
            box->addItem(FromBytes(e));
    }
    // An index outside the list shows no selection: with three entries, 0 to 2 are taken, while 3
    // or -1 gives -1. This runs even when the entries were unchanged, as the selection may have
    // moved alone.
    box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : -1);
}

} // namespace

// Only names the widget. The control pointers stay null until OnInitDialog, so ShowView must not
// be called before it; paintEvent may be, since it tests for the missing window.
CNW_AN_GeneralInfo::CNW_AN_GeneralInfo(QWidget* parent) : QWidget(parent) {
    setObjectName("CNW_AN_GeneralInfo");
}

// Call once, with a non-null window whose engine already exists: the end of this method binds the
// buttons to that engine. The controls start without data, and ShowView fills them.
void CNW_AN_GeneralInfo::OnInitDialog(CKestrixNetworkAnalyzer* pAnalyzer) {
    m_pAnalyzer = pAnalyzer;

    // Left: the identity and registration.
    auto* left = new QGridLayout;
    left->setHorizontalSpacing(10);
    left->setVerticalSpacing(8);
    // Each row holds the addresses of two member pointers, so one loop can create both labels and
    // store them in the page. The order here is the order on screen.
    struct Row {
        QLabel** label;
        QLabel** value;
        const char* labelName;
        const char* valueName;
        const char* text;
    } rows[] = {
        {&m_stcSimOperatorLabel, &m_stcSimOperator, "stcSimOperatorLabel", "stcSimOperator", "SIM Operator"},
        {&m_stcImsiLabel, &m_stcImsi, "stcImsiLabel", "stcImsi", "IMSI"},
        {&m_stcSwReleaseLabel, &m_stcSwRelease, "stcSwReleaseLabel", "stcSwRelease", "Software Release"},
        {&m_stcImeiLabel, &m_stcImei, "stcImeiLabel", "stcImei", "IMEI"},
        {&m_stcIccidLabel, &m_stcIccid, "stcIccidLabel", "stcIccid", "ICCID"},
        {&m_stcMccMncLabel, &m_stcMccMnc, "stcMccMncLabel", "stcMccMnc", "MCCMNC"},
        {&m_stcCurTechLabel, &m_stcCurTech, "stcCurTechLabel", "stcCurTech", "Current Technology"},
        {&m_stcNetworkNameLabel, &m_stcNetworkName, "stcNetworkNameLabel", "stcNetworkName", "Network Name"},
        {&m_stcSelectionModeLabel, &m_stcSelectionMode, "stcSelectionModeLabel", "stcSelectionMode",
         "Selection Mode"},
    };
    int r = 0;
    for (const Row& row : rows) {
        *row.label = MakeLabel(this, row.labelName, row.text);
        *row.value = MakeValue(this, row.valueName);
        left->addWidget(*row.label, r, 0);
        left->addWidget(*row.value, r, 1, 1, 2);
        ++r;
    }
    m_btnAutomaticSel = MakeButton(this, "btnAutomaticSel", "Automatic Sel.");
    left->addWidget(m_btnAutomaticSel, r++, 1, Qt::AlignLeft);
    m_stcRegStatusLabel = MakeLabel(this, "stcRegStatusLabel", "Registration Status");
    m_stcRegColour = new QFrame(this);
    m_stcRegColour->setObjectName("stcRegColour");
    m_stcRegColour->setFixedSize(20, 20);
    // Built as a caption for its bold font. Its text and colours are set in ShowView.
    m_stcRegStatus = MakeLabel(this, "stcRegStatus", "");
    m_stcRegStatus->setMinimumWidth(200);
    left->addWidget(m_stcRegStatusLabel, r, 0);
    auto* reg = new QHBoxLayout;
    reg->addWidget(m_stcRegColour);
    reg->addWidget(m_stcRegStatus, 1);
    left->addLayout(reg, r, 1, 1, 2);
    // The empty row below the last one takes the spare height, which keeps the rows together at
    // the top.
    left->setRowStretch(r + 1, 1);

    // Right: operators, network mode, IoT technology, Refresh.
    m_lstOperators = new QTableWidget(0, 4, this);
    m_lstOperators->setObjectName("lstOperators");
    m_lstOperators->setHorizontalHeaderLabels({"Availability", "Operator", "MCCMNC", "AcTech"});
    const int widths[] = {70, 150, 60, 60};
    for (int c = 0; c < 4; ++c)
        m_lstOperators->setColumnWidth(c, widths[c]);
    // The last column fills the remaining width, so its 60 in the table above does not limit it.
    m_lstOperators->horizontalHeader()->setStretchLastSection(true);
    m_lstOperators->verticalHeader()->hide();
    m_lstOperators->setShowGrid(true);
    m_lstOperators->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstOperators->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstOperators->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstOperators->setSortingEnabled(false); // row i is the scan's entry i
    m_lstOperators->setMinimumSize(300, 150);
    // Fires for keyboard moves as well as clicks, and also when only the column changes. The row
    // is -1 when no cell is current. A click on another row reaches the engine first as this
    // change, then as a click.
    connect(m_lstOperators, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { OnOperatorItemChanging(row); });
    connect(m_lstOperators, &QTableWidget::cellClicked, this, [this](int, int) { OnOperatorClick(); });
    connect(m_lstOperators, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnOperatorDblClk(); });

    m_btnOperatorList = MakeButton(this, "btnOperatorList", "Operator List");
    m_btnSelectOperator = MakeButton(this, "btnSelectOperator", "Select Operator");
    m_stcNetworkModeLabel = MakeLabel(this, "stcNetworkModeLabel", "Network Mode");
    m_cmbNetworkMode = new QComboBox(this);
    m_cmbNetworkMode->setObjectName("cmbNetworkMode");
    WideEnoughForEntries(m_cmbNetworkMode);
    m_btnSelectMode = MakeButton(this, "btnSelectMode", "Select Mode");
    m_stcIoTTechLabel = MakeLabel(this, "stcIoTTechLabel", "IoT Technology");
    m_cmbIoTTech = new QComboBox(this);
    m_cmbIoTTech->setObjectName("cmbIoTTech");
    WideEnoughForEntries(m_cmbIoTTech);
    m_btnSelectIoTTech = MakeButton(this, "btnSelectIoTTech", "Select IoT Tech");
    m_btnRefresh = MakeButton(this, "btnRefresh", "Refresh");
    // `activated` comes only from the user's choice, not from setCurrentIndex, so filling the
    // boxes in ShowCombo cannot start an engine step. It also comes when the same entry is picked
    // again.
    connect(m_cmbNetworkMode, qOverload<int>(&QComboBox::activated), this,
            [this](int entry) { OnNetworkModeChange(entry); });
    connect(m_cmbIoTTech, qOverload<int>(&QComboBox::activated), this,
            [this](int entry) { OnIoTTechChange(entry); });

    // What became of a scan that listed nothing (refused, not answered).
    m_stcOperatorNote = new QLabel(this);
    m_stcOperatorNote->setObjectName("stcOperatorNote");
    m_stcOperatorNote->setWordWrap(true);
    // Takes no space in the grid until ShowView has a note to show.
    m_stcOperatorNote->hide();

    auto* right = new QGridLayout;
    right->setVerticalSpacing(8);
    right->addWidget(m_lstOperators, 0, 0, 1, 3);
    right->addWidget(m_stcOperatorNote, 1, 0, 1, 3);
    auto* opButtons = new QHBoxLayout;
    opButtons->addWidget(m_btnOperatorList);
    opButtons->addWidget(m_btnSelectOperator);
    opButtons->addStretch(1);
    right->addLayout(opButtons, 2, 0, 1, 3);
    right->addWidget(m_stcNetworkModeLabel, 3, 0);
    right->addWidget(m_cmbNetworkMode, 3, 1);
    right->addWidget(m_btnSelectMode, 3, 2);
    right->addWidget(m_stcIoTTechLabel, 4, 0);
    right->addWidget(m_cmbIoTTech, 4, 1);
    right->addWidget(m_btnSelectIoTTech, 4, 2);
    right->addWidget(m_btnRefresh, 5, 2);
    // The operator list gets the spare height, and the combo boxes' column the spare width.
    right->setRowStretch(0, 1);
    right->setColumnStretch(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 10);
    layout->setSpacing(20);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // The lambdas below refer to the engine itself, not a copy, so it must live as long as these
    // buttons can be clicked.
    auto& e = m_pAnalyzer->Engine();
    connect(m_btnRefresh, &QPushButton::clicked, this, [this, &e] { Act([&e] { e.Refresh(); }); });
    connect(m_btnOperatorList, &QPushButton::clicked, this, [this, &e] { Act([&e] { e.ScanOperators(); }); });
    connect(m_btnSelectOperator, &QPushButton::clicked, this,
            [this, &e] { Act([&e] { e.SelectOperator(); }); });
    connect(m_btnAutomaticSel, &QPushButton::clicked, this,
            [this, &e] { Act([&e] { e.AutomaticSelection(); }); });
    connect(m_btnSelectMode, &QPushButton::clicked, this, [this, &e] { Act([&e] { e.SelectMode(); }); });
    connect(m_btnSelectIoTTech, &QPushButton::clicked, this, [this, &e] { Act([&e] { e.SelectIoT(); }); });
}

// The common path of the page's actions: the step runs to its return, then the window redraws its
// views from the engine's new state. Handlers should go through here, or the page keeps showing
// the state from before the step.
template <typename F> void CNW_AN_GeneralInfo::Act(F f) {
    f();
    m_pAnalyzer->ShowViews();
}

// `row` is the table row, which equals the scan's index because sorting is off. It can be -1 for
// no row.
void CNW_AN_GeneralInfo::OnOperatorItemChanging(int row) {
    Act([this, row] { m_pAnalyzer->Engine().OperatorItemChanging(row); });
}

void CNW_AN_GeneralInfo::OnOperatorClick() {
    Act([this] { m_pAnalyzer->Engine().OperatorClick(); });
}

void CNW_AN_GeneralInfo::OnOperatorDblClk() {
    Act([this] { m_pAnalyzer->Engine().OperatorDoubleClick(); });
}

// `entry` is the position in the combo box, not the number shown in the entry's text. This only
// reports the choice; the Select button beside the box runs SelectMode.
void CNW_AN_GeneralInfo::OnNetworkModeChange(int entry) {
    Act([this, entry] { m_pAnalyzer->Engine().ModeChanged(entry); });
}

void CNW_AN_GeneralInfo::OnIoTTechChange(int entry) {
    Act([this, entry] { m_pAnalyzer->Engine().IoTChanged(entry); });
}

// Redraws the page from `v` alone and can be called any number of times. The table must be brought
// up to date before the selection check, which relies on its row count. `busy` affects only which
// controls are enabled.
void CNW_AN_GeneralInfo::ShowView(const net::GeneralView& v, int regState, bool busy) {
    ShowField(m_stcSimOperatorLabel, m_stcSimOperator, v.simOperator);
    ShowField(m_stcImsiLabel, m_stcImsi, v.imsi);
    ShowField(m_stcSwReleaseLabel, m_stcSwRelease, v.swRelease);
    ShowField(m_stcImeiLabel, m_stcImei, v.imei);
    ShowField(m_stcIccidLabel, m_stcIccid, v.iccid);
    ShowField(m_stcMccMncLabel, m_stcMccMnc, v.mccMnc);
    ShowField(m_stcCurTechLabel, m_stcCurTech, v.curTech);
    ShowField(m_stcNetworkNameLabel, m_stcNetworkName, v.networkName);
    ShowField(m_stcSelectionModeLabel, m_stcSelectionMode, v.selectionMode);

    const net::RegistrationLook look = net::RegistrationLookOf(regState);
    m_stcRegStatusLabel->setEnabled(v.regLabelEnabled);
    m_stcRegStatus->setText(FromBytes(v.regText));
    m_stcRegStatus->setStyleSheet(
        QString("QLabel { color: %1; background: white; }").arg(Css(look.textColour)));
    m_stcRegColour->setStyleSheet(
        QString("QFrame { background: %1; border: 1px solid #808080; }").arg(Css(look.box)));

    // The table is rebuilt only for different rows, so a redraw after a click does not disturb the
    // user's selection or scroll position. Both sides start empty, matching the table's zero rows.
    if (v.operatorRows != m_shownRows) {
        // Without this, a change of the current cell during the rebuild would call
        // OnOperatorItemChanging and run an engine step in the middle of the redraw. The table's
        // model is not blocked, so the view still updates.
        const QSignalBlocker block(m_lstOperators);
        m_lstOperators->clearContents();
        m_lstOperators->setRowCount(static_cast<int>(v.operatorRows.size()));
        // Entries past the fourth are dropped, as the table has four columns, and a shorter row
        // leaves its last cells blank. The table owns the items and deletes them when they are
        // cleared.
        for (std::size_t i = 0; i < v.operatorRows.size(); ++i)
            for (std::size_t c = 0; c < v.operatorRows[i].size() && c < 4; ++c)
                m_lstOperators->setItem(static_cast<int>(i), static_cast<int>(c),
                                        new QTableWidgetItem(FromBytes(v.operatorRows[i][c])));
        m_shownRows = v.operatorRows;
    }
    m_stcOperatorNote->setText(FromBytes(v.operatorNote));
    m_stcOperatorNote->setVisible(!v.operatorNote.empty());
    // With three rows, -1 or 3 counts as no selection. An index in range leaves the table's own
    // selection alone.
    if (v.selectedOperator < 0 || v.selectedOperator >= m_lstOperators->rowCount()) {
        // The page's selection is gone: the list shows none, and a click on
        // the same row selects it anew.
        const QSignalBlocker block(m_lstOperators);
        m_lstOperators->clearSelection();
        // clearSelection leaves the current cell in place, and clicking that cell again would then
        // emit no currentCellChanged. Resetting it to -1 makes the next click count as a change.
        m_lstOperators->setCurrentCell(-1, -1);
    }

    ShowCombo(m_cmbNetworkMode, v.modeEntries, v.modeSelected);
    ShowCombo(m_cmbIoTTech, v.iotEntries, v.iotSelected);

    // `busy` overrides the view: a control is usable only when no action runs and its own flag
    // allows it.
    m_btnAutomaticSel->setEnabled(!busy && v.autoSelEnabled);
    m_btnRefresh->setEnabled(!busy && v.refreshEnabled);
    m_btnOperatorList->setEnabled(!busy && v.operatorListEnabled);
    m_btnSelectOperator->setEnabled(!busy && v.selectOperatorEnabled);
    // The list has no flag of its own in the view, so only a running action disables it.
    m_lstOperators->setEnabled(!busy);
    m_cmbNetworkMode->setEnabled(!busy && v.modeComboEnabled);
    m_btnSelectMode->setEnabled(!busy && v.selectModeEnabled);
    // The caption ignores `busy`, so it does not turn grey during an action the way its combo box
    // does.
    m_stcIoTTechLabel->setEnabled(v.iotEnabled);
    m_cmbIoTTech->setEnabled(!busy && v.iotEnabled);
    m_btnSelectIoTTech->setEnabled(!busy && v.selectIoTEnabled);
}

// The 64 by 64 pixmap serves as a brush, so it repeats over the whole page. The null test covers a
// paint before OnInitDialog.
void CNW_AN_GeneralInfo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool alt = m_pAnalyzer != nullptr && m_pAnalyzer->AltTheme();
    p.fillRect(rect(), QBrush(art::Pixmap(alt ? 276 : 275, QSize(64, 64))));
}
