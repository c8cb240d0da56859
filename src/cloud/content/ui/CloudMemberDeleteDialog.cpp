// The member deletion dialog.
#include "cloud/content/ui/CloudMemberDeleteDialog.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

// Asks for the account name to be typed before a permanent deletion can be accepted, and offers to
// delete the member's resources too. confirmed() is the single test behind both the button's state
// and the acceptance; body() then supplies the request's values.
CloudMemberDeleteDialog::CloudMemberDeleteDialog(const QString& username, QWidget* parent)
    : QDialog(parent)
    , m_username(username)
{
    bindUiText(this, QStringLiteral("删除会员"), "windowTitle");
    setMinimumWidth(430);
    auto* layout = new QVBoxLayout(this);

    auto* prompt = new QLabel(this);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    prompt->setText(uiText("此操作会永久删除会员。请输入完整账号名确认：") + username);
    layout->addWidget(prompt);

    m_confirmation = new QLineEdit(this);
    layout->addWidget(m_confirmation);

    m_resources = new QCheckBox(this);
    bindUiText(m_resources, QStringLiteral("同时永久删除该会员的全部资源及历史版本"), "text");
    layout->addWidget(m_resources);

    auto* note = new QLabel(uiText("未勾选时，会员资源会转交到当前账号，并占用当前账号的空间配额。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    bindUiText(m_ok, QStringLiteral("永久删除"), "text");
    // The field starts empty and textChanged has not fired yet, so the button must be turned off
    // by hand.
    m_ok->setEnabled(false);
    connect(m_confirmation, &QLineEdit::textChanged, this, [this] { m_ok->setEnabled(confirmed()); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Checked again at acceptance, so closing with Ok does not rest on the button's state
        // alone.
        if (confirmed())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool CloudMemberDeleteDialog::confirmed() const
{
    // Without the first test an empty name would match the empty field. The comparison is exact:
    // "User1" or "user1 " does not confirm "user1".
    return !m_username.isEmpty() && m_confirmation->text() == m_username;
}

QJsonObject CloudMemberDeleteDialog::body() const
{
    // Sends the stored name without checking the field, so call confirmed() first.
    return {{QStringLiteral("confirmation"), m_username},
            {QStringLiteral("delete_resources"), m_resources->isChecked()}};
}

} // namespace orvane
