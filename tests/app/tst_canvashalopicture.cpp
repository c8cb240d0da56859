// The selection halos of a design as a picture: selected designs against their kept reference pictures,
// the blended rim where a halo's edge cuts its pixels included.
#include "app/canvas/LightCanvasWidget.h"
#include "support/SourceTree.h"
#include "tst_canvaspictures_support.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Lamps far below a pixel: a crowd on wired lines and lone lamps at odd places within their pixels, so
// that the halos' rims cut their pixels in every way; two of them far out keep the view zoomed out.
ProjectDocument smallLampsDesign()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    for (int l = 0; l < 6; ++l)
        document.mutableGraphs().push_back(line(l + 1, 60, 400 + 0.3 * l, 500 + 2.3 * l, 0.9,
                                                std::uint64_t(1 + l * 100), "lamps-default", {200, 100, 50, 255, 0},
                                                0.2));
    LightGraph lone;
    lone.id = 7;
    lone.layerId = "lamps-default";
    const QPointF places[] = {{0, 0},         {1600, 1200},     {900.3, 300.7}, {1000.9, 310.2}, {1200.45, 800.55},
                              {300.1, 900.8}, {1400.7, 200.35}, {700.2, 1000.1}};
    for (std::size_t i = 0; i < std::size(places); ++i)
        lone.points.push_back(
            lamp(PointId(i + 1), places[i].x(), places[i].y(), 0.2, {250, 240, 10, 255, 0}, std::uint64_t(1000 + i)));
    document.mutableGraphs().push_back(std::move(lone));
    return document;
}

// The channels a pixel may come out off the reference by; none but where told.
struct Difference {
    int pixels = 0;
    QString first;
};

Difference differenceFrom(const QImage& picture, const QImage& reference)
{
    Difference difference;
    if (picture.size() != reference.size())
        return {picture.width() * picture.height(), QStringLiteral("sizes differ")};
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == reference.pixel(x, y))
                continue;
            if (++difference.pixels == 1)
                difference.first = QStringLiteral("(%1, %2): %3 against %4")
                                       .arg(x)
                                       .arg(y)
                                       .arg(picture.pixelColor(x, y).name(), reference.pixelColor(x, y).name());
        }
    }
    return difference;
}

// Pixels in the halo's blue blended over black by a quarter, a half or three quarters.
int blendedRimPixels(const QImage& picture)
{
    const QColor halo(71, 189, 255);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            for (const double share : {0.25, 0.5, 0.75}) {
                if (std::abs(c.red() - halo.red() * share) <= 1 && std::abs(c.green() - halo.green() * share) <= 1 &&
                    std::abs(c.blue() - halo.blue() * share) <= 1)
                    ++count;
            }
        }
    }
    return count;
}

} // namespace

class TestCanvasHaloPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectedDesignMatchesItsReference_data();
    void selectedDesignMatchesItsReference();
};

void TestCanvasHaloPicture::selectedDesignMatchesItsReference_data()
{
    QTest::addColumn<bool>("smallLamps");
    QTest::addColumn<bool>("thinning");
    QTest::addColumn<int>("selectEvery");
    QTest::addColumn<QString>("reference");
    // Halos of lamps a pixel or less across, worked out per pixel, with thinning and without.
    QTest::newRow("small lamps, all selected, thinned")
        << true << true << 1 << QStringLiteral("canvas_halo_small_lamps.png");
    QTest::newRow("small lamps, all selected, every lamp drawn")
        << true << false << 1 << QStringLiteral("canvas_halo_small_lamps.png");
    // Lamps several pixels across, every other one selected: their halos are multisampled points.
    QTest::newRow("large lamps, some selected") << false << true << 2 << QStringLiteral("canvas_halo_large_lamps.png");
}

// A selected design shows exactly as its kept reference picture, halo rims included; where the halos
// of lamps below a pixel end, their rim blends into the background.
void TestCanvasHaloPicture::selectedDesignMatchesItsReference()
{
    QFETCH(bool, smallLamps);
    QFETCH(bool, thinning);
    QFETCH(int, selectEvery);
    QFETCH(QString, reference);
    const ProjectDocument document = smallLamps ? smallLampsDesign() : sparseLayout();
    std::unique_ptr<LightCanvasWidget> canvas;
    QVERIFY(showFitted(canvas, document));
    QCOMPARE(canvas->devicePixelRatioF(), 1.0);
    QCOMPARE(canvas->scene().maxRadius() * 2 * canvas->zoom() < 1, smallLamps);
    canvas->setLampThinning(thinning);
    std::vector<PointId> ids;
    for (std::size_t i = 0; i < canvas->scene().lamps().size(); i += std::size_t(selectEvery))
        ids.push_back(canvas->scene().lamps()[i].id);
    canvas->setSelection(ids, false);
    canvas->redrawScene();
    const QImage picture = canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    const QString path = testing::sourcePath(QStringLiteral("tests/app/data/") + reference);
    const QImage kept = QImage(path).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!kept.isNull(), qPrintable(path));
    const Difference difference = differenceFrom(picture, kept);
    QVERIFY2(difference.pixels == 0,
             qPrintable(QStringLiteral("%1 pixels differ, first %2").arg(difference.pixels).arg(difference.first)));
    if (smallLamps)
        QVERIFY(blendedRimPixels(picture) > 20);
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasHaloPicture>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvashalopicture.moc"
