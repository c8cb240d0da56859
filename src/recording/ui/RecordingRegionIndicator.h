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
    QRect region() const { return region_; }
    void setActive(bool active) { active_ = active; }
    bool active() const { return active_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRegion ring() const;

    QRect region_;
    bool active_ = false;
    int phase_ = 0;
    QTimer timer_;
};

} // namespace orvane
