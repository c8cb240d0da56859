// A lost OpenGL context, as a driver's reset reports it: the canvas asks to be told, drops the lost
// context (never the paint device under a painter still drawing) and draws the same picture again in
// a new one.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Reports `target` as lost once `lost` is set, in place of a driver's reset; gone with the scope.
class LossReport {
public:
    LossReport()
    {
        OffscreenGlWidget::setLossProbe(
            [this](QOpenGLContext* context) { return context == target && std::exchange(lost, false); });
    }
    ~LossReport() { OffscreenGlWidget::setLossProbe({}); }
    LossReport(const LossReport&) = delete;
    LossReport& operator=(const LossReport&) = delete;

    QOpenGLContext* target = nullptr;
    bool lost = false;
};

// Clears to blue and paints a red square with a QPainter; with `loss` set, the context is reported
// lost while that painter is active, before it draws natively and ends.
class PainterGlWidget : public OffscreenGlWidget, protected QOpenGLFunctions {
public:
    using OffscreenGlWidget::OffscreenGlWidget;
    int initializations = 0;
    LossReport* loss = nullptr;

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        ++initializations;
    }
    void paintGL() override
    {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        QPainter painter(this);
        painter.fillRect(QRect(10, 10, 20, 20), Qt::red);
        if (loss) {
            loss->target = context();
            loss->lost = true;
            loss = nullptr;
        }
        painter.beginNativePainting();
        painter.endNativePainting();
        painter.fillRect(QRect(40, 10, 20, 20), Qt::red);
    }
};

} // namespace

class TestCanvasContextLoss : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asksToBeToldOfALoss();
    void lossUnderAnActivePainter();
    void canvasDrawsAgainAfterALoss_data();
    void canvasDrawsAgainAfterALoss();
};

// Without the reset notification a driver never reports a loss: the program's format asks for it.
void TestCanvasContextLoss::asksToBeToldOfALoss()
{
    installCanvasSurfaceFormat();
    QVERIFY(QSurfaceFormat::defaultFormat().testOption(QSurfaceFormat::ResetNotification));
    LightCanvasWidget canvas;
    QVERIFY(canvas.contextFormat().testOption(QSurfaceFormat::ResetNotification));
}

// A loss noticed while a painter draws into the widget's framebuffer leaves that painter's device in
// place until the picture is done; the next picture comes from a new context, whole and right.
void TestCanvasContextLoss::lossUnderAnActivePainter()
{
    LossReport report;
    PainterGlWidget probe;
    probe.resize(160, 120);
    QImage picture = probe.grabFramebuffer();
    QVERIFY(!picture.isNull());
    QCOMPARE(probe.initializations, 1);
    QSignalSpy dropped(probe.context(), &QOpenGLContext::aboutToBeDestroyed);

    probe.loss = &report;
    QVERIFY(probe.grabFramebuffer().isNull());
    QCOMPARE(dropped.size(), 1);
    QVERIFY(!probe.context());

    picture = probe.grabFramebuffer();
    QVERIFY(!picture.isNull());
    QCOMPARE(probe.initializations, 2);
    const qreal ratio = probe.devicePixelRatio();
    QCOMPARE(picture.pixelColor(QPoint(15, 15) * ratio), QColor(Qt::red));
    QCOMPARE(picture.pixelColor(QPoint(45, 15) * ratio), QColor(Qt::red));
    QCOMPARE(picture.pixelColor(QPoint(100, 80) * ratio), QColor(Qt::blue));
}

void TestCanvasContextLoss::canvasDrawsAgainAfterALoss_data()
{
    QTest::addColumn<bool>("crowded");
    QTest::newRow("lamps several pixels wide, one selected") << false;
    QTest::newRow("lamps below a pixel, all selected") << true;
}

// A loss reported while the canvas shows a selected design: the lost context goes, a new one is
// made and set up by itself, and the design shows again exactly as before.
void TestCanvasContextLoss::canvasDrawsAgainAfterALoss()
{
    QFETCH(bool, crowded);
    const ProjectDocument document = crowded ? crowdedLayout() : sparseLayout();
    LightCanvasWidget canvas;
    canvas.resize(480, 360);
    canvas.setDocument(&document);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    canvas.fitToContent();
    std::vector<PointId> ids;
    if (crowded) {
        for (const CanvasLamp& lamp : canvas.scene().lamps())
            ids.push_back(lamp.id);
    } else {
        ids = {canvas.scene().lamps()[3].id};
    }
    canvas.setSelection(ids, false);
    const QImage before = canvas.grabFramebuffer();
    QVERIFY(!before.isNull());

    LossReport report;
    report.target = canvas.context();
    report.lost = true;
    QSignalSpy dropped(canvas.context(), &QOpenGLContext::aboutToBeDestroyed);
    QSignalSpy frames(&canvas, &OffscreenGlWidget::frameSwapped);
    canvas.update();
    QTRY_COMPARE(dropped.size(), 1);
    frames.clear();
    // Drawn again without being asked: the loss asked for a new picture.
    QTRY_VERIFY(canvas.context() && frames.size() > 0);
    QCOMPARE(canvas.drawingFailure(), OffscreenGlWidget::DrawingFailure::None);
    const QImage after = canvas.grabFramebuffer();
    QCOMPARE(difference(after, before), QString());
    QCOMPARE(canvas.selectedIds().size(), ids.size());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasContextLoss>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvascontextloss.moc"
