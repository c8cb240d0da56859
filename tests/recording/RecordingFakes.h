// Shared by the recording tests: capture sources that deliver what the test gives them.
#pragma once

#include "recording/RecordingScreen.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemAudioCapture.h"

#include <QImage>
#include <QRect>

#include <functional>
#include <utility>

namespace orvane::recordingtest {

// What the fake sources saw and what the test makes them deliver.
struct FakeSources {
    int screenStarts = 0;
    int audioStarts = 0;
    bool screenStopped = false;
    bool audioStopped = false;
    QImage frame;
    QImage thenFrame; // when set, replaces `frame` once `frame` was taken
    QRect region;
    int fps = 0;
    std::function<void(QString)> screenStatus;
    std::function<void(QString)> audioStatus;
    std::function<void(std::span<const float>, int, int)> audioSamples;
};

class FakeScreen : public RecordingScreen {
public:
    explicit FakeScreen(FakeSources& sources)
        : m_sources(sources)
    {}
    void start(QScreen*, QRect region, int fps, std::function<void(QString)> status) override
    {
        ++m_sources.screenStarts;
        m_sources.region = region;
        m_sources.fps = fps;
        m_sources.screenStatus = std::move(status);
    }
    QImage latestFrame() override
    {
        const QImage taken = m_sources.frame;
        if (!taken.isNull() && !m_sources.thenFrame.isNull())
            m_sources.frame = std::exchange(m_sources.thenFrame, QImage());
        return taken;
    }
    void stop() override { m_sources.screenStopped = true; }

private:
    FakeSources& m_sources;
};

class FakeSystemAudio : public SystemAudioCapture {
public:
    explicit FakeSystemAudio(FakeSources& sources)
        : m_sources(sources)
    {}
    void start(std::function<void(std::span<const float>, int, int)> samples,
               std::function<void(QString)> status) override
    {
        ++m_sources.audioStarts;
        m_sources.audioSamples = std::move(samples);
        m_sources.audioStatus = std::move(status);
    }
    void stop() override { m_sources.audioStopped = true; }

private:
    FakeSources& m_sources;
};

// Service seams with the fake sources of `sources`, 4 GiB free and ffmpeg looked for under `toolBase`.
inline ScreenRecordingService::Seams fakeSeams(FakeSources& sources, const QString& toolBase)
{
    ScreenRecordingService::Seams result;
    result.createScreen = [&sources] { return std::make_unique<FakeScreen>(sources); };
    result.createSystemAudio = [&sources] { return std::make_unique<FakeSystemAudio>(sources); };
    result.freeBytes = [](const QString&) { return qint64(1) << 32; };
    result.encoderToolFolder = toolBase;
    return result;
}

} // namespace orvane::recordingtest
