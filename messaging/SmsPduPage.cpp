/*
 * Turns a number and a text into a PDU and back, and sends the PDU in the upper field to the
 * module. OnDecode and OnEncode work without the module, each with a CSmsPdu made for that one
 * call. OnSendPdu has the typed PDU judged first, then runs a flow through the base page's RunFlow
 * and reports when it ends. The fields carry the data between the handlers: what Encode writes
 * into the upper field is what Decode and Send PDU read.
 */
#include "messaging/SmsPduPage.h"

#include "terminal/AppServices.h"
#include "messaging/StorageRecordOf.h"
#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SmsPdu.h"
#include "messaging/core/SmsSend.h"
#include "platform/StrUtil.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const char* kEmptyPdu = "pdu must not be an empty string.";
const char* kNotOutgoing = "Sms pdu must be an outgoing message!";

// The wait cursor for the span of a handler that does not talk to the module.
struct WaitCursor {
    // Qt stacks override cursors, so the destructor takes off the one set here on whichever return
    // the handler leaves by.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take off one that another caller had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
} // namespace

CMfcPPPduSms::CMfcPPPduSms(CMfcPropSheetLS* pSheet) : CSmsPage(pSheet, "PDU format messages") {
    setObjectName("CMfcPPPduSms");
}

bool CMfcPPPduSms::OnInitDialog() {
    m_grpEncoded = new QGroupBox("Encoded data", this);
    m_grpEncoded->setObjectName("grpEncoded");
    m_editPdu = new QPlainTextEdit(m_grpEncoded);
    m_editPdu->setObjectName("editPdu");
    m_editPdu->setMinimumSize(356, 60);
    // The page is the parent at first; the group's layout below moves these buttons into the group
    // box.
    m_btnDecode = MakeButton("Decode", "btnDecode");
    m_btnSendPdu = MakeButton("Send PDU", "btnSendPdu");
    // Only sending needs the module, so Encode and Decode stay enabled without a connection.
    m_btnSendPdu->setEnabled(Main().m_bConnected != 0);
    auto* encodedButtons = new QHBoxLayout;
    encodedButtons->addStretch(1);
    encodedButtons->addWidget(m_btnDecode);
    encodedButtons->addWidget(m_btnSendPdu);
    auto* encodedLayout = new QVBoxLayout(m_grpEncoded);
    encodedLayout->setContentsMargins(10, 8, 10, 8);
    encodedLayout->addWidget(m_editPdu, 1);
    encodedLayout->addLayout(encodedButtons);

    // Both radio buttons have the page as their parent, which makes Qt treat them as one exclusive
    // pair.
    m_radioOutgoing = new QRadioButton("Outgoing", this);
    m_radioOutgoing->setObjectName("radioOutgoing");
    m_radioIncoming = new QRadioButton("Incoming", this);
    m_radioIncoming->setObjectName("radioIncoming");
    // Outgoing is the start because it is the only direction OnEncode accepts.
    m_radioOutgoing->setChecked(true);
    auto* direction = new QHBoxLayout;
    direction->addStretch(1);
    direction->addWidget(m_radioOutgoing);
    direction->addWidget(m_radioIncoming);

    m_grpDecoded = new QGroupBox("Decoded data", this);
    m_grpDecoded->setObjectName("grpDecoded");
    m_stcNumber = new QLabel("Phone nbr", m_grpDecoded);
    m_stcNumber->setObjectName("stcNumber");
    QFont bold = m_stcNumber->font();
    bold.setBold(true);
    m_stcNumber->setFont(bold);
    m_editNumber = new QLineEdit(m_grpDecoded);
    m_editNumber->setObjectName("editNumber");
    m_editNumber->setMinimumWidth(105);
    m_btnEncode = MakeButton("Encode", "btnEncode");
    m_btnCleanText = MakeButton("Clean text", "btnCleanText");
    m_editText = new QPlainTextEdit(m_grpDecoded);
    m_editText->setObjectName("editText");
    m_editText->setMinimumSize(356, 60);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(m_stcNumber);
    numberRow->addWidget(m_editNumber, 1);
    numberRow->addWidget(m_btnEncode);
    numberRow->addWidget(m_btnCleanText);
    auto* decodedLayout = new QVBoxLayout(m_grpDecoded);
    decodedLayout->setContentsMargins(10, 8, 10, 8);
    decodedLayout->addLayout(numberRow);
    decodedLayout->addWidget(m_editText, 1);

    m_btnHide = MakeButton("Hide", "btnHide");
    m_btnHide->hide();

    connect(m_btnDecode, &QPushButton::clicked, this, &CMfcPPPduSms::OnDecode);
    connect(m_btnSendPdu, &QPushButton::clicked, this, &CMfcPPPduSms::OnSendPdu);
    connect(m_btnEncode, &QPushButton::clicked, this, &CMfcPPPduSms::OnEncode);
    connect(m_btnCleanText, &QPushButton::clicked, this, &CMfcPPPduSms::OnCleanText);
    connect(m_btnHide, &QPushButton::clicked, this, &CMfcPPPduSms::OnHide);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(m_grpEncoded, 1);
    layout->addLayout(direction);
    layout->addWidget(m_grpDecoded, 1);
    return true;
}

