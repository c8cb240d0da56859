// The recording service's microphone failures against a sound server of the test's own, which it stops
// on purpose: an input whose format the service cannot read, a microphone that cannot be opened and one
// that stops while recording. The screen and ffmpeg are fakes.
#include "RecordingFakes.h"
#include "RecordingTestSupport.h"
#include "recording/ScreenRecordingService.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

using State = ScreenRecordingService::State;

} // namespace

class TestMicrophoneFailures : public QObject {
    Q_OBJECT

    // The server's runtime folder lives through the whole run: Qt's audio back end keeps the address it
    // first connected to and reconnects there when a test starts the server again.
    QTemporaryDir serverFolder;
    qint64 serverPid = 0;
    std::unique_ptr<QTemporaryDir> dir;
    FakeSources sources;

    // Starts the test's sound server with a 440 Hz microphone "test_mic" and an input "test_s24" in a
    // sample format Qt cannot read (24-bit packed, fed by a pipe nobody writes). Should the test die, the
    // server ends itself 10 s after its last client.
    bool startServer()
    {
        QProcess daemon;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), serverFolder.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        daemon.setProcessEnvironment(environment);
        daemon.start(QStringLiteral("pulseaudio"),
                     {"-D", "-n", "--exit-idle-time=10", "--load=module-native-protocol-unix",
                      "--load=module-sine-source source_name=test_mic rate=48000 frequency=440",
                      "--load=module-pipe-source source_name=test_s24 format=s24le file=" +
                          serverFolder.filePath(QStringLiteral("fifo"))});
        if (!daemon.waitForFinished(20000) || daemon.exitCode() != 0)
            return false;
        QFile pid(serverFolder.filePath(QStringLiteral("pulse/pid")));
        serverPid = pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
        return serverPid > 0;
    }

    // Stops the server by its PID and waits until it is gone.
    void stopServer()
    {
        if (serverPid <= 0)
            return;
        ::kill(pid_t(serverPid), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(serverPid), 0) != 0, 10000);
        serverPid = 0;
    }

    // The input `id` once Qt lists it.
    QAudioDevice input(const QByteArray& id)
    {
        QAudioDevice found;
        QTest::qWaitFor(
            [&] {
                for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
                    if (device.id() == id)
                        found = device;
                }
                return !found.isNull();
            },
            10000);
        return found;
    }

    ScreenRecordingService::Seams seams() { return fakeSeams(sources, dir->filePath(QStringLiteral("app"))); }

    ScreenRecordingOptions options(const QAudioDevice& microphone) const
    {
        ScreenRecordingOptions result;
        result.screen = QGuiApplication::primaryScreen();
        result.region = QRect(10, 10, 64, 48);
        result.outputDirectory = dir->filePath(QStringLiteral("out"));
        result.systemAudio = false;
        result.microphone = true;
        result.microphoneDevice = microphone;
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed");
        QVERIFY(serverFolder.isValid());
        // Before Qt's audio back end first connects: this process talks only to the test's own server.
        qputenv("PULSE_SERVER", "unix:" + serverFolder.filePath(QStringLiteral("pulse/native")).toLocal8Bit());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sources = FakeSources{};
        QVERIFY(!installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine).isEmpty());
        QVERIFY2(startServer(), "the test's sound server did not start");
    }

    void cleanup() { stopServer(); }

    void microphoneFailuresEndTheRecording_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("when"); // when the server stops: "never", "before start", "recording"
        QTest::addColumn<QString>("text");
        // Qt's audio back end does not connect again once a connection attempt failed, so the row that
        // opens the microphone without a server comes last.
        QTest::newRow("unreadable format") << QByteArray("test_s24") << "never"
                                           << QStringLiteral("麦克风音频格式无效，请更换输入设备。");
        QTest::newRow("server gone while recording")
            << QByteArray("test_mic") << "recording" << QStringLiteral("麦克风采集中断，请检查输入设备。");
        QTest::newRow("server gone before the start")
            << QByteArray("test_mic") << "before start" << QStringLiteral("无法打开麦克风，请检查权限和设备。");
    }
    void microphoneFailuresEndTheRecording()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, when);
        QFETCH(QString, text);
        const QAudioDevice microphone = this->input(input);
        QVERIFY2(!microphone.isNull(), input.constData());
        if (when == QStringLiteral("before start"))
            stopServer();
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        service.start(options(microphone));
        QList<State> expected{State::Starting, State::Stopping, State::Idle};
        if (when == QStringLiteral("recording")) {
            sources.frame = QImage(QSize(16, 16), QImage::Format_ARGB32);
            sources.frame.fill(Qt::red);
            QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, 10000);
            stopServer();
            expected.insert(1, State::Recording);
        } else {
            // The microphone is checked before the screen starts.
            QCOMPARE(sources.screenStarts, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.at(0).at(0).toString(), text);
        QCOMPARE(statesOf(states), expected);
    }
};

QTEST_MAIN(TestMicrophoneFailures)
#include "tst_microphonefailures.moc"
