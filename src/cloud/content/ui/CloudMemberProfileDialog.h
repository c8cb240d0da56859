// A member's display name and storage quota, as an administrator changes them.
#pragma once

#include <QDialog>
#include <QJsonObject>

class QLineEdit;
class QSpinBox;

namespace orvane {

class CloudMemberProfileDialog : public QDialog {
public:
    CloudMemberProfileDialog(const QJsonObject& member, bool canAssignRoles, QWidget* parent);

    // {display_name trimmed[, quota_mib when the quota box is enabled and changed]}.
    QJsonObject body() const;

    QLineEdit* nameField() const { return m_name; }
    QSpinBox* quotaBox() const { return m_quota; }

private:
    QLineEdit* m_name = nullptr;
    QSpinBox* m_quota = nullptr;
    int m_initialQuota = 1;
};

} // namespace orvane
