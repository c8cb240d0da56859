// The frames and sound of a recording through the service, with fake capture sources, a fake ffmpeg and a
// clock the test moves: frames written as the capture numbers them (gaps repeat the frame before, repeated
// pictures counted as the file holds them) from the first capture on, also while ffmpeg starts; an encoder
// far behind dropping frames with their sound; the sound written to match the video; previews for a busy
// GUI thread and the pump's own thread.
#include "ServiceTestFixture.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <thread>

using namespace orvane;
using namespace orvane::recordingtest;

class TestRecordingFramePacing : public QObject, private RecordingServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { settle(); }
    void init() { prepare(); }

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
};

ORVANE_TEST_MAIN(TestRecordingFramePacing)
#include "tst_recordingframepacing.moc"
