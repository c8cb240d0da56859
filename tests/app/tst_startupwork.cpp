// What the work area keeps off the start path: the video encoder probe is not asked while the
// window is built, runs once the event loop turns, and the controls it governs follow its answer;
// the layout settles before the window is mapped, so the canvas is never resized after its first
// picture (each resize builds its framebuffers and draws again).
#include "app/MainWindow.h"
#include "support/WorkbenchWindowFixture.h"
#include "app/workbench/Workbench.h"
#include "media/VideoEncoderStatus.h"
#include "support/GlDriverPin.h"

#include <QCheckBox>
#include <QEvent>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace orvane;

namespace {

// Counts the resizes of the watched widget once `counting` is set.
class ResizeCounter : public QObject {
public:
    bool counting = false;
    int resizes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (counting && event->type() == QEvent::Resize)
            ++resizes;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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

    void canvasKeepsTheSizeOfItsFirstPicture_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }

    void canvasKeepsTheSizeOfItsFirstPicture()
    {
        QFETCH(bool, english);
        QStandardPaths::setTestModeEnabled(true);
        std::unique_ptr<MainWindow> window = testing::mainWindowIn(english);
        auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
        QVERIFY(canvas);
        ResizeCounter counter;
        canvas->installEventFilter(&counter);
        ResizeCounter setUps;
        setUps.counting = true;
        canvas->installEventFilter(&setUps);
        QSize firstPicture;
        connect(canvas, &LightCanvasWidget::frameSwapped, canvas, [&] {
            if (!counter.counting)
                firstPicture = canvas->size();
            counter.counting = true;
        });

        window->show();
        QTRY_VERIFY(counter.counting);
        // Every resize builds the canvas's framebuffers: once at start, at the settled size.
        QCOMPARE(setUps.resizes, 1);
        // The start-up work that follows the first picture, and every layout change left behind.
        auto* status = window->findChild<VideoEncoderStatus*>();
        QVERIFY(status);
        QTRY_VERIFY(status->isAnswered());
        for (int round = 0; round < 16; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        QCOMPARE(counter.resizes, 0);
        QCOMPARE(canvas->size(), firstPicture);
    }
};

ORVANE_TEST_MAIN(TestStartupWork)
#include "tst_startupwork.moc"
