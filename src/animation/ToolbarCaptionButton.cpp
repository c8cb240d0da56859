// The toolbar button whose long caption wraps onto a second line.
#include "animation/ToolbarCaptionButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>
#include <cstdlib>

namespace orvane {

// Measures and paints a tool button whose caption may break onto a second line. The size hint and
// the painting both take their caption from shownCaption(), so the room asked for matches the text
// drawn. shownCaption() in turn measures the unbroken caption with hintFor() before it decides on
// a break. The button's own text() is never changed: the break exists only in the copy that is
// measured and drawn.
QSize ToolbarCaptionButton::hintFor(const QString& caption) const
{
    // As QToolButton measures its text, with the caption given instead.
    ensurePolished();
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    int height = 0;
    if (option.toolButtonStyle != Qt::ToolButtonTextOnly) {
        width = option.iconSize.width();
        height = option.iconSize.height();
    }
    if (option.toolButtonStyle != Qt::ToolButtonIconOnly) {
        QSize text = metrics.size(Qt::TextShowMnemonic, caption);
        text.setWidth(text.width() + metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
        if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
            height += 4 + text.height();
            width = std::max(width, text.width());
        } else if (option.toolButtonStyle == Qt::ToolButtonTextBesideIcon) {
            width += 4 + text.width();
            height = std::max(height, text.height());
        } else {
            width = text.width();
            height = text.height();
        }
    }
    option.rect.setSize(QSize(width, height));
    if (popupMode() == QToolButton::MenuButtonPopup)
        width += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(width, height), this);
}

QString ToolbarCaptionButton::shownCaption() const
{
    const QString caption = text();
    // A caption that already holds a line break is kept as given, and a hint exactly equal to the
    // minimum width still counts as fitting.
    if (toolButtonStyle() != Qt::ToolButtonTextUnderIcon || caption.contains(QLatin1Char('\n')) ||
        hintFor(caption).width() <= minimumWidth()) {
        return caption;
    }
    const qsizetype middle = caption.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The strict comparison keeps the first of two equally near spaces: "ab c d" has its
        // middle at 3 and spaces at 2 and 4, so the break goes to 2.
        if (caption[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    }
    if (best < 0)
        return caption;
    QString wrapped = caption;
    wrapped[best] = QLatin1Char('\n');
    return wrapped;
}

QSize ToolbarCaptionButton::sizeHint() const
{
    return hintFor(shownCaption());
}

void ToolbarCaptionButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = shownCaption();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace orvane
