// The asset cards of the workspace gallery: large or compact cards in the theme's colours, with a
// three-dot mark that asks the window for the card's action menu.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

namespace orvane {

class CloudAssetCardDelegate : public QStyledItemDelegate {
public:
    CloudAssetCardDelegate(QObject* parent, const QColor& card, const QColor& border, const QColor& text,
                           const QColor& muted, const QColor& accent);
    ~CloudAssetCardDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    std::function<void(const QModelIndex&)> menuRequested;
    bool compact = true;
    QColor cardColor{QStringLiteral("#ffffff")};
    QColor borderColor{QStringLiteral("#d5deea")};
    QColor textColor{QStringLiteral("#233344")};
    QColor mutedColor{QStringLiteral("#788ba1")};
    QColor accentColor{QStringLiteral("#426b96")};
};

} // namespace orvane
