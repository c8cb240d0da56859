// Which pictures the canvas makes and when: a large scene swapped in as an open ends, a scene whose
// vertices a worker uploaded, the drawing warm-up of an open and the pictures and lists made ahead
// of it; each leaves the canvas drawing exactly as a whole picture does.
#include "app/canvas/CanvasDriverWarmUp.h"
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

class TestCanvasPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void largeSwapDrawsAtTheNextTurn_data();
    void largeSwapDrawsAtTheNextTurn();
    void uploadedSceneLikeOneUploadedHere_data();
    void uploadedSceneLikeOneUploadedHere();
    void warmUpLeavesThePictures();
    void warmUpFollowsTheDriverWorkers();
    void warmUpMakesEachPictureOnce();
    void picturesMadeAheadOfAnOpen();
    void thinningListsMadeAheadOfAnOpen();
    void picturesAreMadeWhenFirstNeeded();

private:
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

void TestCanvasPictures::cleanup()
{
    m_canvas.reset();
}

void TestCanvasPictures::largeSwapDrawsAtTheNextTurn_data()
{
    QTest::addColumn<bool>("offered");
    QTest::newRow("scene built beforehand, as an open does") << true;
    QTest::newRow("scene built as the document comes") << false;
}

// A large scene swapped in, as at the end of an open, leaves the last picture for the paint that
// comes with the swap and is drawn whole at the next turn of the event loop; a document handed over
// without its scene is drawn at once, as an edit is.
void TestCanvasPictures::largeSwapDrawsAtTheNextTurn()
{
    QFETCH(bool, offered);
    QVERIFY(showFitted(m_canvas, sparseLayout()));
    const QImage before = m_canvas->grabFramebuffer();
    ProjectDocument large;
    large.canvas.showGrid = false;
    large.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    for (int l = 0; l < 250; ++l) {
        large.mutableGraphs().push_back(line(l + 1, 1000, 0, 3.0 * l, 3.0, std::uint64_t(1 + 1000 * l), "lamps-default",
                                             {90, 110, 140, 255, 0}, 1));
    }
    if (offered)
        m_canvas->offerScene(m_canvas->sceneBuilder()(large));
    m_canvas->setDocument(&large);
    const QImage first = m_canvas->grabFramebuffer();
    if (!offered) {
        QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
        return;
    }
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Kept);
    QCOMPARE(difference(first, before), QString());
    QTRY_COMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    const QImage drawn = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Kept);
    QVERIFY(difference(drawn, before) != QString());
    m_canvas->redrawScene();
    QCOMPARE(difference(drawn, m_canvas->grabFramebuffer()), QString());
}

enum class BuiltBy { ThisCanvas, AnotherCanvas, CanvasBeforeOpenGl };
Q_DECLARE_METATYPE(BuiltBy)

void TestCanvasPictures::uploadedSceneLikeOneUploadedHere_data()
{
    QTest::addColumn<BuiltBy>("builtBy");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("built by this canvas's builder, vertices uploaded with it") << BuiltBy::ThisCanvas << true;
    QTest::newRow("built by another canvas's builder, its buffers in another context")
        << BuiltBy::AnotherCanvas << true;
    QTest::newRow("built before OpenGL was set up, nothing uploaded") << BuiltBy::CanvasBeforeOpenGl << false;
}

// A scene swapped in with its vertices already in OpenGL buffers, as the worker of an open builds
// it, is drawn from them exactly as from vertices uploaded by the canvas itself; buffers of another
// canvas's context are never drawn from.
void TestCanvasPictures::uploadedSceneLikeOneUploadedHere()
{
    QFETCH(BuiltBy, builtBy);
    QFETCH(bool, uploaded);
    const ProjectDocument next = wiredLinesAt(27, 2.2, 0.3);
    LightCanvasWidget::SceneBuilder build;
    if (builtBy == BuiltBy::CanvasBeforeOpenGl)
        build = LightCanvasWidget().sceneBuilder();
    QVERIFY(showFitted(m_canvas, sparseLayout()));
    std::unique_ptr<LightCanvasWidget> other;
    if (builtBy == BuiltBy::AnotherCanvas) {
        other = std::make_unique<LightCanvasWidget>();
        other->resize(320, 240);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        QVERIFY(!other->grabFramebuffer().isNull());
        build = other->sceneBuilder();
    } else if (builtBy == BuiltBy::ThisCanvas) {
        build = m_canvas->sceneBuilder();
    }
    std::unique_ptr<CanvasScene> scene = build(next);
    QCOMPARE(scene->hasUploadedVertices(), uploaded);
    m_canvas->offerScene(std::move(scene));
    m_canvas->setDocument(&next);
    QVERIFY(!m_canvas->withdrawOfferedScene());
    m_canvas->fitToContent();
    const QImage taken = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QVERIFY(colourCount(taken) > 2);
    // The same scene built and uploaded here: a display mode and back rebuilds it.
    const int mode = m_canvas->displayMode();
    m_canvas->setDisplayMode(mode == CanvasDisplayMode::Design ? CanvasDisplayMode::Composite
                                                               : CanvasDisplayMode::Design);
    m_canvas->setDisplayMode(mode);
    m_canvas->redrawScene();
    QCOMPARE(difference(taken, m_canvas->grabFramebuffer()), QString());
    // Edits after the swap write into the taken buffers: one lamp selected is drawn in part, as a
    // whole picture shows it.
    m_canvas->offerScene(build(next));
    m_canvas->setDocument(&next);
    QCOMPARE(difference(taken, m_canvas->grabFramebuffer()), QString());
    QCOMPARE(selectedInPartLikeWhole(*m_canvas, next.graphs->at(4).points.at(5).lampId), QString());
}

