/*
 * Builds the SMS window, a column of captions beside a stack of three pages, and gives the pages
 * what they share. The constructor makes the pages and OnInitDialog fills them, so it must come
 * before EnableButtons. SetChannel raises a generation number whenever the channel changes;
 * CSmsPage::RunFlow notes it at the start and compares it at the end, which tells a page whether
 * its result still belongs to the present connection. Until then RunFlow keeps the page busy and
 * the wait cursor up, while the line under the pages follows the queue.
 */
#include "messaging/SmsSheet.h"
#include "terminal/AppServices.h"
#include "exchange/core/ExchangeFlow.h"
#include "messaging/SmsInboxPage.h"
#include "messaging/SmsPduPage.h"
#include "messaging/SmsTextPage.h"
#include "platform/MessageBox.h"
#include "terminal/ModuleExchange.h"
#include "widgets/Artwork.h"
#include "widgets/DialogButton.h"
#include "widgets/FitLine.h"
#include "widgets/MessagePresenter.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// ------------------------------------------------------------ the sheet

CMfcPropSheetLS::CMfcPropSheetLS(int look, AppServices* pMainDlg, int iconsBitmap, int iconWidth)
    : QDialog(WindowOf(pMainDlg)), m_pMainDlg(pMainDlg), m_nLook(look), m_nIconsBitmap(iconsBitmap),
      m_nIconWidth(iconWidth) {
    setObjectName("CMfcPropSheetLS");
    setWindowTitle("SMS Messaging");
    setModal(false);
    m_pListPage = new CMfcPPlistSms(this);
    m_pTextPage = new CMfcPPtextSms(this);
    m_pPduPage = new CMfcPPPduSms(this);
}

