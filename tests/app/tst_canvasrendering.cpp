// Screenshots of the design canvas under a software OpenGL: lamps, selection, wiring, grid,
// reference images, hidden layers and the painter overlay.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// True when some pixel within `radius` of `at` has the colour (thin lines and dots may fall
// on either side of a pixel border).
bool colourAround(const QImage& image, QPoint at, const QColor& colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && near(image.pixelColor(p), colour))
                return true;
        }
    }
    return false;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A reference image layer showing `image` as PNG at (x, y), `scale` world units a pixel.
DesignLayer imageLayer(std::string id, const QImage& image, double scale, double x, double y)
{
    DesignLayer layer;
    layer.id = std::move(id);
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.imageFormat = ".png";
    layer.imageData = std::make_shared<const QByteArray>(pngBytes(image));
    layer.pixelWidth = image.width();
    layer.pixelHeight = image.height();
    layer.scale = scale;
    layer.x = x;
    layer.y = y;
    return layer;
}

} // namespace

class TestCanvasRendering : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void lampColoursAndSelection();
    void tinyLampStillOnePixel();
    void selectionShowsAtEveryZoom_data();
    void selectionShowsAtEveryZoom();
    void portColourAtSegmentMidpoint();
    void gridDots_data();
    void gridDots();
    void referenceImageWithRotationAndOpacity();
    void undecodableImageIsSkipped();
    void hiddenLayerByMode();
    void oversizedLampAndLabelByOverlay();
    void labelsAfterImageUpload();
    void dragPreviewMovesLampUntilRelease();
    void draftsAndPathNodes();
    void editedCanvasPaintsLikeAFreshOne();
    void viewStaysThroughAnEditAndAResize_data();
    void viewStaysThroughAnEditAndAResize();

private:
    // Shows a 640 x 480 canvas with `document`, fitted, and returns its frame.
    QImage show(const ProjectDocument& document, int mode = CanvasDisplayMode::Design);
    QPoint screen(double x, double y) const
    {
        const QPointF p = QPointF(x * m_canvas->zoom(), y * m_canvas->zoom()) + m_canvas->pan();
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

QImage TestCanvasRendering::show(const ProjectDocument& document, int mode)
{
    m_canvas = std::make_unique<LightCanvasWidget>();
    m_canvas->setObjectName(QStringLiteral("canvasWidget"));
    m_canvas->resize(640, 480);
    m_canvas->setDocument(&document);
    m_canvas->setDisplayMode(mode);
    m_canvas->show();
    if (!QTest::qWaitForWindowExposed(m_canvas.get()))
        return {};
    m_canvas->fitToContent();
    return m_canvas->grabFramebuffer();
}

void TestCanvasRendering::cleanup()
{
    m_canvas.reset();
}

void TestCanvasRendering::lampColoursAndSelection()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    // Screen radius below 20 pixels: no labels over the probed centres.
    LightGraph graph = line(1, 3, 0, 0, 100, 1, "lamps-default", {}, 8);
    graph.points[0].color = {200, 30, 40, 255, 0};
    graph.points[1].color = {10, 20, 250, 255, 20}; // white channel added: (30, 40, 255)
    graph.points[2].color = {0, 255, 0, 255, 0};
    document.mutableGraphs().push_back(graph);
    QImage image = show(document);
    QVERIFY(!image.isNull());
    QVERIFY(near(image.pixelColor(screen(0, 0)), QColor(200, 30, 40)));
    QVERIFY(near(image.pixelColor(screen(100, 0)), QColor(30, 40, 255)));
    QVERIFY(near(image.pixelColor(screen(200, 0)), QColor(0, 255, 0)));
    QVERIFY(near(image.pixelColor(screen(50, 50)), Qt::black));

    m_canvas->setSelection({3}, false);
    image = m_canvas->grabFramebuffer();
    QVERIFY(near(image.pixelColor(screen(200, 0)), Qt::white));
    QVERIFY(near(image.pixelColor(screen(0, 0)), QColor(200, 30, 40)));

    std::vector<Color> frame(3, Color{0, 0, 0, 255, 0});
    frame[0] = {1, 2, 200, 255, 0};
    m_canvas->clearSelection();
    m_canvas->setFrameColors(frame);
    image = m_canvas->grabFramebuffer();
    QVERIFY(near(image.pixelColor(screen(0, 0)), QColor(1, 2, 200)));
}

