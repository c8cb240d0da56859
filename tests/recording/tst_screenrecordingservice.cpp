// The recording service with fake capture sources, a fake ffmpeg and a clock the test moves: the checks
// of start, the start sequence with system sound first, frames written as the capture numbers them (gaps
// repeat the frame before, repeated pictures counted as the file holds them), an encoder far behind dropping
// frames with their sound, the sound written to match the video, stop and failures ending in Idle, a
// recording that cannot go on saving what it has, stale callbacks, the free-space watch and the file name.
#include "RecordingFakes.h"
#include "RecordingTestSupport.h"
#include "i18n/UiText.h"
#include "i18n/UiLanguage.h"
#include "recording/RecordingScreen.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemAudioCapture.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

using State = ScreenRecordingService::State;

constexpr qint64 MiB = 1024 * 1024;
// How long a test waits for the fake ffmpeg or the pump's thread: far more than a loaded machine needs.
constexpr int WaitMs = 60000;

QImage filled(QColor colour, QSize size = QSize(16, 16))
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

void removeTestDisplay(QScreen* screen)
{
    QWindowSystemInterface::handleScreenRemoved(screen->handle());
}

// The service's 45 s watchdog: its one single-shot timer.
QTimer* watchdogOf(const ScreenRecordingService& service)
{
    const QList<QTimer*> timers = service.findChildren<QTimer*>();
    QTimer* found = nullptr;
    for (QTimer* timer : timers) {
        if (timer->isSingleShot())
            found = timer;
    }
    return found;
}

} // namespace

