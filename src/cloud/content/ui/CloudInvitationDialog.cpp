// The invitation dialog.
#include "cloud/content/ui/CloudInvitationDialog.h"

#include "i18n/ui/UiTextBindings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvane {

// Builds a form of two bounded number boxes and turns their values into a request body. The
// buttons only close the dialog with a result; nothing is sent from here.
CloudInvitationDialog::CloudInvitationDialog(QWidget* parent)
    : QDialog(parent)
{
    bindUiText(this, QStringLiteral("创建下属注册邀请码"), "windowTitle");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_days = new QSpinBox(this);
    m_days->setRange(1, 90);
    m_days->setValue(7);
    m_uses = new QSpinBox(this);
    m_uses->setRange(1, 10000);
    m_uses->setValue(100);
    addUiFormRow(form, QStringLiteral("有效天数"), m_days);
    addUiFormRow(form, QStringLiteral("使用人数上限"), m_uses);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads the boxes as they stand, however the dialog was closed. Their ranges limit the result to
// 1–90 days and 1–10000 uses; untouched boxes give 7 and 100.
QJsonObject CloudInvitationDialog::body() const
{
    return {{QStringLiteral("days"), m_days->value()}, {QStringLiteral("max_uses"), m_uses->value()}};
}

} // namespace orvane
