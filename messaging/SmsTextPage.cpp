/*
 * Builds the text-mode page and turns what is typed there into one send operation. A press of the
 * send button gathers the number, the text and the chosen coding into a message, has
 * smssend::PlanText judge it, and then either reports the refusal or starts a TextSendFlow through
 * RunFlow. The flow's outcome comes back later in a callback that fills the status line and the
 * boxes. The coding choice decides which of two separate text fields is visible and which one is
 * sent.
 */
#include "messaging/SmsTextPage.h"

#include "terminal/AppServices.h"
#include "messaging/StorageRecordOf.h"
#include "messaging/core/SmsSend.h"
#include "platform/MessageBox.h"
#include "widgets/FitLine.h"
#include "widgets/MessagePresenter.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

CMfcPPtextSms::CMfcPPtextSms(CMfcPropSheetLS* pSheet) : CSmsPage(pSheet, "Text format messages") {
    setObjectName("CMfcPPtextSms");
}

bool CMfcPPtextSms::OnInitDialog() {
    m_grpNumber = new QGroupBox("Destination phone number:", this);
    m_grpNumber->setObjectName("grpNumber");
    m_editNumber = new QLineEdit(m_grpNumber);
    m_editNumber->setObjectName("editNumber");
    m_editNumber->setMinimumWidth(177);
    auto* numberLayout = new QVBoxLayout(m_grpNumber);
    numberLayout->setContentsMargins(20, 10, 10, 10);
    numberLayout->addWidget(m_editNumber);
    numberLayout->addStretch(1);

    m_grpCoding = new QGroupBox("Data coding scheme", this);
    m_grpCoding->setObjectName("grpCoding");
    m_radioGsm = new QRadioButton("GSM (7 Bit)", m_grpCoding);
    m_radioGsm->setObjectName("radioGsm");
    m_radioUcs2 = new QRadioButton("UCS2 (16 Bit)", m_grpCoding);
    m_radioUcs2->setObjectName("radioUcs2");
    // Set before the signal is connected, so OnCodingChanged does not run here. The start state
    // already agrees: m_nGsm is 1 and a QStackedWidget shows the first page added, m_editText.
    m_radioGsm->setChecked(true);
    auto* codingLayout = new QVBoxLayout(m_grpCoding);
    codingLayout->setContentsMargins(10, 6, 10, 6);
    codingLayout->addWidget(m_radioGsm);
    codingLayout->addWidget(m_radioUcs2);
    // One connection covers both directions: the two buttons share a parent and exclude each
    // other, so choosing UCS2 also toggles the GSM button.
    connect(m_radioGsm, &QRadioButton::toggled, this, &CMfcPPtextSms::OnCodingChanged);

    m_grpText = new QGroupBox("Text:", this);
    m_grpText->setObjectName("grpText");
    m_textStack = new QStackedWidget(m_grpText);
    m_editText = new QPlainTextEdit(m_textStack);
    m_editText->setObjectName("editText");
    m_editUnicode = new QPlainTextEdit(m_textStack);
    m_editUnicode->setObjectName("editUnicode");
    QFont unicodeFont = m_editUnicode->font();
    unicodeFont.setPixelSize(15);
    m_editUnicode->setFont(unicodeFont);
    m_textStack->addWidget(m_editText);
    m_textStack->addWidget(m_editUnicode);
    m_textStack->setMinimumSize(336, 120);
    auto* textLayout = new QVBoxLayout(m_grpText);
    textLayout->setContentsMargins(20, 10, 10, 10);
    textLayout->addWidget(m_textStack);

    // One line, whatever it says: a long outcome never takes the text's
    // room (it is drawn smaller, or ends in "...", whole in its tool tip; a
    // failure's whole story comes in a box).
    m_staticStatus = new CFitLine(this);
    m_staticStatus->setObjectName("staticStatus");
    QFont statusFont = m_staticStatus->font();
    statusFont.setPixelSize(22);
    statusFont.setBold(true);
    m_staticStatus->setFont(statusFont);
    // A child widget does not fill its background by default; without this the Window colour set
    // below would not show.
    m_staticStatus->setAutoFillBackground(true);
    QPalette pal = m_staticStatus->palette();
    pal.setColor(QPalette::Window, Main().m_bItsAGirl ? QColor(255, 145, 216) : QColor(161, 189, 230));
    pal.setColor(QPalette::WindowText, QColor(20, 48, 66));
    m_staticStatus->setPalette(pal);
    m_staticStatus->setContentsMargins(2, 1, 2, 1);

    m_btnSend = MakeButton("Send msg", "btnSend");
    m_btnClean = MakeButton("Clean", "btnClean");
    m_btnHide = MakeButton("Hide", "btnHide");
    m_btnHide->hide();
    m_btnSend->setEnabled(Main().m_bConnected != 0);
    connect(m_btnSend, &QPushButton::clicked, this, &CMfcPPtextSms::OnSend);
    connect(m_btnClean, &QPushButton::clicked, this, &CMfcPPtextSms::OnClean);
    connect(m_btnHide, &QPushButton::clicked, this, &CMfcPPtextSms::OnHide);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_btnSend);
    buttons->addWidget(m_btnClean);
    buttons->addStretch(1);
    buttons->addWidget(m_btnHide);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setHorizontalSpacing(20);
    layout->setVerticalSpacing(10);
    layout->addWidget(m_grpNumber, 0, 0);
    layout->addWidget(m_grpCoding, 0, 1);
    layout->addWidget(m_grpText, 1, 0, 1, 2);
    layout->addWidget(m_staticStatus, 2, 0, 1, 2);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    return true;
}

