// The canvas's picture of lamps crowding into single pixels under a software OpenGL: it draws only
// the lamps and selection halos that show, and comes out exactly as the picture that draws every lamp.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvashalo_support.h"
#include "tst_canvaspictures_support.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// Two lone lamps far apart, far smaller than a pixel once fitted: a view zoomed far out that tests
// place lamps in afterwards.
ProjectDocument farApartPair()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 2400, 50000, "lamps-default", {}, 0.15));
    document.mutableGraphs().back().points[1].y = 1600;
    return document;
}

} // namespace

class TestCanvasThinnedLamps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { m_canvas.reset(); }
    void thinnedPictureLikeAFullOne_data();
    void thinnedPictureLikeAFullOne();
    void thinnedHalosLikeAFullPicture_data();
    void thinnedHalosLikeAFullPicture();
    void thinnedPictureAfterAChangeLikeAFullOne_data();
    void thinnedPictureAfterAChangeLikeAFullOne();
    void lampsAtPixelEdgesLikeAFullPicture_data();
    void lampsAtPixelEdgesLikeAFullPicture();
    void selectedBlockHalosFillItAndReachPastIt_data();
    void selectedBlockHalosFillItAndReachPastIt();
    void tinyLampHalosPixelForPixel_data();
    void tinyLampHalosPixelForPixel();

private:
    bool show(const ProjectDocument& document);
    // Zooms by `factor` about the world point `at` with the wheel, as a user does.
    void zoomAbout(QPointF at, double factor);
    // The world point shown at `device` (device pixels) in the current view.
    QPointF worldAt(QPointF device) const;
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

bool TestCanvasThinnedLamps::show(const ProjectDocument& document)
{
    return showFitted(m_canvas, document);
}

void TestCanvasThinnedLamps::zoomAbout(QPointF at, double factor)
{
    const QPointF centre = at * m_canvas->zoom() + m_canvas->pan();
    const double steps = std::log(factor) / std::log(1.0015);
    QWheelEvent wheel(centre, m_canvas->mapToGlobal(centre), QPoint(), QPoint(0, int(std::lround(steps))), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_canvas.get(), &wheel);
}

QPointF TestCanvasThinnedLamps::worldAt(QPointF device) const
{
    const double dpr = m_canvas->devicePixelRatioF();
    return (device / dpr - m_canvas->pan()) / m_canvas->zoom();
}

void TestCanvasThinnedLamps::thinnedPictureLikeAFullOne_data()
{
    QTest::addColumn<bool>("crowded");
    QTest::addColumn<double>("zoomFactor");
    QTest::newRow("crowd, fitted") << true << 1.0;
    QTest::newRow("crowd, zoomed out") << true << 0.4;
    QTest::newRow("crowd, lamps nearly a pixel") << true << 12.0;
    QTest::newRow("sparse, zoomed far out") << false << 0.01;
}

// Many lamps to a pixel: the picture that draws only the lamps left on top equals the one that
// draws them all, at every zoom where lamps are a pixel or less.
void TestCanvasThinnedLamps::thinnedPictureLikeAFullOne()
{
    QFETCH(bool, crowded);
    QFETCH(double, zoomFactor);
    QVERIFY(show(crowded ? crowdedLayout() : sparseLayout()));
    // Into the crowd (or the middle of the sparse lines), so that it stays in view.
    if (zoomFactor != 1.0)
        zoomAbout(crowded ? QPointF(1030, 1030) : QPointF(140, 120), zoomFactor);
    QVERIFY(m_canvas->scene().maxRadius() * 2 * m_canvas->zoom() * m_canvas->devicePixelRatioF() < 1);
    const auto [thinned, full] = thinnedAndFullPictures(*m_canvas);
    QVERIFY(!full.isNull());
    // Not an empty or uniform picture: the crowd shows in many colours.
    QVERIFY(colourCount(full) > (crowded ? 20 : 1));
    QCOMPARE(difference(thinned, full), QString());
}

