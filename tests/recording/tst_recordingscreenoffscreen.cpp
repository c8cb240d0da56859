// The screen source outside an X11 session (here Qt's offscreen platform) says that it needs one.
#include "recording/RecordingScreen.h"

#include "recording/linux/CaptureThreads.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace orvane;

// Starts a capture on a platform without X11 and expects one refusal, no capture thread and no
// frame.
class TestRecordingScreenOffscreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesWithoutX11()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // Needs no lock or waiting: the refusal has to be reported from within start(), since the
        // list is compared directly afterwards.
        QStringList texts;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        capture->start(QGuiApplication::primaryScreen(), QRect(0, 0, 64, 64), 10,
                       [&texts](QString text) { texts << text; });
        QCOMPARE(texts, QStringList{QStringLiteral("屏幕录制需要 X11 桌面会话。")});
        QCOMPARE(CaptureThreads::running(), 0);
        QVERIFY(capture->takeFrames().empty());
    }
};

namespace {
int runTests(int argc, char** argv)
{
    // Qt picks its platform while QGuiApplication is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestRecordingScreenOffscreen test;
    return QTest::qExec(&test, argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)

#include "tst_recordingscreenoffscreen.moc"
