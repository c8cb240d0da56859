// Shared by the recording tests: capture sources that deliver what the test gives them.
#pragma once

#include "recording/RecordingScreen.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemAudioCapture.h"

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane::recordingtest {

// The frames the fake screen captures. The recording's pump takes them on its own thread while the test
// adds them on the GUI thread.
class FakeFrames {
public:
    // `frame` is captured next, numbered one past the frame before.
    void capture(const QImage& frame)
    {
        std::lock_guard lock(m_mutex);
        m_frames.push(frame);
    }
    // `frame` is captured as number `index`: the frames numbered between were never taken by the pump.
    void capture(const QImage& frame, qint64 index)
    {
        std::lock_guard lock(m_mutex);
        m_frames.push(frame, index);
    }
    // From now on every take also captures `frame` once more, as a capture does that runs faster than the
    // frames are taken; a null image ends that.
    void stream(const QImage& frame)
    {
        std::lock_guard lock(m_mutex);
        m_stream = frame;
    }
    std::vector<CapturedFrame> take()
    {
        std::lock_guard lock(m_mutex);
        if (!m_stream.isNull())
            m_frames.push(m_stream);
        return m_frames.take();
    }

private:
    std::mutex m_mutex;
    CapturedFrameQueue m_frames;
    QImage m_stream;
};

// What the fake sources saw and what the test makes them deliver.
struct FakeSources {
    int screenStarts = 0;
    int audioStarts = 0;
    bool screenStopped = false;
    bool audioStopped = false;
    std::shared_ptr<FakeFrames> frames = std::make_shared<FakeFrames>();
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
        , m_frames(sources.frames)
    {}
    void start(QScreen*, QRect region, int fps, std::function<void(QString)> status) override
    {
        ++m_sources.screenStarts;
        m_sources.region = region;
        m_sources.fps = fps;
        m_sources.screenStatus = std::move(status);
    }
    std::vector<CapturedFrame> takeFrames() override { return m_frames->take(); }
    void stop() override { m_sources.screenStopped = true; }

private:
    FakeSources& m_sources;
    std::shared_ptr<FakeFrames> m_frames;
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
