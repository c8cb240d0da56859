// Real recordings under an X server: a region of the screen through ffmpeg into an MP4 whose picture and
// sound last equally long; with the system sound or a microphone when a sound server offers them.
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

#include <cmath>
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
    }

    void cleanup() { QVERIFY(CaptureThreads::waitIdle(10000)); }

    void aScreenRegionIsRecorded()
    {
        ScreenRecordingService service;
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

    void theSystemSoundIsRecordedAlongside()
    {
        ScreenRecordingOptions settings = options();
        settings.systemAudio = true;
        // A tone played into the default output while recording, when the sound server's player is there.
        const QString tone = dir->filePath(QStringLiteral("tone.wav"));
        QProcess make;
        make.start(findBundledTool(QStringLiteral("ffmpeg")),
                   {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", tone});
        QVERIFY(make.waitForFinished(30000));
        const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        QProcess player;
        if (!paplay.isEmpty())
            player.start(paplay, {tone});
        ScreenRecordingService service;
        QString failure;
        const QString file = record(service, settings, &failure);
        player.waitForFinished(10000);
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
        ScreenRecordingService service;
        QString failure;
        const QString file = record(service, settings, &failure);
        QVERIFY2(!file.isEmpty() && failure.isEmpty(), qPrintable(failure));
        QCOMPARE(streamDurations(file).size(), 2);
        QVERIFY(soundPeak(file) > 0.0f);
    }
};

QTEST_MAIN(TestScreenRecordingRealRun)
#include "tst_screenrecordingrealrun.moc"
