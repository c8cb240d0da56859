// A click-through marker drawing the crawling border just outside the recorded region.
#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

namespace orvane {

// A 6-pixel ring around the region (never over it): blue while idle, red while `active`. The owner sets
// the region and the flag, then shows or hides it.
class RecordingRegionIndicator : public QWidget {
    Q_OBJECT

public:
    explicit RecordingRegionIndicator(QWidget* parent = nullptr);

    // Global logical coordinates; an empty region hides the marker.
    void setRegion(const QRect& region);
    QRect region() const { return m_region; }
    void setActive(bool active) { m_active = active; }
    bool active() const { return m_active; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRegion ring() const;

    QRect m_region;
    bool m_active = false;
    int m_phase = 0;
    QTimer m_timer;
};

} // namespace orvane
