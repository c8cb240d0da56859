// The recording panel's microphone list against a sound server of the test's own whose inputs the test
// adds and removes: the list, the selection kept by id, the list left alone while recording, and the
// microphone box switched off once no input is left.
#include "../RecordingFakes.h"
#include "../RecordingTestSupport.h"
#include "../TestSoundServer.h"
#include "i18n/UiLanguage.h"
#include "recording/ui/ScreenRecordingPanel.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

using State = ScreenRecordingService::State;

// The ids of a microphone list's entries, in order.
QByteArrayList idsOf(const QComboBox* list)
{
    QByteArrayList ids;
    for (int i = 0; i < list->count(); ++i)
        ids << list->itemData(i).value<QAudioDevice>().id();
    return ids;
}

QByteArrayList inputIds()
{
    QByteArrayList ids;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        ids << device.id();
    return ids;
}

} // namespace

class TestScreenRecordingPanelMicrophones : public QObject {
    Q_OBJECT

    TestSoundServer server;
    std::unique_ptr<QTemporaryDir> dir;
    FakeSources sources;

    // Loads a 440 Hz input named `name`; its module index for unloading, or "" on failure.
    QString addInput(const QString& name)
    {
        return QString::fromUtf8(
            server.pactl({"load-module", "module-sine-source", "source_name=" + name, "rate=48000", "frequency=440"})
                .trimmed());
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
        QStandardPaths::setTestModeEnabled(true);
        setUiLanguage(false);
        sources = FakeSources{};
        QVERIFY(!installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine).isEmpty());
        QVERIFY2(server.start(), "the test's sound server did not start");
    }

    void cleanup() { QVERIFY(server.stop()); }

    void theListFollowsTheInputs()
    {
        const QString first = addInput(QStringLiteral("mic_a"));
        const QString second = addInput(QStringLiteral("mic_b"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(inputIds(), (QByteArrayList{"mic_a", "mic_b"}), 60000);

        ScreenRecordingPanel panel(nullptr, fakeSeams(sources, dir->filePath(QStringLiteral("app"))));
        auto* box = panel.findChild<QCheckBox*>(QStringLiteral("RecordingMicrophone"));
        auto* list = panel.findChildren<QComboBox*>().at(2);
        // The inputs are first listed when the panel is shown.
        QCOMPARE(list->count(), 0);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(idsOf(list), (QByteArrayList{"mic_a", "mic_b"}));
        QVERIFY(box->isEnabled());
        QCOMPARE(box->toolTip(), QString());
        QVERIFY(!box->isChecked());
        QVERIFY(!list->isEnabled()); // until the box is checked
        box->setChecked(true);
        QVERIFY(list->isEnabled());
        list->setCurrentIndex(1);

        // A new input: the chosen one stays chosen.
        QVERIFY(!addInput(QStringLiteral("mic_0")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(inputIds().size(), 3, 60000);
        panel.refreshMicrophones();
        QCOMPARE(idsOf(list).size(), 3);
        QCOMPARE(list->currentData().value<QAudioDevice>().id(), QByteArray("mic_b"));
        QVERIFY(list->isEnabled());

        // While a recording runs the list is left as it is, and rebuilt once it ends.
        ScreenRecordingOptions options;
        options.screen = QGuiApplication::primaryScreen();
        options.region = QRect(10, 10, 64, 48);
        options.outputDirectory = dir->filePath(QStringLiteral("out"));
        options.systemAudio = false;
        panel.recordingService()->start(options);
        QCOMPARE(panel.recordingService()->state(), State::Starting);
        QVERIFY(!box->isEnabled());
        QVERIFY(!list->isEnabled());
        QVERIFY(!server.pactl({"unload-module", second}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(inputIds().size(), 2, 60000);
        panel.refreshMicrophones();
        QCOMPARE(idsOf(list).size(), 3);
        QCOMPARE(list->currentData().value<QAudioDevice>().id(), QByteArray("mic_b"));
        panel.recordingService()->stop();
        QTRY_COMPARE_WITH_TIMEOUT(panel.recordingService()->state(), State::Idle, 60000);
        QCOMPARE(idsOf(list).size(), 2);
        QVERIFY(!idsOf(list).contains("mic_b"));
        QVERIFY(box->isEnabled());
        QVERIFY(box->isChecked());
        QVERIFY(list->isEnabled());

        // The last input gone: the box is switched off and explains why.
        QVERIFY(!server.pactl({"unload-module", "module-sine-source"}).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(inputIds().isEmpty(), 60000);
        panel.refreshMicrophones();
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->isEnabled());
        QCOMPARE(list->placeholderText(), QStringLiteral("未检测到麦克风"));
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());
        QCOMPARE(box->toolTip(), QStringLiteral("未检测到麦克风，请连接录音输入设备。"));
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingPanelMicrophones)
#include "tst_screenrecordingpanelmicrophones.moc"
