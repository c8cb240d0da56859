// The screen source of a recording: captures one display region frame by frame.
#pragma once

#include "recording/CapturedFrameQueue.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QScreen;

namespace orvane {

// A capture of one region of one display. start and stop return at once and are called on the GUI thread;
// the capture runs on its own thread and delivers its frames at the frame rate, numbered in order (a frame
// the screen did not change in time is delivered again, so the numbers follow the capture's clock).
// takeFrames is called by the recording's pump on its thread, between start and stop, never at the same
// time as either. A non-empty status text is a failure for the user;
// after stop no callback of that capture runs except a status already on its way.
class RecordingScreen {
public:
    virtual ~RecordingScreen() = default;
    // Stops a previous capture, then captures `region` (logical coordinates of `display`) at `fps`.
    virtual void start(QScreen* display, QRect region, int fps, std::function<void(QString)> status) = 0;
    // The frames captured since the last call (Format_ARGB32), oldest first; only the last few are kept for
    // a caller that does not take them in time. Empty before the first frame and after stop.
    virtual std::vector<CapturedFrame> takeFrames() = 0;
    virtual void stop() = 0;
};

// The platform's screen source, not started.
std::unique_ptr<RecordingScreen> createRecordingScreen();

} // namespace orvane