void TestCanvasRendering::tinyLampStillOnePixel()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    LightGraph graph = line(1, 2, 0, 0, 300, 1, "lamps-default", {}, 0.1);
    graph.points[0].color = graph.points[1].color = {255, 200, 0, 255, 0};
    document.mutableGraphs().push_back(graph);
    const QImage image = show(document);
    QVERIFY(m_canvas->zoom() < 2); // well under one pixel across
    QVERIFY(colourAround(image, screen(0, 0), QColor(255, 200, 0)));
    QVERIFY(colourAround(image, screen(300, 0), QColor(255, 200, 0)));
}

// A selected lamp is set apart from an unselected one of the same colour (white, the colour a
// selection fills with) by a blue ring, whether the lamp is a pixel, a sprite or painted.
void TestCanvasRendering::selectionShowsAtEveryZoom_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("spacing");
    QTest::newRow("under a pixel") << 0.1 << 300;
    QTest::newRow("point sprite") << 8.0 << 300;
    QTest::newRow("painted by the overlay") << 100.0 << 300;
    QTest::newRow("zoomed far out") << 1.0 << 20000;
}

void TestCanvasRendering::selectionShowsAtEveryZoom()
{
    QFETCH(double, radius);
    QFETCH(int, spacing);
    ProjectDocument document;
    document.canvas.showGrid = false;
    LightGraph graph = line(1, 2, 0, 0, spacing, 1, "lamps-default", {}, radius);
    graph.points[0].color = graph.points[1].color = {255, 255, 255, 255, 0};
    graph.edges.clear();
    document.mutableGraphs().push_back(graph);
    QVERIFY(!show(document).isNull());
    m_canvas->setSelection({2}, false);
    const QImage image = m_canvas->grabFramebuffer();

    const QColor halo(71, 189, 255);
    const auto haloPixels = [&](double x) {
        const QPoint centre = screen(x, 0);
        const int reach = int(std::ceil(radius * m_canvas->zoom())) + 10;
        int count = 0;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const QPoint p = centre + QPoint(dx, dy);
                count += image.rect().contains(p) && near(image.pixelColor(p), halo, 12) ? 1 : 0;
            }
        return count;
    };
    QCOMPARE(haloPixels(0), 0);
    QVERIFY2(haloPixels(spacing) >= 24, qPrintable(QString::number(haloPixels(spacing))));
    // The lamp itself still shows white in its middle.
    QVERIFY(colourAround(image, screen(spacing, 0), Qt::white));
}

void TestCanvasRendering::portColourAtSegmentMidpoint()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableGraphs().push_back(line(1, 2, 0, 0, 400, 11, "lamps-default", {255, 0, 0, 255, 0}, 2));
    document.mutableGraphs().push_back(line(2, 2, 0, 100, 400, 21, "lamps-default", {255, 0, 0, 255, 0}, 2));
    document.mutableControllers().push_back(controller({{}, {21, 22}}));
    const QImage image = show(document);
    // Unwired line: its own red edge; wired line: the second port's orange.
    QVERIFY(colourAround(image, screen(200, 0), QColor(255, 0, 0)));
    QVERIFY(colourAround(image, screen(200, 100), QColor(0xed, 0x99, 0x36)));
    QVERIFY(!colourAround(image, screen(200, 100), QColor(255, 0, 0), 2));

    // Composite draws no lines.
    m_canvas->setDisplayMode(CanvasDisplayMode::Composite);
    m_canvas->fitToContent();
    const QImage composite = m_canvas->grabFramebuffer();
    QVERIFY(near(composite.pixelColor(screen(200, 0)), Qt::black));
}

