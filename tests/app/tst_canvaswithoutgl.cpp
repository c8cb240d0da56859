// The canvas where OpenGL cannot draw: it says why and what to install in its own place, never
// stops the program, and the work area around it keeps opening, editing and saving projects.
#include "app/MainWindow.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiLanguage.h"
#include "platform/FatalError.h"
#include "support/ScriptedFileDialogs.h"
#include "support/WorkbenchWindowFixture.h"
#include "tst_canvaspictures_support.h"

#include <QFileInfo>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Pixels in the colour of the canvas's message text, or near it.
int textPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() > 150 && c.blue() > 150 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

class TestCanvasWithoutGl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // No context can be made, as on a machine without an OpenGL driver.
    void init()
    {
        OffscreenGlWidget::setContextMaker([](const QSurfaceFormat&) { return std::unique_ptr<QOpenGLContext>(); });
    }
    void cleanup()
    {
        OffscreenGlWidget::setContextMaker({});
        setUiLanguage(false);
    }
    void saysWhyInItsPlace_data();
    void saysWhyInItsPlace();
    void workAreaStaysUsable();
};

void TestCanvasWithoutGl::saysWhyInItsPlace_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("oldContext");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("install");
    QTest::newRow("no context") << false << false << QStringLiteral("无法建立 OpenGL 绘图环境")
                                << QStringLiteral("请安装支持 OpenGL 3.3 核心模式的显卡驱动");
    QTest::newRow("no context, English") << true << false << QStringLiteral("No OpenGL context can be made")
                                         << QStringLiteral(
                                                "Install a graphics driver with OpenGL 3.3 core profile support");
    QTest::newRow("old context") << false << true << QStringLiteral("显卡驱动只提供 OpenGL 3.")
                                 << QStringLiteral("请安装支持 OpenGL 3.3 核心模式的显卡驱动");
    QTest::newRow("old context, English") << true << true << QStringLiteral("The graphics driver offers only OpenGL 3.")
                                          << QStringLiteral("then restart the program");
}

// The canvas shows why it cannot draw and what to install instead of a black area, takes input as
// before (selection, view), and no fatal box stops the program.
void TestCanvasWithoutGl::saysWhyInItsPlace()
{
    QFETCH(bool, english);
    QFETCH(bool, oldContext);
    QFETCH(QString, why);
    QFETCH(QString, install);
    setUiLanguage(english);
    if (oldContext) {
        // An OpenGL ES context of the driver: a real one, below the 3.3 core the canvas draws with.
        OffscreenGlWidget::setContextMaker([](const QSurfaceFormat&) {
            QSurfaceFormat format;
            format.setRenderableType(QSurfaceFormat::OpenGLES);
            format.setVersion(2, 0);
            auto context = std::make_unique<QOpenGLContext>();
            context->setFormat(format);
            context->create();
            return context;
        });
    }
    const auto failure =
        oldContext ? OffscreenGlWidget::DrawingFailure::OldContext : OffscreenGlWidget::DrawingFailure::NoContext;
    const ProjectDocument document = sparseLayout();
    LightCanvasWidget canvas;
    canvas.resize(640, 480);
    canvas.setDocument(&document);
    canvas.prepareFirstPicture();
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_COMPARE(canvas.drawingFailure(), failure);
    QVERIFY2(canvas.drawingFailureText().contains(why), qPrintable(canvas.drawingFailureText()));
    QVERIFY2(canvas.drawingFailureText().contains(install), qPrintable(canvas.drawingFailureText()));
    QVERIFY(canvas.grabFramebuffer().isNull());
    QVERIFY(textPixels(canvas.grab().toImage()) > 200);
    QVERIFY(!fatalErrorRequested());

    QSignalSpy selections(&canvas, &LightCanvasWidget::selectionChanged);
    canvas.setSelection({1, 2}, true);
    QCOMPARE(selections.size(), 1);
    QCOMPARE(canvas.selectedIds().size(), std::size_t(2));
    canvas.fitToContent();
    canvas.warmUpDrawing();
    QTRY_VERIFY(!canvas.warmingUp());
    canvas.redrawScene();
    QVERIFY(textPixels(canvas.grab().toImage()) > 200);
    QCOMPARE(canvas.drawingFailure(), failure);
}

// With the canvas unable to draw, a project is still built, saved, opened again and selected in.
void TestCanvasWithoutGl::workAreaStaysUsable()
{
    QTemporaryDir dir;
    testing::ScriptedFileDialogsScope files;
    auto window = testing::chineseMainWindow();
    QVERIFY(testing::showExposed(*window));
    auto* canvas = window->findChild<LightCanvasWidget*>(QStringLiteral("canvasWidget"));
    QVERIFY(canvas);
    QTRY_COMPARE(canvas->drawingFailure(), OffscreenGlWidget::DrawingFailure::NoContext);

    ProjectSession& session = window->projectSession();
    QString error;
    QVERIFY2(session.editDocument(
                 QStringLiteral("lines"),
                 [](ProjectDocument& document) -> std::optional<std::string> {
                     document.mutableGraphs().push_back(line(1, 6, 0, 0, 10, 100));
                     return std::nullopt;
                 },
                 &error),
             qPrintable(error));
    QCOMPARE(canvas->scene().lamps().size(), std::size_t(6));

    const QString path = dir.filePath(QStringLiteral("without-gl.vqx"));
    files.dialogs->answers = {path};
    QVERIFY(window->saveProject(true));
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(window->workArea()->openProjectFile(path));
    QCOMPARE(session.document().pointCount(), std::uint64_t(6));
    QTRY_COMPARE(canvas->scene().lamps().size(), std::size_t(6));

    canvas->setSelection({100, 101, 102}, false);
    QCOMPARE(canvas->selectedIds().size(), std::size_t(3));
    QVERIFY(textPixels(canvas->grab().toImage()) > 200);
    QVERIFY(!fatalErrorRequested());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasWithoutGl>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvaswithoutgl.moc"