// Only the visible field changes. Each field keeps its own text, so switching back and forth loses
// nothing.
void CMfcPPtextSms::OnCodingChanged() {
    m_nGsm = m_radioGsm->isChecked() ? 1 : 0;
    m_textStack->setCurrentWidget(m_nGsm ? m_editText : m_editUnicode);
}

// Empties the hidden field too, but leaves the number and the coding as they are.
void CMfcPPtextSms::OnClean() {
    m_editText->clear();
    m_editUnicode->clear();
    SetStatus(std::string());
}

void CMfcPPtextSms::SetStatus(const std::string& status) {
    m_strStatus = status;
    m_staticStatus->SetText(QString::fromLatin1(status.data(), static_cast<int>(status.size())));
}

void CMfcPPtextSms::OnSend() {
    if (m_bBusy) return;
    m_nGsm = m_radioGsm->isChecked() ? 1 : 0;
    smssend::TextMessage message;
    message.dorvane = Main().m_bDorvaneModule != 0;
    message.ucs2 = m_nGsm == 0;
    message.number = m_editNumber->text().toLatin1().toStdString();
    const QString text = (message.ucs2 ? m_editUnicode : m_editText)->toPlainText();
    // The length counts UTF-16 units, not characters: "a" followed by one emoji gives 3, because
    // the emoji takes a surrogate pair.
    message.text.assign(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
    smssend::TextPlan plan = smssend::PlanText(message);
    if (!plan.send) {
        // The status says what this press came to, never an earlier send's.
        SetStatus(plan.status);
        if (plan.offerUcs2) {
            const int answer = BoxOver(this, plan.box, "SMS Messaging", msg::MB_YESNO | msg::MB_ICONQUESTION);
            if (answer != msg::IDYES) return;
            // The text as typed, in the UCS2 field, and sent from there.
            m_editUnicode->setPlainText(text);
            // Unchecks the GSM button, which brings the UCS2 field to the front through
            // OnCodingChanged. It must come before OnSend, which reads the radio button again to
            // pick the coding and the field.
            m_radioUcs2->setChecked(true);
            OnSend();
            return;
        }
        Box(plan.box);
        return;
    }
    SetStatus(std::string());
    plan.port = Main().m_strComPort;
    auto flow = std::make_shared<smssend::TextSendFlow>(BaseRequest(), plan, StorageRecordOf(Main()));
    // The callback holds the shared pointer, so the outcome is still there when it runs. The read
    // argument stays false: closing the sheet does not drop a send that waits for its turn.
    RunFlow(flow, "Send msg", [this, flow](bool current) {
        // With the connection gone (current false), a written message is still reported, and so is
        // an unwritten one whose code means a lost port; any other unwritten one ends silently. A
        // cancelled send is silent in every case.
        const smssend::TextSendFlow::Result& r = flow->Outcome();
        // What became of a message that went to the module (or of one the
        // lost port took) is said even though the sheet has switched to
        // "not connected" meanwhile.
        if (r.cancelled || (!current && !r.written && !smssend::IsPortLostCode(r.code))) return;
        SetStatus(r.status);
        Box(r.box);
        if (current) Box(r.notRecorded);
    });
}

// Goes through the sheet, so that its slot in the main window is cleared as well.
void CMfcPPtextSms::OnHide() {
    m_pSheet->OnClose();
}