void TestCanvasRendering::gridDots_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("10 pixels apart") << 10.0 << true;
    QTest::newRow("8 pixels apart") << 8.0 << true;
    QTest::newRow("5 pixels apart") << 5.0 << false;
}

void TestCanvasRendering::gridDots()
{
    QFETCH(double, spacing);
    QFETCH(bool, drawn);
    ProjectDocument document; // no content: zoom 1, pan (40, 40)
    document.canvas.gridSpacing = spacing;
    const QImage image = show(document);
    QCOMPARE(m_canvas->zoom(), 1.0);
    const QColor teal(0, 180, 180);
    int found = 0;
    for (int k = 0; k < 10; ++k)
        found += colourAround(image, QPoint(40 + int(spacing * 3 * k), 40 + int(spacing * 2 * k)), teal, 1) ? 1 : 0;
    QCOMPARE(found, drawn ? 10 : 0);
    if (drawn) {
        // Between two dots of a row there is nothing.
        QVERIFY(near(image.pixelColor(40 + int(spacing / 2), 40 + int(spacing / 2)), Qt::black));
    } else {
        int teals = 0;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                teals += near(image.pixelColor(x, y), teal, 30) ? 1 : 0;
        QCOMPARE(teals, 0);
    }
}

void TestCanvasRendering::referenceImageWithRotationAndOpacity()
{
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(Qt::blue);
    QPainter(&source).fillRect(0, 0, 10, 10, Qt::red);
    ProjectDocument document;
    document.canvas.showGrid = false;
    DesignLayer layer = imageLayer("image-a", source, 10, 0, 0); // 200 x 100 world units
    layer.rotation = 90; // about the centre (100, 50): the red left half ends up on top
    layer.opacity = 0.5;
    document.mutableLayerSettings().layers.push_back(layer);
    const QImage image = show(document);
    QVERIFY(near(image.pixelColor(screen(100, 0)), QColor(127, 0, 0), 4));
    QVERIFY(near(image.pixelColor(screen(100, 100)), QColor(0, 0, 127), 4));
    // Rotated, the image spans x 50..150: outside is black.
    QVERIFY(near(image.pixelColor(screen(30, 50)), Qt::black));
    QVERIFY(near(image.pixelColor(screen(170, 50)), Qt::black));

    // Not shown in Composite unless the layer settings ask for it.
    m_canvas->setDisplayMode(CanvasDisplayMode::Composite);
    QVERIFY(near(m_canvas->grabFramebuffer().pixelColor(screen(100, 0)), Qt::black));
}

void TestCanvasRendering::undecodableImageIsSkipped()
{
    QImage source(4, 4, QImage::Format_RGB32);
    source.fill(Qt::green);
    ProjectDocument document;
    document.canvas.showGrid = false;
    DesignLayer bad;
    bad.id = "image-bad";
    bad.kind = DesignLayer::ReferenceImageKind;
    bad.imageFormat = ".png";
    bad.imageData = std::make_shared<const QByteArray>(pngBytes(source));
    bad.pixelWidth = 8; // no longer matches the bytes
    bad.pixelHeight = 4;
    bad.scale = 10;
    DesignLayer good = bad;
    good.id = "image-good";
    good.pixelWidth = 4;
    good.x = 100;
    document.mutableLayerSettings().layers.push_back(bad);
    document.mutableLayerSettings().layers.push_back(good);
    QTest::ignoreMessage(QtWarningMsg, "Orvane reference image layer could not be decoded: image-bad");
    const QImage image = show(document);
    QVERIFY(near(image.pixelColor(screen(120, 20)), Qt::green));
    QVERIFY(near(image.pixelColor(screen(20, 20)), Qt::black));
}

