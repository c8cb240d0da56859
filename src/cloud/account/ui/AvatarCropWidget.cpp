// Avatar crop: painting and dragging in source pixels.
#include "cloud/account/ui/AvatarCropWidget.h"

#include "i18n/UiText.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orvane {

// Shows the selected square of a picture scaled onto the widget and lets the mouse move it. The
// centre and the zoom are the whole selection; the square is derived from them whenever it is
// drawn or asked for, so zooming and dragging change those values, clamp the centre and repaint.
AvatarCropWidget::AvatarCropWidget(QWidget* parent)
    : QWidget(parent)
{}

void AvatarCropWidget::setImage(const QImage& image)
{
    m_image = image;
    m_center = QPointF(image.width() * 0.5, image.height() * 0.5);
    m_zoom = 1.0;
    update();
}

double AvatarCropWidget::side() const
{
    if (m_image.isNull())
        return 0.0;
    return std::min(m_image.width(), m_image.height()) / m_zoom;
}

void AvatarCropWidget::setZoom(int sliderValue)
{
    // A slider value of 250 gives zoom 2.5. Zooming out enlarges the square, so a centre that was
    // valid close to an edge has to be clamped again.
    m_zoom = std::clamp(sliderValue, 100, 500) / 100.0;
    clampCenter();
    update();
}

void AvatarCropWidget::clampCenter()
{
    if (m_image.isNull())
        return;
    // A 400 by 300 picture at zoom 2 has side 150, so the centre stays within 75..325 across and
    // 75..225 down. At zoom 1 the shorter axis has one allowed position, its middle.
    const double half = side() / 2.0;
    if (m_center.x() < half)
        m_center.setX(half);
    else if (m_center.x() > m_image.width() - half)
        m_center.setX(m_image.width() - half);
    if (m_center.y() < half)
        m_center.setY(half);
    else if (m_center.y() > m_image.height() - half)
        m_center.setY(m_image.height() - half);
}

QRectF AvatarCropWidget::cropRect() const
{
    if (m_image.isNull())
        return {};
    const double s = side();
    return QRectF(m_center.x() - s / 2.0, m_center.y() - s / 2.0, s, s);
}

void AvatarCropWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x26, 0x30));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_image.isNull()) {
        painter.setPen(Qt::lightGray);
        painter.drawText(rect(), Qt::AlignCenter, uiText("选择图片后，拖动和缩放裁剪"));
        return;
    }
    painter.drawImage(QRectF(0, 0, width(), height()), m_image, cropRect());
    const int w = width();
    const int h = height();
    painter.setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::SolidLine));
    painter.drawLine(w / 3, 0, w / 3, h);
    painter.drawLine(0, h / 3, w, h / 3);
    painter.drawLine(2 * w / 3, 0, 2 * w / 3, h);
    painter.drawLine(0, 2 * h / 3, w, 2 * h / 3);
    painter.setPen(QPen(QColor(0x80, 0xba, 0xda), 2, Qt::SolidLine));
    painter.drawRect(QRect(QPoint(1, 1), QPoint(w - 2, h - 2)));
}

void AvatarCropWidget::mousePressEvent(QMouseEvent* event)
{
    m_lastPos = event->position();
}

void AvatarCropWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_image.isNull() || width() <= 0)
        return;
    // One widget width of drag moves the crop by one crop side, against the drag: the picture
    // follows the mouse.
    const QPointF delta = event->position() - m_lastPos;
    // With a side of 150 shown on 340 pixels, dragging 34 pixels right moves the centre 15 source
    // pixels left. The width scales both axes, which matches the painted picture while the widget
    // is square.
    m_center -= delta * (side() / width());
    m_lastPos = event->position();
    clampCenter();
    update();
}

} // namespace orvane
