// The screen source on X11: the bundled ffmpeg grabs the region and a reader thread queues its frames.
#include "recording/RecordingScreen.h"

#include "media/MediaTools.h"
#include "recording/RecordingRegion.h"
#include "recording/linux/CaptureThreads.h"
#include "recording/linux/ChildProcess.h"
#include "recording/linux/FramePipeCapacity.h"
#include "recording/linux/ScreenCaptureArguments.h"
#include "recording/linux/ScreenFrameReader.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvane {

namespace {

// Shared by the capture object and its reader thread, which outlives a stop by the moment it needs to end.
struct ScreenState {
    std::mutex mutex;
    CapturedFrameQueue frames;
    std::atomic<bool> stopped{false};
    std::function<void(QString)> status;
    int wake[2] = {-1, -1}; // stop writes a byte so the reader leaves its wait at once

    ScreenState() { ::pipe2(wake, O_CLOEXEC | O_NONBLOCK); }
    ~ScreenState()
    {
        for (int fd : wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Only the first failure is reported, and none after stop.
    void report(const QString& text)
    {
        if (!stopped.exchange(true) && status)
            status(text);
    }
};

void readFrames(const std::shared_ptr<ScreenState>& state, const QString& tool, const QStringList& arguments,
                QSize size)
{
    if (state->stopped.load())
        return;
    ChildProcess child;
    // Room for whole frames: ffmpeg hands a frame over in one write and goes on grabbing while this thread
    // waits for the processor, instead of stalling its grabs on every part of a frame.
    const QString startError =
        child.start(tool, arguments, framePipeCapacity(qint64(size.width()) * size.height() * 4));
    if (!startError.isEmpty()) {
        state->report(QStringLiteral("屏幕采集失败：%1").arg(startError));
        return;
    }
    ScreenFrameReader reader(child.outputFd(), child.errorFd(), state->wake[0], size);
    const auto accept = [&state] { return !state->stopped.load(); };
    ScreenFrameReader::Result result = ScreenFrameReader::Result::Frame;
    while (result == ScreenFrameReader::Result::Frame && !state->stopped.load())
        result = reader.next(state->mutex, state->frames, accept);
    const int waitStatus = child.killAndReap();
    if (result == ScreenFrameReader::Result::Ended && !state->stopped.load()) {
        QString detail = QString::fromUtf8(reader.errorTail()).trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("ffmpeg exited (status %1)").arg(waitStatus);
        state->report(QStringLiteral("屏幕采集失败：%1").arg(detail));
    }
}

class X11RecordingScreen final : public RecordingScreen {
public:
    ~X11RecordingScreen() override { stop(); }

    void start(QScreen* display, QRect region, int fps, std::function<void(QString)> status) override
    {
        stop();
        auto state = std::make_shared<ScreenState>();
        state->status = std::move(status);
        m_current = state;
        const QByteArray displayName = qgetenv("DISPLAY");
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || displayName.isEmpty()) {
            state->report(QStringLiteral("屏幕录制需要 X11 桌面会话。"));
            return;
        }
        if (display == nullptr) {
            state->report(QStringLiteral("录制显示器已断开。"));
            return;
        }
        const qreal ratio = display->devicePixelRatio();
        const QSize logical = display->size();
        const QSize pixels(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)));
        const QRect area = mapRegionToPixels(pixels, logical, region);
        if (!area.isValid() || qint64(area.width()) * area.height() > MaxRecordingPixels) {
            state->report(QStringLiteral("录制区域需在4K像素以内。"));
            return;
        }
        const QString tool = findBundledTool(QStringLiteral("ffmpeg"));
        if (tool.isEmpty()) {
            state->report(QStringLiteral("未找到Orvane视频组件。"));
            return;
        }
        const QPoint origin = display->geometry().topLeft();
        const int x = int(std::lround(origin.x() * ratio)) + area.x();
        const int y = int(std::lround(origin.y() * ratio)) + area.y();
        // The grab is fully described by its options, so ffmpeg probes it briefly: otherwise it reads frames
        // for the better part of a second to learn what it already knows, and the recording's first frame
        // waits for that.
        const QStringList arguments =
            QStringList{QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-nostdin"),
                        QStringLiteral("-probesize"),
                        QStringLiteral("32"),
                        QStringLiteral("-analyzeduration"),
                        QStringLiteral("0"),
                        QStringLiteral("-f"),
                        QStringLiteral("x11grab"),
                        QStringLiteral("-draw_mouse"),
                        QStringLiteral("1"),
                        QStringLiteral("-framerate"),
                        QString::number(fps),
                        QStringLiteral("-video_size"),
                        QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
                        QStringLiteral("-i"),
                        QStringLiteral("%1+%2,%3").arg(QString::fromLocal8Bit(displayName)).arg(x).arg(y)} +
            screenCaptureOutputArguments(fps);
        m_frameSize = area.size();
        CaptureThreads::launch(
            [state, tool, arguments, size = area.size()] { readFrames(state, tool, arguments, size); });
    }

    QSize frameSize() const override { return m_frameSize; }

    std::vector<CapturedFrame> takeFrames() override
    {
        if (!m_current)
            return {};
        std::lock_guard lock(m_current->mutex);
        return m_current->frames.take();
    }

    void stop() override
    {
        const std::shared_ptr<ScreenState> state = std::move(m_current);
        m_current.reset();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            state->stopped.store(true);
            state->frames.clear();
        }
        if (state->wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(state->wake[1], &byte, 1);
        }
    }

private:
    std::shared_ptr<ScreenState> m_current;
    QSize m_frameSize; // of the capture started last
};

} // namespace

std::unique_ptr<RecordingScreen> createRecordingScreen()
{
    return std::make_unique<X11RecordingScreen>();
}

} // namespace orvane
