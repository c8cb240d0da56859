// A continuous Bezier curve along which a lamp line was laid, with its geometry and node edits.
#pragma once

#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

struct BezierNode {
    double x = 0;
    double y = 0;
    double inX = 0; // incoming handle
    double inY = 0;
    double outX = 0; // outgoing handle
    double outY = 0;
    std::uint32_t kind = 0; // 0 corner, 1 smooth

    friend bool operator==(const BezierNode&, const BezierNode&) = default;
};

struct BezierPath {
    std::vector<BezierNode> nodes;
    bool closed = false;
    double lampRadius = 0;
    double edgeGap = 0;
    std::uint64_t fixedLampCount = 0; // 0: lamps at the pitch 2 × lampRadius + edgeGap

    friend bool operator==(const BezierPath&, const BezierPath&) = default;

    // n − 1 segments for n nodes, one more when closed.
    std::size_t segmentCount() const;

    // The polyline of the whole path within `tolerance` (at most 8192 points; a closed path ends
    // at node 0 again). Throws std::invalid_argument.
    std::vector<QPointF> flatten(double tolerance) const;

    // Lamp centres along the curve, at the pitch or in the fixed number. Throws std::invalid_argument.
    std::vector<QPointF> lampPositions() const;

    // Moves a node with both handles, or one handle (turning the opposite one of a smooth node
    // unless `breakSmooth` makes it a corner). `part` is 0 node, 1 in handle, anything else out
    // handle. Nothing changes when it throws (std::out_of_range for a bad index, else
    // std::invalid_argument).
    void moveNodePoint(std::size_t index, int part, bool breakSmooth, double x, double y);

    // Puts the out handle at (x, y) and the in handle opposite it, and makes the node smooth.
    // Returns the new out and in handles.
    std::pair<QPointF, QPointF> setSmoothHandles(std::size_t index, double x, double y);

    // Makes a node a corner (0) or smooth (1); a smooth node's handles are lined up, or derived from
    // its neighbours when both lie on the node.
    void setNodeKind(std::size_t index, std::uint32_t kind);

    // Splits segment `segment` at parameter t without changing the drawn curve.
    void insertNode(std::size_t segment, double t);
};

// The polyline of one cubic within `tolerance`, from p0 to p3. Throws std::invalid_argument.
std::vector<QPointF> flattenCubicSegment(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double tolerance);

// Lamp centres along a polyline: `fixedLampCount` evenly by arc length, or with 0 one `pitch` apart
// chord to chord. Throws std::invalid_argument.
std::vector<QPointF> placeLampsAlongPolyline(const std::vector<QPointF>& points, bool closed,
                                             std::uint64_t fixedLampCount, double pitch);

} // namespace orvane
