// What the work area keeps off the start path: the video encoder probe is not asked while the
// window is built, runs once the event loop turns, and the controls it governs follow its answer.
#include "app/MainWindow.h"
#include "support/WorkbenchWindowFixture.h"
#include "app/workbench/Workbench.h"
#include "media/VideoEncoderStatus.h"
#include "support/GlDriverPin.h"

#include <QCheckBox>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace orvane;

class TestStartupWork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encoderProbeWaitsForTheEventLoop()
    {
        QStandardPaths::setTestModeEnabled(true);
        auto window = std::make_unique<MainWindow>(nullptr, testing::offlineCloudClient());
        auto* status = window->findChild<VideoEncoderStatus*>();
        QVERIFY(status);
        QVERIFY(!status->isStarted());
        QVERIFY(!status->isAnswered());

        window->show();
        QTRY_VERIFY(status->isAnswered());
        // The build places ffmpeg with H.264 beside the test: the video controls stay usable.
        QCOMPARE(window->workArea()->encoderError(), QString());
        auto* exportVideo = window->findChild<QToolButton*>(QStringLiteral("WorkbenchAction54"));
        QVERIFY(exportVideo);
        QVERIFY(exportVideo->isEnabled());
        auto* includeInVideo = window->findChild<QCheckBox*>(QStringLiteral("LayerIncludeInVideo"));
        QVERIFY(includeInVideo);
        QVERIFY(includeInVideo->isEnabled());
    }
};

ORVANE_TEST_MAIN(TestStartupWork)
#include "tst_startupwork.moc"
