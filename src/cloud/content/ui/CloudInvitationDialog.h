// A new registration invitation for subordinate members: how long it is valid and how often used.
#pragma once

#include <QDialog>
#include <QJsonObject>

class QSpinBox;

namespace orvane {

class CloudInvitationDialog : public QDialog {
public:
    explicit CloudInvitationDialog(QWidget* parent);

    // {days, max_uses} as integers.
    QJsonObject body() const;

    QSpinBox* daysBox() const { return m_days; }
    QSpinBox* usesBox() const { return m_uses; }

private:
    QSpinBox* m_days = nullptr;
    QSpinBox* m_uses = nullptr;
};

} // namespace orvane
