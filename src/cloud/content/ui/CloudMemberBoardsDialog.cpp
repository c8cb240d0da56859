// The member boards dialog.
#include "cloud/content/ui/CloudMemberBoardsDialog.h"

#include "cloud/content/WorkspaceJson.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvane {

// Lays out a member's boards as a table with one row each and collects which private ones are
// ticked. The constructor fills the table once from the reply and remembers the check boxes of the
// private boards; categoryIds() later reads those same boxes. The other rights are shown as plain
// yes or no texts. Saving only accepts the dialog, so nothing is sent from here.
CloudMemberBoardsDialog::CloudMemberBoardsDialog(const QJsonObject& reply, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CloudMemberBoardsDialog"));
    bindUiText(this, QStringLiteral("分配会员版块"), "windowTitle");
    resize(780, 440);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(this);
    intro->setWordWrap(true);
    // The flag only chooses the wording; the table works the same either way.
    bindUiText(intro,
               jsonBool(reply, QStringLiteral("joined_via_invitation"))
                   ? QStringLiteral("邀请码加入会员。勾选调整私人版块查看权限；公共版块保持原设置。")
                   : QStringLiteral("未通过邀请码加入。服务器已确认分配权限；仅调整私人版块查看权限。"),
               "text");
    layout->addWidget(intro);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("CloudMemberBoardsTable"));
    m_table->setColumnCount(6);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The texts must be stored before applyUiTextBindings is called, and their number must match
    // the six columns.
    m_table->setProperty("orvaneUiHeaders",
                         QStringList{QStringLiteral("版块"), QStringLiteral("查看"), QStringLiteral("编辑"),
                                     QStringLiteral("上传"), QStringLiteral("下载"), QStringLiteral("删除本人")});
    applyUiTextBindings(m_table);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes after the call for all columns, which would otherwise reset the name column's
    // stretching.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    const QList<MemberBoard> boards = memberBoards(reply);
    m_table->setRowCount(int(boards.size()));
    // Creates a new item per call, because the table owns its items and one item can fill only one
    // cell.
    const auto yesNo = [](bool value) { return new QTableWidgetItem(uiText(value ? "是" : "否")); };
    for (int row = 0; row < boards.size(); ++row) {
        const MemberBoard& board = boards.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(board.active ? board.name : board.name + uiText("（已关闭）")));
        auto* view = new QCheckBox(m_table);
        view->setObjectName(QStringLiteral("BoardView_") + board.id);
        view->setChecked(board.view);
        // A public board shows its state but cannot be changed. It is also left out of m_private,
        // which is what keeps it out of categoryIds().
        if (board.publicView) {
            view->setEnabled(false);
            bindUiText(view, QStringLiteral("公共"), "text");
        } else {
            // Only the pointer is kept; the table owns the box.
            m_private.append({board.id, view});
        }
        m_table->setCellWidget(row, 1, view);
        m_table->setItem(row, 2, yesNo(board.edit));
        m_table->setItem(row, 3, yesNo(board.upload));
        m_table->setItem(row, 4, yesNo(board.download));
        m_table->setItem(row, 5, yesNo(board.deleteOwn));
    }
    layout->addWidget(m_table, 1);

    auto* note = new QLabel(this);
    bindUiText(note, QStringLiteral("编辑、上传、下载和删除权限独立保留，表中显示服务器的有效权限。"), "text");
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A ticked private board A, an unticked private B and a ticked public C give [A]. With nothing
// ticked the array is empty. Closed boards count like open ones.
QJsonArray CloudMemberBoardsDialog::categoryIds() const
{
    QJsonArray ids;
    for (const auto& [id, box] : m_private) {
        if (box->isChecked())
            ids.append(id);
    }
    return ids;
}

} // namespace orvane
