// The bar chart of the overview page: new works on each of the last seven days.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace orvane::dashboard {

// One column of the chart in widget pixels; `bar` is empty when the count is below 1.
struct WeekBarColumn {
    QRectF track;
    QRectF bar;
    QRectF countBox;
    QRectF dateBox;
    QString countText;
    QString dateText; // "MM/dd", empty for a date that does not parse

    bool operator==(const WeekBarColumn&) const = default;
};

// The columns of `days` ({"date", "count"} objects, left to right) in a `width` × `height` chart:
// slots of width / n, bars of at most 32 pixels, every bar scaled against the largest count.
QList<WeekBarColumn> weekBarColumns(const QJsonArray& days, int width, int height);

class WeekBars : public QWidget {
public:
    WeekBars(QJsonArray days, QColor barColor, QColor trackColor, QColor textColor, QWidget* parent);
    ~WeekBars() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QJsonArray m_days;
    QColor m_barColor;
    QColor m_trackColor;
    QColor m_textColor;
};

} // namespace orvane::dashboard
