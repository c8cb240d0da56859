// Shared by the recording service tests: the service's seams over fake sources, a fake ffmpeg and a clock the
// test moves, with what the pump ticked and what the fake ffmpeg read; a display the test plugs in.
#pragma once

#include "RecordingFakes.h"
#include "RecordingTestSupport.h"
#include "recording/ScreenRecordingService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::recordingtest {

// The state each service test starts from (prepare, from init) and the helpers that read what happened.
class RecordingServiceFixture {
protected:
    using State = ScreenRecordingService::State;

    static constexpr qint64 MiB = 1024 * 1024;
    // How long a test waits for the fake ffmpeg or the pump's thread: far more than a loaded machine needs.
    static constexpr int WaitMs = 60000;

    static QImage filled(QColor colour, QSize size = QSize(16, 16))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    // A display the test plugs in beside the real ones, so it can change its size or unplug it.
    class TestDisplay : public QPlatformScreen {
    public:
        QRect geometry() const override { return QRect(5000, 0, 640, 480); }
        int depth() const override { return 32; }
        QImage::Format format() const override { return QImage::Format_ARGB32_Premultiplied; }

        // Adds a display and returns its QScreen; removeTestDisplay unplugs it (and deletes both).
        static QScreen* add()
        {
            auto* display = new TestDisplay;
            QWindowSystemInterface::handleScreenAdded(display);
            return display->screen();
        }
    };

    static void removeTestDisplay(QScreen* screen) { QWindowSystemInterface::handleScreenRemoved(screen->handle()); }

    // The service's 45 s watchdog: its one single-shot timer.
    static QTimer* watchdogOf(const ScreenRecordingService& service)
    {
        const QList<QTimer*> timers = service.findChildren<QTimer*>();
        QTimer* found = nullptr;
        for (QTimer* timer : timers) {
            if (timer->isSingleShot())
                found = timer;
        }
        return found;
    }

    std::unique_ptr<QTemporaryDir> dir;
    FakeSources sources;
    std::atomic<qint64> nowNs{0};
    // Read by the recording's pump on its own thread.
    std::atomic<qint64> free = 1024 * MiB;
    QString fakeFolder;
    std::atomic<bool> clockRunning = false;
    mutable std::mutex tickMutex;
    std::vector<ScreenRecordingService::Tick> tickLog;
    std::set<pid_t> tickThreads;

    ScreenRecordingService::Seams seams()
    {
        ScreenRecordingService::Seams result = fakeSeams(sources, dir->filePath(QStringLiteral("app")));
        result.clockNs = [this] { return nowNs.load(); };
        result.freeBytes = [this](const QString&) { return free.load(); };
        result.watchTick = [this](const ScreenRecordingService::Tick& tick) {
            std::lock_guard lock(tickMutex);
            clockRunning = tick.recordingNs >= 0;
            tickLog.push_back(tick);
            tickThreads.insert(pid_t(::syscall(SYS_gettid)));
        };
        return result;
    }

    ScreenRecordingOptions options(bool systemAudio = false) const
    {
        ScreenRecordingOptions result;
        result.screen = QGuiApplication::primaryScreen();
        result.region = QRect(10, 10, 64, 48);
        result.outputDirectory = dir->filePath(QStringLiteral("out"));
        result.fps = 25;
        result.systemAudio = systemAudio;
        return result;
    }

    void setTimeMs(qint64 ms) { nowNs = ms * 1000000; }

    // The pump ticks seen so far.
    std::vector<ScreenRecordingService::Tick> ticks() const
    {
        std::lock_guard lock(tickMutex);
        return tickLog;
    }

    // The last frame written by the pump, -1 before the first.
    qint64 lastFrame() const
    {
        std::lock_guard lock(tickMutex);
        return tickLog.empty() ? -1 : tickLog.back().lastFrame;
    }

    // Starts `service` and brings it to Recording with `first` as the first captured image, with ffmpeg reading.
    void startRecording(ScreenRecordingService& service, const ScreenRecordingOptions& settings, const QImage& first)
    {
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        service.start(settings);
        QCOMPARE(service.state(), State::Starting);
        if (settings.systemAudio) {
            QCOMPARE(sources.screenStarts, 0);
            sources.audioStatus(QString());
            QTRY_COMPARE(sources.screenStarts, 1);
        }
        sources.frames->capture(first);
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, WaitMs);
        waitForTheClock();
        // The watchdog guards the start until ffmpeg reads.
        QTRY_VERIFY_WITH_TIMEOUT(!watchdogOf(service)->isActive(), WaitMs);
    }

    // The recording clock starts with the first frame; the test's clock may move from then on.
    void waitForTheClock() { QTRY_VERIFY_WITH_TIMEOUT(clockRunning, WaitMs); }

    // What the fake ffmpeg's recording run read: the frames, the primer first, and the sound.
    QByteArray writtenFrames() const
    {
        QFile file(QDir(fakeFolder).filePath(QStringLiteral("frames0.raw")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray writtenSound() const
    {
        QFile file(QDir(fakeFolder).filePath(QStringLiteral("sound0.raw")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A fresh folder with the fake ffmpeg, the test's clock at 0, 1 GiB free and no ticks seen.
    void prepare()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sources = FakeSources{};
        nowNs = 0;
        clockRunning = false;
        {
            std::lock_guard lock(tickMutex);
            tickLog.clear();
            tickThreads.clear();
        }
        free = 1024 * MiB;
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine);
        QVERIFY(!fakeFolder.isEmpty());
    }

    // The last function's recording may still be checking its file on a worker: lets the check end and its
    // hand-over object go before the application does, or it is reported as leaked.
    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace orvane::recordingtest
