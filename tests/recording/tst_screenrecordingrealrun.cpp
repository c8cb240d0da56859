// Real recordings under an X server: a region of the screen through ffmpeg into an MP4 whose picture and
// sound last equally long; with the system sound or a microphone when a sound server offers them; every
// frame on a machine whose cores are busy.
#include "RecordingTestSupport.h"
#include "media/MediaTools.h"
#include "recording/ScreenRecordingService.h"
#include "recording/SystemAudioCapture.h"
#include "recording/linux/CaptureThreads.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>
#include <cstring>
#include <tuple>

using namespace orvane;
using orvane::recordingtest::statesOf;

namespace {

// The platform's system-sound capture, with each chunk shown to `watch` after it went on to the mix.
class WatchedSystemAudio : public SystemAudioCapture {
public:
    explicit WatchedSystemAudio(std::function<void(std::span<const float>)> watch)
        : m_real(createSystemAudioCapture())
        , m_watch(std::move(watch))
    {}
    void start(std::function<void(std::span<const float>, int, int)> samples,
               std::function<void(QString)> status) override
    {
        m_real->start(
            [samples = std::move(samples), watch = m_watch](std::span<const float> chunk, int rate, int channels) {
                samples(chunk, rate, channels);
                watch(chunk);
            },
            std::move(status));
    }
    void stop() override { m_real->stop(); }

private:
    std::unique_ptr<SystemAudioCapture> m_real;
    std::function<void(std::span<const float>)> m_watch;
};

using State = ScreenRecordingService::State;

// How long a test waits for the capture, the pump or ffmpeg: far more than a loaded machine needs.
constexpr int WaitMs = 120000;

// "codec_type duration" of every stream of `file`, sorted.
QStringList streamDurations(const QString& file)
{
    QProcess probe;
    probe.start(findBundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", file});
    if (!probe.waitForFinished(WaitMs))
        return {};
    QStringList durations;
    for (const QJsonValue& stream : QJsonDocument::fromJson(probe.readAllStandardOutput())["streams"].toArray())
        durations << stream["codec_type"].toString() + QStringLiteral(" ") + stream["duration"].toString();
    durations.sort();
    return durations;
}

// The number of video frames in `file`, counted packet by packet (a fragmented file has no count in its
// index); -1 when ffprobe cannot tell.
int frameCount(const QString& file)
{
    QProcess probe;
    probe.start(findBundledTool(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
                 "-of", "csv=p=0", file});
    if (!probe.waitForFinished(WaitMs))
        return -1;
    bool ok = false;
    const int frames = probe.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// Keeps half the cores (at least two) spinning while it lives, and for three minutes at the most.
class BusyCores {
public:
    BusyCores()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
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
    if (!decode.waitForFinished(WaitMs))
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

// A frameless window of one colour, painted over what lies beneath.
class ColourWindow : public QWidget {
public:
    ColourWindow() { setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint); }
    void paint(QColor colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

bool near(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) <= 24 && qAbs(actual.green() - expected.green()) <= 24 &&
           qAbs(actual.blue() - expected.blue()) <= 24;
}

// The colour at the centre of the first frame of `file`'s video (`size` pixels); invalid when it cannot be read.
QColor firstFrameCentre(const QString& file, QSize size)
{
    QProcess decode;
    decode.start(findBundledTool(QStringLiteral("ffmpeg")),
                 {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    if (!decode.waitForFinished(WaitMs))
        return {};
    const QByteArray bytes = decode.readAllStandardOutput();
    const qsizetype at = (qsizetype(size.height() / 2) * size.width() + size.width() / 2) * 3;
    if (bytes.size() != qsizetype(size.width()) * size.height() * 3)
        return {};
    return QColor(uchar(bytes[at]), uchar(bytes[at + 1]), uchar(bytes[at + 2]));
}

// Writes `script` as an executable shell script at `path`.
bool writeScript(const QString& path, const QByteArray& script)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("#!/bin/sh\n" + script) > 0 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestScreenRecordingRealRun : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Written by the recording's pump on its own thread.
    mutable std::mutex tickMutex;
    std::condition_variable tickSeen;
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
            {
                std::lock_guard lock(tickMutex);
                ticks.push_back(tick);
            }
            tickSeen.notify_all();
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

    // The recording clock's time now, taken from the last tick; -1 before the clock runs.
    qint64 recordingNowNs() const
    {
        std::lock_guard lock(tickMutex);
        if (ticks.empty() || ticks.back().recordingNs < 0)
            return -1;
        const qint64 clockStartNs = ticks.back().clockNs - ticks.back().recordingNs;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count() -
               clockStartNs;
    }

    // Frames enough to reach half a second past `soundNs` (the mix places a chunk to end when it arrived);
    // -1 while no sound has come.
    static qint64 framesPastSound(qint64 soundNs, int fps)
    {
        return soundNs < 0 ? -1 : (soundNs + 500000000) * fps / 1000000000 + 1;
    }

    // The frames the pump has written so far.
    qint64 framesWritten() const
    {
        std::lock_guard lock(tickMutex);
        return ticks.empty() ? 0 : ticks.back().lastFrame + 1;
    }

    // Blocks this (the GUI) thread, handling no events, until the pump has written `frames` frames; false
    // when it did not within the deadline, which is far longer than a loaded machine needs.
    bool blockUntilWritten(qint64 frames)
    {
        std::unique_lock lock(tickMutex);
        return tickSeen.wait_for(lock, std::chrono::milliseconds(WaitMs),
                                 [&] { return !ticks.empty() && ticks.back().lastFrame + 1 >= frames; });
    }

    // Records at least two seconds of frames and, with `needed`, at least as many frames as it asks for
    // (it answers -1 until it knows).
    QString record(ScreenRecordingService& service, const ScreenRecordingOptions& settings, QString* failure,
                   const std::function<qint64()>& needed = {})
    {
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        if (!QTest::qWaitFor([&] { return service.state() == State::Recording || !failed.isEmpty(); }, WaitMs) ||
            !failed.isEmpty()) {
            std::ignore = QTest::qWaitFor([&] { return !failed.isEmpty(); }, WaitMs);
            *failure = failed.isEmpty() ? QStringLiteral("did not start") : failed.at(0).at(0).toString();
            return {};
        }
        // Two seconds of frames, counted, not timed: a loaded machine may take longer to record them.
        const auto enough = [&] {
            const qint64 more = needed ? needed() : 0;
            return more >= 0 && framesWritten() >= std::max<qint64>(2 * settings.fps, more);
        };
        if (!QTest::qWaitFor([&] { return enough() || !failed.isEmpty(); }, WaitMs) || !failed.isEmpty()) {
            *failure = failed.isEmpty() ? QStringLiteral("too few frames") : failed.at(0).at(0).toString();
            return {};
        }
        service.stop();
        if (!QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, WaitMs) || saved.isEmpty()) {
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
        // Every frame the pump wrote is in the file, and the file plays them at the frame rate.
        const int frames = frameCount(file);
        QCOMPARE(frames, framesWritten());
        QVERIFY2(frames >= 20, qPrintable(QString::number(frames)));
        QCOMPARE(durations.first().section(u' ', 1).toDouble(), frames / 10.0);
    }

    // The GUI thread stands still, as it does while it paints a heavy window: the pump still takes the frames
    // from the screen and writes them; it never waits for the GUI thread. How many of them repeat an earlier
    // picture depends on the machine's load and is measured by bench_recordingload, not here.
    void aStalledGuiThreadDoesNotHoldUpTheFrames()
    {
        ScreenRecordingService service(nullptr, watched());
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        ScreenRecordingOptions settings = options();
        settings.fps = 25;
        service.start(settings);
        QVERIFY2(QTest::qWaitFor([&] { return framesWritten() >= 1 || !failed.isEmpty(); }, WaitMs) && failed.isEmpty(),
                 failed.isEmpty() ? "did not start" : qPrintable(failed.at(0).at(0).toString()));
        // A pump that needed the GUI thread would write nothing more until it runs again.
        const qint64 before = framesWritten();
        const bool written = blockUntilWritten(before + 2 * settings.fps);
        // A failure on the way reaches this thread only as an event: take it in to name it.
        if (!written)
            (void)QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000);
        QVERIFY2(written, failed.isEmpty() ? "no frames while the GUI thread stood still"
                                           : qPrintable(failed.at(0).at(0).toString()));
        service.stop();
        QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, WaitMs));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(frameCount(saved.at(0).at(0).toString()), framesWritten());
    }

    // Spinning cores slow everything down: the encoder may fall behind and cost frames, never the recording,
    // and every frame the pump wrote reaches the saved file; the share of distinct frames under load is
    // measured by bench_recordingload and recordingsmoothness.sh.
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
            // Three seconds of frames, counted, not timed.
            const bool written =
                QTest::qWaitFor([&] { return framesWritten() >= 3 * settings.fps || !failed.isEmpty(); }, WaitMs);
            QVERIFY2(written && failed.isEmpty(),
                     failed.isEmpty() ? "too few frames" : qPrintable(failed.at(0).at(0).toString()));
            service.stop();
            QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, WaitMs));
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(saved.size(), 1);
        const int frames = frameCount(saved.at(0).at(0).toString());
        QCOMPARE(frames, framesWritten());
        QVERIFY2(frames >= 3 * settings.fps, qPrintable(QString::number(frames)));
    }

    // ffmpeg held back until the picture changed, as a loaded machine holds it back for seconds: the file
    // still begins with the picture of the click, and the recording clock started at the click on the
    // test's clock.
    void theFileBeginsWithThePictureOfTheClick()
    {
        // The bundled tools, wrapped: a recording run of ffmpeg waits for the file "go" first.
        const QString folder = dir->filePath(QStringLiteral("app/tools/ffmpeg"));
        const QString go = QDir(folder).filePath(QStringLiteral("go"));
        QVERIFY(QDir().mkpath(folder));
        const auto quoted = [](const QString& text) -> QByteArray { return "'" + text.toLocal8Bit() + "'"; };
        QVERIFY(writeScript(QDir(folder).filePath(QStringLiteral("ffmpeg")),
                            "for a in \"$@\"; do [ \"$a\" = -encoders ] && exec " +
                                quoted(findBundledTool(QStringLiteral("ffmpeg"))) + " \"$@\"; done\n" +
                                "while [ ! -e " + quoted(go) + " ]; do sleep 0.05; done\nexec " +
                                quoted(findBundledTool(QStringLiteral("ffmpeg"))) + " \"$@\"\n"));
        QVERIFY(writeScript(QDir(folder).filePath(QStringLiteral("ffprobe")),
                            "exec " + quoted(findBundledTool(QStringLiteral("ffprobe"))) + " \"$@\"\n"));

        ScreenRecordingOptions settings = options();
        QScreen* screen = settings.screen.data();
        ColourWindow window;
        window.setGeometry(QRect(screen->geometry().topLeft() + settings.region.topLeft(), settings.region.size()));
        window.paint(Qt::red);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = settings.region.center();
        const auto shown = [&] {
            return screen->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(near(shown(), Qt::red), WaitMs);

        std::atomic<qint64> nowNs = 1000000000; // the click
        ScreenRecordingService::Seams seams = watched();
        seams.clockNs = [&nowNs] { return nowNs.load(); };
        seams.encoderToolFolder = dir->filePath(QStringLiteral("app"));
        ScreenRecordingService service(nullptr, seams);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(settings);
        QTRY_VERIFY_WITH_TIMEOUT(clockRuns() || !failed.isEmpty(), WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        // Later, on the test's clock and on the screen; only then may ffmpeg start.
        nowNs = 2000000000;
        window.paint(Qt::green);
        QTRY_VERIFY_WITH_TIMEOUT(near(shown(), Qt::green), WaitMs);
        QVERIFY(writeScript(go, {}));
        QVERIFY2(QTest::qWaitFor([&] { return framesWritten() >= 2 * settings.fps || !failed.isEmpty(); }, WaitMs),
                 "too few frames");
        service.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty() || !failed.isEmpty(), WaitMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        ScreenRecordingService::Tick first;
        {
            std::lock_guard lock(tickMutex);
            first = ticks.front();
        }
        QCOMPARE(first.clockNs - first.recordingNs, 1000000000);
        QCOMPARE(first.firstIndex, 0);
        const QColor picture = firstFrameCentre(saved.at(0).at(0).toString(), settings.region.size());
        QVERIFY2(near(picture, Qt::red), qPrintable(picture.name()));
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
        QVERIFY(make.waitForFinished(WaitMs));
        const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        QProcess player;
        if (!paplay.isEmpty())
            player.start(paplay, {tone});
        // The sound server may hand the played sound over in blocks of seconds, and on a busy machine the
        // player may begin late: the recording lasts until sound reached the mix while the clock ran.
        std::atomic<qint64> soundNs = -1;
        ScreenRecordingService::Seams seams = watched();
        seams.createSystemAudio = [this, &soundNs] {
            return std::make_unique<WatchedSystemAudio>([this, &soundNs](std::span<const float> chunk) {
                if (soundNs.load() < 0 && std::any_of(chunk.begin(), chunk.end(), [](float v) { return v != 0.0f; }))
                    soundNs.store(recordingNowNs());
            });
        };
        ScreenRecordingService service(nullptr, seams);
        QString failure;
        const QString file = record(service, settings, &failure, [&] {
            return paplay.isEmpty() ? 0 : framesPastSound(soundNs.load(), settings.fps);
        });
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(10000);
        }
        if (failure.startsWith(QStringLiteral("系统声音采集失败：")))
            QSKIP("no PulseAudio server is running");
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        // The sound lasts as long as the picture, to within one AAC frame (1024 samples).
        const QStringList durations = streamDurations(file);
        QCOMPARE(durations.size(), 2);
        QVERIFY2(qAbs(durations.at(0).section(u' ', 1).toDouble() - durations.at(1).section(u' ', 1).toDouble()) <=
                     1024.0 / 44100.0,
                 qPrintable(durations.join(QStringLiteral(", "))));
        if (!paplay.isEmpty())
            QVERIFY(soundPeak(file) > 0.0f);
    }

    // A sound server may hand a microphone's sound over in blocks of seconds (the test server's sine source
    // does, whatever latency its client asks for), so the recording lasts until sound reached the mix while
    // the clock ran, and a little past that moment.
    void theMicrophoneIsRecorded()
    {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        if (inputs.isEmpty())
            QSKIP("no audio input is available");
        ScreenRecordingOptions settings = options();
        settings.microphone = true;
        settings.microphoneDevice = QMediaDevices::defaultAudioInput();
        ScreenRecordingService::Seams seams = watched();
        // The recording clock's time when the first sound (not silence) went into the mix; -1 before.
        qint64 soundNs = -1;
        seams.watchMicrophone = [this, &soundNs](const float* samples, std::size_t count) {
            if (soundNs >= 0 || std::none_of(samples, samples + count, [](float value) { return value != 0.0f; }))
                return;
            soundNs = recordingNowNs(); // -1 before the clock runs: the mix starts anew with it
        };
        ScreenRecordingService service(nullptr, seams);
        QString failure;
        // Half a second of frames past that moment: the mix places a chunk to end when it arrived.
        const QString file =
            record(service, settings, &failure, [&] { return framesPastSound(soundNs, settings.fps); });
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        QCOMPARE(streamDurations(file).size(), 2);
        QVERIFY(soundPeak(file) > 0.0f);
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingRealRun)
#include "tst_screenrecordingrealrun.moc"
