// Turns the raw bytes of a microphone device into float chunks, a bounded read at a time.
#include "recording/MicrophoneReader.h"

#include <QIODevice>

#include <algorithm>

namespace orvane {

MicrophoneReader::MicrophoneReader(QIODevice* device, const QAudioFormat& format, Sink sink)
    : device_(device)
    , format_(format)
    , sink_(std::move(sink))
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
        return 0;
    }
}

void MicrophoneReader::read()
{
    if (!device_)
        return;
    const int sampleBytes = bytesPerSample(format_.sampleFormat());
    const int channels = format_.channelCount();
    const qint64 frameBytes = qint64(sampleBytes) * channels;
    if (frameBytes < 1 || format_.sampleRate() < 1)
        return;
    const qint64 limit = std::max<qint64>(1, format_.sampleRate() / 10) * frameBytes;
    const QByteArray chunk = device_->read(limit);
    if (chunk.isEmpty())
        return;
    pending_.append(chunk);
    const qint64 frames = pending_.size() / frameBytes;
    if (frames < 1)
        return;
    samples_.resize(std::size_t(frames * channels));
    const char* data = pending_.constData();
    for (std::size_t i = 0; i < samples_.size(); ++i)
        samples_[i] = format_.normalizedSampleValue(data + qint64(i) * sampleBytes);
    pending_.remove(0, frames * frameBytes);
    if (sink_)
        sink_(samples_.data(), samples_.size(), format_.sampleRate(), channels);
}

} // namespace orvane
