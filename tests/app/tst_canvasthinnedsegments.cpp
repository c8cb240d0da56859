// The segments of a thinned picture: gathered for the driver once per thinning, whatever a selection
// does, and gathered again when the thinning is worked out again; every picture like a full one.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Unwired lines of lamps far below a pixel once fitted, their segments a few pixels long between them.
ProjectDocument finelySpacedLines()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    for (int l = 0; l < 24; ++l) {
        document.mutableGraphs().push_back(line(l + 1, 120, 0, 40.0 * l, 25, std::uint64_t(1 + l * 1000),
                                                "lamps-default", Color{std::uint8_t(60 + l * 6), 180, 90, 255, 0},
                                                0.2));
    }
    return document;
}

} // namespace

class TestCanvasThinnedSegments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { m_canvas.reset(); }
    void selectionDrawsTheKeptSegments();
    void editGathersTheSegmentsAgain();

private:
    bool show(const ProjectDocument& document);
    // The scene drawn whole without thinning, which then comes back on (the next picture works the
    // thinning out again).
    QImage fullPicture();
    std::vector<PointId> allLampIds() const;
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

bool TestCanvasThinnedSegments::show(const ProjectDocument& document)
{
    return showFitted(m_canvas, document);
}

QImage TestCanvasThinnedSegments::fullPicture()
{
    m_canvas->setLampThinning(false);
    m_canvas->redrawScene();
    QImage full = m_canvas->grabFramebuffer();
    m_canvas->setLampThinning(true);
    return full;
}

std::vector<PointId> TestCanvasThinnedSegments::allLampIds() const
{
    std::vector<PointId> ids;
    for (const CanvasLamp& lamp : m_canvas->scene().lamps())
        ids.push_back(lamp.id);
    return ids;
}

void TestCanvasThinnedSegments::selectionDrawsTheKeptSegments()
{
    const ProjectDocument document = finelySpacedLines();
    QVERIFY(show(document));
    QVERIFY(m_canvas->scene().maxRadius() * 2 * m_canvas->zoom() * m_canvas->devicePixelRatioF() < 1);
    QVERIFY(!m_canvas->scene().lineVertices().empty());
    m_canvas->redrawScene();
    m_canvas->grabFramebuffer();
    const int gathered = m_canvas->thinnedSegmentUploads();
    QVERIFY(gathered >= 1);

    // Selecting every lamp, then none: two whole pictures of the same thinning.
    m_canvas->setSelection(allLampIds(), false);
    const QImage selected = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QCOMPARE(m_canvas->scene().selectedCount(), m_canvas->scene().lamps().size());
    m_canvas->clearSelection();
    const QImage cleared = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    QCOMPARE(m_canvas->thinnedSegmentUploads(), gathered);
    QCOMPARE(difference(cleared, fullPicture()), QString());

    m_canvas->setSelection(allLampIds(), false);
    QCOMPARE(difference(selected, fullPicture()), QString());
}

void TestCanvasThinnedSegments::editGathersTheSegmentsAgain()
{
    ProjectDocument document = finelySpacedLines();
    QVERIFY(show(document));
    m_canvas->redrawScene();
    m_canvas->grabFramebuffer();
    const int gathered = m_canvas->thinnedSegmentUploads();

    // One line moved down by half its spacing: its segments lie elsewhere now.
    LightGraph& moved = document.mutableGraph(5);
    for (LightPoint& point : moved.points)
        point.y += 20;
    m_canvas->setDocument(&document);
    m_canvas->redrawScene();
    const QImage edited = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->thinnedSegmentUploads(), gathered + 1);
    QCOMPARE(difference(edited, fullPicture()), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasThinnedSegments>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasthinnedsegments.moc"