void CMfcPPPduSms::OnDecode() {
    WaitCursor wait;
    // Characters outside Latin-1 become '?', so they still reach the decoder as something that is
    // no hex digit instead of vanishing.
    const std::string pdu = m_editPdu->toPlainText().toLatin1().toStdString();
    m_editText->clear();
    if (pdu.empty()) m_editText->setPlainText(kEmptyPdu);
    // Each decode starts afresh: nothing of an earlier PDU stays on show.
    CSmsPdu codec;
    // An empty field never reaches the decoder but takes the same way out as a PDU it refuses: a
    // negative result, shown in the box.
    const int result = pdu.empty() ? smspdu::kBadPdu : codec.DecodePdu(pdu);
    if (result < 0) {
        Box(str::Format("Parsing PDU\nError: %d", result));
        return;
    }
    // Both calls are needed: Qt does not uncheck the checked button of an exclusive pair, so the
    // change is made by whichever call passes true.
    m_radioIncoming->setChecked(codec.m_bDeliver);
    m_radioOutgoing->setChecked(!codec.m_bDeliver);
    m_editNumber->setText(
        QString::fromLatin1(codec.m_strAddress.data(), static_cast<int>(codec.m_strAddress.size())));
    // The Unicode form where the message has one (the 7-bit alphabet and
    // UCS2), else the 8-bit text (8-bit data as its hex).
    if (!codec.m_wstrText.empty()) {
        m_editText->setPlainText(
            QString::fromUtf16(codec.m_wstrText.data(), static_cast<qsizetype>(codec.m_wstrText.size())));
    } else {
        m_editText->setPlainText(
            QString::fromLatin1(codec.m_strText.data(), static_cast<int>(codec.m_strText.size())));
    }
}

void CMfcPPPduSms::OnEncode() {
    WaitCursor wait;
    const QString text = m_editText->toPlainText();
    // Emptied before the checks, so that a refusal below leaves no earlier PDU for Send PDU to
    // pick up.
    m_editPdu->clear();
    if (text.isEmpty()) {
        m_editPdu->setPlainText(kEmptyPdu);
        return;
    }
    if (!m_radioOutgoing->isChecked()) {
        m_editPdu->setPlainText(kNotOutgoing);
        return;
    }
    const std::string number = m_editNumber->text().toLatin1().toStdString();
    // An empty number is let through here and reported to the codec by the last argument of
    // EncodeSubmit.
    if (!number.empty() && !phone::IsValidPhoneNumber(number)) {
        Box(phone::kPhoneNumberLettersText);
        return;
    }
    // The text as typed, through the 7-bit alphabet and its extension
    // table; what neither holds is named, never replaced.
    const std::u16string unicode(reinterpret_cast<const char16_t*>(text.utf16()),
                                 static_cast<std::size_t>(text.size()));
    if (const std::string uncarried = smssend::Uncarried7BitText(unicode); !uncarried.empty()) {
        Box(uncarried + "\nNothing was encoded.");
        return;
    }
    CSmsPdu codec;
    codec.m_nAlphabet = 0;
    // An empty string means failure, with the reason left in the codec's m_nEncodeResult.
    std::string pdu = codec.EncodeSubmit(number, std::u16string_view(unicode), number.empty());
    if (pdu.empty()) {
        // Too long for one message, or a number the PDU cannot carry: said,
        // never cut.
        Box(std::string("The message cannot be encoded: ") + smspdu::ResultText(codec.m_nEncodeResult));
        return;
    }
    m_editPdu->setPlainText(QString::fromLatin1(pdu.data(), static_cast<int>(pdu.size())).toUpper());
}

void CMfcPPPduSms::OnSendPdu() {
    // RunFlow sets the flag and the flow's end clears it, so the page has one operation at a time.
    if (m_bBusy) return;
    const QString typed = m_editPdu->toPlainText();
    // The field goes over as UTF-16, not through Latin-1 as in OnDecode, so PlanPdu judges exactly
    // the characters typed.
    smssend::PduPlan plan = smssend::PlanPdu(std::u16string_view(
        reinterpret_cast<const char16_t*>(typed.utf16()), static_cast<std::size_t>(typed.size())));
    // A refused plan brings its own text for the box, and nothing is queued.
    if (!plan.send) {
        Box(plan.box);
        return;
    }
    // Filled in before the flow is built, since the flow takes its data from the plan.
    plan.port = Main().m_strComPort;
    auto flow = std::make_shared<smssend::PduSendFlow>(BaseRequest(), plan, StorageRecordOf(Main()));
    RunFlow(flow, "Send PDU", [this, flow](bool current) {
        const smssend::PduSendFlow::Result& r = flow->Outcome();
        // What became of a PDU that went to the module (or of one the lost
        // port took) is said even when the sheet has switched meanwhile.
        if (r.cancelled || (!current && !r.written && !smssend::IsPortLostCode(r.code))) return;
        Box(r.box);
        // Said only while the sheet is still on the channel the PDU was sent over.
        if (current) Box(r.notRecorded);
    });
}

void CMfcPPPduSms::OnCleanText() {
    // Clears the three fields; the chosen direction stays as it is.
    m_editPdu->clear();
    m_editText->clear();
    m_editNumber->clear();
}

void CMfcPPPduSms::OnHide() {
    m_pSheet->OnClose();
}