void TestCanvasThinnedLamps::thinnedHalosLikeAFullPicture_data()
{
    QTest::addColumn<bool>("crowded");
    QTest::addColumn<double>("zoomFactor");
    QTest::addColumn<int>("every"); // every how many lamps in scene order one is selected
    QTest::newRow("crowd all selected, fitted") << true << 1.0 << 1;
    QTest::newRow("crowd every third selected, fitted") << true << 1.0 << 3;
    QTest::newRow("crowd all selected, zoomed out") << true << 0.4 << 1;
    QTest::newRow("crowd every fifth selected, lamps nearly a pixel") << true << 12.0 << 5;
    QTest::newRow("crowd all selected, lamps a few pixels") << true << 60.0 << 1;
    QTest::newRow("crowd every other selected, zoomed far in") << true << 400.0 << 2;
    QTest::newRow("sparse all selected, fitted") << false << 1.0 << 1;
    QTest::newRow("sparse every other selected, zoomed in") << false << 3.0 << 2;
    QTest::newRow("sparse all selected, zoomed far out") << false << 0.01 << 1;
}

// Selected lamps show a halo: with thinning only those that reach into the view and that lamps
// drawn over them do not cover whole are drawn, and the picture equals the one that draws them all.
void TestCanvasThinnedLamps::thinnedHalosLikeAFullPicture()
{
    QFETCH(bool, crowded);
    QFETCH(double, zoomFactor);
    QFETCH(int, every);
    QVERIFY(show(crowded ? crowdedLayout() : sparseLayout()));
    std::vector<PointId> ids;
    const auto& lamps = m_canvas->scene().lamps();
    for (std::size_t i = 0; i < lamps.size(); i += std::size_t(every))
        ids.push_back(lamps[i].id);
    m_canvas->setSelection(ids, false);
    QVERIFY(m_canvas->scene().selectedCount() > 0);
    if (zoomFactor != 1.0)
        zoomAbout(crowded ? QPointF(1030, 1030) : QPointF(140, 120), zoomFactor);
    const auto [thinned, full] = thinnedAndFullPictures(*m_canvas);
    QVERIFY(!full.isNull());
    // The halos show somewhere: the picture holds their colour.
    QVERIFY(showsHaloColour(full));
    QCOMPARE(difference(thinned, full), QString());
}

