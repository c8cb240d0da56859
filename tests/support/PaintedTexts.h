// The texts a widget paints, read through a recording paint device instead of pixels.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace orvane::testing {

// Paints nothing; keeps the text of every text item drawn.
class TextRecordingEngine : public QPaintEngine {
public:
    // Claims every feature so that QPainter passes its calls on directly instead of emulating
    // missing ones.
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}

    // Must be true: on false QPainter would not become active and no text would arrive.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    // Text that a widget turns into a path and paints as a shape ends here and is not recorded.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    // Keeps the text without its position. Text laid out over two lines arrives as two items and
    // so makes two entries.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    // Grows in painting order and is not cleared by begin(), so a second painting on the same
    // device adds to it.
    QStringList texts;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size)
        : m_size(size)
    {}
    ~TextRecordingDevice() override = default;

    // QPainter needs a non-const engine from this const method, which is why m_engine is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // Pixels to millimetres at the 96 dpi reported below: 25.4 / 96 is 254 / 960 in whole
            // numbers, so 96 pixels give 25, rounded down.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this value by the same scale, which gives a ratio of 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

// What `widget` itself paints (not its children), as the texts of its text items in order.
inline QStringList paintedTexts(QWidget* widget)
{
    // Each side is at least one pixel, so a widget of 0 x 20 gets a device of 1 x 20.
    TextRecordingDevice device(widget->size().expandedTo(QSize(1, 1)));
    // The empty flags replace a default that includes DrawChildren; with that default the texts of
    // child widgets would be recorded too.
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.texts();
}

} // namespace orvane::testing
