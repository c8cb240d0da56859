// The frame ruler of the work area's timeline: numbered ticks and cells, the current frame,
// click and drag to seek, wheel zoom and Shift+wheel scrolling.
#pragma once

#include <QWidget>

namespace orvane {

// Holds no project data: the owner tells it the frame count and current frame, and it
// reports the frame the user picks through frameRequested.
class FrameTimelineWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinPixelsPerFrame = 0.2;
    static constexpr double MaxPixelsPerFrame = 32.0;

    explicit FrameTimelineWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void setFrames(int count, int current);
    // Zooms by `factor` keeping the frame under anchorX (widget pixels) in place.
    void zoomAt(double anchorX, double factor);
    void seekToX(double x);

    int frameCount() const { return m_frameCount; }
    int currentFrame() const { return m_currentFrame; }
    int firstFrame() const { return m_firstFrame; }
    double pixelsPerFrame() const { return m_pixelsPerFrame; }
    int visibleFrames() const;
    // Every how many frames a number is drawn.
    int labelStep() const;

public Q_SLOTS:
    void zoomIn();
    void zoomOut();

Q_SIGNALS:
    void frameRequested(int frame);
    void zoomChanged(double pixelsPerFrame);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    int maxFirst() const;
    void keepCurrentInView();

    int m_frameCount = 0;
    int m_currentFrame = 0;
    int m_firstFrame = 0;
    double m_pixelsPerFrame = 6.0;
    bool m_dragging = false;
};

} // namespace orvane