void TestCanvasThinnedLamps::thinnedPictureAfterAChangeLikeAFullOne_data()
{
    QTest::addColumn<QString>("change");
    for (const char* change :
         {"select all", "select the opaque lamps", "select all, then clear", "frame colours, opaque",
          "frame colours, some translucent or clear", "frame colours, then others", "a lamp moved by an edit",
          "a lamp dragged", "a segment recoloured", "a lamp elsewhere in a scene uploaded by an open", "nothing"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// A whole picture drawn again after a change: where the lamps still cover the same pixels (new
// colours, a selection of opaque lamps) thinning reuses what it worked out before; where any lamp
// may cover others (moved, or made translucent, opaque or clear) it works it out again. Either way
// the picture equals the full one.
void TestCanvasThinnedLamps::thinnedPictureAfterAChangeLikeAFullOne()
{
    QFETCH(QString, change);
    ProjectDocument document = crowdedLayout();
    QVERIFY(show(document));
    m_canvas->setLampThinning(true);
    m_canvas->redrawScene();
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    const auto& lamps = m_canvas->scene().lamps();
    const std::size_t lineLamps = std::size_t(m_canvas->scene().documentLineLampCount());
    const auto frame = [&](auto colourOf) {
        std::vector<Color> colours(lineLamps);
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = colourOf(i);
        m_canvas->setFrameColors(colours);
    };
    std::vector<PointId> all;
    std::vector<PointId> opaque;
    for (const CanvasLamp& lamp : lamps) {
        all.push_back(lamp.id);
        if (lamp.color.a == 255)
            opaque.push_back(lamp.id);
    }
    if (change == QLatin1String("select all")) {
        m_canvas->setSelection(all, false);
    } else if (change == QLatin1String("select the opaque lamps")) {
        m_canvas->setSelection(opaque, false);
    } else if (change == QLatin1String("select all, then clear")) {
        m_canvas->setSelection(all, false);
        m_canvas->grabFramebuffer();
        m_canvas->clearSelection();
    } else if (change == QLatin1String("frame colours, opaque")) {
        frame([](std::size_t i) { return Color{std::uint8_t(i * 7), std::uint8_t(255 - i), 40, 255, 0}; });
    } else if (change == QLatin1String("frame colours, some translucent or clear")) {
        frame([](std::size_t i) {
            return Color{std::uint8_t(i * 7), 90, std::uint8_t(i),
                         std::uint8_t(i % 5 == 0   ? 100
                                      : i % 5 == 1 ? 0
                                                   : 255),
                         0};
        });
    } else if (change == QLatin1String("frame colours, then others")) {
        frame([](std::size_t i) { return Color{std::uint8_t(i * 7), std::uint8_t(255 - i), 40, 255, 0}; });
        m_canvas->grabFramebuffer();
        frame([](std::size_t i) { return Color{20, std::uint8_t(i * 3), std::uint8_t(i * 11), 255, 0}; });
    } else if (change == QLatin1String("a lamp moved by an edit")) {
        LightPoint& moved = document.mutableGraph(17).points[75];
        moved.x += 35;
        moved.y -= 28;
        m_canvas->setDocument(&document);
    } else if (change == QLatin1String("a lamp dragged")) {
        const CanvasLamp& lamp = lamps[3000];
        const QPoint at = (QPointF(lamp.x, lamp.y) * m_canvas->zoom() + m_canvas->pan()).toPoint();
        QTest::mousePress(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(m_canvas.get(), at + QPoint(7, 5));
    } else if (change == QLatin1String("a segment recoloured")) {
        document.mutableGraph(9).edges[40].color = {255, 0, 255, 255, 0};
        m_canvas->setDocument(&document);
    } else if (change == QLatin1String("a lamp elsewhere in a scene uploaded by an open")) {
        // Another scene of as many lamps in the same view, its vertices already in buffers.
        LightPoint& moved = document.mutableGraph(17).points[75];
        moved.x += 35;
        moved.y -= 28;
        std::unique_ptr<CanvasScene> scene = m_canvas->sceneBuilder()(document);
        QVERIFY(scene->hasUploadedVertices());
        m_canvas->offerScene(std::move(scene));
        m_canvas->setDocument(&document);
        QVERIFY(!m_canvas->withdrawOfferedScene());
    }
    m_canvas->grabFramebuffer();
    m_canvas->redrawScene();
    const QImage thinned = m_canvas->grabFramebuffer();
    QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Whole);
    m_canvas->setLampThinning(false);
    m_canvas->redrawScene();
    const QImage full = m_canvas->grabFramebuffer();
    QVERIFY(m_canvas->scene().maxRadius() * 2 * m_canvas->zoom() * m_canvas->devicePixelRatioF() < 1);
    QCOMPARE(difference(thinned, full), QString());
    if (change == QLatin1String("a lamp dragged"))
        QTest::mouseRelease(m_canvas.get(), Qt::LeftButton);
}

void TestCanvasThinnedLamps::lampsAtPixelEdgesLikeAFullPicture_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("secondAlpha");
    QTest::newRow("on the edges") << 0.0 << 255;
    QTest::newRow("1/4096 of a pixel off") << 1.0 / 4096 << 255;
    QTest::newRow("1/1024 off") << 1.0 / 1024 << 255;
    QTest::newRow("1/512 off") << 1.0 / 512 << 255;
    QTest::newRow("1/256 off") << 1.0 / 256 << 255;
    QTest::newRow("1/128 off") << 1.0 / 128 << 255;
    QTest::newRow("1/64 off") << 1.0 / 64 << 255;
    QTest::newRow("1/64 off, second lamps translucent") << 1.0 / 64 << 90;
    QTest::newRow("1/256 off, second lamps without opacity") << 1.0 / 256 << 0;
}

// Lamps whose centres lie just before and just past pixel edges, where the driver's rounding
// decides the pixel: each pair of neighbours across an edge in other colours, so that a lamp
// counted in the wrong pixel shows. The thinned picture must equal the full one.
void TestCanvasThinnedLamps::lampsAtPixelEdgesLikeAFullPicture()
{
    QFETCH(double, offset);
    QFETCH(int, secondAlpha);
    // Two lone lamps far apart set the view; the lamps are placed in it afterwards.
    ProjectDocument document = farApartPair();
    QVERIFY(show(document));
    const double zoom = m_canvas->zoom();
    const QPointF pan = m_canvas->pan();
    const double dpr = m_canvas->devicePixelRatioF();
    const auto world = [&](double deviceX, double deviceY) { return worldAt(QPointF(deviceX, deviceY)); };
    LightGraph edges;
    edges.id = 2;
    edges.layerId = "lamps-default";
    PointId next = 1;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            // On the edge at x = 20 + 4i (y = 20 + 4j): one lamp before it, one past it.
            const double sx = i % 2 ? 1 : -1;
            const double sy = j % 2 ? 1 : -1;
            const double x = 20 + 4 * i;
            const double y = 20 + 4 * j;
            const QPointF first = world(x + sx * offset, y + sy * offset);
            edges.points.push_back(
                lamp(next++, first.x(), first.y(), 0.15, {std::uint8_t(i * 6), std::uint8_t(j * 8), 40, 255, 0}));
            const QPointF second = world(x - sx * offset, y - sy * offset);
            edges.points.push_back(
                lamp(next++, second.x(), second.y(), 0.15,
                     {std::uint8_t(255 - i * 6), 250, std::uint8_t(j * 8), std::uint8_t(secondAlpha), 0}));
        }
    }
    document.mutableGraphs().push_back(std::move(edges));
    m_canvas->setDocument(&document);
    QCOMPARE(m_canvas->zoom(), zoom);
    QCOMPARE(m_canvas->pan(), pan);
    QVERIFY(m_canvas->scene().maxRadius() * 2 * zoom * dpr < 1);
    const auto [thinned, full] = thinnedAndFullPictures(*m_canvas);
    QVERIFY(!full.isNull());
    QVERIFY(colourCount(full) > 100);
    QCOMPARE(difference(thinned, full), QString());
}

