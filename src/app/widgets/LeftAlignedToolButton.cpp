// Left-aligned painting: the style draws the frame, then the label in a left-anchored rectangle.
#include "app/widgets/LeftAlignedToolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace orvane {

LeftAlignedToolButton::LeftAlignedToolButton(QWidget* parent)
    : QToolButton(parent)
{}

void LeftAlignedToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QStyleOptionToolButton option;
    initStyleOption(&option);

    // Frame, hover and pressed states only; the label is drawn below at the left.
    QStyleOptionToolButton frame = option;
    frame.text.clear();
    frame.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, frame);

    const int w = width();
    const int iconWidth = option.iconSize.width();
    const int available = w - iconWidth - 24;
    const QString caption =
        available > 0 ? option.fontMetrics.elidedText(option.text, Qt::ElideRight, available) : QString();
    const int advance = option.fontMetrics.horizontalAdvance(caption);

    option.text = caption;
    option.rect = QRect(7, 0, std::min(w - 14, iconWidth + advance + 12), height());
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

} // namespace orvane
