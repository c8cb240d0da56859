// The system-sound source of a recording: delivers what the computer plays as float chunks.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace orvane {

// A capture of the system sound. start and stop return at once; chunks arrive on the capture's own thread
// as interleaved floats with their sample rate and channel count. The status callback gets "" once the
// capture runs and a text for the user when it fails; after stop no callback of that capture runs except
// a status already on its way.
class SystemAudioCapture {
public:
    virtual ~SystemAudioCapture() = default;
    // Stops a previous capture, then starts a new one.
    virtual void start(std::function<void(std::span<const float>, int, int)> samples,
                       std::function<void(QString)> status) = 0;
    virtual void stop() = 0;
};

// The platform's system-sound source, not started.
std::unique_ptr<SystemAudioCapture> createSystemAudioCapture();

} // namespace orvane