bool CMfcPropSheetLS::OnInitDialog() {
    // The pages build their widgets first; the first one that fails stops the rest and leaves the
    // sheet without its navigation and stack.
    if (!m_pListPage->OnInitDialog() || !m_pTextPage->OnInitDialog() || !m_pPduPage->OnInitDialog())
        return false;

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName("pages");
    m_navigation = new QListWidget(this);
    m_navigation->setObjectName("navigation");
    m_navigation->setViewMode(QListView::IconMode);
    m_navigation->setFlow(QListView::TopToBottom);
    m_navigation->setWrapping(false);
    m_navigation->setMovement(QListView::Static);
    m_navigation->setWordWrap(true);
    m_navigation->setSelectionMode(QAbstractItemView::SingleSelection);
    m_navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_navigation->setFocusPolicy(Qt::StrongFocus);

    // The pages' icons side by side in one picture, when it is there.
    QPixmap icons;
    const QString iconName = QString::number(m_nIconsBitmap);
    // Without the picture the pixmap stays null and the icon size 0, so the entries show captions
    // only and their cells need no room for an icon.
    if (m_nIconWidth > 0 && QFile::exists(":/art/" + iconName + ".png")) icons = art::Pixmap(iconName);
    const int iconSize = icons.isNull() ? 0 : m_nIconWidth;

    // The pane is wide enough for the longest word of a caption, and each
    // entry tall enough for its caption wrapped, whatever the font.
    const QFontMetrics fm(m_navigation->font());
    int widest = 0, lines = 1;
    for (CSmsPage* page : {static_cast<CSmsPage*>(m_pListPage), static_cast<CSmsPage*>(m_pTextPage),
                           static_cast<CSmsPage*>(m_pPduPage)}) {
        const QStringList words = page->Caption().split(' ');
        for (const QString& w : words)
            widest = std::max(widest, fm.horizontalAdvance(w));
        // Counts as if each word took a line of its own, the tallest a caption can wrap: "PDU
        // format messages" asks for three lines.
        lines = std::max(lines, static_cast<int>(words.size()));
    }
    // With a widest word of 70 pixels and an average character of 7, the pane needs 70 + 28 + 8 =
    // 106 pixels, unless kNavigationWidth is more.
    const int paneWidth = std::max(kNavigationWidth, widest + 4 * fm.averageCharWidth() + 8);
    // Kept inside the frame with 4 pixels to spare, because the horizontal scroll bar is switched
    // off and could not reach anything wider.
    const int cellWidth = paneWidth - 2 * m_navigation->frameWidth() - 4;
    // For an icon of 32, three lines of 15 and a font height of 14 this gives 32 + 45 + 28 = 105
    // pixels.
    const int cellHeight = iconSize + lines * fm.lineSpacing() + 2 * fm.height();
    m_navigation->setGridSize(QSize(cellWidth, cellHeight));
    m_navigation->setIconSize(QSize(iconSize, iconSize));
    m_navigation->setFixedWidth(paneWidth);

    int index = 0;
    // The order must stay the same for captions, pages and icon slices: row n shows page n, and
    // with icons 32 wide the third page takes the picture's columns 64 to 95.
    for (CSmsPage* page : {static_cast<CSmsPage*>(m_pListPage), static_cast<CSmsPage*>(m_pTextPage),
                           static_cast<CSmsPage*>(m_pPduPage)}) {
        auto* entry = new QListWidgetItem(page->Caption(), m_navigation);
        entry->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        entry->setSizeHint(QSize(cellWidth, cellHeight));
        if (iconSize > 0)
            entry->setIcon(QIcon(icons.copy(index * m_nIconWidth, 0, m_nIconWidth, icons.height())));
        m_pages->addWidget(page);
        ++index;
    }
    // Connected before the first row is chosen, so that this choice already reaches the stack.
    connect(m_navigation, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    m_navigation->setCurrentRow(0);

    // Under the pages: while no module is connected, why their buttons are
    // grey ("Not connected", or the lost port and its reason); while a
    // page's operation waits for its turn, what it waits for. One line (a
    // long text drawn smaller), there whether a text shows or not, so the
    // pages never move.
    m_stcConnection = new CFitLine(this);
    m_stcConnection->setObjectName("stcConnection");
    QFont bold = m_stcConnection->font();
    bold.setBold(true);
    m_stcConnection->setFont(bold);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    // In another look the list is hidden but keeps working: SetActivePage still changes the page
    // through its current row.
    if (m_nLook == 1)
        layout->addWidget(m_navigation);
    else
        m_navigation->hide();
    layout->addWidget(m_pages, 1);
    outer->addLayout(layout, 1);
    outer->addWidget(m_stcConnection);
    setMinimumSize(kWidth, kHeight);
    // A large font can make the contents need more than the minimum size, so the larger of the two
    // is taken.
    resize(std::max(kWidth, sizeHint().width()), std::max(kHeight, sizeHint().height()));
    return true;
}

void CMfcPropSheetLS::SetActivePage(int index) {
    // Goes through the list, whose signal turns the stack, so the marked caption and the page
    // shown agree. Before OnInitDialog it does nothing.
    if (m_navigation != nullptr) m_navigation->setCurrentRow(index);
}

int CMfcPropSheetLS::GetActiveIndex() const {
    return m_pages != nullptr ? m_pages->currentIndex() : 0;
}

void CMfcPropSheetLS::SetChannel(CChannel* channel) {
    // Setting the same channel again leaves running operations current. Going from a channel to
    // null and back raises the number twice, so a flow started at 4 ends at 6 and counts as
    // outdated, though the pointer is the same again.
    if (channel != m_pChannel) ++m_nGeneration;
    m_pChannel = channel;
    m_pListPage->SetChannel(channel);
    m_pTextPage->SetChannel(channel);
    m_pPduPage->SetChannel(channel);
}

void CMfcPropSheetLS::EnableButtons(bool connected) {
    m_pListPage->m_btnGetInbox->setEnabled(connected);
    m_pTextPage->m_btnSend->setEnabled(connected);
    m_pPduPage->m_btnSendPdu->setEnabled(connected);
    m_bConnected = connected;
    ShowNote();
}

void CMfcPropSheetLS::ShowNote() {
    if (m_stcConnection == nullptr) return;
    std::string note;
    if (!m_bConnected) {
        const std::string why = m_pMainDlg != nullptr ? m_pMainDlg->m_strConnectionEnd : std::string();
        note = why.empty() ? kNotConnectedText : why;
    } else {
        // The first page with a waiting operation gives the note, in the order inbox, text, PDU.
        for (const CSmsPage* page : {static_cast<const CSmsPage*>(m_pListPage),
                                     static_cast<const CSmsPage*>(m_pTextPage),
                                     static_cast<const CSmsPage*>(m_pPduPage)})
            if (note.empty()) note = page->WaitingNote();
    }
    const QString text = QString::fromLatin1(note.data(), static_cast<qsizetype>(note.size()));
    // The queue's signal can call this often, so the line is set only when its text differs.
    if (m_stcConnection->Text() != text) m_stcConnection->SetText(text);
}

void CMfcPropSheetLS::OnDisconnected() {
    // Only the inbox shows what a SIM holds; what was typed on the other two pages stays.
    m_pListPage->EmptyInbox();
}

void CMfcPropSheetLS::OnClose() {
    // The slot is emptied only when it holds this sheet, so another window registered there is
    // left alone.
    if (m_pMainDlg != nullptr && m_pMainDlg->m_pChildDlg[CHILD_SLOT_SMS] == this)
        m_pMainDlg->m_pChildDlg[CHILD_SLOT_SMS] = nullptr;
    // Only operations marked as reads are dropped; a send or a delete that waits still runs after
    // the sheet is closed.
    for (CSmsPage* page : {static_cast<CSmsPage*>(m_pListPage), static_cast<CSmsPage*>(m_pTextPage),
                           static_cast<CSmsPage*>(m_pPduPage)})
        page->DropWaitingRead();
    // Hidden and not deleted here, so the page is still there when a running flow ends and resets
    // its busy flag and the cursor.
    hide();
}

void CMfcPropSheetLS::closeEvent(QCloseEvent* e) {
    OnClose();
    e->accept();
}

void CMfcPropSheetLS::reject() {
    OnClose(); // Escape: as the close box
}

void CMfcPropSheetLS::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool pink = m_pMainDlg != nullptr && m_pMainDlg->m_bItsAGirl;
    p.fillRect(rect(), pink ? QColor(255, 170, 225) : QColor(202, 217, 241));
}

