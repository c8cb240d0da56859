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
        : sources_(sources)
    {}
    void start(QScreen*, QRect region, int fps, std::function<void(QString)> status) override
    {
        ++sources_.screenStarts;
        sources_.region = region;
        sources_.fps = fps;
        sources_.screenStatus = std::move(status);
    }
    QImage latestFrame() override
    {
        const QImage taken = sources_.frame;
        if (!taken.isNull() && !sources_.thenFrame.isNull())
            sources_.frame = std::exchange(sources_.thenFrame, QImage());
        return taken;
    }
    void stop() override { sources_.screenStopped = true; }

private:
    FakeSources& sources_;
};

class FakeSystemAudio : public SystemAudioCapture {
public:
    explicit FakeSystemAudio(FakeSources& sources)
        : sources_(sources)
    {}
    void start(std::function<void(std::span<const float>, int, int)> samples,
               std::function<void(QString)> status) override
    {
        ++sources_.audioStarts;
        sources_.audioSamples = std::move(samples);
        sources_.audioStatus = std::move(status);
    }
    void stop() override { sources_.audioStopped = true; }

private:
    FakeSources& sources_;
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