void TestCanvasThinnedLamps::selectedBlockHalosFillItAndReachPastIt_data()
{
    QTest::addColumn<QPointF>("corner"); // the block's top left, device pixels
    QTest::addColumn<double>("rowGap");  // device pixels between its rows
    QTest::addColumn<int>("every");      // every how many lamps of a row one is selected
    QTest::newRow("rows 2.5 px apart") << QPointF(60.3, 70.7) << 2.5 << 1;
    QTest::newRow("rows 4.2 px apart") << QPointF(101.45, 55.1) << 4.2 << 1;
    QTest::newRow("rows 1.3 px apart, every other lamp selected") << QPointF(80.55, 120.35) << 1.3 << 2;
    QTest::newRow("rows 6 px apart, every third lamp selected") << QPointF(70.5, 60.5) << 6.0 << 3;
    QTest::newRow("across the left and top edges") << QPointF(-100.4, -60.2) << 2.5 << 1;
    QTest::newRow("across the right and bottom edges") << QPointF(500.6, 380.1) << 2.5 << 1;
}

// A block of wired rows of lamps far smaller than a pixel, with gaps between the rows, selected: the
// halos fill the gaps and reach past the block's outline, as pixels of the picture under the lamps
// rather than points, and the thinned picture equals the full one that draws every lamp.
void TestCanvasThinnedLamps::selectedBlockHalosFillItAndReachPastIt()
{
    QFETCH(QPointF, corner);
    QFETCH(double, rowGap);
    QFETCH(int, every);
    // Two lone lamps far apart set the view; the block is placed in it afterwards.
    ProjectDocument document = farApartPair();
    QVERIFY(show(document));
    const double zoom = m_canvas->zoom();
    const QPointF pan = m_canvas->pan();
    // 240 x 150 device pixels: lamps 0.7 px apart along each row, one route through all rows, so
    // that wiring crosses the gaps; some lamps translucent.
    constexpr int PerRow = 343;
    const int rows = int(150 / rowGap);
    std::vector<std::uint64_t> route;
    std::vector<QPointF> selectedAt; // device pixels
    std::vector<PointId> selected;
    for (int r = 0; r < rows; ++r) {
        LightGraph graph = line(r + 2, PerRow, 0, 0, 1, std::uint64_t(100000 + 1000 * r), "lamps-default",
                                {std::uint8_t(60 + r), 120, 200, 255, 0}, 0.15);
        for (int i = 0; i < PerRow; ++i) {
            const QPointF device = corner + QPointF(0.7 * i, rowGap * r);
            const QPointF at = worldAt(device);
            LightPoint& point = graph.points[std::size_t(i)];
            point.x = at.x();
            point.y = at.y();
            point.color = {std::uint8_t(i % 256), std::uint8_t(255 - r * 3), std::uint8_t(r * 5 % 256),
                           std::uint8_t(i % 29 == 4 ? 110 : 255), 0};
            route.push_back(point.lampId);
            if (i % every == 0) {
                selected.push_back(point.lampId);
                selectedAt.push_back(device);
            }
        }
        document.mutableGraphs().push_back(std::move(graph));
    }
    document.mutableControllers().push_back(controller({route}));
    m_canvas->setDocument(&document);
    QCOMPARE(m_canvas->zoom(), zoom);
    QCOMPARE(m_canvas->pan(), pan);
    QVERIFY(m_canvas->scene().maxRadius() * 2 * zoom * m_canvas->devicePixelRatioF() < 1);
    m_canvas->setSelection(selected, false);
    QCOMPARE(m_canvas->scene().selectedCount(), selected.size());

    std::size_t haloPoints = 0;
    const auto [thinned, full] = thinnedAndFullPictures(*m_canvas, &haloPoints);
    // Lamps a pixel or less across: their halos are pixels of one picture under the lamps, never points.
    QCOMPARE(haloPoints, std::size_t(0));
    QCOMPARE(m_canvas->lastHaloPoints(), std::size_t(0));
    QVERIFY(!full.isNull());
    QVERIFY(showsHaloColour(full));
    QCOMPARE(difference(thinned, full), QString());
    // The halos fill the gaps between the rows and reach past the block's outline on every side, and
    // no farther than a halo's radius.
    const QRectF block(corner, QSizeF(0.7 * (PerRow - 1), rowGap * (rows - 1)));
    const QPoint middle = block.center().toPoint();
    const auto haloAt = [&](QPoint p) { return full.pixel(p) == qRgb(71, 189, 255); };
    if (rowGap >= 2 && every == 1) {
        const int gapRow = int(std::floor(corner.y() + rowGap * (rows / 2) + rowGap / 2));
        QVERIFY2(haloAt(QPoint(middle.x(), gapRow)), qPrintable(QString::number(gapRow)));
    }
    for (const QPoint side : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
        const QPointF edge(side.x() < 0   ? block.left()
                           : side.x() > 0 ? block.right()
                                          : middle.x(),
                           side.y() < 0   ? block.top()
                           : side.y() > 0 ? block.bottom()
                                          : middle.y());
        const QPoint inside = (edge + QPointF(side) * 4).toPoint();
        const QPoint beyond = (edge + QPointF(side) * 8).toPoint();
        if (full.rect().contains(inside))
            QVERIFY2(haloAt(inside), qPrintable(QStringLiteral("%1, %2").arg(inside.x()).arg(inside.y())));
        if (full.rect().contains(beyond))
            QVERIFY2(!haloAt(beyond), qPrintable(QStringLiteral("%1, %2").arg(beyond.x()).arg(beyond.y())));
    }
}

