// What the canvas picture tests share: small designs that tell a picture drawn in part or thinned from
// a whole one, and how a canvas is shown and its pictures compared.
#pragma once

#include "app/ApplicationEntry.h"
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvasfixtures.h"

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QString>
#include <QSurfaceFormat>
#include <QTest>

#include <cmath>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <utility>

namespace orvane::canvastest {


// Three spread lines, sparse: lamps several pixels wide, their segments between them.
inline ProjectDocument sparseLayout()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    document.mutableGraphs().push_back(line(1, 8, 0, 0, 40, 1, "lamps-default", {200, 100, 50, 255, 0}, 6));
    document.mutableGraphs().push_back(line(2, 8, 0, 120, 40, 100, "lamps-default", {}, 6));
    document.mutableGraphs().push_back(line(3, 8, 0, 240, 40, 200, "lamps-default", {}, 6));
    document.mutableControllers().push_back(controller({testing::lampIdRange(100, 8)}));
    return document;
}

// Lamps far smaller than a pixel, dozens to a pixel in a crowd, in colours that tell them apart,
// some translucent, on wired lines; two lone lamps far out keep the view zoomed out.
inline ProjectDocument crowdedLayout()
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    for (int l = 0; l < 40; ++l) {
        LightGraph graph = line(l + 1, 150, 1000 + 0.37 * l, 1000 + 1.9 * l, 0.61, std::uint64_t(1 + l * 1000),
                                "lamps-default", Color{std::uint8_t(40 + l * 5), 200, 90, 255, 0}, 0.15);
        for (std::size_t i = 0; i < graph.points.size(); ++i) {
            const auto shade = std::uint8_t((i * 37 + std::size_t(l) * 11) % 256);
            graph.points[i].color = {shade, std::uint8_t(255 - shade), std::uint8_t(l * 6), 255, 0};
            if (l % 7 == 3 && i % 5 == 0)
                graph.points[i].color.a = 120;
        }
        document.mutableGraphs().push_back(std::move(graph));
    }
    document.mutableGraphs().push_back(line(41, 2, 0, 0, 2400, 50000, "lamps-default", {}, 0.15));
    document.mutableGraphs().back().points[1].y = 1600;
    document.mutableControllers().push_back(controller({testing::lampIdRange(1, 150)}));
    return document;
}

// Twelve parallel lines of lamps at `degrees` from the x axis, `gap` apart, each wired along its
// length to a port, so that wiring lines pass near every lamp at that angle and cross the edges of
// any part drawn again around it; `shift` moves the lines along by a fraction of a lamp spacing.
inline ProjectDocument wiredLinesAt(double degrees, double gap, double shift)
{
    ProjectDocument document;
    document.canvas.showGrid = false;
    document.mutableLayerSettings().layers.push_back(lampLayer("lamps-default"));
    const double angle = degrees * M_PI / 180;
    const QPointF along(std::cos(angle), std::sin(angle));
    const QPointF across(-along.y(), along.x());
    std::vector<std::vector<std::uint64_t>> routes;
    for (int l = 0; l < 12; ++l) {
        LightGraph graph;
        graph.id = l + 1;
        graph.layerId = "lamps-default";
        routes.emplace_back();
        for (int i = 0; i < 10; ++i) {
            const QPointF at = along * (31.7 * (i + shift + 0.37 * l)) + across * (gap * l);
            const auto lampId = std::uint64_t(100 * (l + 1) + i);
            graph.points.push_back(lamp(PointId(i + 1), at.x(), at.y(), 0.6,
                                        {std::uint8_t(30 + 20 * i), 90, std::uint8_t(200 - 15 * l), 255, 0}, lampId));
            routes.back().push_back(lampId);
        }
        document.mutableGraphs().push_back(std::move(graph));
    }
    document.mutableControllers().push_back(controller(std::move(routes)));
    return document;
}


// Where the two pictures first differ, for the failure message.
inline QString difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixelColor(x, y).name(QColor::HexArgb), b.pixelColor(x, y).name(QColor::HexArgb));
        }
    }
    return {};
}


inline qsizetype colourCount(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    }
    return colours.size();
}

// A canvas of 640 x 480 showing `document` fitted, with its first picture drawn; false when the
// window never showed.
inline bool showFitted(std::unique_ptr<LightCanvasWidget>& canvas, const ProjectDocument& document)
{
    canvas = std::make_unique<LightCanvasWidget>();
    canvas->setObjectName(QStringLiteral("canvasWidget"));
    canvas->resize(640, 480);
    canvas->setDocument(&document);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()))
        return false;
    canvas->fitToContent();
    return !canvas->grabFramebuffer().isNull();
}

// The scene drawn whole with thinning, then without; and how many halos the thinned picture drew as
// points.
inline std::pair<QImage, QImage> thinnedAndFullPictures(LightCanvasWidget& canvas,
                                                        std::size_t* thinnedHaloPoints = nullptr)
{
    canvas.setLampThinning(true);
    canvas.redrawScene();
    QImage thinned = canvas.grabFramebuffer();
    if (thinnedHaloPoints)
        *thinnedHaloPoints = canvas.lastHaloPoints();
    canvas.setLampThinning(false);
    canvas.redrawScene();
    return {std::move(thinned), canvas.grabFramebuffer()};
}

// Shows `crowded` fitted, its lamps below a pixel: what tells its thinned picture from the whole one,
// or nothing.
inline QString crowdedThinnedLikeFull(LightCanvasWidget& canvas, const ProjectDocument& crowded)
{
    canvas.setDocument(&crowded);
    canvas.fitToContent();
    if (canvas.scene().maxRadius() * 2 * canvas.zoom() * canvas.devicePixelRatioF() >= 1)
        return QStringLiteral("the lamps are a pixel or more across");
    const auto [thinned, full] = thinnedAndFullPictures(canvas);
    if (colourCount(full) <= 20)
        return QStringLiteral("the picture shows too few colours");
    return difference(thinned, full);
}

// Selects the lamp alone, which draws a part again; the pixels where that picture differs from a
// whole one, or why it could not be compared (empty when alike).
inline QString selectedInPartLikeWhole(LightCanvasWidget& canvas, PointId lamp)
{
    canvas.setSelection({lamp}, false);
    const QImage selected = canvas.grabFramebuffer();
    if (canvas.lastSceneDraw() != LightCanvasWidget::SceneDraw::Partial)
        return QStringLiteral("the selection was not drawn in part");
    canvas.redrawScene();
    return difference(selected, canvas.grabFramebuffer());
}

// Runs the canvas test object `Test` in the program's own canvas format (with `samples` instead of
// its multisampling when given).
template<class Test>
int runCanvasTests(int argc, char** argv, std::optional<int> samples = std::nullopt)
{
    // The GL driver is unloaded at exit, before the leak checker names the modules of its
    // allocations; keeping it loaded lets the driver suppressions match.
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    installCanvasSurfaceFormat();
    if (samples) {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSamples(*samples);
        QSurfaceFormat::setDefaultFormat(format);
    }
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace orvane::canvastest