// Warming up the drawing code draws nothing that shows: the kept picture stays, and a part drawn
// again afterwards (in the framebuffer the warm-up drew into) matches a whole picture.
void TestCanvasPictures::warmUpLeavesThePictures()
{
    const ProjectDocument document = wiredLinesAt(45, 2.9, 0.61);
    QVERIFY(showFitted(m_canvas, document));
    const QImage before = m_canvas->grabFramebuffer();
    QVERIFY(!m_canvas->drawingWarmedUp());
    m_canvas->warmUpDrawing();
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    m_canvas->update();
    QCOMPARE(difference(m_canvas->grabFramebuffer(), before), QString());
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Kept);
    QCOMPARE(selectedInPartLikeWhole(*m_canvas, document.graphs->at(6).points.at(5).lampId), QString());
}

// From the first paint on, workers make the code of the canvas's draws for the driver's cache, once
// for pictures of one kind. A warm-up started meanwhile draws nothing of its own until they are done,
// and then ends warmed up with the picture as it was; another canvas of the same kind starts none.
void TestCanvasPictures::warmUpFollowsTheDriverWorkers()
{
    const ProjectDocument document = wiredLinesAt(45, 2.9, 0.61);
    QVERIFY(showFitted(m_canvas, document));
    const QImage before = m_canvas->grabFramebuffer();
    m_canvas->warmUpDrawing();
    while (CanvasDriverWarmUp::running()) {
        QVERIFY(!m_canvas->drawingWarmedUp());
        QTest::qWait(5);
    }
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    m_canvas->update();
    QCOMPARE(difference(m_canvas->grabFramebuffer(), before), QString());

    QVERIFY(showFitted(m_canvas, document));
    QVERIFY(!CanvasDriverWarmUp::running());
    m_canvas->warmUpDrawing();
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    QCOMPARE(difference(m_canvas->grabFramebuffer(), before), QString());
}

// A warm-up on an empty canvas (before an open) makes the kept picture and the picture of top lamps;
// the designs shown after it, thinned, drawn in part or opened one after the other, draw into those
// and make none again until the size changes.
void TestCanvasPictures::warmUpMakesEachPictureOnce()
{
    const ProjectDocument empty;
    QVERIFY(showFitted(m_canvas, empty));
    QCOMPARE(m_canvas->picturesMade(), 0);
    m_canvas->warmUpDrawing();
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    const int made = m_canvas->picturesMade();
    QCOMPARE(made, 2);
    const std::size_t bytes = m_canvas->keptPictureBytes();
    QVERIFY(bytes >= std::size_t(640) * 480 * 4);

    const ProjectDocument crowded = crowdedLayout();
    QCOMPARE(crowdedThinnedLikeFull(*m_canvas, crowded), QString());
    m_canvas->setLampThinning(true);

    const ProjectDocument sparse = sparseLayout();
    m_canvas->setDocument(&sparse);
    m_canvas->fitToContent();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QCOMPARE(selectedInPartLikeWhole(*m_canvas, sparse.graphs->at(1).points.at(2).lampId), QString());
    QCOMPARE(m_canvas->picturesMade(), made);
    QCOMPARE(m_canvas->keptPictureBytes(), bytes);

    // Another size needs pictures of its own.
    m_canvas->resize(600, 440);
    m_canvas->setDocument(&crowded);
    m_canvas->fitToContent();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QVERIFY(m_canvas->picturesMade() > made);
}

