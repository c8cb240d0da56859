// Small documents for the canvas tests, and how two scenes of one document are compared.
#pragma once

#include "app/canvas/CanvasScene.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::canvastest {

// Without a lampId the point keeps 0, as the background lamp of linesOfEveryKind() does, so no
// controller route there names it.
inline LightPoint lamp(PointId pointId, double x, double y, double radius = 1, Color color = {10, 20, 30, 255, 0},
                       std::uint64_t lampId = 0)
{
    LightPoint point;
    point.id = pointId;
    point.x = x;
    point.y = y;
    point.radius = radius;
    point.color = color;
    point.lampId = lampId;
    return point;
}

// A line of `count` lamps along x from (x0, y) with chained edges in `edgeColor`; lamp ids
// firstLampId, firstLampId + 1, ... (point ids 1, 2, ...).
inline LightGraph line(std::int32_t id, int count, double x0, double y, double step, std::uint64_t firstLampId,
                       const std::string& layerId = "lamps-default", Color edgeColor = {200, 100, 50, 255, 0},
                       double radius = 1)
{
    LightGraph graph;
    graph.id = id;
    graph.layerId = layerId;
    // Point ids start again at 1 in each line, while lamp ids go on from firstLampId: 6 lamps from
    // x0 = 0 at step 10 with firstLampId 100 lie at x = 0 to 50 and get lamp ids 100 to 105.
    for (int i = 0; i < count; ++i)
        graph.points.push_back(lamp(PointId(i + 1), x0 + i * step, y, radius, {10, 20, 30, 255, 0}, firstLampId + i));
    // One edge fewer than lamps: 6 lamps give edges 1-2 to 5-6, and a line of one lamp or none has
    // no edge.
    for (int i = 0; i + 1 < count; ++i)
        graph.edges.push_back(LightEdge{PointId(i + 1), PointId(i + 2), edgeColor});
    return graph;
}

inline DesignLayer lampLayer(const std::string& id, bool visible = true, bool locked = false)
{
    return testing::plainLampLayer(id, visible, locked);
}

inline ControllerRecord controller(std::vector<std::vector<std::uint64_t>> routes)
{
    return testing::routedController("c" + std::to_string(routes.size()), std::move(routes));
}

// Lines of every kind: a background lamp, an unwired line, a line on a hidden
// layer, one on a locked layer, a fully wired line and a half wired one.
inline ProjectDocument linesOfEveryKind()
{
    ProjectDocument document;
    auto& layers = document.mutableLayerSettings().layers;
    layers.push_back(lampLayer("lamps-default"));
    layers.push_back(lampLayer("hidden", false));
    layers.push_back(lampLayer("locked", true, true));
    document.mutableBackgroundPoints() = {lamp(1, -5, -5)};
    auto& graphs = document.mutableGraphs();
    graphs.push_back(line(1, 6, 0, 0, 10, 100));
    graphs.push_back(line(2, 4, 0, 20, 10, 200, "hidden"));
    graphs.push_back(line(3, 5, 0, 40, 10, 300, "locked"));
    graphs.push_back(line(4, 5, 0, 60, 10, 400));
    graphs.push_back(line(5, 6, 0, 80, 10, 500));
    document.mutableControllers().push_back(controller({{400, 401, 402, 403, 404}, {500, 501, 502}}));
    return document;
}

