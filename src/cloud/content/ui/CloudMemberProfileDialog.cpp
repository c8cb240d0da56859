// The member profile and quota dialog.
#include "cloud/content/ui/CloudMemberProfileDialog.h"

#include "cloud/content/WorkspaceAdminRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvane {

// Turns one member record into an editable name and quota form, then turns the form back into a
// request body. The constructor fills both fields and keeps the starting quota in m_initialQuota.
// body() compares the box with that value, so both must come from the same record. Save only
// accepts the dialog; no field is checked here.
CloudMemberProfileDialog::CloudMemberProfileDialog(const QJsonObject& member, bool canAssignRoles, QWidget* parent)
    : QDialog(parent)
{
    bindUiText(this, QStringLiteral("会员资料 / 空间配额"), "windowTitle");
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_name = new QLineEdit(jsonText(member, QStringLiteral("display_name")), this);
    m_name->setMaxLength(80);
    addUiFormRow(form, QStringLiteral("昵称"), m_name);

    m_initialQuota = initialQuotaMib(member);
    m_quota = new QSpinBox(this);
    // The range must be set before the value: a new QSpinBox stops at 99, so a quota of 512 would
    // be cut to 99 and body() would then take it for a change.
    m_quota->setRange(1, kQuotaMibMax);
    m_quota->setSuffix(QStringLiteral(" MiB"));
    m_quota->setValue(m_initialQuota);
    m_quota->setEnabled(quotaEditable(member, canAssignRoles));
    addUiFormRow(form, QStringLiteral("空间配额"), m_quota);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QJsonObject CloudMemberProfileDialog::body() const
{
    QJsonObject body{{QStringLiteral("display_name"), m_name->text().trimmed()}};
    // A quota changed from 512 to 1024 and back to 512 is left out, as is one in a box that
    // quotaEditable() disabled.
    if (m_quota->isEnabled() && m_quota->value() != m_initialQuota)
        body.insert(QStringLiteral("quota_mib"), m_quota->value());
    return body;
}

} // namespace orvane