void TestCanvasThinnedLamps::tinyLampHalosPixelForPixel_data()
{
    QTest::addColumn<QString>("picture");
    for (const char* picture : {"thinned", "every lamp drawn", "a part drawn again", "cleared", "a part cleared"})
        QTest::newRow(picture) << QString::fromLatin1(picture);
}

// Lamps far smaller than a pixel, each in the middle of a pixel of its own: a row of them 3 pixels
// apart with every other one selected, a selected row of lamps side by side, lamps at the view's
// edges and one just past the left edge. A selected lamp shows white and its halo covers the pixels
// its multisampled point of 11 pixels would, under every lamp (a neighbour's
// halo never hides a lamp), also where the lamp is at or past the view's edge; after the selection
// is cleared no halo is left. Checked pixel for pixel against the picture worked out here.
void TestCanvasThinnedLamps::tinyLampHalosPixelForPixel()
{
    QFETCH(QString, picture);
    ProjectDocument document = farApartPair();
    document.mutableGraph(0).edges.clear(); // no wiring line across the view
    QVERIFY(show(document));
    if (m_canvas->devicePixelRatioF() != 1.0)
        QSKIP("the pixels worked out here assume one device pixel per pixel");
    const QSize size = m_canvas->grabFramebuffer().size();
    struct Placed {
        QPoint pixel;
        QRgb colour;
        bool selected;
    };
    std::vector<Placed> placed;
    const auto place = [&](int x, int y, bool selected) {
        const auto n = int(placed.size());
        placed.push_back({QPoint(x, y), qRgb(40 + n % 7 * 30, 200 - n % 5 * 30, 60 + n % 3 * 50), selected});
    };
    for (int k = 0; k < 12; ++k)
        place(300 + 3 * k, 100, k % 2 == 0);
    for (int k = 0; k < 20; ++k)
        place(200 + k, 300, true);
    place(0, 200, true);
    place(size.width() - 1, 150, true);
    place(400, size.height() - 2, true);
    place(-3, 250, true); // past the left edge: only its halo shows
    place(500, 250, false);
    LightGraph graph;
    graph.id = 2;
    graph.layerId = "lamps-default";
    std::vector<PointId> selected;
    std::vector<PointId> firstPart; // all but one selected lamp of the row 3 pixels apart
    std::vector<PointId> lastRows;  // the selected lamps past that row
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const QPointF at = worldAt(QPointF(placed[i].pixel) + QPointF(0.5, 0.5));
        const QColor colour = QColor::fromRgb(placed[i].colour);
        graph.points.push_back(lamp(
            PointId(i + 1), at.x(), at.y(), 0.15,
            {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()), 255, 0}, 5000 + i));
        if (placed[i].selected)
            selected.push_back(5000 + i);
        if (placed[i].selected && i != 10)
            firstPart.push_back(5000 + i);
        if (placed[i].selected && i >= 12)
            lastRows.push_back(5000 + i);
    }
    document.mutableGraphs().push_back(std::move(graph));
    const double zoom = m_canvas->zoom();
    m_canvas->setDocument(&document);
    QCOMPARE(m_canvas->zoom(), zoom);
    QVERIFY(m_canvas->scene().maxRadius() * 2 * zoom < 1);

    const bool cleared = picture.contains(QLatin1String("cleared"));
    m_canvas->setLampThinning(picture != QLatin1String("every lamp drawn"));
    m_canvas->setSelection(picture == QLatin1String("a part drawn again") ? firstPart : selected, false);
    m_canvas->redrawScene();
    QImage shown = m_canvas->grabFramebuffer();
    if (picture == QLatin1String("a part drawn again") || picture == QLatin1String("a part cleared")) {
        // One more lamp of the row 3 pixels apart selected, or that row's lamps deselected: only the
        // part around them is drawn again.
        m_canvas->setSelection(picture == QLatin1String("a part drawn again") ? selected : lastRows, false);
        shown = m_canvas->grabFramebuffer();
        QCOMPARE(m_canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
    } else if (picture == QLatin1String("cleared")) {
        m_canvas->clearSelection();
        shown = m_canvas->grabFramebuffer();
    }
    const auto isSelected = [&](const Placed& p) {
        if (picture == QLatin1String("a part cleared"))
            return p.selected && &p >= &placed[12];
        return p.selected && !cleared;
    };
    // The two lone lamps of the view, wherever the fit put them, are left out.
    const auto& lamps = m_canvas->scene().lamps();
    std::vector<QPoint> lone;
    for (std::size_t i = 0; i < 2; ++i)
        lone.push_back((QPointF(lamps[i].x, lamps[i].y) * zoom + m_canvas->pan()).toPoint());
    const QRgb halo = qRgb(71, 189, 255);
    QString wrong;
    int haloPixels = 0;
    for (int y = 0; y < shown.height() && wrong.isEmpty(); ++y) {
        for (int x = 0; x < shown.width() && wrong.isEmpty(); ++x) {
            if (std::any_of(lone.begin(), lone.end(),
                            [&](QPoint p) { return std::abs(p.x() - x) <= 2 && std::abs(p.y() - y) <= 2; }))
                continue;
            QRgb expected = qRgb(0, 0, 0);
            for (const Placed& p : placed) {
                const int dx = x - p.pixel.x();
                const int dy = y - p.pixel.y();
                // The software driver tests a multisampled point's disc half a pixel right of and
                // above each pixel's centre; a lamp on a pixel's centre has its halo's square on
                // pixel edges, so that every pixel it takes, it takes whole.
                const double across = dx + 0.5;
                const double down = dy - 0.5;
                if (isSelected(p) && std::abs(dx) <= 5 && std::abs(dy) <= 5 && across * across + down * down <= 30.25)
                    expected = halo;
            }
            for (const Placed& p : placed) {
                if (p.pixel == QPoint(x, y))
                    expected = isSelected(p) ? qRgb(255, 255, 255) : p.colour;
            }
            haloPixels += expected == halo ? 1 : 0;
            if (shown.pixel(x, y) != expected)
                wrong = QStringLiteral("(%1, %2): %3, not %4")
                            .arg(x)
                            .arg(y)
                            .arg(shown.pixelColor(x, y).name(), QColor::fromRgb(expected).name());
        }
    }
    QCOMPARE(m_canvas->zoom(), zoom);
    QCOMPARE(wrong, QString());
    QCOMPARE(haloPixels > 0, !cleared || picture == QLatin1String("a part cleared"));
    QCOMPARE(m_canvas->lastHaloPoints(), std::size_t(0));
}

namespace {
int runTests(int argc, char** argv)
{
    // The program's own canvas format with its four samples: the kept picture must carry them.
    return runCanvasTests<TestCanvasThinnedLamps>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasthinnedlamps.moc"
