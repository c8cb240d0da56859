// Paints the entries of the workspace window's navigation rail: soft backgrounds, the section
// icon (redrawn in the highlight colour when selected) and the unread badge of "chat".
#pragma once

#include <QStyledItemDelegate>

namespace orvane {

class CloudNavigationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~CloudNavigationDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orvane
