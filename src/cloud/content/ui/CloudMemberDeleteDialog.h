// Deleting a member permanently: enabled only once the full account name is typed exactly.
#pragma once

#include <QDialog>
#include <QJsonObject>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvane {

class CloudMemberDeleteDialog : public QDialog {
public:
    CloudMemberDeleteDialog(const QString& username, QWidget* parent);

    // {confirmation, delete_resources}; valid only when the typed name equals the account name.
    QJsonObject body() const;
    bool confirmed() const;

    QLineEdit* confirmationField() const { return m_confirmation; }
    QCheckBox* resourcesBox() const { return m_resources; }
    QPushButton* deleteButton() const { return m_ok; }

private:
    QString m_username;
    QLineEdit* m_confirmation = nullptr;
    QCheckBox* m_resources = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace orvane
