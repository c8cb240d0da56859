// The bar chart of the overview page.
#include "cloud/workspace/DashboardWeekBars.h"

#include <QDate>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>

namespace orvane::dashboard {

namespace {

constexpr qreal kRadius = 4;

// A day that is no object, or whose count is absent or not a whole number, counts as 0, the
// default of toInteger.
qint64 dayCount(const QJsonValue& day)
{
    return day.toObject().value(QLatin1String("count")).toInteger();
}

} // namespace

QList<WeekBarColumn> weekBarColumns(const QJsonArray& days, int width, int height)
{
    // Starting at 1 keeps the bar height division away from zero when there are no works at all.
    qint64 largest = 1;
    for (const QJsonValue& day : days)
        largest = std::max(largest, dayCount(day));
    const qsizetype n = days.size();
    const qreal slot = qreal(width) / qreal(n > 0 ? n : 1);
    // Of the 50 reserved pixels, 24 lie above the track for the count and 26 below it for the
    // date; a lower widget gets an empty area, not a negative one.
    const qreal area = height > 50 ? qreal(height - 50) : 0.0;
    const qreal barWidth = std::min(0.55 * slot, 32.0);

    QList<WeekBarColumn> columns;
    columns.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QJsonObject day = days.at(i).toObject();
        const qint64 count = dayCount(days.at(i));
        // Centres the bar in its slot: 7 days in 280 pixels give slots of 40 and bars of 22, so
        // the first bar starts at 20 - 11 = 9.
        const qreal x = slot * (qreal(i) + 0.5) - barWidth / 2;
        WeekBarColumn column;
        column.track = QRectF(x, 24, barWidth, area);
        if (count >= 1) {
            // Bars grow upwards from the foot of the track: at height 150 the area is 100, so a
            // count of 3 against a largest of 4 is 75 high and starts at 49.
            const qreal barHeight = area * qreal(count) / qreal(largest);
            column.bar = QRectF(x, 24 + area - barHeight, barWidth, barHeight);
        }
        column.countBox = QRectF(slot * qreal(i), 0, slot, 22);
        column.dateBox = QRectF(slot * qreal(i), height - 23, slot, 23);
        column.countText = QString::number(count);
        const QDate date = QDate::fromString(day.value(QLatin1String("date")).toString(), Qt::ISODate);
        column.dateText = date.isValid() ? date.toString(QStringLiteral("MM/dd")) : QString();
        columns.append(column);
    }
    return columns;
}

WeekBars::WeekBars(QJsonArray days, QColor barColor, QColor trackColor, QColor textColor, QWidget* parent)
    : QWidget(parent)
    , m_days(std::move(days))
    , m_barColor(std::move(barColor))
    , m_trackColor(std::move(trackColor))
    , m_textColor(std::move(textColor))
{}

WeekBars::~WeekBars() = default;

void WeekBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The columns are computed anew from the current size on each paint, so a resize leaves no
    // stale geometry.
    for (const WeekBarColumn& column : weekBarColumns(m_days, width(), height())) {
        // The text below sets a pen, which would outline the next column's rectangles if it were
        // not cleared here.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_trackColor);
        painter.drawRoundedRect(column.track, kRadius, kRadius);
        if (!column.bar.isNull()) {
            painter.setBrush(m_barColor);
            painter.drawRoundedRect(column.bar, kRadius, kRadius);
        }
        painter.setPen(m_textColor);
        painter.drawText(column.countBox, Qt::AlignCenter, column.countText);
        painter.drawText(column.dateBox, Qt::AlignCenter, column.dateText);
    }
}

} // namespace orvane::dashboard
