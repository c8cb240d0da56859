// Which private boards a member may view, beside the member's effective rights on every board.
#pragma once

#include "cloud/content/WorkspaceAdminRules.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPair>

class QCheckBox;
class QTableWidget;

namespace orvane {

class CloudMemberBoardsDialog : public QDialog {
public:
    // `reply` is the member's boards reply ({joined_via_invitation, boards}).
    CloudMemberBoardsDialog(const QJsonObject& reply, QWidget* parent);

    // The ticked private boards in table order; public boards never.
    QJsonArray categoryIds() const;

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
    QList<QPair<QString, QCheckBox*>> m_private;
};

} // namespace orvane