// Before an open the pictures a warm-up would make are made ahead, in the memory they were said
// to lack; the warm-up and the opened design then make none again, and the design draws the same
// in part as whole.
void TestCanvasPictures::picturesMadeAheadOfAnOpen()
{
    const ProjectDocument empty;
    QVERIFY(showFitted(m_canvas, empty));
    QCOMPARE(m_canvas->picturesMade(), 0);
    const std::size_t lacking = m_canvas->missingPictureBytes();
    QVERIFY(lacking >= std::size_t(2) * 640 * 480 * 4);
    m_canvas->makePicturesAhead();
    QCOMPARE(m_canvas->picturesMade(), 2);
    // The rubber band's painter needs them where the picture is multisampled: its warm-up then
    // clears none of them.
    QCOMPARE(m_canvas->depthStencilMade(), m_canvas->pictureSamples() > 0);
    QCOMPARE(m_canvas->missingPictureBytes(), std::size_t(0));
    QVERIFY(m_canvas->keptPictureBytes() + std::size_t(640) * 480 * 4 <= lacking);
    m_canvas->makePicturesAhead();
    m_canvas->warmUpDrawing();
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    QCOMPARE(m_canvas->picturesMade(), 2);

    const ProjectDocument sparse = sparseLayout();
    m_canvas->setDocument(&sparse);
    m_canvas->fitToContent();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QCOMPARE(selectedInPartLikeWhole(*m_canvas, sparse.graphs->at(1).points.at(2).lampId), QString());
    QCOMPARE(m_canvas->picturesMade(), 2);
}

// With the pictures ahead of an open, a worker makes the thinning's lists for the widget's size: the
// first thinned picture of a crowded design after it makes no room in them itself, and draws the
// same as without thinning. A larger widget needs larger lists, which its next picture makes.
void TestCanvasPictures::thinningListsMadeAheadOfAnOpen()
{
    const ProjectDocument empty;
    QVERIFY(showFitted(m_canvas, empty));
    const QSize device = m_canvas->size() * m_canvas->devicePixelRatio();
    const std::size_t pixels = std::size_t(device.width()) * std::size_t(device.height());
    QVERIFY(m_canvas->thinningListPixels() < pixels);
    m_canvas->makePicturesAhead();
    QTRY_VERIFY(m_canvas->thinningListPixels() >= pixels);

    const ProjectDocument crowded = crowdedLayout();
    QCOMPARE(crowdedThinnedLikeFull(*m_canvas, crowded), QString());
    QCOMPARE(m_canvas->thinningListsMadeByPictures(), 0);

    m_canvas->resize(m_canvas->width() + 40, m_canvas->height() + 30);
    m_canvas->setLampThinning(true);
    m_canvas->fitToContent();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QVERIFY(m_canvas->thinningListsMadeByPictures() > 0);
}

// A software driver clears every framebuffer it makes: an empty scene keeps no picture, a scene with
// lamps keeps one, and a part drawn again makes none.
void TestCanvasPictures::picturesAreMadeWhenFirstNeeded()
{
    ProjectDocument empty;
    QVERIFY(showFitted(m_canvas, empty));
    QCOMPARE(m_canvas->keptPictureBytes(), std::size_t(0));
    m_canvas->update();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QCOMPARE(m_canvas->keptPictureBytes(), std::size_t(0));

    const ProjectDocument document = wiredLinesAt(45, 2.9, 0.61);
    m_canvas->setDocument(&document);
    m_canvas->fitToContent();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    const std::size_t picture = m_canvas->keptPictureBytes();
    QVERIFY(picture >= std::size_t(640) * 480 * 4);
    m_canvas->update();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Kept);
    QCOMPARE(m_canvas->keptPictureBytes(), picture);
    QCOMPARE(selectedInPartLikeWhole(*m_canvas, document.graphs->at(6).points.at(5).lampId), QString());
    QCOMPARE(m_canvas->keptPictureBytes(), picture);

    // Warming up while a project is read makes it for the scene that is coming.
    QVERIFY(showFitted(m_canvas, empty));
    const QImage before = m_canvas->grabFramebuffer();
    m_canvas->warmUpDrawing();
    QTRY_VERIFY(m_canvas->drawingWarmedUp());
    QCOMPARE(m_canvas->keptPictureBytes(), picture);
    m_canvas->update();
    QCOMPARE(difference(m_canvas->grabFramebuffer(), before), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    // The program's own canvas format with its four samples: the kept picture must carry them.
    return runCanvasTests<TestCanvasPictures>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvaspictures.moc"