class TestScreenRecordingService : public QObject {
    Q_OBJECT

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

private Q_SLOTS:
    void cleanupTestCase()
    {
        // The last function's recording may still be checking its file on a worker: let the check end
        // and its hand-over object go before the application does, or it is reported as leaked.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void init()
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

    void startRefusesBadOptions_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        const QString region = QStringLiteral("请选择同一显示器内至少16×16的录制区域。");
        QTest::newRow("no display") << "screen" << region;
        QTest::newRow("0 fps") << "fps 0" << region;
        QTest::newRow("61 fps") << "fps 61" << region;
        QTest::newRow("15 wide") << "region 15x300" << region;
        QTest::newRow("off the display") << "region outside" << region;
        QTest::newRow("32 kHz") << "rate" << QStringLiteral("音频采样率必须为44.1 kHz或48 kHz。");
        QTest::newRow("microphone without a device") << "microphone" << QStringLiteral("没有可用的麦克风。");
        QTest::newRow("no folder") << "folder empty" << QStringLiteral("无法创建录屏保存目录。");
        QTest::newRow("folder under a file") << "folder file" << QStringLiteral("无法创建录屏保存目录。");
        QTest::newRow("under 256 MiB free") << "free" << QStringLiteral("保存磁盘可用空间不足256MB。");
    }
    void startRefusesBadOptions()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        ScreenRecordingOptions settings = options();
        if (change == QStringLiteral("screen"))
            settings.screen = nullptr;
        else if (change == QStringLiteral("fps 0"))
            settings.fps = 0;
        else if (change == QStringLiteral("fps 61"))
            settings.fps = 61;
        else if (change == QStringLiteral("region 15x300"))
            settings.region = QRect(0, 0, 15, 300);
        else if (change == QStringLiteral("region outside"))
            settings.region = QRect(QPoint(settings.screen->size().width() - 20, 0), QSize(40, 40));
        else if (change == QStringLiteral("rate"))
            settings.audioSampleRate = 32000;
        else if (change == QStringLiteral("microphone"))
            settings.microphone = true;
        else if (change == QStringLiteral("folder empty"))
            settings.outputDirectory.clear();
        else if (change == QStringLiteral("folder file")) {
            QVERIFY(writeBytes(dir->filePath(QStringLiteral("file")), "x"));
            settings.outputDirectory = dir->filePath(QStringLiteral("file/sub"));
        } else if (change == QStringLiteral("free"))
            free = 256 * MiB - 1;
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        QCOMPARE(states.size(), 0);
        QCOMPARE(service.state(), State::Idle);
        QCOMPARE(sources.screenStarts + sources.audioStarts, 0);
    }

    void aRegionTouchingTheDisplaysEdgesIsAccepted()
    {
        ScreenRecordingOptions settings = options();
        settings.region = QRect(QPoint(0, 0), settings.screen->size());
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(service.state(), State::Starting);
        QCOMPARE(sources.region, settings.region);
        QCOMPARE(sources.fps, 25);
    }

    void systemSoundStartsFirst()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        service.start(options(true));
        QCOMPARE(sources.audioStarts, 1);
        QCOMPARE(sources.screenStarts, 0);
        QTest::qWait(50);
        QCOMPARE(sources.screenStarts, 0);
        // Reported from the capture's own thread, handled on the GUI thread.
        std::thread([this] { sources.audioStatus(QString()); }).join();
        QTRY_COMPARE(sources.screenStarts, 1);
        // A second start while one runs is answered, and changes nothing.
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(true));
        QCOMPARE(sources.audioStarts, 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(statesOf(states), QList<State>{State::Starting});
    }

    void aSystemSoundErrorFailsWithoutTheScreen()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(true));
        sources.audioStatus(QStringLiteral("系统声音采集失败：Connection refused"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("系统声音采集失败：Connection refused"));
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        QCOMPARE(sources.screenStarts, 0);
        QVERIFY(sources.audioStopped);
    }

    void stopBeforeTheFirstFrameIsTooShort()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        service.start(options());
        service.stop();
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping}));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("录制过短，未生成有效视频。"));
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        QCOMPARE(saved.size(), 0);
        QVERIFY(sources.screenStopped);
    }

    void callbacksOfAnEarlierRecordingAreIgnored()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(true));
        const std::function<void(QString)> staleAudio = sources.audioStatus;
        service.stop();
        QTRY_COMPARE(service.state(), State::Idle);
        QCOMPARE(failed.size(), 1);
        service.start(options(true));
        staleAudio(QStringLiteral("old failure"));
        staleAudio(QString());
        QTest::qWait(50);
        QCOMPARE(sources.screenStarts, 0);
        QCOMPARE(service.state(), State::Starting);
        sources.audioStatus(QString());
        QTRY_COMPARE(sources.screenStarts, 1);
        const std::function<void(QString)> firstScreen = sources.screenStatus;
        QCOMPARE(failed.size(), 1);
        // And a screen failure of the current recording counts.
        firstScreen(QStringLiteral("屏幕采集失败：gone"));
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("屏幕采集失败：gone"));
    }

    // The capture's numbers pace the video, not the clock: every captured frame is written once, in order,
    // a number the pump never got repeats the frame before, and the repeated frames are those whose picture
    // equals the frame before, as in the file.
    void framesFollowTheCapture()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy progress(&service, &ScreenRecordingService::progress);
        QSignalSpy preview(&service, &ScreenRecordingService::previewReady);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        ScreenRecordingOptions settings = options();
        service.start(settings);
        // Captured while the encoder starts: both are kept, the first is the video's first.
        sources.frames->capture(filled(Qt::red));
        sources.frames->capture(filled(Qt::green));
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, WaitMs);
        waitForTheClock();
        QTRY_COMPARE(preview.size(), 1);
        QTRY_COMPARE(progress.size(), 1);
        QCOMPARE(progress.at(0).at(0).toLongLong(), 0);
        QCOMPARE(progress.at(0).at(1).toULongLong(), 0u);
        // The clock alone writes nothing.
        QTRY_COMPARE(lastFrame(), 1);
        setTimeMs(120);
        QTest::qWait(50);
        QCOMPARE(lastFrame(), 1);
        // Capture frame 2 follows the second; 3 and 4 never reached the pump, so 5 comes after two repeats of
        // 2; 6 shows the same picture as 5 and counts as repeated too; then seven at once, more than one tick
        // writes.
        sources.frames->capture(filled(Qt::blue));
        QTRY_COMPARE(lastFrame(), 2);
        sources.frames->capture(filled(Qt::yellow), 5);
        QTRY_COMPARE(lastFrame(), 5);
        sources.frames->capture(filled(Qt::yellow));
        QTRY_COMPARE(lastFrame(), 6);
        for (int frame = 7; frame <= 13; ++frame)
            sources.frames->capture(filled(QColor(frame, 0, 0)));
        QTRY_COMPARE(lastFrame(), 13);
        setTimeMs(1000);
        QTRY_COMPARE(progress.size(), 2);
        QCOMPARE(progress.at(1).at(0).toLongLong(), 1000);
        QCOMPARE(progress.at(1).at(1).toULongLong(), quint64(2 + 1));
        QCOMPARE(lastFrame(), 13);
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);

        // The primer first, then the video: the first capture, and the frames after it.
        const int frameBytes = 16 * 16 * 3;
        const QByteArray frames = writtenFrames();
        QCOMPARE(frames.size(), 15 * frameBytes);
        const auto colourOf = [&](int index) {
            const auto* pixel = reinterpret_cast<const uchar*>(frames.constData() + index * frameBytes);
            return QColor(pixel[0], pixel[1], pixel[2]);
        };
        const QList<QColor> expected{Qt::red,          Qt::red,          Qt::green,       Qt::blue,
                                     Qt::blue,         Qt::blue,         Qt::yellow,      Qt::yellow,
                                     QColor(7, 0, 0),  QColor(8, 0, 0),  QColor(9, 0, 0), QColor(10, 0, 0),
                                     QColor(11, 0, 0), QColor(12, 0, 0), QColor(13, 0, 0)};
        for (int index = 0; index < expected.size(); ++index)
            QCOMPARE(colourOf(index), expected[index]);
    }

    // The encoder far behind the capture costs frames, never the recording: capture numbers 11 to 39 never
    // reached the pump (more than a second of them), so they are dropped rather than repeated, and the
    // sound of their moment goes with them: each frame's sound is still the sound of its own moment.
    // The saved figure counts the moments left out before the last frame the file holds: a file a full disk cut
    // short before the gap has none.
    void anEncoderFarBehindDropsFramesWithTheirSound_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<quint64>("savedDrops");
        QTest::newRow("the file holds every frame") << QStringLiteral("counted") << quint64(29);
        QTest::newRow("the file ends before the gap") << QStringLiteral("counted:5") << quint64(0);
    }
    void anEncoderFarBehindDropsFramesWithTheirSound()
    {
        QFETCH(QString, mode);
        QFETCH(quint64, savedDrops);
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine, {mode});
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy progress(&service, &ScreenRecordingService::progress);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        const auto picture = [](int number) { return filled(QColor(number, 0, 0)); };
        startRecording(service, options(true), picture(0));
        // The sound of capture number n (its 40 ms) is n / 1000, delivered at its end.
        QList<int> kept{0};
        for (int number = 0; number <= 50; ++number) {
            setTimeMs((number + 1) * 40);
            sources.audioSamples(std::vector<float>(3840, float(number) / 1000.0f), 48000, 2);
            if (number == 0 || (number > 10 && number < 40))
                continue;
            sources.frames->capture(picture(number), number);
            kept << number;
            QTRY_COMPARE_WITH_TIMEOUT(lastFrame(), qint64(kept.size() - 1), WaitMs);
        }
        QCOMPARE(failed.size(), 0);
        QCOMPARE(service.state(), State::Recording);
        QTRY_COMPARE(progress.size(), 3);
        QCOMPARE(progress.at(2).at(1).toULongLong(), 0u);
        QCOMPARE(progress.at(2).at(2).toULongLong(), 29u);
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(saved.at(0).at(1).toString(), QString());

        QCOMPARE(saved.at(0).at(2).value<RecordingSummary>().droppedFrames, savedDrops);
        const int frameBytes = 16 * 16 * 3;
        const QByteArray frames = writtenFrames().mid(frameBytes); // after the primer
        QCOMPARE(frames.size(), kept.size() * frameBytes);
        const QByteArray sound = writtenSound();
        QCOMPARE(sound.size(), kept.size() * 1920 * 2 * qsizetype(sizeof(float)));
        for (int frame = 0; frame < kept.size(); ++frame) {
            QCOMPARE(int(uchar(frames.at(frame * frameBytes))), kept[frame]);
            // The first and last sample of the frame's 40 ms.
            for (const qsizetype sample : {qsizetype(frame) * 3840, qsizetype(frame) * 3840 + 3839}) {
                float value = 0;
                std::memcpy(&value, sound.constData() + sample * qsizetype(sizeof(float)), sizeof(float));
                QCOMPARE(value, float(kept[frame]) / 1000.0f);
            }
        }
    }

    // An encoder that cannot keep up for a while: the video lags the capture by at most a second of frames,
    // the recording goes on, and once it catches up the recording is saved with every frame written.
    void aSlowEncoderCostsFramesNotTheRecording()
    {
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line, {QStringLiteral("lagging")});
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        ScreenRecordingOptions settings = options();
        settings.region = QRect(0, 0, 320, 240);
        service.start(settings);
        // A capture that delivers a frame whenever the pump looks: far faster than this encoder reads at first.
        sources.frames->stream(filled(Qt::red, QSize(320, 240)));
        QTRY_VERIFY_WITH_TIMEOUT(!ticks().empty() && ticks().back().dropped > 0, WaitMs);
        const qint64 before = lastFrame();
        QTRY_VERIFY_WITH_TIMEOUT(lastFrame() > before + 100, WaitMs);
        QCOMPARE(failed.size(), 0);
        service.stop();
        sources.frames->stream(QImage());
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(writtenFrames().size(), (lastFrame() + 2) * 320 * 240 * 3); // the primer too
        qint64 previous = -1;
        for (const ScreenRecordingService::Tick& tick : ticks()) {
            QVERIFY(tick.lastFrame >= previous);
            previous = tick.lastFrame;
            if (tick.recordingNs >= 0)
                QVERIFY2(tick.due - tick.lastFrame <= 25, qPrintable(QString::number(tick.due - tick.lastFrame)));
        }
    }

    // Frames the encoder could not take yet when the recording stops are written still: numbers 1 to 8 wait
    // for a reader that takes 4 KiB at a time, and all of them reach the file.
    void theFramesWaitingAtTheStopAreSaved()
    {
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line, {QStringLiteral("lagging")});
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        ScreenRecordingOptions settings = options();
        settings.region = QRect(0, 0, 320, 240);
        const QSize size(320, 240);
        startRecording(service, settings, filled(QColor(0, 0, 0), size));
        for (int number = 1; number <= 8; ++number)
            sources.frames->capture(filled(QColor(number, 0, 0), size));
        QTRY_VERIFY_WITH_TIMEOUT(!ticks().empty() && ticks().back().refusal == RecordingEncoder::Refusal::Backlog,
                                 WaitMs);
        QVERIFY2(lastFrame() < 8, qPrintable(QString::number(lastFrame())));
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(lastFrame(), 8);
        const int frameBytes = 320 * 240 * 3;
        const QByteArray frames = writtenFrames().mid(frameBytes); // after the primer
        QCOMPARE(frames.size(), 9 * frameBytes);
        for (int number = 0; number <= 8; ++number)
            QCOMPARE(int(uchar(frames.at(number * frameBytes))), number);
    }

    // The GUI thread may be busy painting: frames are written without it, and it gets at most four previews
    // a second of the clock; one that it could not take in time is replaced by a newer one.
    void previewsAreFewAndTheNewest()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy preview(&service, &ScreenRecordingService::previewReady);
        startRecording(service, options(), filled(Qt::red));
        QTRY_COMPARE(preview.size(), 1);
        // Two seconds of frames, each written before the next is captured.
        for (int frame = 1; frame <= 50; ++frame) {
            setTimeMs(frame * 40);
            sources.frames->capture(filled(QColor(frame, 0, 0)));
            QTRY_COMPARE(lastFrame(), qint64(frame));
        }
        QTest::qWait(30);
        const qsizetype inTwoSeconds = preview.size() - 1;
        QVERIFY2(inTwoSeconds >= 4 && inTwoSeconds <= 8, qPrintable(QString::number(inTwoSeconds)));

        // The GUI thread handles no events for more than a second of frames, the last of them magenta.
        preview.clear();
        QDeadlineTimer deadline(WaitMs);
        const auto writtenWithoutEvents = [&](qint64 frame) {
            while (lastFrame() < frame && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return lastFrame() >= frame;
        };
        for (int frame = 51; frame <= 75; ++frame) {
            setTimeMs(frame * 40);
            sources.frames->capture(filled(QColor(frame, 0, 0)));
            QVERIFY(writtenWithoutEvents(frame));
        }
        setTimeMs(3280);
        sources.frames->capture(filled(Qt::magenta));
        QVERIFY(writtenWithoutEvents(76));
        QCOMPARE(preview.size(), 0);
        QTRY_COMPARE(preview.size(), 1);
        QTest::qWait(50);
        QCOMPARE(preview.size(), 1);
        QCOMPARE(preview.at(0).at(0).value<QImage>().pixelColor(0, 0), QColor(Qt::magenta));
    }

    void thePumpsThreadEndsWithTheRecording_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("saved") << "stop";
        QTest::newRow("stopped by a resized region") << "resize";
        QTest::newRow("destroyed") << "destroy";
    }
    void thePumpsThreadEndsWithTheRecording()
    {
        QFETCH(QString, end);
        auto service = std::make_unique<ScreenRecordingService>(nullptr, seams());
        QSignalSpy saved(service.get(), &ScreenRecordingService::saved);
        QSignalSpy failed(service.get(), &ScreenRecordingService::failed);
        startRecording(*service, options(), filled(Qt::red));
        setTimeMs(40);
        sources.frames->capture(filled(Qt::green));
        QTRY_COMPARE(lastFrame(), 1);
        std::set<pid_t> threads;
        {
            std::lock_guard lock(tickMutex);
            threads = tickThreads;
        }
        QCOMPARE(threads.size(), std::size_t(1));
        const pid_t pumpThread = *threads.begin();
        QVERIFY(pumpThread != pid_t(::syscall(SYS_gettid)));
        const QString task = QStringLiteral("/proc/self/task/%1").arg(pumpThread);
        QVERIFY(QFileInfo::exists(task));
        if (end == QStringLiteral("stop")) {
            service->stop();
            QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        } else if (end == QStringLiteral("resize")) {
            sources.frames->capture(filled(Qt::red, QSize(18, 16)));
            QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        } else {
            service.reset();
        }
        // Nothing ticks any more, and the thread has ended.
        const std::size_t seen = ticks().size();
        setTimeMs(4000);
        sources.frames->capture(filled(Qt::blue));
        QTest::qWait(50);
        QCOMPARE(ticks().size(), seen);
        QTRY_VERIFY(!QFileInfo::exists(task));
    }

    // An ffmpeg that never begins to read: the clock runs from the first frame, the frames wait for it within
    // the pipe's bound and a second's lag, and the watchdog still guards the start.
    void theWatchdogGuardsAnEncoderThatNeverReads()
    {
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line, {QStringLiteral("hang")});
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QTimer* watchdog = watchdogOf(service);
        service.start(options());
        sources.frames->capture(filled(Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, WaitMs);
        setTimeMs(10000);
        sources.frames->capture(filled(Qt::green), 300);
        // Frame 0 went into the pipe; the 299 moments behind frame 300 are more than a second of lag.
        QTRY_VERIFY(!ticks().empty() && ticks().back().lastFrame == 1);
        QCOMPARE(ticks().back().dropped, 299);
        QCOMPARE(ticks().back().recordingNs, 10000 * 1000000LL);
        QCOMPARE(ticks().back().firstIndex, 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(watchdog->isActive());
        // The screen was fine: the machine was too busy for ffmpeg. Nothing it never read is kept.
        QVERIFY(QMetaObject::invokeMethod(watchdog, "timeout"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(
            failed.at(0).at(0).toString(),
            QStringLiteral("视频编码器在45秒内没有开始读取画面，电脑当前过于繁忙。请关闭占用处理器的程序后重试。"));
        QCOMPARE(saved.size(), 0);
        QCOMPARE(QDir(dir->filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList());
    }

    // ffmpeg takes a second and a half to start reading, as on a loaded machine: the video's first frame is
    // the first capture, its clock starts at the click on the test's clock, and every frame captured while
    // ffmpeg started follows in order.
    void theRecordingBeginsAtTheClickWhileTheEncoderStarts()
    {
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line, {QStringLiteral("late")});
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QTimer* watchdog = watchdogOf(service);
        const auto picture = [](qint64 number) { return filled(QColor(int(number), 0, 0)); };
        setTimeMs(500); // the click
        service.start(options());
        sources.frames->capture(picture(0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(clockRunning, WaitMs);
        // A capture every 40 ms of the test's clock until ffmpeg reads.
        qint64 number = 0;
        while (watchdog->isActive() && number < 200) {
            QTest::qWait(40);
            ++number;
            setTimeMs(500 + number * 40);
            sources.frames->capture(picture(number), number);
        }
        QVERIFY(!watchdog->isActive());
        QCOMPARE(failed.size(), 0);
        for (int more = 1; more <= 3; ++more)
            sources.frames->capture(picture(number + more), number + more);
        QTRY_COMPARE_WITH_TIMEOUT(lastFrame(), number + 3, WaitMs);
        const ScreenRecordingService::Tick first = ticks().front();
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(first.firstIndex, 0);
        QCOMPARE(first.clockNs - first.recordingNs, 500 * 1000000LL);
        const int frameBytes = 16 * 16 * 3;
        const QByteArray frames = writtenFrames().mid(frameBytes); // after the primer
        QCOMPARE(frames.size(), (number + 4) * frameBytes);
        for (qint64 frame = 0; frame <= number + 3; ++frame)
            QCOMPARE(int(uchar(frames.at(frame * frameBytes))), int(frame));
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("text"); // the start of the failure text; empty: no failure is signalled
        const QStringList ok{QStringLiteral("ok")};
        QTest::newRow("stopped before the first frame")
            << "stop early" << true << ok << QStringLiteral("录制过短，未生成有效视频。");
        QTest::newRow("the video run fails")
            << "wait" << true << QStringList{QStringLiteral("noisy")} << QStringLiteral("录制视频处理失败：");
        QTest::newRow("the video run ends early")
            << "wait" << false << QStringList{QStringLiteral("early")} << QStringLiteral("视频编码提前结束。");
        QTest::newRow("the file does not play")
            << "stop" << true << QStringList{QStringLiteral("broken")} << QStringLiteral("录制文件无法播放，未保留：");
    }
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, how);
        QFETCH(bool, sound);
        QFETCH(QStringList, modes);
        QFETCH(QString, text);
        fakeFolder = installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine, modes);
        auto service = std::make_unique<ScreenRecordingService>(nullptr, seams());
        QSignalSpy failed(service.get(), &ScreenRecordingService::failed);
        QSignalSpy saved(service.get(), &ScreenRecordingService::saved);
        const QDir out(dir->filePath(QStringLiteral("out")));
        service->start(options(sound));
        if (sound)
            sources.audioStatus(QString());
        if (how == QStringLiteral("stop early")) {
            QTRY_COMPARE(sources.screenStarts, 1);
            service->stop();
        } else {
            sources.frames->capture(filled(Qt::red));
            QTRY_VERIFY_WITH_TIMEOUT(service->state() != State::Starting, WaitMs);
            if (how != QStringLiteral("wait")) {
                waitForTheClock();
                // ffmpeg writes the target itself while it records.
                QTRY_COMPARE(out.entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 1);
            }
        }
        if (how == QStringLiteral("stop")) {
            setTimeMs(200);
            for (int frame = 1; frame <= 5; ++frame)
                sources.frames->capture(filled(Qt::red));
            QTRY_VERIFY(lastFrame() >= 5);
            service->stop();
        }
        if (!text.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, WaitMs);
            QVERIFY2(failed.at(0).at(0).toString().startsWith(text), qPrintable(failed.at(0).at(0).toString()));
            QCOMPARE(service->state(), State::Idle);
        }
        QCOMPARE(saved.size(), 0);
        QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Once frames were written, a recording that cannot go on stops as the user would: the file holds every
    // frame written, only the saved file is left, and the reason comes with it.
    void aRecordingThatCannotGoOnKeepsWhatItRecorded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the region changes size") << "resize" << QStringLiteral("录制区域尺寸发生变化，请重新框选。");
        QTest::newRow("the disk fills up") << "disk full" << QStringLiteral("磁盘空间不足，录制已停止。");
        QTest::newRow("the screen capture fails") << "screen" << QStringLiteral("屏幕采集失败：gone");
        QTest::newRow("the system sound fails") << "sound" << QStringLiteral("系统声音采集失败：gone");
    }
    void aRecordingThatCannotGoOnKeepsWhatItRecorded()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(true), filled(Qt::red));
        for (int frame = 1; frame <= 5; ++frame) {
            setTimeMs(frame * 40);
            sources.frames->capture(filled(QColor(frame, 0, 0)));
            QTRY_COMPARE(lastFrame(), qint64(frame));
        }
        if (how == QStringLiteral("resize")) {
            sources.frames->capture(filled(Qt::red, QSize(18, 16)));
        } else if (how == QStringLiteral("disk full")) {
            free = 0;
            setTimeMs(1000);
        } else if (how == QStringLiteral("screen")) {
            std::thread([this, reason] { sources.screenStatus(reason); }).join();
        } else {
            std::thread([this, reason] { sources.audioStatus(reason); }).join();
        }
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(saved.at(0).at(1).toString(), reason);
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Recording, State::Stopping, State::Idle}));
        QCOMPARE(writtenFrames().size(), 7 * 16 * 16 * 3); // the primer and six frames
        const QDir out(dir->filePath(QStringLiteral("out")));
        QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(saved.at(0).at(0).toString()).fileName()});
        QVERIFY(sources.screenStopped);
        QVERIFY(sources.audioStopped);
    }

    // The recording's folder removed while it runs: the recording stops, and the user is told that the folder
    // is gone and the file with it; a disk with room left is not blamed.
    void aRemovedFolderStopsTheRecording()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        for (int frame = 1; frame <= 3; ++frame) {
            setTimeMs(frame * 40);
            sources.frames->capture(filled(QColor(frame, 0, 0)));
            QTRY_COMPARE(lastFrame(), qint64(frame));
        }
        const QString folder = dir->filePath(QStringLiteral("out"));
        QVERIFY(QDir(folder).removeRecursively());
        setTimeMs(1000);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QCOMPARE(saved.size(), 0);
        const QString message = failed.at(0).at(0).toString();
        QCOMPARE(message, QStringLiteral("录制文件夹已不存在，录制文件随之丢失：") + QDir::toNativeSeparators(folder));
        QCOMPARE(translateUiText(message, true),
                 QStringLiteral("The recording folder no longer exists; the recording file went with it: ") +
                     QDir::toNativeSeparators(folder));
        QCOMPARE(service.state(), State::Idle);
    }

    // A start while a recording runs or is being saved is answered with why, and changes nothing.
    void aStartWhileBusySaysWhy()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        service.start(options());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("录制已在进行中。"));
        QCOMPARE(service.state(), State::Recording);
        setTimeMs(40);
        sources.frames->capture(filled(Qt::blue));
        QTRY_COMPARE(lastFrame(), qint64(1));
        service.stop();
        QCOMPARE(service.state(), State::Stopping);
        service.start(options());
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("上一段录制正在保存，请稍候再开始录制。"));
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        QCOMPARE(failed.size(), 2);
        QCOMPARE(service.state(), State::Idle);
    }

    void theSoundMatchesTheVideosLength()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy preview(&service, &ScreenRecordingService::previewReady);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        startRecording(service, options(true), filled(Qt::red));
        const std::vector<float> chunk(960, 0.25f);
        for (int frame = 1; frame < 100; ++frame) {
            setTimeMs(frame * 40);
            sources.audioSamples(chunk, 48000, 2);
            sources.frames->capture(filled(Qt::red));
            QTRY_COMPARE(lastFrame(), qint64(frame));
        }
        QVERIFY(!preview.isEmpty());
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QCOMPARE(failed.size(), 0);
        // 100 frames at 25 fps are 4 s of sound.
        QCOMPARE(writtenSound().size(), 192000 * 2 * 4);
    }

    void freeSpaceIsWatchedWhileRecording()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy progress(&service, &ScreenRecordingService::progress);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        // Below the 256 MiB needed to start, above the 64 MiB needed to go on.
        free = 100 * MiB;
        for (int ms = 40; ms <= 1000; ms += 40) {
            setTimeMs(ms);
            QTest::qWait(15);
        }
        QTRY_COMPARE(progress.size(), 2);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(service.state(), State::Recording);
        free = 64 * MiB - 1;
        for (int ms = 1040; ms <= 2000; ms += 40) {
            setTimeMs(ms);
            QTest::qWait(15);
        }
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        QCOMPARE(saved.at(0).at(1).toString(), QStringLiteral("磁盘空间不足，录制已停止。"));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(progress.size(), 2);
    }

    // The prefix is a stored name: it is made in the interface language of the moment.
    void theSavedFileIsNamedByTimeAndId_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("Chinese") << false << QStringLiteral("录屏_");
        QTest::newRow("English") << true << QStringLiteral("Recording_");
    }

    void theSavedFileIsNamedByTimeAndId()
    {
        QFETCH(bool, english);
        QFETCH(QString, prefix);
        setUiLanguage(english);
        const auto restoreLanguage = qScopeGuard([] { setUiLanguage(false); });
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        const QString path = saved.at(0).at(0).toString();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir->filePath(QStringLiteral("out"))).absoluteFilePath());
        const QRegularExpression name(QLatin1Char('^') + prefix + QStringLiteral("\\d{8}_\\d{6}_[0-9a-f]{8}\\.mp4$"));
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
        QVERIFY(QFile::exists(path));
    }

    void theWatchdogEndsAStartWithoutFrames_data()
    {
        QTest::addColumn<bool>("systemAudio");
        QTest::newRow("no frame from the screen") << false;
        QTest::newRow("the system sound never answers") << true;
    }
    void theWatchdogEndsAStartWithoutFrames()
    {
        QFETCH(bool, systemAudio);
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QTimer* watchdog = watchdogOf(service);
        QVERIFY(watchdog != nullptr);
        QVERIFY(!watchdog->isActive());
        service.start(options(systemAudio));
        QVERIFY(watchdog->isActive());
        QCOMPARE(watchdog->interval(), 45000);
        QCOMPARE(sources.screenStarts, systemAudio ? 0 : 1);
        // 45 s pass without a usable frame reaching the encoder.
        QVERIFY(QMetaObject::invokeMethod(watchdog, "timeout"));
        QCOMPARE(service.state(), State::Stopping);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("未收到屏幕画面。请检查屏幕录制权限和显示器连接。"));
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        QCOMPARE(sources.screenStopped, !systemAudio);
        QCOMPARE(sources.audioStopped, systemAudio);
        QVERIFY(!watchdog->isActive());
    }

    void theWatchdogStopsOnceRecordingOrStopped()
    {
        ScreenRecordingService service(nullptr, seams());
        QTimer* watchdog = watchdogOf(service);
        QVERIFY(watchdog != nullptr);
        startRecording(service, options(), filled(Qt::red));
        QTRY_VERIFY(!watchdog->isActive());
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Idle, WaitMs);

        service.start(options());
        QVERIFY(watchdog->isActive());
        service.stop();
        QVERIFY(!watchdog->isActive());
    }

    void theFirstFrameMayNotExceed4K_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("3840 × 2160") << QSize(3840, 2160) << QString();
        QTest::newRow("3841 × 2160") << QSize(3841, 2160) << QStringLiteral("请将录制区域控制在4K像素以内。");
        QTest::newRow("2 × 4,147,201") << QSize(2, 4147201) << QStringLiteral("请将录制区域控制在4K像素以内。");
    }
    void theFirstFrameMayNotExceed4K()
    {
        QFETCH(QSize, size);
        QFETCH(QString, text);
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options());
        sources.frames->capture(filled(Qt::red, size));
        if (text.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, WaitMs);
            QCOMPARE(failed.size(), 0);
            return;
        }
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        QVERIFY(sources.screenStopped);
        // The encoder never started: nothing was run after its probe.
        QVERIFY(!QFile::exists(QDir(fakeFolder).filePath(QStringLiteral("run0.args"))));
    }

    void aChangedDisplayEndsTheRecording_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        QTest::newRow("unplugged") << "remove" << QStringLiteral("录制显示器已断开。");
        QTest::newRow("resized") << "resize"
                                 << QStringLiteral("录制显示器已断开或分辨率发生变化，请重新选择录制区域。");
        QTest::newRow("moved, same size") << "move" << QString();
    }
    void aChangedDisplayEndsTheRecording()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        QScreen* display = TestDisplay::add();
        QVERIFY(display != nullptr);
        const auto unplug = qScopeGuard([&display] {
            if (display)
                removeTestDisplay(display);
        });
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        ScreenRecordingOptions settings = options();
        settings.screen = display;
        startRecording(service, settings, filled(Qt::red));
        setTimeMs(40);
        QTest::qWait(30);
        if (change == QStringLiteral("remove")) {
            removeTestDisplay(std::exchange(display, nullptr));
            // Reported at once, from the display's own destruction.
            QCOMPARE(service.state(), State::Stopping);
        } else {
            const QRect geometry =
                change == QStringLiteral("resize") ? QRect(5000, 0, 800, 600) : QRect(6000, 0, 640, 480);
            QWindowSystemInterface::handleScreenGeometryChange(display, geometry, geometry);
            QWindowSystemInterface::flushWindowSystemEvents();
            QCOMPARE(display->geometry(), geometry);
        }
        if (text.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(service.state(), State::Recording);
            service.stop();
            QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
            QCOMPARE(failed.size(), 0);
            return;
        }
        // What was recorded on it is kept, with the reason.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        QCOMPARE(saved.at(0).at(1).toString(), text);
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Recording, State::Stopping, State::Idle}));
        QCOMPARE(failed.size(), 0);
        QVERIFY(sources.screenStopped);
    }

    void destructionIsSilent()
    {
        auto service = std::make_unique<ScreenRecordingService>(nullptr, seams());
        QSignalSpy states(service.get(), &ScreenRecordingService::stateChanged);
        QSignalSpy failed(service.get(), &ScreenRecordingService::failed);
        startRecording(*service, options(true), filled(Qt::red));
        const int before = states.size();
        service.reset();
        QTest::qWait(50);
        QCOMPARE(states.size(), before);
        QCOMPARE(failed.size(), 0);
        QVERIFY(sources.screenStopped);
        QVERIFY(sources.audioStopped);
        // A late status of a source of the deleted service does nothing.
        sources.screenStatus(QStringLiteral("late"));
        QTest::qWait(20);
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingService)
#include "tst_screenrecordingservice.moc"