void TestCanvasRendering::hiddenLayerByMode()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("hidden", false));
    LightGraph hidden = line(1, 1, 0, 0, 1, 1, "hidden", {}, 8);
    hidden.points[0].color = {250, 120, 0, 255, 0};
    document.mutableGraphs().push_back(hidden);
    document.mutableGraphs().push_back(line(2, 1, 200, 0, 1, 2, "lamps-default", {}, 8));
    show(document, CanvasDisplayMode::Composite);
    const QImage composite = m_canvas->grabFramebuffer();
    QVERIFY(near(composite.pixelColor(screen(0, 0)), QColor(250, 120, 0)));
    m_canvas->setDisplayMode(CanvasDisplayMode::Design);
    const QImage design = m_canvas->grabFramebuffer();
    QVERIFY(near(design.pixelColor(screen(0, 0)), Qt::black));
    QVERIFY(near(design.pixelColor(screen(200, 0)), QColor(10, 20, 30)));
}

void TestCanvasRendering::oversizedLampAndLabelByOverlay()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    LightGraph graph = line(1, 2, 0, 0, 300, 1, "lamps-default", {}, 100);
    graph.points[0].color = graph.points[1].color = {90, 0, 160, 255, 0};
    graph.edges.clear();
    document.mutableGraphs().push_back(graph);
    const QImage image = show(document);
    // At this zoom each lamp is far wider than the largest point sprite: the overlay paints it.
    QVERIFY(100 * m_canvas->zoom() * 2 > m_canvas->maximumPointDiameter());
    QVERIFY(m_canvas->maximumPointDiameter() <= 96);
    // Off the label, the disc is filled in the lamp colour.
    QVERIFY(near(image.pixelColor(screen(0, 70)), QColor(90, 0, 160)));
    QVERIFY(near(image.pixelColor(screen(0, 110)), Qt::black));
    // The label "1" in rgb(0, 204, 204) lies in the middle of the first lamp.
    int labelPixels = 0;
    const QPoint centre = screen(0, 0);
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx)
            labelPixels += near(image.pixelColor(centre + QPoint(dx, dy)), QColor(0, 204, 204), 10) ? 1 : 0;
    QVERIFY(labelPixels > 5);
}

// An image uploaded in the same frame must not change how the overlay draws its texts: the
// labels look exactly as they do on a canvas without the image.
void TestCanvasRendering::labelsAfterImageUpload()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    LightGraph graph = line(1, 6, 0, 0, 220, 1, "lamps-default", {}, 100);
    for (LightPoint& point : graph.points)
        point.color = {90, 0, 160, 255, 0};
    graph.edges.clear();
    document.mutableGraphs().push_back(graph);
    const QImage plain = show(document);
    QVERIFY(!plain.isNull());

    // An odd-sized image in the gap between the first two lamps, so the fitted view is the same.
    QImage source(7, 3, QImage::Format_RGB32);
    source.fill(Qt::yellow);
    ProjectDocument withImage = document;
    withImage.mutableLayerSettings().layers.insert(withImage.mutableLayerSettings().layers.begin(),
                                                   imageLayer("image-a", source, 2, 103, -3));
    const QImage uploaded = show(withImage);
    QVERIFY(!uploaded.isNull());
    QCOMPARE(uploaded.size(), plain.size());
    QVERIFY(colourAround(uploaded, screen(110, 0), Qt::yellow, 2));

    // Every lamp's label is drawn pixel for pixel as without the image.
    for (int lamp = 0; lamp < 6; ++lamp) {
        const QPoint centre = screen(220.0 * lamp, 0);
        int differing = 0;
        int labelPixels = 0;
        for (int dy = -12; dy <= 12; ++dy) {
            for (int dx = -16; dx <= 16; ++dx) {
                const QPoint p = centre + QPoint(dx, dy);
                if (!plain.rect().contains(p))
                    continue;
                labelPixels += near(plain.pixelColor(p), QColor(0, 204, 204), 10) ? 1 : 0;
                differing += plain.pixel(p) != uploaded.pixel(p) ? 1 : 0;
            }
        }
        QVERIFY2(labelPixels > 3, qPrintable(QStringLiteral("lamp %1 shows no label").arg(lamp + 1)));
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("label %1: %2 pixels differ").arg(lamp + 1).arg(differing)));
    }
}

