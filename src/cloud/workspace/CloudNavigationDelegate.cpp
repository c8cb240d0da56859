// Paints the entries of the workspace window's navigation rail.
#include "cloud/workspace/CloudNavigationDelegate.h"

#include "interconnect/ui/CloudSectionIcon.h"

#include <QPainter>

namespace orvane {

// Draws a navigation entry entirely by itself, without the base class: first the rounded
// background, then the centred icon, then the unread badge, so that each layer lies over the one
// before. What it shows comes from the style option's state, palette and font and from three model
// roles: the decoration icon, the section key in UserRole and the unread count in UserRole + 1.
// The display text is not drawn.
CloudNavigationDelegate::~CloudNavigationDelegate() = default;

void CloudNavigationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QRect rect = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (selected || hovered) {
        // Selection wins over hover when both apply; alpha 32 of 255 leaves about 13% of the
        // highlight colour.
        QColor background = option.palette.color(QPalette::AlternateBase);
        if (selected) {
            background = option.palette.color(QPalette::Highlight);
            background.setAlpha(32);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(rect.adjusted(5, 2, -5, -2), 7, 7);
    }

    const QIcon icon =
        selected ? cloudSectionIcon(index.data(Qt::UserRole).toString(), option.palette.color(QPalette::Highlight))
                 : index.data(Qt::DecorationRole).value<QIcon>();
    QRect iconRect(0, 0, 24, 24);
    iconRect.moveCenter(rect.center());
    icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    // An entry without this role yields an invalid QVariant, which converts to 0 and so gets no
    // badge.
    const qint64 unread = index.data(Qt::UserRole + 1).toLongLong();
    if (unread > 0) {
        // Anchored to the top right corner, 17 wide and 15 high; 99 is still written out, 100
        // becomes "99+".
        const QRectF badge(QPointF(rect.right() - 22, rect.top() + 2), QPointF(rect.right() - 5, rect.top() + 17));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QStringLiteral("#de554d")));
        painter->drawRoundedRect(badge, 8, 8);
        QFont font = option.font;
        font.setPixelSize(10);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, unread >= 100 ? QStringLiteral("99+") : QString::number(unread));
    }
    painter->restore();
}

} // namespace orvane
