// The canvas's context made ahead on a worker: the canvas takes it at its first picture, draws the
// same pictures with it as with a context of its own, and lets it go unharmed when it never shows.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvasfixtures.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace contextpreparationtest {

// A grid, and wired lamps on it.
ProjectDocument gridWithLamps()
{
    ProjectDocument document;
    document.canvas.showGrid = true;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    document.mutableGraphs().push_back(line(1, 8, 0, 0, 40, 1, "lamps-default", {200, 100, 50, 255, 0}, 6));
    document.mutableGraphs().push_back(line(2, 8, 0, 120, 40, 100, "lamps-default", {}, 6));
    document.mutableControllers().push_back(controller({testing::lampIdRange(1, 8)}));
    return document;
}

// Where the two pictures first differ (empty when alike).
QString difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return QStringLiteral("no picture");
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2)").arg(x).arg(y);
        }
    }
    return {};
}

// A canvas showing `document`, its context made ahead when `ahead`.
std::unique_ptr<LightCanvasWidget> shownCanvas(const ProjectDocument& document, bool ahead)
{
    auto canvas = std::make_unique<LightCanvasWidget>();
    canvas->resize(320, 240);
    if (ahead)
        canvas->prepareFirstPicture();
    canvas->setDocument(&document);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()))
        return nullptr;
    canvas->fitToContent();
    return canvas;
}

} // namespace contextpreparationtest

using namespace contextpreparationtest;

Q_DECLARE_METATYPE(orvane::ProjectDocument)

class TestCanvasContextPreparation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        qunsetenv("ORVANE_CANVAS_CONTEXT_WORKER");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("contexts are made on workers under X11 only");
    }

    // The canvas draws its pictures with the context made ahead, which now belongs to its thread,
    // and they come out as with a context made at its first picture; its selection and a change
    // afterwards too.
    void drawsWithTheContextMadeAhead_data()
    {
        QTest::addColumn<ProjectDocument>("document");
        QTest::newRow("empty grid") << ProjectDocument();
        QTest::newRow("grid with lamps") << gridWithLamps();
    }
    void drawsWithTheContextMadeAhead()
    {
        QFETCH(ProjectDocument, document);
        const auto own = shownCanvas(document, false);
        const auto ahead = shownCanvas(document, true);
        QVERIFY(own && ahead);
        const QImage expected = own->grabFramebuffer();
        QCOMPARE(difference(ahead->grabFramebuffer(), expected), QString());
        QVERIFY(ahead->contextMadeAhead());
        QVERIFY(!own->contextMadeAhead());
        QCOMPARE(ahead->context()->thread(), QThread::currentThread());
        QVERIFY(ahead->context()->isValid());

        if (document.graphs->size() > 0) {
            const std::vector<PointId> picked = {document.graphs->at(0).points.at(3).id};
            own->setSelection(picked, false);
            ahead->setSelection(picked, false);
        }
        QCOMPARE(difference(ahead->grabFramebuffer(), own->grabFramebuffer()), QString());
    }

    // A window shown before the context is ready paints without waiting for it; the canvas's
    // picture then comes by itself, as a canvas with a context of its own shows it.
    void pictureFollowsByItself()
    {
        const ProjectDocument document = gridWithLamps();
        const auto own = shownCanvas(document, false);
        QVERIFY(own);
        const QImage expected = own->grabFramebuffer();

        auto canvas = std::make_unique<LightCanvasWidget>();
        canvas->resize(320, 240);
        canvas->prepareFirstPicture();
        QSignalSpy shown(canvas.get(), &OffscreenGlWidget::frameSwapped);
        canvas->setDocument(&document);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        canvas->fitToContent();
        QTRY_VERIFY(shown.count() > 0);
        QVERIFY(canvas->contextMadeAhead());
        QTRY_COMPARE(difference(canvas->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                expected.convertToFormat(QImage::Format_RGB32)),
                     QString());
    }

    // Switched off (as the start-up bench compares), or asked of a canvas whose format changes
    // before its first picture, the canvas makes its context itself and draws the same.
    void makesItsOwnContextWhenNoneFits_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<bool>("formatChanged");
        QTest::newRow("switched off") << true << false;
        QTest::newRow("format changed") << false << true;
    }
    void makesItsOwnContextWhenNoneFits()
    {
        QFETCH(bool, switchedOff);
        QFETCH(bool, formatChanged);
        if (switchedOff)
            qputenv("ORVANE_CANVAS_CONTEXT_WORKER", "0");
        const ProjectDocument document = gridWithLamps();
        auto canvas = std::make_unique<LightCanvasWidget>();
        canvas->resize(320, 240);
        canvas->prepareFirstPicture();
        QSurfaceFormat format = canvas->format();
        if (formatChanged) {
            format.setOption(QSurfaceFormat::DebugContext);
            canvas->setFormat(format);
        }
        canvas->setDocument(&document);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        canvas->fitToContent();
        const QImage picture = canvas->grabFramebuffer();
        qunsetenv("ORVANE_CANVAS_CONTEXT_WORKER");
        QVERIFY(!picture.isNull());
        QVERIFY(!canvas->contextMadeAhead());

        auto own = std::make_unique<LightCanvasWidget>();
        own->setFormat(format);
        own->resize(320, 240);
        own->setDocument(&document);
        own->show();
        QVERIFY(QTest::qWaitForWindowExposed(own.get()));
        own->fitToContent();
        QCOMPARE(difference(picture, own->grabFramebuffer()), QString());
    }

    // A warm-up asked for while the context is still being made (an open begun right after
    // start-up) waits for it instead of ending at once, then warms up every kind of draw in it:
    // shown, the paint that the context's arrival brings sets OpenGL up; never shown, the warm-up
    // sets it up itself. Its end is told once, after the last kind.
    void warmUpWaitsForTheContextMadeAhead_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("never shown") << false;
    }
    void warmUpWaitsForTheContextMadeAhead()
    {
        QFETCH(bool, shown);
        const ProjectDocument document = gridWithLamps();
        auto canvas = std::make_unique<LightCanvasWidget>();
        canvas->resize(320, 240);
        canvas->prepareFirstPicture();
        canvas->setDocument(&document);
        if (shown)
            canvas->show();
        QSignalSpy ended(canvas.get(), &LightCanvasWidget::drawingWarmUpEnded);
        canvas->warmUpDrawing();
        QVERIFY(canvas->warmingUp());
        QVERIFY(!canvas->isValid());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY(canvas->drawingWarmedUp());
        QVERIFY(canvas->contextMadeAhead());
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(canvas->isVisible(), shown);
    }

    // A canvas that goes before its first picture, while the worker is at it or after, waits for
    // it and lets the context go; a canvas made afterwards draws as ever.
    void canvasGoesBeforeTakingIt()
    {
        for (const int waitMs : {0, 300}) {
            auto canvas = std::make_unique<LightCanvasWidget>();
            canvas->prepareFirstPicture();
            QTest::qWait(waitMs);
            canvas.reset();
        }
        const auto after = shownCanvas(gridWithLamps(), true);
        QVERIFY(after);
        QVERIFY(!after->grabFramebuffer().isNull());
        QVERIFY(after->contextMadeAhead());
    }
};

ORVANE_TEST_MAIN(TestCanvasContextPreparation)
#include "tst_canvascontextpreparation.moc"
