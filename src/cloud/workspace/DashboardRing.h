// The donut chart of the overview page: shares of one circle (quota use, works by type).
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

namespace orvane::dashboard {

// One arc in QPainter's sixteenths of a degree; a negative span runs clockwise.
struct RingArc {
    int start = 0;
    int span = 0;

    bool operator==(const RingArc&) const = default;
};

// The arcs of `fractions` one after another clockwise from twelve o'clock: a share below 0 has no
// span, one above 1 is a full circle, any other is truncated to whole sixteenths.
QList<RingArc> ringArcs(const QList<double>& fractions);

// Plain painted widget; it keeps the data it was made with (the page makes new charts on rebuild).
class Ring : public QWidget {
public:
    Ring(QList<double> fractions, QList<QColor> colors, QString centerText, QString caption, QColor trackColor,
         QColor textColor, QWidget* parent);
    ~Ring() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_fractions;
    QList<QColor> m_colors; // arcs past its end take the track colour
    QString m_centerText;
    QString m_caption;
    QColor m_trackColor;
    QColor m_textColor;
};

} // namespace orvane::dashboard
