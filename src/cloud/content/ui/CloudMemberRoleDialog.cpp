// The role and manager dialog.
#include "cloud/content/ui/CloudMemberRoleDialog.h"

#include "cloud/content/WorkspaceAdminRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

// Edits a member's role, manager and enabled state together and returns them as one body.
// roleChoice() and managerCandidates() decide what the two boxes offer, and each item carries the
// value to send as its data. The Save button follows the role box, since a role is the one thing
// that must be chosen. body() reports the full state of the three widgets, changed or not.
CloudMemberRoleDialog::CloudMemberRoleDialog(const QJsonObject& member, const QString& accountRole,
                                             const QJsonArray& candidates, QWidget* parent)
    : QDialog(parent)
{
    bindUiText(this, QStringLiteral("账号身份与所属负责人"), "windowTitle");
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(jsonText(member, QStringLiteral("username")) + QStringLiteral(" / ") +
                                     jsonText(member, QStringLiteral("display_name")),
                                 this));
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_role = new QComboBox(this);
    const RoleChoice roles = roleChoice(accountRole, member);
    for (const ChoiceEntry& entry : roles.entries)
        m_role->addItem(entry.text, entry.data);
    // Needed even for -1: QComboBox selects the first item added to an empty box by itself, and
    // this call removes that selection when no role is preset.
    m_role->setCurrentIndex(roles.selected);

    m_manager = new QComboBox(this);
    // Added first, so it is current until a candidate matches. Its empty data is what body() turns
    // into null.
    addComboUiItem(m_manager, QStringLiteral("未指定"), QString());
    const QString managerId = jsonText(member, QStringLiteral("manager_id"));
    for (const ChoiceEntry& entry : managerCandidates(candidates, jsonText(member, QStringLiteral("id")))) {
        m_manager->addItem(entry.text, entry.data);
        // The matching item was just appended, so its index is the count less one: the second
        // candidate after the unassigned entry has index 2.
        if (!managerId.isEmpty() && entry.data == managerId)
            m_manager->setCurrentIndex(m_manager->count() - 1);
    }

    m_active = new QCheckBox(this);
    bindUiText(m_active, QStringLiteral("启用此账号"), "text");
    m_active->setChecked(jsonBool(member, QStringLiteral("is_active")));

    addUiFormRow(form, QStringLiteral("账号身份"), m_role);
    addUiFormRow(form, QStringLiteral("所属负责人"), m_manager);
    form->addRow(QString(), m_active);

    auto* note = new QLabel(this);
    note->setWordWrap(true);
    bindUiText(note, QStringLiteral("负责人须高于该账号的层级；停用账号会撤销其登录会话。"), "text");
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_save = buttons->button(QDialogButtonBox::Save);
    // A member without a role starts with none chosen: Save waits until one is.
    m_save->setEnabled(m_role->currentIndex() >= 0);
    // Connected after the initial selection, which is why the state of Save is also set once by
    // hand above.
    connect(m_role, &QComboBox::currentIndexChanged, this, [this](int index) { m_save->setEnabled(index >= 0); });
    // The role is checked again here, so accepting does not depend on the button state alone.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_role->currentIndex() >= 0)
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QJsonObject CloudMemberRoleDialog::body() const
{
    // Item data holds the manager id as text; positiveRecordId() makes it the number the body
    // carries.
    const QString manager = m_manager->currentData().toString();
    return {{QStringLiteral("role"), m_role->currentData().toString()},
            {QStringLiteral("active"), m_active->isChecked()},
            {QStringLiteral("manager_id"),
             manager.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(positiveRecordId(manager)))}};
}

} // namespace orvane
