// The screen source of a recording: keeps the newest image of one display region.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QScreen;

namespace orvane {

// A capture of one region of one display. start and stop return at once and are called on the GUI thread;
// the capture runs on its own thread. latestFrame is called by the recording's pump on its thread, between
// start and stop, never at the same time as either. A non-empty status text is a failure for the user;
// after stop no callback of that capture runs except a status already on its way.
class RecordingScreen {
public:
    virtual ~RecordingScreen() = default;
    // Stops a previous capture, then captures `region` (logical coordinates of `display`) at `fps`.
    virtual void start(QScreen* display, QRect region, int fps, std::function<void(QString)> status) = 0;
    // The newest frame (Format_ARGB32, cheap to copy); null before the first one and after stop.
    virtual QImage latestFrame() = 0;
    virtual void stop() = 0;
};

// The platform's screen source, not started.
std::unique_ptr<RecordingScreen> createRecordingScreen();

} // namespace orvane
