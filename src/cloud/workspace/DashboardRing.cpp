// The donut chart of the overview page.
#include "cloud/workspace/DashboardRing.h"

#include <QPainter>

#include <cmath>

namespace orvane::dashboard {

namespace {
// QPainter measures angles in sixteenths of a degree from three o'clock, positive
// counterclockwise, so 90 * 16 = 1440 points to the top.
constexpr int kTwelveOClock = 90 * 16;
constexpr int kFullCircle = 360 * 16;
constexpr qreal kPenWidth = 11;
} // namespace

QList<RingArc> ringArcs(const QList<double>& fractions)
{
    QList<RingArc> arcs;
    arcs.reserve(fractions.size());
    int start = kTwelveOClock;
    for (const double fraction : fractions) {
        int span = 0;
        // Comparing before converting keeps the cast in range: a huge or infinite fraction takes
        // the full circle here and is never cast to int.
        if (fraction > 1)
            span = kFullCircle;
        else if (fraction >= 0) // also keeps NaN at 0
            span = static_cast<int>(std::trunc(fraction * kFullCircle));
        // The span is negated to run clockwise, and the next arc starts where this one ends:
        // fractions 0.25 and 0.5 give {1440, -1440} and {0, -2880}.
        arcs.append({start, -span});
        start -= span;
    }
    return arcs;
}

Ring::Ring(QList<double> fractions, QList<QColor> colors, QString centerText, QString caption, QColor trackColor,
           QColor textColor, QWidget* parent)
    : QWidget(parent)
    , m_fractions(std::move(fractions))
    , m_colors(std::move(colors))
    , m_centerText(std::move(centerText))
    , m_caption(std::move(caption))
    , m_trackColor(std::move(trackColor))
    , m_textColor(std::move(textColor))
{
    setObjectName(QStringLiteral("CloudChart"));
    setFixedSize(145, 145);
    // Reads the members, because the parameters of the same meaning have already been moved from.
    setAccessibleName(m_centerText + QLatin1Char(' ') + m_caption);
}

Ring::~Ring() = default;

void Ring::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the outline, so half its width, 5.5 pixels, lies outside this
    // rectangle; the inset of 11 keeps the stroke inside the widget.
    const QRectF bounds(11, 11, width() - 22, height() - 22);
    painter.setPen(QPen(m_trackColor, kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Drawn first, so the track stays visible just where no arc covers it.
    painter.drawEllipse(bounds);

    const QList<RingArc> arcs = ringArcs(m_fractions);
    for (qsizetype i = 0; i < arcs.size(); ++i) {
        const QColor& color = i < m_colors.size() ? m_colors.at(i) : m_trackColor;
        painter.setPen(QPen(color, kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawArc(bounds, arcs.at(i).start, arcs.at(i).span);
    }

    painter.setPen(m_textColor);
    QFont large = font();
    large.setPointSize(21);
    large.setWeight(QFont::Bold);
    painter.setFont(large);
    painter.drawText(QRect(0, 46, width(), 38), Qt::AlignCenter, m_centerText);
    // The painter keeps the large bold font until it is replaced, so the caption needs the
    // widget's own font set again.
    painter.setFont(font());
    painter.drawText(QRect(0, 87, width(), 25), Qt::AlignCenter, m_caption);
}

} // namespace orvane::dashboard
