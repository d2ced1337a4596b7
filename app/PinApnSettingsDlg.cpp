/*
 * Builds and runs a settings page for a SIM PIN, an APN, a phone number, their check boxes and a
 * timer. OnInitDialog has to run first, since filling and reading use the controls it creates.
 * Text fields and check boxes move in bulk: UpdateData(false) fills them from the members,
 * UpdateData(true) reads them back. The timer goes another way: arrow steps and typed text reach
 * handlers that store each value at once in the page and, through m_pOwner, in the main dialog.
 * m_bSettingTimer keeps those handlers out while the page itself writes the timer field.
 */
#include "app/PinApnSettingsDlg.h"

#include "app/KestrixHalyardDlg.h"
#include "app/SettingsDlg.h"
#include "app/core/PortList.h"
#include "widgets/Artwork.h"
#include "widgets/TransparentControls.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace {

QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string Bytes(const QString& s) {
    return s.toLatin1().toStdString();
}

} // namespace

// ------------------------------------------------------------ timer field

CTimerSpinBox::CTimerSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(portlist::kTimerMin, portlist::kTimerMax);
    // Up to three digits may stand in the field for a moment: the page
    // clamps them as they are typed ("999" becomes "180").
    lineEdit()->setMaxLength(3);
}

QValidator::State CTimerSpinBox::validate(QString& text, int&) const {
    // An empty field is Intermediate rather than Invalid, so the user can delete the last digit
    // before typing a new number.
    if (text.isEmpty()) return QValidator::Intermediate;
    if (text.size() > 3) return QValidator::Invalid;
    for (QChar c : text)
        if (!c.isDigit()) return QValidator::Invalid;
    // The range plays no part here: "999" is Acceptable, so the keystroke gets through and
    // textEdited can hand it to the page for clamping.
    return QValidator::Acceptable;
}

int CTimerSpinBox::valueFromText(const QString& text) const {
    // Text that toInt() cannot read counts as 0 and becomes kTimerMin, so the value stays in range
    // even while the text does not.
    return std::clamp(text.toInt(), portlist::kTimerMin, portlist::kTimerMax);
}

void CTimerSpinBox::stepBy(int steps) {
    // The hook has to run before the base class moves the value: OnTimerSpinDelta reads the old
    // value() and works out the new one from it. Called afterwards, it would apply the step to a
    // value already moved.
    if (m_fnStep) m_fnStep(steps);
    QSpinBox::stepBy(steps);
}

// ------------------------------------------------------------ page

CPIN_APNSettingsDlg::CPIN_APNSettingsDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("CPIN_APNSettingsDlg");
}

bool CPIN_APNSettingsDlg::OnInitDialog() {
    QFont bold = font();
    bold.setBold(true);
    auto label = [this, &bold](const char* text) {
        auto* l = new CTransparentCStatic(this);
        l->setText(QString::fromLatin1(text));
        l->setFont(bold);
        return l;
    };
    auto check = [this, &bold](const char* text, const char* name) {
        auto* c = new CTransparentCheckBox(QString::fromLatin1(text), this);
        c->setObjectName(name);
        c->setFont(bold);
        return c;
    };

    m_editSimPin = new QLineEdit(this);
    m_editSimPin->setObjectName("editSimPin");
    m_editSimPin->setEchoMode(QLineEdit::Password);
    m_editSimPin->setMaxLength(8);
    m_editSimPin->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_editSimPin));
    // textEdited comes from the user's editing, not from setText(), so filling the page does not
    // count as retyping the PIN.
    connect(m_editSimPin, &QLineEdit::textEdited, this, [this] { m_bPinRetyped = true; });
    m_chkAutoEnterPIN =
        check("After connection enter once\nAT+CPIN=<pin>\n(only if needed)", "chkAutoEnterPIN");
    m_stcPinState = new CTransparentCStatic(this);
    m_stcPinState->setObjectName("stcPinState");
    m_stcPinState->setWordWrap(true);
    m_stcPinState->hide();

    m_spinTimer = new CTimerSpinBox(this);
    m_spinTimer->setObjectName("spinTimer");
    m_spinTimer->m_fnStep = [this](int delta) { OnTimerSpinDelta(delta); };
    connect(m_spinTimer->Edit(), &QLineEdit::textEdited, this, &CPIN_APNSettingsDlg::OnTimerEditUpdate);

    m_editApn = new QLineEdit(this);
    m_editApn->setObjectName("editApn");
    m_chkAutoEnterAPN =
        check("Replace <APN> in\nAT+CGDCONT=1,\"IP\",\"<APN>\"\nby the APN above", "chkAutoEnterAPN");
    m_editMyPhoneNbr = new QLineEdit(this);
    m_editMyPhoneNbr->setObjectName("editMyPhoneNbr");
    m_chkAutoCheckMyPhoneNbr = check("Replace <MyNum> in\nAT+CMGS=\"<MyNum>\"", "chkAutoCheckMyPhoneNbr");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(6);
    // A label and its field share a row, so only the second of the two calls advances the counter.
    // The content takes rows 0 to 7, and the empty row 8 gets the stretch that keeps the rest at
    // the top.
    int row = 0;
    grid->addWidget(label("SIM PIN"), row, 0);
    grid->addWidget(m_editSimPin, row++, 1);
    grid->addWidget(m_chkAutoEnterPIN, row++, 0, 1, 2);
    grid->addWidget(m_stcPinState, row++, 0, 1, 2);
    grid->addWidget(label("AT Commands Sequence\nTimer Value in seconds:"), row, 0);
    grid->addWidget(m_spinTimer, row++, 1, Qt::AlignLeft);
    grid->addWidget(label("APN"), row, 0);
    grid->addWidget(m_editApn, row++, 1);
    grid->addWidget(m_chkAutoEnterAPN, row++, 0, 1, 2);
    grid->addWidget(label("My Phone\nNumber"), row, 0);
    grid->addWidget(m_editMyPhoneNbr, row++, 1);
    grid->addWidget(m_chkAutoCheckMyPhoneNbr, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return true;
}

