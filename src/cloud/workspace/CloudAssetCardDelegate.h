// The asset cards of the workspace gallery: large or compact cards in the theme's colours, with a
// three-dot mark that asks the window for the card's action menu.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace orvane {

// Where the parts of one card lie inside its item rectangle (every rectangle inclusive of its
// first and last pixel, as QRect counts).
struct AssetCardGeometry {
    QRect card; // outlined with rounded corners of radius 10
    QRect cover;
    QRect title;
    QRect mark; // the three-dot area that opens the action menu
    QList<QPointF> dots;
    QRect owner;
    QRect info;
    QRect badge;
};

AssetCardGeometry assetCardGeometry(const QRect& item, bool compact);

// Where a cover of `image` size is drawn in `cover`: scaled to fit, keeping its aspect, centred.
QRect assetCoverTarget(const QRect& cover, const QSize& image);

// The info line of a card: kind · status · size of the record's current version.
QString assetCardInfoText(const QJsonObject& record);

class CloudAssetCardDelegate : public QStyledItemDelegate {
public:
    CloudAssetCardDelegate(QObject* parent, const QColor& card, const QColor& border, const QColor& text,
                           const QColor& muted, const QColor& accent);
    ~CloudAssetCardDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A left-button release on the three-dot mark runs menuRequested and ends the click there.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    std::function<void(const QModelIndex&)> menuRequested;
    bool compact = true;
    QColor cardColor{QStringLiteral("#ffffff")};
    QColor borderColor{QStringLiteral("#d5deea")};
    QColor textColor{QStringLiteral("#233344")};
    QColor mutedColor{QStringLiteral("#788ba1")};
    QColor accentColor{QStringLiteral("#426b96")};
};

} // namespace orvane
