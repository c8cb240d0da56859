// The asset cards of the workspace gallery.
#include "cloud/workspace/CloudAssetCardDelegate.h"

namespace orvane {

CloudAssetCardDelegate::CloudAssetCardDelegate(QObject* parent, const QColor& card, const QColor& border,
                                               const QColor& text, const QColor& muted, const QColor& accent)
    : QStyledItemDelegate(parent)
    , cardColor(card)
    , borderColor(border)
    , textColor(text)
    , mutedColor(muted)
    , accentColor(accent)
{}

CloudAssetCardDelegate::~CloudAssetCardDelegate() = default;

QSize CloudAssetCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Every card of one mode is the same size; the gallery's grid uses the same figures.
    return compact ? QSize(244, 224) : QSize(320, 280);
}

} // namespace orvane
