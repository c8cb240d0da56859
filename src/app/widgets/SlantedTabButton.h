// A caption-only tab drawn as a parallelogram: the family tabs and the workspace mode switch.
#pragma once

#include <QPainterPath>
#include <QToolButton>

namespace orvane {

class SlantedTabButton : public QToolButton {
    Q_OBJECT
public:
    explicit SlantedTabButton(QWidget* parent = nullptr);

    // The outline for the current size: the top edge shifted right by the slant, the bottom
    // edge shifted left, slant = min(width / 4, 8).
    QPainterPath slantPath() const;
    static QPainterPath slantPath(int width, int height);
    static qreal slantFor(int width);

    // 68 wide for short captions, otherwise the caption's advance plus 28; always 26 high.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Presses on the transparent corner triangles do not count.
    bool hitButton(const QPoint& pos) const override;
};

} // namespace orvane
