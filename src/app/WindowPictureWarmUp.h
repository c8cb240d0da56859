// The window's picture in memory, made at a larger size and touched on a worker before the window paints.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QObject>

#include <cstdint>

class QWidget;

namespace orvane {

// A top-level window keeps its picture in a buffer it shares with the display server, made anew
// when the window grows past it. The first paint at that size then touches every page of tens of
// megabytes for the first time, which cost the GUI thread as much as the paint of every widget, in
// the same turn. When the window grows past the largest size its buffer had, this makes the buffer of
// the new size at once, has a worker touch it while the window's paints wait, and lets the window
// paint once it is touched; meanwhile the window shows what it showed.
class WindowPictureWarmUp : public QObject {
public:
    // Watches `window` (a top-level widget) from now on; it must outlive this object.
    explicit WindowPictureWarmUp(QWidget* window);
    // Stops a worker still touching the buffer (which goes with the window) and waits for it; the
    // window paints again.
    ~WindowPictureWarmUp() override;

    // Whether a worker is touching the buffer of a new size (the window's paints wait).
    bool warming() const { return m_warming; }
    // Whether windows grown from now on have their buffers touched ahead (on by default); tests turn
    // it off to see the window paint at once.
    static void setEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grown();
    // The worker's buffer is touched: the window paints, whole.
    void touched();
    // Stops a worker under way and waits for it (within a page); the window's paints may go on
    // again, but none is asked for. Whether one was under way.
    bool stopTouching();

    QWidget* m_window;
    TaskHandle m_touch;
    std::int64_t m_largestPixels = 0; // of the buffer, once it was seen
    int m_generation = 0;             // of the last worker started
    bool m_warming = false;
};

} // namespace orvane
