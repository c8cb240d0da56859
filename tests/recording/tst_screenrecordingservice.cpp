// The recording service with fake capture sources, a fake ffmpeg and a clock the test moves: the checks
// of start, the start sequence with system sound first, stop and failures ending in Idle, a recording that
// cannot go on saving what it has, stale callbacks, the watchdog, a changed display, the free-space watch
// and the file name.
#include "ServiceTestFixture.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "recording/RecordingScreen.h"
#include "recording/SystemAudioCapture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace orvane;
using namespace orvane::recordingtest;

// Drives one ScreenRecordingService per test through the fixture's seams and checks what comes out
// of its signals and the output folder. A test starts the service, plays the part of the screen,
// the sound source or the clock through sources, free and setTimeMs, and then waits with the QTRY
// macros, because statuses and frames take effect only once events have run. The spies must be
// made before the call under test, or its first signals are missed. The _data methods feed the
// test of the same name, one run per row.
class TestScreenRecordingService : public QObject, private RecordingServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { settle(); }
    // Qt Test calls this before each test function and again for each data row, so prepare() also
    // runs between two rows of one table.
    void init() { prepare(); }

    // Each row names one change to otherwise accepted options and the message expected for it.
    // Five different geometry and frame rate faults share one text, so the row name is what tells
    // them apart in a test log.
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

    // Applies the row's single change and expects the refusal inside start() itself: the checks
    // after it do not wait, so a refusal that arrived through the event loop would fail here.
    void startRefusesBadOptions()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        // The settings begin as options the service accepts, so a refusal can only come from the
        // one thing the row changes.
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
            // A plain file stands where the parent folder would have to be, so creating file/sub
            // must fail.
            QVERIFY(writeBytes(dir->filePath(QStringLiteral("file")), "x"));
            settings.outputDirectory = dir->filePath(QStringLiteral("file/sub"));
        } else if (change == QStringLiteral("free"))
            free = 256 * MiB - 1;
        // The service is made after the change, and with a null parent it lives on the stack and
        // ends with the row.
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        // A refused start must not pass through Starting, not even briefly: the interface would
        // see a recording that never was.
        QCOMPARE(states.size(), 0);
        QCOMPARE(service.state(), State::Idle);
        // The sum is zero only if neither source was started.
        QCOMPARE(sources.screenStarts + sources.audioStarts, 0);
    }

    // The counterpart of the row that lies off the display: a region equal to the whole display
    // ends exactly on its right and bottom edges and must pass.
    void aRegionTouchingTheDisplaysEdgesIsAccepted()
    {
        ScreenRecordingOptions settings = options();
        settings.region = QRect(QPoint(0, 0), settings.screen->size());
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(service.state(), State::Starting);
        // The source must receive the region and the frame rate unaltered. The 25 frames per
        // second are also why other tests move the clock in steps of 40 ms, since 1000 / 25 = 40.
        QCOMPARE(sources.region, settings.region);
        QCOMPARE(sources.fps, 25);
    }

    // An empty status from the sound source means that it runs, and only that may start the screen
    // source. The test holds the status back first to show that start() alone does not do it.
    void systemSoundStartsFirst()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        service.start(options(true));
        QCOMPARE(sources.audioStarts, 1);
        QCOMPARE(sources.screenStarts, 0);
        // The wait runs the event loop, so a screen start that was merely queued by start() would
        // show up in the next check.
        QTest::qWait(50);
        QCOMPARE(sources.screenStarts, 0);
        // Reported from the capture's own thread, handled on the GUI thread.
        std::thread([this] { sources.audioStatus(QString()); }).join();
        QTRY_COMPARE(sources.screenStarts, 1);
        // A second start while one runs is answered, and changes nothing.
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(true));
        // The count is still 1, so the second start did not touch the running source, and the
        // state list below still ends at Starting.
        QCOMPARE(sources.audioStarts, 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(statesOf(states), QList<State>{State::Starting});
    }

    // A status with text is a failure. It arrives before the screen source was started, so the
    // service has only the sound to stop, and it still passes through Stopping on its way to Idle.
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

    // With no frame there is nothing to save, so stop() must end in failed and not in saved.
    void stopBeforeTheFirstFrameIsTooShort()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        service.start(options());
        service.stop();
        // Read before the event loop runs again: stop() enters Stopping at once, while Idle comes
        // later together with the failure.
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping}));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("录制过短，未生成有效视频。"));
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        QCOMPARE(saved.size(), 0);
        QVERIFY(sources.screenStopped);
    }

    // Each start hands the sources new callbacks. The test keeps one from the first recording,
    // calls it during the second and expects no effect, then shows that the current callbacks
    // still work.
    void callbacksOfAnEarlierRecordingAreIgnored()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(true));
        // The copy is needed because the second start replaces sources.audioStatus.
        const std::function<void(QString)> staleAudio = sources.audioStatus;
        service.stop();
        QTRY_COMPARE(service.state(), State::Idle);
        QCOMPARE(failed.size(), 1);
        service.start(options(true));
        staleAudio(QStringLiteral("old failure"));
        // The empty status matters as much as the failure: if it were taken for the current
        // recording, the screen would start before the new sound source had answered.
        staleAudio(QString());
        QTest::qWait(50);
        QCOMPARE(sources.screenStarts, 0);
        QCOMPARE(service.state(), State::Starting);
        sources.audioStatus(QString());
        QTRY_COMPARE(sources.screenStarts, 1);
        const std::function<void(QString)> firstScreen = sources.screenStatus;
        // Still the one failure of the first recording, which was stopped too early; the stale
        // text added none.
        QCOMPARE(failed.size(), 1);
        // And a screen failure of the current recording counts.
        firstScreen(QStringLiteral("屏幕采集失败：gone"));
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("屏幕采集失败：gone"));
    }

    // The rows cover the points at which a recording can be lost: before the first frame, during
    // the video run, and after stop when the finished file is checked. The how column says how far
    // the test drives the service, and modes is handed to the fake ffmpeg.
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

    // The how value selects the path: "stop early" stops once the screen source has started,
    // "wait" sends one frame and lets the failure come by itself, and "stop" records several
    // frames before stopping.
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
            // The screen source starts only after the queued sound status is handled, so stopping
            // sooner would test a different moment.
            QTRY_COMPARE(sources.screenStarts, 1);
            service->stop();
        } else {
            sources.frames->capture(filled(Qt::red));
            // Waits for the state to leave Starting, not for Recording, because in the failing
            // rows the service may already be past Recording when it is looked at.
            QTRY_VERIFY_WITH_TIMEOUT(service->state() != State::Starting, WaitMs);
            if (how != QStringLiteral("wait")) {
                waitForTheClock();
                // ffmpeg writes the target itself while it records.
                QTRY_COMPARE(out.entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 1);
            }
        }
        if (how == QStringLiteral("stop")) {
            // At 40 ms a frame, 200 ms is the time of frame 5, so the wait below ends when the
            // encoder side has reached that frame.
            setTimeMs(200);
            for (int frame = 1; frame <= 5; ++frame)
                sources.frames->capture(filled(Qt::red));
            QTRY_VERIFY(lastFrame() >= 5);
            service->stop();
        }
        if (!text.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, WaitMs);
            // Only the start is compared, since some texts end in a colon and go on with details
            // from the run.
            QVERIFY2(failed.at(0).at(0).toString().startsWith(text), qPrintable(failed.at(0).at(0).toString()));
            QCOMPARE(service->state(), State::Idle);
        }
        QCOMPARE(saved.size(), 0);
        // Hidden entries are listed too, so a leftover partial file under a hidden name would also
        // fail the test.
        QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Once frames were written, a recording that cannot go on stops as the user would: the file holds every
    // frame written, only the saved file is left, and the reason comes with it.
    void aRecordingThatCannotGoOnKeepsWhatItRecorded_data()
    {
        // The reason is expected as the second argument of saved, so the same text that would be a
        // failure before the first frame here accompanies a kept file.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the region changes size") << "resize" << QStringLiteral("录制区域尺寸发生变化，请重新框选。");
        QTest::newRow("the disk fills up") << "disk full" << QStringLiteral("磁盘空间不足，录制已停止。");
        QTest::newRow("the screen capture fails") << "screen" << QStringLiteral("屏幕采集失败：gone");
        QTest::newRow("the system sound fails") << "sound" << QStringLiteral("系统声音采集失败：gone");
    }

    // Records frames 0 to 5, breaks the recording in the way the row names, and expects the same
    // outcome from all four: saved with the reason, no failure, both sources stopped.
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
            // Waiting for each frame before moving the clock keeps them apart. Without it several
            // captures could fall together and the byte count below would no longer be fixed.
            QTRY_COMPARE(lastFrame(), qint64(frame));
        }
        if (how == QStringLiteral("resize")) {
            // The recording began with 16 by 16 images, so an image two pixels wider no longer
            // fits the running encoder.
            sources.frames->capture(filled(Qt::red, QSize(18, 16)));
        } else if (how == QStringLiteral("disk full")) {
            free = 0;
            // Moving the clock on is what brings the service to look at the free space again;
            // setting free alone changes nothing it has seen.
            setTimeMs(1000);
        } else if (how == QStringLiteral("screen")) {
            std::thread([this, reason] { sources.screenStatus(reason); }).join();
        } else {
            std::thread([this, reason] { sources.audioStatus(reason); }).join();
        }
        // Waits for either outcome, so a wrong failure ends the wait at once and the next line
        // prints its text instead of a bare timeout.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        // value(0) gives an empty entry for an empty list. That is the passing case here, in which
        // at(0) would be out of range.
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(saved.at(0).at(1).toString(), reason);
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Recording, State::Stopping, State::Idle}));
        // One image is 16 * 16 * 3 = 768 bytes, so seven make 5376. The refused image of the
        // resize row must not add to this.
        QCOMPARE(writtenFrames().size(), 7 * 16 * 16 * 3); // the primer and six frames
        const QDir out(dir->filePath(QStringLiteral("out")));
        // The folder must hold exactly the file named in the signal, so working files left beside
        // it would fail the comparison.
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
        // Several frames are already written at this point, so the failure expected below is due
        // to the missing folder and not to a recording that is too short.
        QVERIFY(QDir(folder).removeRecursively());
        setTimeMs(1000);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size() + failed.size(), 1, WaitMs);
        QCOMPARE(saved.size(), 0);
        const QString message = failed.at(0).at(0).toString();
        QCOMPARE(message, QStringLiteral("录制文件夹已不存在，录制文件随之丢失：") + QDir::toNativeSeparators(folder));
        // The message carries a path after its fixed text, so the translation has to match the
        // beginning and pass the path through unchanged.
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
        // The failed signal answers the refused call only; it does not mean that the running
        // recording ended. Code listening to it must look at the state as well.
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
        // Saving adds no further failure, so the two counted are the two refused starts.
        QCOMPARE(failed.size(), 2);
        QCOMPARE(service.state(), State::Idle);
    }

    // Two different limits apply: 100 MiB would refuse a new recording but lets a running one
    // continue, and one byte under 64 MiB ends it with the file kept.
    void freeSpaceIsWatchedWhileRecording()
    {
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy progress(&service, &ScreenRecordingService::progress);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        // Below the 256 MiB needed to start, above the 64 MiB needed to go on.
        free = 100 * MiB;
        // The clock moves in 25 steps of 40 ms up to one second. The short real wait in each step
        // lets the service's own timers and events run at that time.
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
        // No further progress is reported in the second that reaches the limit; the recording
        // stops instead.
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

    // Saves a recording right after its first frame, which is enough for a file, and checks the
    // folder, the name and that the file exists.
    void theSavedFileIsNamedByTimeAndId()
    {
        QFETCH(bool, english);
        QFETCH(QString, prefix);
        setUiLanguage(english);
        // A failed check returns from the method early, so the language is put back by a guard;
        // otherwise later tests would compare Chinese texts with English ones.
        const auto restoreLanguage = qScopeGuard([] { setUiLanguage(false); });
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        startRecording(service, options(), filled(Qt::red));
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, WaitMs);
        const QString path = saved.at(0).at(0).toString();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir->filePath(QStringLiteral("out"))).absoluteFilePath());
        // After the prefix come eight digits, six digits and eight lowercase hexadecimal digits,
        // joined by underscores. Both ends are anchored, so nothing may stand before the prefix or
        // after the extension.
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

    // Raises the timer's timeout signal by name instead of waiting 45 seconds. That does not stop
    // the timer, so the inactive timer at the end proves that the service stopped it.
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
        // With system sound the screen source waits for an answer that never comes, so the
        // watchdog has to cover that wait as well.
        QCOMPARE(sources.screenStarts, systemAudio ? 0 : 1);
        // 45 s pass without a usable frame reaching the encoder.
        QVERIFY(QMetaObject::invokeMethod(watchdog, "timeout"));
        QCOMPARE(service.state(), State::Stopping);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("未收到屏幕画面。请检查屏幕录制权限和显示器连接。"));
        QCOMPARE(statesOf(states), (QList<State>{State::Starting, State::Stopping, State::Idle}));
        // Only the source that was started is stopped: the screen without system sound, and the
        // sound alone with it.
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
        // Waited for, because the timer may still be running for a moment when startRecording
        // returns.
        QTRY_VERIFY(!watchdog->isActive());
        service.stop();
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Idle, WaitMs);

        service.start(options());
        QVERIFY(watchdog->isActive());
        service.stop();
        // No wait here: stop() itself must end the timer, or it could fire while the service is
        // stopping.
        QVERIFY(!watchdog->isActive());
    }

    // The limit is on the pixel count, not on either side: 3840 * 2160 = 8,294,400 is accepted,
    // and 2 * 4,147,201 = 8,294,402 is refused although it is only two pixels wide.
    void theFirstFrameMayNotExceed4K_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("3840 × 2160") << QSize(3840, 2160) << QString();
        QTest::newRow("3841 × 2160") << QSize(3841, 2160) << QStringLiteral("请将录制区域控制在4K像素以内。");
        QTest::newRow("2 × 4,147,201") << QSize(2, 4147201) << QStringLiteral("请将录制区域控制在4K像素以内。");
    }

    // The size is taken from the image that arrives, not from the chosen region, so the refusal
    // comes after the screen source has started and that source must be stopped again.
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

    // Uses a display of its own, since the one the tests run on cannot be removed or resized
    // without disturbing the others.
    void aChangedDisplayEndsTheRecording()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        QScreen* display = TestDisplay::add();
        QVERIFY(display != nullptr);
        // Captures the pointer by reference, so it sees the null set after a removal and does not
        // remove the display twice. It is declared before the service, so on return the service is
        // destroyed first and the display after it.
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
            // exchange clears display before the removal begins, so the guard has no dangling
            // pointer left to use.
            removeTestDisplay(std::exchange(display, nullptr));
            // Reported at once, from the display's own destruction.
            QCOMPARE(service.state(), State::Stopping);
        } else {
            // The resized row changes 640 by 480 to 800 by 600; the other keeps the size and only
            // shifts the position, which must not end the recording.
            const QRect geometry =
                change == QStringLiteral("resize") ? QRect(5000, 0, 800, 600) : QRect(6000, 0, 640, 480);
            QWindowSystemInterface::handleScreenGeometryChange(display, geometry, geometry);
            // Delivers the queued geometry change now, so the check that follows sees the new
            // geometry.
            QWindowSystemInterface::flushWindowSystemEvents();
            QCOMPARE(display->geometry(), geometry);
        }
        if (text.isEmpty()) {
            // Gives a wrong stop time to appear before the state is checked.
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

    // Deletes the service in the middle of a recording. It must stop both sources but emit neither
    // a state nor a failure, as its listeners may be going away too.
    void destructionIsSilent()
    {
        auto service = std::make_unique<ScreenRecordingService>(nullptr, seams());
        QSignalSpy states(service.get(), &ScreenRecordingService::stateChanged);
        QSignalSpy failed(service.get(), &ScreenRecordingService::failed);
        startRecording(*service, options(true), filled(Qt::red));
        const int before = states.size();
        service.reset();
        // Lets events that were queued before the deletion run, in case one still reaches for the
        // service.
        QTest::qWait(50);
        QCOMPARE(states.size(), before);
        QCOMPARE(failed.size(), 0);
        QVERIFY(sources.screenStopped);
        QVERIFY(sources.audioStopped);
        // A late status of a source of the deleted service does nothing.
        sources.screenStatus(QStringLiteral("late"));
        // The late status may only be queued by the call above, so the event loop has to run once
        // more for its effect to show.
        QTest::qWait(20);
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingService)
#include "tst_screenrecordingservice.moc"
