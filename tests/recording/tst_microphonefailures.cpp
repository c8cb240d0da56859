// The recording service's microphone failures against a sound server of the test's own, which it stops
// on purpose: an input whose format the service cannot read, a microphone that cannot be opened and one
// that stops while recording. The screen and ffmpeg are fakes.
#include "RecordingFakes.h"
#include "RecordingTestSupport.h"
#include "TestSoundServer.h"
#include "recording/ScreenRecordingService.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

using State = ScreenRecordingService::State;

} // namespace

class TestMicrophoneFailures : public QObject {
    Q_OBJECT

    TestSoundServer server;
    std::unique_ptr<QTemporaryDir> dir;
    FakeSources sources;

    // The input `id` once Qt lists it.
    QAudioDevice input(const QByteArray& id)
    {
        QAudioDevice found;
        std::ignore = QTest::qWaitFor(
            [&] {
                for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
                    if (device.id() == id)
                        found = device;
                }
                return !found.isNull();
            },
            60000);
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
        if (!server.serveThisProcess())
            QSKIP("pulseaudio or pactl is not installed");
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sources = FakeSources{};
        QVERIFY(!installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine).isEmpty());
        // A 440 Hz microphone, and an input in a sample format Qt cannot read (24-bit packed, fed by a
        // pipe nobody writes).
        QVERIFY2(server.start({"module-sine-source source_name=test_mic rate=48000 frequency=440",
                               "module-pipe-source source_name=test_s24 format=s24le file=" +
                                   server.filePath(QStringLiteral("fifo"))}),
                 "the test's sound server did not start");
    }

    void cleanup() { QVERIFY(server.stop()); }

    void microphoneFailuresEndTheRecording_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("when"); // when the server stops: "never", "before start", "recording"
        QTest::addColumn<QString>("text");
        // Qt's audio back end does not connect again once a connection attempt failed, so the row that
        // opens the microphone without a server comes last.
        QTest::newRow("unreadable format")
            << QByteArray("test_s24") << "never" << QStringLiteral("麦克风音频格式无效，请更换输入设备。");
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
            QVERIFY(server.stop());
        ScreenRecordingService service(nullptr, seams());
        QSignalSpy states(&service, &ScreenRecordingService::stateChanged);
        QSignalSpy failed(&service, &ScreenRecordingService::failed);
        QSignalSpy saved(&service, &ScreenRecordingService::saved);
        service.start(options(microphone));
        QList<State> expected{State::Starting, State::Stopping, State::Idle};
        if (when == QStringLiteral("recording")) {
            QImage frame(QSize(16, 16), QImage::Format_ARGB32);
            frame.fill(Qt::red);
            sources.frames->capture(frame);
            QTRY_COMPARE_WITH_TIMEOUT(service.state(), State::Recording, 60000);
            QVERIFY(server.stop());
            expected.insert(1, State::Recording);
        } else {
            // The microphone is checked before the screen starts.
            QCOMPARE(sources.screenStarts, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.size() + saved.size(), 1, 60000);
        if (when == QStringLiteral("recording")) {
            // What was recorded before the microphone went is kept, and the reason comes with it.
            QCOMPARE(saved.size(), 1);
            QCOMPARE(saved.at(0).at(1).toString(), text);
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), text);
        }
        QCOMPARE(statesOf(states), expected);
    }
};

ORVANE_TEST_MAIN(TestMicrophoneFailures)
#include "tst_microphonefailures.moc"