// ------------------------------------------------------------ the pages

// A child of the sheet from the start: the sheet owns its pages whether or
// not its window was built.
CSmsPage::CSmsPage(CMfcPropSheetLS* pSheet, const QString& caption)
    : QWidget(pSheet), m_pSheet(pSheet), m_caption(caption) {
    setMinimumSize(kWidth, kHeight);
}

AppServices& CSmsPage::Main() const {
    // A page needs a sheet with a main dialog: the sheet's own methods test that pointer for null,
    // this one does not.
    return *m_pSheet->m_pMainDlg;
}

AtRequest CSmsPage::BaseRequest() const {
    return Main().DialogRequest();
}

void CSmsPage::RunFlow(std::shared_ptr<ExchangeFlow> flow, const char* action,
                       std::function<void(bool current)> done, bool read) {
    // Busy from the press until the operation has ended, queued or running:
    // a second press starts nothing.
    m_bBusy = true;
    // Applies to the whole application and is paired with the one restore in the end handler
    // below.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int generation = m_pSheet->Generation();
    CModuleExchange& ex = Main().Exchange();
    // Runs at each operation; without the unique connection every run would add another call of
    // ShowNote for each change of the queue.
    connect(&ex, &CModuleExchange::QueueChanged, m_pSheet, &CMfcPropSheetLS::ShowNote, Qt::UniqueConnection);
    const std::string caption = m_caption.toLatin1().toStdString();
    m_queued.Run(
        ex, std::move(flow), this,
        [this, generation, done = std::move(done)] {
            m_pSheet->ShowNote();
            // Page and cursor are released before `done`, so its message boxes open with the
            // normal cursor and it may start another operation.
            m_bBusy = false;
            QGuiApplication::restoreOverrideCursor();
            if (done) done(generation == m_pSheet->Generation());
        },
        caption + ": " + action, action, read);
    // The operation's id is stored only once Run returns, so a queue signal sent during the
    // queueing could not show its note yet.
    m_pSheet->ShowNote();
}

std::string CSmsPage::WaitingNote() const {
    // The prefix names the page in the note, as in "Inbox: Get inbox".
    return m_queued.WaitingNote(Main().ExchangeIfAny(), m_caption.toLatin1().toStdString() + ": ");
}

void CSmsPage::DropWaitingRead() {
    m_queued.DropWaitingRead(Main().ExchangeIfAny());
}

void CSmsPage::Box(const std::string& text) {
    // An empty text opens no box, which lets the flows' ends pass on their texts untested.
    if (!text.empty()) BoxOver(this, text, "SMS Messaging", msg::MB_OK);
}

QPushButton* CSmsPage::MakeButton(const char* text, const char* name, int width) {
    return MakeBoldButton(this, name, text, width, 23);
}

void CSmsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The 64 by 64 picture serves as a brush, so it repeats over the page at whatever size.
    p.fillRect(rect(), QBrush(art::Pixmap(Main().m_bItsAGirl ? 276 : 275, QSize(64, 64))));
}
