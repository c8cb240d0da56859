// A member's role, manager and enabled state ("账号身份与所属负责人").
#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace orvane {

class CloudMemberRoleDialog : public QDialog {
public:
    // `accountRole` is the signed-in account's forum role; `candidates` the managers list.
    CloudMemberRoleDialog(const QJsonObject& member, const QString& accountRole, const QJsonArray& candidates,
                          QWidget* parent);

    // {role, active, manager_id (a number, or null for none)}.
    QJsonObject body() const;

    QComboBox* roleBox() const { return m_role; }
    QComboBox* managerBox() const { return m_manager; }
    QCheckBox* activeBox() const { return m_active; }
    QPushButton* saveButton() const { return m_save; }

private:
    QComboBox* m_role = nullptr;
    QComboBox* m_manager = nullptr;
    QCheckBox* m_active = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace orvane
