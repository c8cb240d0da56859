// The screen source on X11: a capture thread grabs the region itself at the frame rate and queues the frames.
#include "recording/RecordingScreen.h"

#include "recording/RecordingRegion.h"
#include "recording/linux/CaptureThreads.h"
#include "recording/linux/X11ScreenGrab.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace orvane {

namespace {

// Shared by the capture object and its thread, which outlives a stop by the moment it needs to end.
struct ScreenState {
    std::mutex mutex;
    std::condition_variable woken; // stop wakes the thread out of its wait for the next frame's moment
    CapturedFrameQueue frames;
    std::atomic<bool> stopped{false};
    std::function<void(QString)> status;

    // Only the first failure is reported, and none after stop.
    void report(const QString& text)
    {
        if (!stopped.exchange(true) && status)
            status(text);
    }
};

// Grabs frame n at n / fps seconds after the first, which is taken at once: the recording begins with the
// picture of the moment it was asked for, not after a helper program has started. A grab that overran its
// period is followed by the one of the period under way; the numbers it skipped stand for no picture, and
// the recording fills them with the frame before, as a grab that came late shows nothing newer either.
void captureFrames(const std::shared_ptr<ScreenState>& state, const QByteArray& display, QRect area, int fps)
{
    if (state->stopped.load())
        return;
    X11ScreenGrab grab;
    if (const QString problem = grab.open(display, area); !problem.isEmpty()) {
        state->report(QStringLiteral("屏幕采集失败：%1").arg(problem));
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point first = Clock::now();
    const auto momentOf = [&](qint64 number) { return first + std::chrono::nanoseconds(number * 1000000000 / fps); };
    qint64 number = 0;
    while (!state->stopped.load()) {
        QString problem;
        QImage frame = grab.grab(problem);
        if (frame.isNull()) {
            state->report(QStringLiteral("屏幕采集失败：%1").arg(problem));
            return;
        }
        std::unique_lock lock(state->mutex);
        if (state->stopped.load())
            return;
        state->frames.push(std::move(frame), number);
        const qint64 underway =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - first).count() * fps / 1000000000;
        number = std::max(number + 1, underway);
        state->woken.wait_until(lock, momentOf(number), [&state] { return state->stopped.load(); });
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
        const QPoint origin = display->geometry().topLeft();
        const QRect grabbed(
            QPoint(int(std::lround(origin.x() * ratio)) + area.x(), int(std::lround(origin.y() * ratio)) + area.y()),
            area.size());
        CaptureThreads::launch([state, displayName, grabbed, fps] { captureFrames(state, displayName, grabbed, fps); });
    }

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
        state->woken.notify_all();
    }

private:
    std::shared_ptr<ScreenState> m_current;
};

} // namespace

std::unique_ptr<RecordingScreen> createRecordingScreen()
{
    return std::make_unique<X11RecordingScreen>();
}

} // namespace orvane
