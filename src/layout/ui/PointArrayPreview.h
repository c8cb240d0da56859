// The live preview of a point array: the lamps of the result (thinned to a few thousand), the path
// of a path array and the centre of a polar array, scaled to fit the widget.
#pragma once

#include <QPointF>
#include <QWidget>

#include <vector>

namespace orvane {

class PointArrayPreview : public QWidget {
    Q_OBJECT
public:
    explicit PointArrayPreview(QWidget* parent = nullptr);

    void setPreview(std::vector<QPointF> points, std::vector<QPointF> path, QPointF center, bool showCenter);
    void clear();

    const std::vector<QPointF>& points() const { return m_points; }
    const std::vector<QPointF>& path() const { return m_path; }
    QPointF center() const { return m_center; }
    bool showsCenter() const { return m_showCenter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPointF> m_points;
    std::vector<QPointF> m_path;
    QPointF m_center;
    bool m_showCenter = false;
};

} // namespace orvane
