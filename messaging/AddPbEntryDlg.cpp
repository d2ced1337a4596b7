/*
 * Builds the two-field entry dialog, checks what was typed and hands it to the phonebook dialog as
 * Latin-1 strings. OnInitDialog creates the controls, so it has to run before OnOk, which reads
 * them. OnOk checks the number first and then the name, and stops at the first refusal. Nothing is
 * stored in the owner until both have passed.
 */
#include "messaging/AddPbEntryDlg.h"

#include "messaging/PhonebookDlg.h"
#include "messaging/core/Phonebook.h"
#include "platform/StrUtil.h"
#include "messaging/core/SmsSend.h"
#include "platform/MessageBox.h"
#include "widgets/Artwork.h"
#include "widgets/MessagePresenter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString FieldText(const std::string& s) {
    // Each byte becomes the character of the same code, so no byte value can fail to convert.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
// The characters of `s` beyond Latin-1, each once ("" none).
std::u16string BeyondLatin1(const QString& s) {
    // Codes up to 0xFF pass: an e with acute (0xE9) is not listed, a euro sign (0x20AC) is, and
    // only once however often it is typed.
    std::u16string out;
    for (QChar c : s)
        if (c.unicode() > 0xFF && out.find(c.unicode()) == std::u16string::npos) out += c.unicode();
    return out;
}
void Refuse(const std::string& text, const QWidget* over) {
    BoxOver(over, text, "SIM Phonebook", msg::MB_OK | msg::MB_ICONEXCLAMATION);
}
} // namespace

CAddPbEntryDlg::CAddPbEntryDlg(CPhonebookDlg* pPhonebookDlg)
    : QDialog(pPhonebookDlg), m_pPhonebookDlg(pPhonebookDlg) {
    setObjectName("CAddPbEntryDlg");
    setModal(true);
}

bool CAddPbEntryDlg::OnInitDialog() {
    setWindowTitle(m_bModify ? "Modify Entry" : "Add Entry");
    // No length limit on the fields: a preset or a paste is shown whole,
    // and OK refuses what is too long, naming the limit.
    auto group = [this](const char* title, const char* name, QLineEdit*& edit, const char* editName) {
        // The box belongs to the dialog and the field to the box, so Qt deletes them with the
        // dialog; the member pointers own nothing.
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        box->setObjectName(name);
        edit = new QLineEdit(box);
        edit->setObjectName(editName);
        auto* l = new QVBoxLayout(box);
        l->addWidget(edit);
        return box;
    };
    QGroupBox* nameBox = group("Text associated", "grpName", m_editName, "editName");
    QGroupBox* numberBox = group("Telephone number", "grpNumber", m_editNumber, "editNumber");

    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(name);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        // 80 by 23 is a lower limit only; a larger font makes the button grow with its text.
        b->setMinimumSize(std::max(80, b->sizeHint().width()), std::max(23, b->sizeHint().height()));
        return b;
    };
    m_btnOk = button("OK", "btnOk");
    m_btnCancel = button("Cancel ", "btnCancel");
    m_btnOk->setDefault(true); // Enter confirms through the same checks
    connect(m_btnOk, &QPushButton::clicked, this, &CAddPbEntryDlg::OnOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnOk);
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(nameBox);
    layout->addWidget(numberBox);
    layout->addStretch(1);
    layout->addLayout(buttons);

    if (m_bModify) {
        m_editName->setText(FieldText(m_strPresetName));
        m_editNumber->setText(FieldText(m_strPresetNumber));
    }
    setMinimumSize(kWidth, kHeight);
    resize(std::max(kWidth, sizeHint().width()), std::max(kHeight, sizeHint().height()));
    // Over the middle of the phonebook.
    if (QWidget* owner = parentWidget()) {
        // Frame coordinates of the owner, so its title bar counts too. An owner 600 wide at x 100
        // puts a dialog 266 wide at 100 + 334 / 2 = 267.
        const QRect o = owner->frameGeometry();
        move(o.left() + (o.width() - width()) / 2, o.top() + (o.height() - height()) / 2);
    }
    return true;
}

void CAddPbEntryDlg::OnOk() {
    const QString name = m_editName->text();
    const QString number = m_editNumber->text();
    // Has to come before toLatin1, which cannot keep such characters: the checks below would see a
    // changed number, and that one would be stored.
    if (const std::u16string beyond = BeyondLatin1(number); !beyond.empty()) {
        Refuse("The telephone number must not hold " + str::NameCharacters(beyond) + ".", this);
        return;
    }
    const std::string number8 = number.toLatin1().toStdString();
    // An empty string from the check means accepted; any other text is the reason to show. The
    // name check below works the same way.
    if (const std::string refused = pbook::CheckNumber(number8, m_rules); !refused.empty()) {
        Refuse(refused, this);
        return;
    }
    // Names are written in Latin-1 ("8859-1") or a narrower set.
    if (const std::u16string beyond = BeyondLatin1(name); !beyond.empty()) {
        Refuse("The name holds " + str::NameCharacters(beyond) + ", which the character set \"" +
               m_rules.charset + "\" names are written in cannot carry.", this);
        return;
    }
    const std::string name8 = name.toLatin1().toStdString();
    if (const std::string refused = pbook::CheckName(name8, m_rules); !refused.empty()) {
        Refuse(refused, this);
        return;
    }
    // Both values are set together and before accept, so the owner finds them once the dialog has
    // closed, and a refusal leaves its earlier values alone.
    if (m_pPhonebookDlg != nullptr) {
        m_pPhonebookDlg->m_strNewName = name8;
        m_pPhonebookDlg->m_strNewNumber = number8;
    }
    accept();
}

void CAddPbEntryDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Each pointer is tested before the next is followed, so a dialog without a phonebook still
    // paints, with the default background.
    const bool pink = m_pPhonebookDlg != nullptr && m_pPhonebookDlg->m_pMainDlg != nullptr &&
                      m_pPhonebookDlg->m_pMainDlg->m_bItsAGirl;
    // A pixmap brush repeats its picture, so the tile covers the dialog at any size.
    p.fillRect(rect(), QBrush(art::Pixmap(pink ? 276 : 275, QSize(64, 64))));
}
