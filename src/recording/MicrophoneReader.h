// Turns the raw bytes of a microphone device into float chunks, a bounded read at a time.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QPointer>

#include <functional>
#include <vector>

class QIODevice;

namespace orvane {

// Each read takes at most 100 ms of frames from the device whatever bytesAvailable says (Qt's PulseAudio
// pull device reports nothing until someone reads), converts whole frames to floats and hands them on; a
// partial frame waits for the next read.
class MicrophoneReader {
public:
    // (interleaved samples, count, sample rate, channels)
    using Sink = std::function<void(const float*, std::size_t, int, int)>;

    MicrophoneReader(QIODevice* device, const QAudioFormat& format, Sink sink);

    // Bytes per sample of `format`'s sample format (unsigned 8-bit, signed 16 and 32-bit, float); 0 for others.
    static int bytesPerSample(QAudioFormat::SampleFormat format);

    void read();

private:
    QPointer<QIODevice> m_device;
    QAudioFormat m_format;
    Sink m_sink;
    QByteArray m_pending;
    std::vector<float> m_samples;
};

} // namespace orvane