// The first difference between two scenes as a text (empty when they answer alike): lamps,
// vertices, segments, labels, hit tests around every `hitStep`th lamp, and identities.
inline QString sceneDifference(CanvasScene& a, CanvasScene& b, std::size_t hitStep)
{
    // Equal counts come first because the loops below index b by the size of a. The comparison
    // also works on the scenes themselves: it takes their vertex changes, replaces their
    // selections and drags lamps.
    if (a.lamps().size() != b.lamps().size())
        return QStringLiteral("lamp count %1 / %2").arg(a.lamps().size()).arg(b.lamps().size());
    if (a.maxRadius() != b.maxRadius() || a.documentLineLampCount() != b.documentLineLampCount())
        return QStringLiteral("totals");
    a.takeLampVertexChanges();
    b.takeLampVertexChanges();
    for (std::size_t i = 0; i < a.lamps().size(); ++i) {
        const CanvasLamp& p = a.lamps()[i];
        const CanvasLamp& q = b.lamps()[i];
        // Coordinates are compared exactly, with no tolerance, so even a rounding difference
        // between the scenes counts.
        if (p.id != q.id || p.x != q.x || p.y != q.y || p.radius != q.radius ||
            p.frameColorIndex != q.frameColorIndex || !(p.color == q.color) || p.hasFrameColor != q.hasFrameColor ||
            p.selectable != q.selectable || p.wired != q.wired)
            return QStringLiteral("lamp %1").arg(i);
        const CanvasVertex& v = a.lampVertices()[i];
        const CanvasVertex& w = b.lampVertices()[i];
        if (v.x != w.x || v.y != w.y || v.red != w.red || v.green != w.green || v.blue != w.blue ||
            v.alpha != w.alpha || v.radius != w.radius)
            return QStringLiteral("lamp vertex %1").arg(i);
        if (a.label(i) != b.label(i))
            return QStringLiteral("label %1: %2 / %3").arg(i).arg(a.label(i), b.label(i));
    }
    // With both ends given, std::equal also fails on unequal lengths. The loops over line vertices
    // that follow rely on this, as each segment has two vertices.
    if (!std::equal(a.segmentEnds().begin(), a.segmentEnds().end(), b.segmentEnds().begin(), b.segmentEnds().end()))
        return QStringLiteral("segment ends (%1 / %2)").arg(a.segmentEnds().size()).arg(b.segmentEnds().size());
    for (std::size_t i = 0; i < a.lineVertices().size(); ++i) {
        const CanvasLineVertex& v = a.lineVertices()[i];
        const CanvasLineVertex& w = b.lineVertices()[i];
        if (v.x != w.x || v.y != w.y || v.red != w.red || v.green != w.green || v.blue != w.blue || v.alpha != w.alpha)
            return QStringLiteral("line vertex %1").arg(i);
    }
    // An id far above those the builders here give out, so the scenes must also agree on an id
    // that matches no lamp.
    std::vector<PointId> ids{999999999};
    for (std::size_t i = 0; i < a.lamps().size(); ++i) {
        // Collected before the skip below, so the selection covers every lamp while hit tests run
        // only at every hitStep-th one. A hitStep of 0 is not allowed: it would divide by zero
        // here.
        ids.push_back(a.lamps()[i].id);
        if (i % hitStep != 0)
            continue;
        const double x = a.lamps()[i].x + 0.25, y = a.lamps()[i].y - 0.25;
        // At zoom 0.05 a lamp of radius 1 is a tenth of a pixel across and neighbours 10 apart are
        // half a pixel apart, so several lamps may compete for one hit.
        for (const double zoom : {1.0, 0.05}) {
            if (a.hitTest(x, y, zoom) != b.hitTest(x, y, zoom))
                return QStringLiteral("hit test at lamp %1, zoom %2").arg(i).arg(zoom);
        }
    }
    // The first comparison sets the selection in both scenes, so the two after it read the new
    // selections.
    if (a.setSelectionByIds(ids) != b.setSelectionByIds(ids) || a.selectedIndices() != b.selectedIndices() ||
        a.selectedIds() != b.selectedIds())
        return QStringLiteral("selection by identity");
    // Dragging every `hitStep`th lamp moves the ends of exactly the segments at them, in both.
    for (CanvasScene* scene : {&a, &b}) {
        // The selection by identity above would otherwise be dragged along with the lamps picked
        // here.
        scene->clearSelection();
        for (std::size_t i = 0; i < scene->lamps().size(); i += hitStep)
            scene->select(i);
        scene->beginDrag();
        scene->moveDragged(3, -4);
    }
    // Kept rather than returned at once, so that the drag is ended and the selection cleared in
    // both scenes even after a difference.
    QString dragged;
    for (std::size_t s = 0; s < a.segmentEnds().size() && dragged.isEmpty(); ++s) {
        const auto [from, to] = a.segmentEnds()[s];
        // Segment s owns line vertices 2s and 2s + 1, so segment 3 has 6 and 7. Lamp places are
        // narrowed to float before comparing, since a double such as 0.1 would not equal its float
        // vertex.
        const CanvasLineVertex& v = a.lineVertices()[2 * s];
        const CanvasLineVertex& w = a.lineVertices()[2 * s + 1];
        if (v.x != float(a.lamps()[from].x) || v.y != float(a.lamps()[from].y) || w.x != float(a.lamps()[to].x) ||
            w.y != float(a.lamps()[to].y) || v.x != b.lineVertices()[2 * s].x || w.y != b.lineVertices()[2 * s + 1].y)
            dragged = QStringLiteral("dragged segment %1").arg(s);
    }
    for (CanvasScene* scene : {&a, &b}) {
        scene->endDrag();
        scene->clearSelection();
    }
    return dragged;
}

} // namespace orvane::canvastest