void CPIN_APNSettingsDlg::UpdateData(bool save) {
    if (save) {
        {
            // The PIN passes through a byte array that is overwritten after use. The wipe must
            // follow the assignment, since the string_view points into this same buffer.
            QByteArray typed = m_editSimPin->text().toLatin1();
            m_strSimPin = std::string_view(typed.constData(), static_cast<std::size_t>(typed.size()));
            secret::Wipe(typed.data(), static_cast<std::size_t>(typed.size()));
        }
        m_bAutoEnterPIN = m_chkAutoEnterPIN->isChecked() ? 1 : 0;
        m_strApn = Bytes(m_editApn->text());
        m_bAutoEnterAPN = m_chkAutoEnterAPN->isChecked() ? 1 : 0;
        m_strMyPhoneNbr = Bytes(m_editMyPhoneNbr->text());
        m_bAutoCheckMyPhoneNbr = m_chkAutoCheckMyPhoneNbr->isChecked() ? 1 : 0;
        return;
    }
    m_editSimPin->setText(
        QString::fromLatin1(m_strSimPin.View().data(), static_cast<qsizetype>(m_strSimPin.size())));
    // The field now shows the stored PIN, so an earlier retyping no longer counts.
    m_bPinRetyped = false;
    m_chkAutoEnterPIN->setChecked(m_bAutoEnterPIN != 0);
    m_editApn->setText(Latin1(m_strApn));
    m_chkAutoEnterAPN->setChecked(m_bAutoEnterAPN != 0);
    m_editMyPhoneNbr->setText(Latin1(m_strMyPhoneNbr));
    m_chkAutoCheckMyPhoneNbr->setChecked(m_bAutoCheckMyPhoneNbr != 0);
}

void CPIN_APNSettingsDlg::SetPinState(const std::string& text) {
    m_stcPinState->setText(Latin1(text));
    m_stcPinState->setVisible(!text.empty());
}

void CPIN_APNSettingsDlg::ForgetPin() {
    // Before OnInitDialog there is no field to clear; the member is cleared either way.
    if (m_editSimPin != nullptr) m_editSimPin->clear();
    m_strSimPin.Clear();
}

void CPIN_APNSettingsDlg::StoreTimer(int value) {
    m_nTimerSeq = value;
    // The page keeps its own value even when it has no owner or the owner has no main dialog.
    if (m_pOwner != nullptr && m_pOwner->m_pMainDlg != nullptr) m_pOwner->m_pMainDlg->m_nTimerSeq = value;
}

void CPIN_APNSettingsDlg::SetTimerValue(int seconds) {
    // The arrows hold 1 to 180: a stored value outside shows (and becomes)
    // the nearest end.
    m_bSettingTimer = true;
    m_spinTimer->setValue(seconds);
    m_bSettingTimer = false;
    // The value is read back from the spin box rather than taken from the argument, because
    // setValue() clamps it: 500 is stored as 180 and 0 as 1.
    StoreTimer(m_spinTimer->value());
}

void CPIN_APNSettingsDlg::OnTimerSpinDelta(int delta) {
    if (m_bSettingTimer) return;
    StoreTimer(portlist::TimerStep(m_spinTimer->value(), delta));
}

void CPIN_APNSettingsDlg::OnTimerEditUpdate(const QString& text) {
    if (m_pOwner == nullptr || m_bSettingTimer) return;
    const portlist::TimerText t = portlist::TimerFromText(Bytes(text));
    if (!t.store) return;
    // A non-empty `shown` replaces what was typed, such as "180" for "999"; an empty one leaves
    // the field and its cursor alone.
    if (!t.shown.empty()) {
        m_bSettingTimer = true;
        m_spinTimer->Edit()->setText(Latin1(t.shown));
        m_bSettingTimer = false;
    }
    StoreTimer(t.value);
}

void CPIN_APNSettingsDlg::EnableEntryFields(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_editSimPin, m_chkAutoEnterPIN, m_editApn, m_chkAutoEnterAPN,
                                         m_editMyPhoneNbr, m_chkAutoCheckMyPhoneNbr})
        w->setEnabled(on);
}

void CPIN_APNSettingsDlg::paintEvent(QPaintEvent*) {
    const bool girl =
        m_pOwner != nullptr && m_pOwner->m_pMainDlg != nullptr && m_pOwner->m_pMainDlg->m_bItsAGirl != 0;
    QPainter p(this);
    // A brush made from a pixmap repeats it, so the 64 by 64 picture tiles the page at any size.
    p.fillRect(rect(), QBrush(art::Pixmap(girl ? 276 : 275, QSize(64, 64))));
}