void TestCanvasRendering::dragPreviewMovesLampUntilRelease()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    LightGraph graph = line(1, 2, 0, 0, 200, 1, "lamps-default", {}, 8);
    graph.points[0].color = {0, 200, 0, 255, 0};
    document.mutableGraphs().push_back(graph);
    show(document);
    const QPoint from = screen(0, 0);
    QTest::mousePress(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 60)),
                     m_canvas->mapToGlobal(QPointF(from + QPoint(0, 60))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_canvas.get(), &move);
    const QImage dragged = m_canvas->grabFramebuffer();
    QVERIFY(near(dragged.pixelColor(from + QPoint(0, 60)), Qt::white)); // selected and moved
    QVERIFY(near(dragged.pixelColor(from), Qt::black));
    QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 60));
    const QImage released = m_canvas->grabFramebuffer();
    QVERIFY(near(released.pixelColor(from), Qt::white)); // back in place until the document changes
    QVERIFY(near(released.pixelColor(from + QPoint(0, 60)), Qt::black));
}

void TestCanvasRendering::draftsAndPathNodes()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    show(document); // no content: zoom 1, pan (40, 40)
    QCOMPARE(m_canvas->zoom(), 1.0);
    m_canvas->setDraftPreview({QPointF(100, 100), QPointF(200, 100)}, {QPointF(100, 200), QPointF(300, 200)}, 5);
    QImage image = m_canvas->grabFramebuffer();
    // Draft lamps in (0.25, 0.72, 1.0) and the polyline in (1.0, 0.72, 0.22), both at alpha 0.95 over black.
    QVERIFY(near(image.pixelColor(140, 140), QColor(61, 174, 242), 4));
    QVERIFY(near(image.pixelColor(240, 140), QColor(61, 174, 242), 4));
    QVERIFY(colourAround(image, QPoint(240, 240), QColor(242, 174, 53)));

    // Path nodes replace the draft lamps and polyline and are drawn by the painter in #8ebbdb.
    m_canvas->setDraftPathNodes({QPointF(0, 300), QPointF(200, 300), QPointF(200, 380)});
    image = m_canvas->grabFramebuffer();
    QVERIFY(near(image.pixelColor(140, 140), Qt::black));
    QVERIFY(colourAround(image, QPoint(140, 340), QColor(0x8e, 0xbb, 0xdb), 2));
    QVERIFY(colourAround(image, QPoint(240, 380), QColor(0x8e, 0xbb, 0xdb), 2));

    // A Bezier draft that cannot be drawn as a curve still shows its node as a white square.
    BezierPath path;
    BezierNode node;
    node.x = 300;
    node.y = 50;
    node.inX = 250;
    node.inY = 50;
    node.outX = 350;
    node.outY = 50;
    path.nodes = {node, node};
    path.nodes[1].x = 400;
    m_canvas->setDraftPathNodes({});
    m_canvas->setBezierDraft(path, true);
    image = m_canvas->grabFramebuffer();
    QVERIFY(colourAround(image, QPoint(340 - 3, 90), Qt::white, 1));
    m_canvas->setBezierDraft(std::nullopt);
    image = m_canvas->grabFramebuffer();
    QVERIFY(!colourAround(image, QPoint(340 - 3, 90), Qt::white, 1));
}

