// Chat bubbles of the friend message history: the friend's on the left, the user's own on the right.
#pragma once

#include <QStyledItemDelegate>

class QListWidget;
class QTextLayout;

namespace orvane {

class FriendMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Item data roles of a history row.
    enum Role {
        IdRole = Qt::UserRole,
        TextRole = Qt::UserRole + 1,
        HeaderRole = Qt::UserRole + 2,
        MineRole = Qt::UserRole + 3,
        InitialRole = Qt::UserRole + 4,
    };

    explicit FriendMessageDelegate(QListWidget* list);
    ~FriendMessageDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Width available to a message's text in a row `rowWidth` wide (rows narrower than 100 count as 100).
    static qreal textWidth(int rowWidth);
    // Lays `layout` out in lines of `width`; returns the widest line (at least 20) and the total
    // height (at least one line of the layout's font).
    static QSizeF layoutMessageText(QTextLayout& layout, qreal width);

private:
    QListWidget* m_list;
};

} // namespace orvane
