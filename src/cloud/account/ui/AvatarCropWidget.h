// The square crop of an avatar picture: drag to move it, zoom to shrink it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace orvane {

// The crop square has the side min(width, height) / zoom in source pixels and stays inside the
// image; the widget shows exactly that square scaled onto itself.
class AvatarCropWidget : public QWidget {
    Q_OBJECT
public:
    explicit AvatarCropWidget(QWidget* parent = nullptr);

    // A new picture, centred at zoom 1.
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    QPointF center() const { return m_center; }
    double zoom() const { return m_zoom; }

    // A slider value of 100..500 (clamped) as zoom 1..5.
    void setZoom(int sliderValue);
    // Moves the centre so the crop square lies inside the image; nothing without an image.
    void clampCenter();
    // The crop square in source pixels; all zero without an image.
    QRectF cropRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double side() const;

    QImage m_image;
    QPointF m_center;
    QPointF m_lastPos;
    double m_zoom = 1.0;
};

} // namespace orvane
