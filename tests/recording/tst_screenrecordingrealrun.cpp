// Real recordings under an X server: a region of the screen through ffmpeg into an MP4 whose picture and
// sound last equally long; with the system sound or a microphone when a sound server offers them; every
// frame on a machine whose cores are busy.
#include "RecordingTestSupport.h"
#include "media/MediaTools.h"
#include "recording/ScreenRecordingService.h"
#include "recording/linux/CaptureThreads.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>

using namespace orvane;
using orvane::recordingtest::statesOf;

namespace {

using State = ScreenRecordingService::State;

// "codec_type duration" of every stream of `file`, sorted.
QStringList streamDurations(const QString& file)
{
    QProcess probe;
    probe.start(findBundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", file});
    if (!probe.waitForFinished(30000))
        return {};
    QStringList durations;
    for (const QJsonValue& stream : QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray())
        durations << stream["codec_type"].toString() + QStringLiteral(" ") + stream["duration"].toString();
    durations.sort();
    return durations;
}

// The number of video frames in `file`; -1 when ffprobe cannot tell.
int frameCount(const QString& file)
{
    QProcess probe;
    probe.start(findBundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames", "-of", "csv=p=0", file});
    if (!probe.waitForFinished(30000))
        return -1;
    bool ok = false;
    const int frames = probe.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// Keeps half the cores (at least two) spinning while it lives, and for a minute at the most.
class BusyCores {
public:
    BusyCores()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() / 2); ++i) {
            m_threads.emplace_back([this, deadline] {
                unsigned spin = 0;
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
                    for (int k = 0; k < 100000; ++k)
                        spin = spin * 1664525u + 1013904223u;
                    m_sink.fetch_add(spin, std::memory_order_relaxed);
                }
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_sink{0};
    std::vector<std::thread> m_threads;
};

// The loudest sample of the file's sound, decoded by ffmpeg.
float soundPeak(const QString& file)
{
    QProcess decode;
    decode.start(findBundledTool(QStringLiteral("ffmpeg")),
                 {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "f32le", "-ac", "1", "pipe:1"});
    if (!decode.waitForFinished(30000))
        return -1;
    const QByteArray bytes = decode.readAllStandardOutput();
    float peak = 0;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        float value = 0;
        std::memcpy(&value, bytes.constData() + i, 4);
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

} // namespace

class TestScreenRecordingRealRun : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Written by the recording's pump on its own thread.
    mutable std::mutex tickMutex;
    std::vector<ScreenRecordingService::Tick> ticks;

    ScreenRecordingOptions options() const
    {
        ScreenRecordingOptions result;
        result.screen = QGuiApplication::primaryScreen();
        result.region = QRect(40, 30, 320, 240);
        result.outputDirectory = dir->filePath(QStringLiteral("out"));
        result.fps = 10;
        result.systemAudio = false;
        return result;
    }

    // Records about two seconds; the saved file, or "" when the service failed (its text in `failure`).
    // Seams that keep every pump tick in `ticks`.
    ScreenRecordingService::Seams watched()
    {
        ScreenRecordingService::Seams seams;
        seams.watchTick = [this](const ScreenRecordingService::Tick& tick) {
            std::lock_guard lock(tickMutex);
            ticks.push_back(tick);
        };
        return seams;
    }

    // The recording clock of the last tick; -1 before the clock runs.
    qint64 recordingNs() const
    {
        std::lock_guard lock(tickMutex);
        return ticks.empty() ? -1 : ticks.back().recordingNs;
    }

    bool clockRuns() const { return recordingNs() >= 0; }

    QString record(ScreenRecordingService& service, const ScreenRecordingOptions& settings, QString* failure)
    {
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        if (!QTest::qWaitFor([&] { return service.state() == State::Recording || !failed.isEmpty(); }, 20000) ||
            !failed.isEmpty()) {
            QTest::qWaitFor([&] { return !failed.isEmpty(); }, 20000);
            *failure = failed.isEmpty() ? QStringLiteral("did not start") : failed.at(0).at(0).toString();
            return {};
        }
        // Two seconds of the recording clock, which starts once ffmpeg reads.
        if (!QTest::qWaitFor([&] { return clockRuns() || !failed.isEmpty(); }, 30000) || !failed.isEmpty()) {
            *failure = failed.isEmpty() ? QStringLiteral("the clock did not start") : failed.at(0).at(0).toString();
            return {};
        }
        QTest::qWait(2000);
        service.stop();
        if (!QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000) || saved.isEmpty()) {
            *failure = failed.isEmpty() ? QStringLiteral("did not finish") : failed.at(0).at(0).toString();
            return {};
        }
        if (statesOf(states) != QList<State>{State::Starting, State::Recording, State::Stopping, State::Idle})
            *failure = QStringLiteral("states out of order");
        return saved.at(0).at(0).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X11 display (QT_QPA_PLATFORM=xcb)");
        if (findBundledTool(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("the bundled ffmpeg is missing beside the test");
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        std::lock_guard lock(tickMutex);
        ticks.clear();
    }

    void cleanup() { QVERIFY(CaptureThreads::waitIdle(10000)); }

    void aScreenRegionIsRecorded()
    {
        ScreenRecordingService service(nullptr, watched());
        QString failure;
        const QString file = record(service, options(), &failure);
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        QCOMPARE(QDir(dir->filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{QFileInfo(file).fileName()});
        const QStringList durations = streamDurations(file);
        QCOMPARE(durations.size(), 1);
        QVERIFY2(durations.first().startsWith(QStringLiteral("video ")), qPrintable(durations.first()));
        const double seconds = durations.first().section(u' ', 1).toDouble();
        QVERIFY2(seconds >= 1.5 && seconds <= 3.0, qPrintable(durations.first()));
    }

    // The GUI thread stands still for a second and a half, as it does while it paints a heavy window: the
    // frames of that time are still taken from the screen as they come, not filled in with repeats later.
    void aStalledGuiThreadDoesNotHoldUpTheFrames()
    {
        ScreenRecordingService service(nullptr, watched());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy progress(&service, &ScreenRecordingService::progress);
        ScreenRecordingOptions settings = options();
        settings.fps = 25;
        service.start(settings);
        QVERIFY2(QTest::qWaitFor([&] { return clockRuns() || !failed.isEmpty(); }, 60000) && clockRuns(),
                 failed.isEmpty() ? "did not start" : qPrintable(failed.at(0).at(0).toString()));
        const qint64 stallStart = recordingNs() / 1000000;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // A progress report from a second after the stall carries the repeated frames so far.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !failed.isEmpty() ||
                       (!progress.isEmpty() && progress.last().at(0).toLongLong() >= stallStart + 2500);
            },
            10000));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        const quint64 repeated = progress.last().at(1).toULongLong();
        service.stop();
        QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        // A pump on the GUI thread would have repeated the held frame for the 37 frames of the stall.
        QVERIFY2(repeated <= 12, qPrintable(QString::number(repeated)));
    }

    void aBusyMachineStillRecordsEveryFrame()
    {
        ScreenRecordingService service(nullptr, watched());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        ScreenRecordingOptions settings = options();
        settings.region = QRect(100, 100, 260, 440);
        settings.fps = 15;
        {
            const BusyCores busy;
            service.start(settings);
            const bool started = QTest::qWaitFor([&] { return clockRuns() || !failed.isEmpty(); }, 60000);
            QVERIFY2(started && clockRuns(),
                     failed.isEmpty() ? "did not start" : qPrintable(failed.at(0).at(0).toString()));
            // Three seconds of recording, unless it fails before.
            const bool failedEarly = QTest::qWaitFor([&] { return !failed.isEmpty(); }, 3000);
            service.stop();
            const bool ended =
                failedEarly || QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000);
            QVERIFY(ended);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(saved.size(), 1);
        const double seconds = double(recordingNs()) / 1e9;
        const int frames = frameCount(saved.at(0).at(0).toString());
        qInfo("%d frames in %.2f s of recording under load: %.1f frames/s", frames, seconds, frames / seconds);
        // About 45 frames: the clock, not the load, decides how many. A starved pump may still owe the frames
        // of its last tick or two when it is stopped.
        QVERIFY2(frames >= 38 && frames <= 60, qPrintable(QString::number(frames)));
        QVERIFY2(frames >= int(seconds * 15 * 0.85), qPrintable(QString::number(frames)));
    }

    void theSystemSoundIsRecordedAlongside()
    {
        ScreenRecordingOptions settings = options();
        settings.systemAudio = true;
        // A tone played into the default output while recording, when the sound server's player is there.
        // It lasts far longer than the recording and is stopped afterwards: on a busy machine the capture
        // may begin seconds after the player started.
        const QString tone = dir->filePath(QStringLiteral("tone.wav"));
        QProcess make;
        make.start(findBundledTool(QStringLiteral("ffmpeg")),
                   {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", tone});
        QVERIFY(make.waitForFinished(30000));
        const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        QProcess player;
        if (!paplay.isEmpty())
            player.start(paplay, {tone});
        ScreenRecordingService service(nullptr, watched());
        QString failure;
        const QString file = record(service, settings, &failure);
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(10000);
        }
        if (failure.startsWith(QStringLiteral("系统声音采集失败：")))
            QSKIP("no PulseAudio server is running");
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        const QStringList durations = streamDurations(file);
        QCOMPARE(durations.size(), 2);
        QCOMPARE(durations.at(0).section(u' ', 1), durations.at(1).section(u' ', 1));
        if (!paplay.isEmpty())
            QVERIFY(soundPeak(file) > 0.0f);
    }

    void theMicrophoneIsRecorded()
    {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        if (inputs.isEmpty())
            QSKIP("no audio input is available");
        ScreenRecordingOptions settings = options();
        settings.microphone = true;
        settings.microphoneDevice = QMediaDevices::defaultAudioInput();
        ScreenRecordingService service(nullptr, watched());
        QString failure;
        const QString file = record(service, settings, &failure);
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        QCOMPARE(streamDurations(file).size(), 2);
        QVERIFY(soundPeak(file) > 0.0f);
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingRealRun)
#include "tst_screenrecordingrealrun.moc"
