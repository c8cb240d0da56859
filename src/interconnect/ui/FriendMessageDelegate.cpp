// Bubble geometry is computed the same way for size and paint, so rows never clip their text.
#include "interconnect/ui/FriendMessageDelegate.h"

#include <QListWidget>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Lower bound for the row width in both sizeHint() and paint(), so that a list not yet laid out or
// squeezed very narrow still gets usable geometry.
constexpr int kMinimumRowWidth = 100;

// QTextLayout does not break lines at '\n' but does at U+2028, the Unicode line separator. Both
// size and paint must take the text from here, or their line counts would differ.
QString layoutText(const QModelIndex& index)
{
    QString text = index.data(FriendMessageDelegate::TextRole).toString();
    text.replace(QLatin1Char('\n'), QChar(0x2028));
    return text;
}

} // namespace

FriendMessageDelegate::FriendMessageDelegate(QListWidget* list)
    : QStyledItemDelegate(list)
    , m_list(list)
{}

FriendMessageDelegate::~FriendMessageDelegate() = default;

// Returns the bubble's widest allowed size less 28 for padding. A row of 400 gives min(304, 296,
// 480) = 296 and so 268 for text; a row of 1000 hits the cap of 480 and gives 452; a row of 100
// falls to the floor of 48 and gives 20.
qreal FriendMessageDelegate::textWidth(int rowWidth)
{
    const qreal w = std::max(rowWidth, kMinimumRowWidth);
    const qreal bounded = std::max(std::min({w * 0.76, w - 104, qreal(480)}), qreal(48));
    return bounded - 28;
}

// Places the lines one below another and returns the widest line and the total height. The layout
// keeps these positions, which is why paint() can draw it straight afterwards. The minimums keep a
// bubble visible for a very short or empty message.
QSizeF FriendMessageDelegate::layoutMessageText(QTextLayout& layout, qreal width)
{
    QTextOption option;
    // Breaks inside a word when it has no better place, so a long unbroken string cannot run out
    // of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal widest = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    const qreal fontLine = QFontMetricsF(layout.font()).height();
    return {std::max(widest, qreal(20)), std::max(height, fontLine)};
}

QSize FriendMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width comes from the viewport here and from the row rectangle in paint(). The two have
    // to agree for the text to wrap alike and the height to fit.
    const int w = std::max(m_list->viewport()->width(), kMinimumRowWidth);
    QTextLayout layout(layoutText(index), option.font);
    const QSizeF text = layoutMessageText(layout, textWidth(w));
    const qreal lineH = QFontMetricsF(option.font).height();
    // The 43 covers 7 above the header, 5 below it, 20 of bubble padding and 11 left free under
    // the bubble. Rounding up keeps a fractional text height from being cut.
    return {w, int(std::ceil(text.height() + lineH + 43))};
}

void FriendMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    const int w = std::max(r.width(), kMinimumRowWidth);
    const bool mine = index.data(MineRole).toBool();
    const QPalette& palette = m_list->window()->palette();
    const QPalette::ColorGroup group = palette.currentColorGroup();
    const qreal lineH = QFontMetricsF(option.font).height();

    QTextLayout layout(layoutText(index), option.font);
    const QSizeF text = layoutMessageText(layout, textWidth(w));

    // The view uses the same painter for other rows, so pen, brush, font and render hints are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    // The avatar starts 5 below the header line, and the bubble takes its top from it. A change to
    // these offsets must be carried over to the sum in sizeHint().
    const QRectF avatar(mine ? r.right() - 43 : r.left() + 10, r.top() + 7 + lineH + 5, 32, 32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(group, mine ? QPalette::Highlight : QPalette::AlternateBase));
    painter->drawEllipse(avatar);

    QFont initialFont = option.font;
    initialFont.setPointSize(13);
    painter->setFont(initialFont);
    painter->setPen(mine ? QColor(Qt::white) : palette.color(group, QPalette::Text));
    painter->drawText(avatar, Qt::AlignCenter, index.data(InitialRole).toString());

    painter->setFont(option.font);
    QColor headerColour = palette.color(group, QPalette::Text);
    headerColour.setAlpha(160);
    painter->setPen(headerColour);
    // At the minimum row width w - 104 is -4, so the width for eliding is held at 1 or more.
    const int headerWidth = std::max(w - 104, 1);
    const QString header =
        QFontMetrics(option.font).elidedText(index.data(HeaderRole).toString(), Qt::ElideRight, headerWidth);
    painter->drawText(QRectF(r.left() + 52, r.top() + 7, w - 104, lineH),
                      (mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, header);

    const qreal bubbleWidth = text.width() + 28;
    // Own bubbles end 10 left of the avatar and grow leftwards. Others start at 10 + 32 + 10 = 52
    // from the row's left edge, in line with the header.
    const QRectF bubble(mine ? avatar.x() - 10 - bubbleWidth : avatar.x() + 32 + 10, avatar.top(), bubbleWidth,
                        text.height() + 20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(mine ? palette.color(group, QPalette::Highlight).darker(165)
                           : palette.color(group, QPalette::AlternateBase));
    painter->drawRoundedRect(bubble, 9, 9);

    painter->setPen(mine ? QColor(Qt::white) : palette.color(group, QPalette::Text));
    // The offset is half of the 28 and 20 added to the bubble's size, which centres the text block
    // in it.
    layout.draw(painter, bubble.topLeft() + QPointF(14, 10));
    painter->restore();
}

} // namespace orvane
