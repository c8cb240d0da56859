// Turns the raw bytes of a microphone device into float chunks, a bounded read at a time.
#include "recording/MicrophoneReader.h"

#include <QIODevice>

#include <algorithm>

namespace orvane {

// Each read() takes at most about a tenth of a second from the device, joins it to the bytes left
// from earlier calls and hands the sink whole frames as interleaved floats.
MicrophoneReader::MicrophoneReader(QIODevice* device, const QAudioFormat& format, Sink sink)
    : m_device(device)
    , m_format(format)
    , m_sink(std::move(sink))
{}

int MicrophoneReader::bytesPerSample(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int16:
        return 2;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return 4;
    default:
        // Zero for an unknown format makes read() return before it divides by the frame size.
        return 0;
    }
}

void MicrophoneReader::read()
{
    if (!m_device)
        return;
    const int sampleBytes = bytesPerSample(m_format.sampleFormat());
    const int channels = m_format.channelCount();
    const qint64 frameBytes = qint64(sampleBytes) * channels;
    if (frameBytes < 1 || m_format.sampleRate() < 1)
        return;
    // Stereo Int16 at 48000 Hz gives 4800 * 4 = 19200 bytes; below 10 Hz the limit is still one
    // frame.
    const qint64 limit = std::max<qint64>(1, m_format.sampleRate() / 10) * frameBytes;
    const QByteArray chunk = m_device->read(limit);
    if (chunk.isEmpty())
        return;
    m_pending.append(chunk);
    const qint64 frames = m_pending.size() / frameBytes;
    if (frames < 1)
        return;
    m_samples.resize(std::size_t(frames * channels));
    const char* data = m_pending.constData();
    for (std::size_t i = 0; i < m_samples.size(); ++i)
        m_samples[i] = m_format.normalizedSampleValue(data + qint64(i) * sampleBytes);
    // A partial frame stays for the next call, keeping the channels aligned: 10 bytes of 4-byte
    // frames leave 2.
    m_pending.remove(0, frames * frameBytes);
    if (m_sink)
        m_sink(m_samples.data(), m_samples.size(), m_format.sampleRate(), channels);
}

} // namespace orvane