// A canvas handed one edited document after another writes only the changed lines, and paints
// exactly what a canvas showing the same document from the start paints: after edits, an undo and
// a redo.
void TestCanvasRendering::editedCanvasPaintsLikeAFreshOne()
{
    ProjectDocument original;
    original.canvas.showGrid = false;
    original.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    original.mutableGraphs().push_back(line(1, 8, 0, 0, 40, 1, "lamps-default", {200, 100, 50, 255, 0}, 6));
    original.mutableGraphs().push_back(line(2, 8, 0, 120, 40, 100, "lamps-default", {}, 6));
    original.mutableGraphs().push_back(line(3, 8, 0, 240, 40, 200, "lamps-default", {}, 6));
    original.mutableControllers().push_back(controller({testing::lampIdRange(100, 8)}));
    ProjectDocument moved = original;
    moved.mutableGraph(1).points[3].y = 180; // wired: its wiring segments follow
    moved.mutableGraph(0).points[5].color = {0, 255, 0, 255, 0};
    // Edits inside the layout's bounds, so that both canvases keep one view.
    ProjectDocument reshaped = moved;
    reshaped.mutableGraph(2).points[0].x = 120;
    reshaped.mutableGraph(2).points[0].y = 0; // onto a lamp of the first line
    reshaped.mutableGraph(0).edges[1].color = {0, 0, 255, 255, 0};
    reshaped.mutableGraph(1).points[2].radius = 12;

    show(original);
    const qreal zoom = m_canvas->zoom();
    const QPointF pan = m_canvas->pan();
    LightCanvasWidget fresh;
    fresh.resize(640, 480);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const auto paintsLikeFresh = [&](const ProjectDocument& document) -> QString {
        m_canvas->setDocument(&document);
        if (m_canvas->scene().lastUpdate().rebuilt)
            return QStringLiteral("rebuilt");
        if (m_canvas->zoom() != zoom || m_canvas->pan() != pan)
            return QStringLiteral("view moved");
        fresh.setDocument(nullptr);
        fresh.setDocument(&document);
        fresh.fitToContent();
        if (fresh.zoom() != zoom || fresh.pan() != pan)
            return QStringLiteral("the fresh canvas fits otherwise");
        const QImage edited = m_canvas->grabFramebuffer();
        const QImage expected = fresh.grabFramebuffer();
        if (edited.isNull() || edited != expected)
            return QStringLiteral("pictures differ");
        return {};
    };
    QCOMPARE(paintsLikeFresh(moved), QString());
    QCOMPARE(paintsLikeFresh(reshaped), QString());
    QCOMPARE(paintsLikeFresh(moved), QString());    // undo
    QCOMPARE(paintsLikeFresh(original), QString()); // undo
    QCOMPARE(paintsLikeFresh(moved), QString());    // redo
}

void TestCanvasRendering::viewStaysThroughAnEditAndAResize_data()
{
    QTest::addColumn<bool>("wheel");
    QTest::newRow("zoomed with the wheel") << true;
    QTest::newRow("panned with the middle button") << false;
}

// The view a person set stays when the design is edited and the canvas then changes size (the window
// resized, a panel shown): only a fit asked for, or a new display mode, fits it anew.
void TestCanvasRendering::viewStaysThroughAnEditAndAResize()
{
    QFETCH(bool, wheel);
    const ProjectDocument original = sparseLayout();
    QVERIFY(!show(original).isNull());
    const QPointF pointer(200, 150);
    if (wheel) {
        QWheelEvent event(pointer, m_canvas->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_canvas.get(), &event);
    } else {
        const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, m_canvas->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(m_canvas.get(), &event);
        };
        mouse(QEvent::MouseButtonPress, pointer, Qt::MiddleButton, Qt::MiddleButton);
        mouse(QEvent::MouseMove, pointer + QPointF(60, 35), Qt::NoButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, pointer + QPointF(60, 35), Qt::MiddleButton, Qt::NoButton);
    }
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    const qreal zoom = m_canvas->zoom();
    const QPointF pan = m_canvas->pan();

    ProjectDocument moved = original;
    moved.mutableGraph(1).points[3].y += 20;
    m_canvas->setDocument(&moved);
    m_canvas->resize(720, 520);
    QVERIFY(!m_canvas->grabFramebuffer().isNull());
    QCOMPARE(m_canvas->zoom(), zoom);
    QCOMPARE(m_canvas->pan(), pan);
}

namespace {
int runTests(int argc, char** argv)
{
    // Without multisampling, so that one-pixel lines and dots keep their exact colours at the
    // probed pixels.
    return runCanvasTests<TestCanvasRendering>(argc, argv, 0);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasrendering.moc"
