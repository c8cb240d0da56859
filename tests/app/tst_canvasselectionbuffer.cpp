// The selection as flags of its own beside the lamp vertices: a selection change, of one lamp or of
// every lamp, sends the driver the flags alone and never the vertices, and its picture, drawn in part,
// thinned or whole, is the whole picture of the same selection drawn afresh.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QImage>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

enum class Change { SelectAll, ClearAll, SelectTranslucent, LetGoOfOne };

std::vector<PointId> allLampIds(const LightCanvasWidget& canvas)
{
    std::vector<PointId> ids;
    for (const CanvasLamp& lamp : canvas.scene().lamps()) {
        if (lamp.hasFrameColor)
            ids.push_back(lamp.id);
    }
    return ids;
}

// A line lamp that shows less than opaque unselected, if the design has one.
std::optional<PointId> translucentLamp(const LightCanvasWidget& canvas)
{
    for (const CanvasLamp& lamp : canvas.scene().lamps()) {
        if (lamp.hasFrameColor && lamp.color.a < 255)
            return lamp.id;
    }
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(LightCanvasWidget::SceneDraw)

class TestCanvasSelectionBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectionChangeSendsOnlyTheFlags_data();
    void selectionChangeSendsOnlyTheFlags();
};

void TestCanvasSelectionBuffer::selectionChangeSendsOnlyTheFlags_data()
{
    QTest::addColumn<bool>("crowded"); // lamps far under a pixel, some translucent: thinned pictures
    QTest::addColumn<Change>("change");
    for (const bool crowded : {false, true}) {
        const char* design = crowded ? "crowded" : "sparse";
        QTest::addRow("%s, every lamp selected", design) << crowded << Change::SelectAll;
        QTest::addRow("%s, every lamp let go", design) << crowded << Change::ClearAll;
        QTest::addRow("%s, one lamp of all let go", design) << crowded << Change::LetGoOfOne;
    }
    QTest::addRow("crowded, a translucent lamp selected") << true << Change::SelectTranslucent;
}

// Selecting or letting go of lamps sends the driver no lamp vertex and no more than a byte per lamp;
// the picture shows the selection (selected lamps opaque white over their halos) exactly as a whole
// picture drawn afresh without thinning does, and as a thinned one does.
void TestCanvasSelectionBuffer::selectionChangeSendsOnlyTheFlags()
{
    QFETCH(bool, crowded);
    QFETCH(Change, change);
    const ProjectDocument document = crowded ? crowdedLayout() : sparseLayout();
    std::unique_ptr<LightCanvasWidget> canvas;
    QVERIFY(showFitted(canvas, document));
    canvas->setLampThinning(true);
    const std::vector<PointId> all = allLampIds(*canvas);
    QVERIFY(all.size() > 20);
    if (change == Change::ClearAll || change == Change::LetGoOfOne) {
        canvas->setSelection(all, false);
        QVERIFY(!canvas->grabFramebuffer().isNull());
    }
    const QImage before = canvas->grabFramebuffer();
    const std::uint64_t vertexBytes = canvas->lampVertexBytesUploaded();
    const std::uint64_t flagBytes = canvas->selectionBytesUploaded();

    switch (change) {
    case Change::SelectAll:
        canvas->setSelection(all, false);
        break;
    case Change::ClearAll:
        canvas->clearSelection();
        break;
    case Change::SelectTranslucent: {
        const std::optional<PointId> lamp = translucentLamp(*canvas);
        QVERIFY(lamp);
        canvas->setSelection({*lamp}, false);
        break;
    }
    case Change::LetGoOfOne: {
        std::vector<PointId> kept = all;
        kept.pop_back(); // a lamp apart from the others, where its halo shows
        canvas->setSelection(kept, false);
        break;
    }
    }
    const QImage changed = canvas->grabFramebuffer();
    QVERIFY(changed != before);
    // One lamp's flag, compared with the one drawn last, draws only its part again.
    if (change == Change::LetGoOfOne)
        QCOMPARE(canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
    QCOMPARE(canvas->lampVertexBytesUploaded(), vertexBytes);
    const std::uint64_t sent = canvas->selectionBytesUploaded() - flagBytes;
    QVERIFY(sent > 0);
    QVERIFY2(sent <= canvas->scene().lamps().size(), qPrintable(QString::number(sent)));

    // Drawn afresh, thinned and whole.
    const auto [thinned, full] = thinnedAndFullPictures(*canvas);
    QCOMPARE(difference(changed, full), QString());
    QCOMPARE(difference(thinned, full), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasSelectionBuffer>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasselectionbuffer.moc"
