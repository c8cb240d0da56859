// Geometry of continuous Bezier curves: flattening, lamp placement along polylines and node edits.
#include "model/BezierPath.h"

#include "model/ProjectDocumentValidation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvane {

namespace {

// Turns Bezier paths into polylines, spaces lamps along them and edits path nodes. For lamps, a
// path is validated, each segment is split until nearly straight, and the joined polyline is
// walked either by arc length for a fixed count or by straight-line pitch. Node edits compute new
// points and handles and check their range before storing them, and the smooth-node edits build on
// one another. Refused input is reported by exceptions.
constexpr double CoordinateBound = 1e9;
constexpr std::size_t MaxPolylinePoints = 8192;
constexpr int MaxSubdivisionDepth = 24;
constexpr std::size_t MaxNodes = 2048;
constexpr std::uint64_t MaxFixedLampCount = 2000000;
constexpr std::size_t MaxPitchLamps = 300000;
// A handle closer to its node than this counts as lying on it, because it gives no usable
// direction.
constexpr double HandleEpsilon = 1e-9;

constexpr const char* ToleranceText = "贝塞尔曲线精度必须是有效的正数。";
constexpr const char* CoordinateText = "贝塞尔控制点坐标超出允许范围。";
constexpr const char* SegmentPrecisionText = "贝塞尔曲线超出精度范围，请缩小曲线或减少弯曲。";
constexpr const char* PathPrecisionText = "连续贝塞尔超出精度范围，请减少节点或弯曲。";
constexpr const char* SegmentIndexText = "贝塞尔曲线段索引超出范围。";
constexpr const char* PolylineRangeText = "路径节点、灯间距或锁定灯数超出范围。";
constexpr const char* ZeroLengthText = "曲线路径长度必须大于零。";
constexpr const char* CoordinatePrecisionText = "灯半径过小，超出当前坐标精度。请增大半径或缩小坐标。";
constexpr const char* TooManyLampsText = "路径布灯不能超过 300000 灯。";
constexpr const char* InsertText = "新增节点须位于曲线段内部，且节点数不超过2048。";
constexpr const char* NodeKindText = "无效的贝塞尔节点类型。";

bool inRange(double value)
{
    // NaN and infinities fail here, so code after the check can rely on finite arithmetic.
    return std::isfinite(value) && std::abs(value) <= CoordinateBound;
}

bool inRange(QPointF point)
{
    return inRange(point.x()) && inRange(point.y());
}

void requireInRange(std::initializer_list<double> values)
{
    for (const double value : values) {
        if (!inRange(value))
            throw std::invalid_argument(CoordinateText);
    }
}

double length(QPointF vector)
{
    return std::hypot(vector.x(), vector.y());
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// Distance of q from the segment a–b (from a alone when the segment has no length).
double distanceFromChord(QPointF q, QPointF a, QPointF b)
{
    const QPointF chord = b - a;
    const double chordSquared = dot(chord, chord);
    // Guards the division below against a chord of almost no length, as when a curve ends where it
    // starts.
    if (chordSquared <= 1e-18)
        return length(q - a);
    // The clamp measures points beyond either end to that end, so a handle reaching past the chord
    // is not taken as close to it.
    const double s = std::clamp(dot(q - a, chord) / chordSquared, 0.0, 1.0);
    return length(q - (a + s * chord));
}

struct Cubic {
    QPointF p0, p1, p2, p3;
};

// Appends the points of one cubic after its start point, which the output already ends with.
class CubicFlattener {
public:
    // The output must already hold the start point: on an empty vector size() - 1 would wrap
    // around.
    CubicFlattener(double tolerance, std::vector<QPointF>& output)
        : m_tolerance(tolerance)
        , m_output(output)
        , m_start(output.size() - 1)
    {}

    // Halves of a sub-curve are processed first half first, so the points arrive in curve order.
    void process(const Cubic& c, int depth, double allowance)
    {
        // The curve is at least as long as its chord and at most as long as its control polygon,
        // so their difference bounds the length lost by drawing a straight line.
        const double polygon = length(c.p1 - c.p0) + length(c.p2 - c.p1) + length(c.p3 - c.p2);
        const double excess = polygon - length(c.p3 - c.p0);
        // The curve stays inside the hull of its control points, so the farther handle bounds its
        // distance from the chord.
        const double handleDistance =
            std::max(distanceFromChord(c.p1, c.p0, c.p3), distanceFromChord(c.p2, c.p0, c.p3));
        // Both tests are needed: handles lying on the chord's line pass the distance test even
        // when they overshoot and fold the curve back, which the length test catches.
        if (excess <= allowance && handleDistance <= m_tolerance) {
            // The limit holds for each segment on its own, counting its start point.
            if (m_output.size() - m_start >= MaxPolylinePoints)
                throw std::invalid_argument(SegmentPrecisionText);
            m_output.push_back(c.p3);
            return;
        }
        if (depth >= MaxSubdivisionDepth)
            throw std::invalid_argument(SegmentPrecisionText);

        // De Casteljau's construction at t = 0.5: the midpoints of midpoints are the control
        // points of the two halves, which meet at s.
        const QPointF q0 = (c.p0 + c.p1) * 0.5;
        const QPointF q1 = (c.p1 + c.p2) * 0.5;
        const QPointF q2 = (c.p2 + c.p3) * 0.5;
        const QPointF r0 = (q0 + q1) * 0.5;
        const QPointF r1 = (q1 + q2) * 0.5;
        const QPointF s = (r0 + r1) * 0.5;
        // Halving the allowance keeps the summed length error within the starting value, for
        // example 0.04 becomes 0.02 + 0.02. The distance tolerance is not halved, since distances
        // do not add up along the curve.
        process({c.p0, q0, r0, s}, depth + 1, allowance / 2);
        process({s, r1, q2, c.p3}, depth + 1, allowance / 2);
    }

private:
    double m_tolerance;
    std::vector<QPointF>& m_output;
    // Index of this cubic's start point, so points of earlier segments in the same vector do not
    // count against its limit.
    std::size_t m_start;
};

// Checks one cubic and appends its points after p0, which `output` must already end with.
void appendCubic(std::vector<QPointF>& output, const Cubic& c, double tolerance)
{
    if (!std::isfinite(tolerance) || tolerance < 1e-9 || tolerance > 1e9)
        throw std::invalid_argument(ToleranceText);
    // Must precede flattening, which would otherwise compute with NaN or infinite lengths.
    requireInRange({c.p0.x(), c.p0.y(), c.p1.x(), c.p1.y(), c.p2.x(), c.p2.y(), c.p3.x(), c.p3.y()});
    CubicFlattener(tolerance, output).process(c, 0, tolerance);
}

QPointF nodePoint(const BezierNode& node)
{
    return {node.x, node.y};
}

QPointF inHandle(const BezierNode& node)
{
    return {node.inX, node.inY};
}

QPointF outHandle(const BezierNode& node)
{
    return {node.outX, node.outY};
}

// The control points of segment `segment`; node 0 follows the last node on a closed path.
Cubic segmentCubic(const BezierPath& path, std::size_t segment)
{
    // The first test guards the modulo and the access below; an open path has no segment starting
    // at its last node.
    if (path.nodes.size() < 2 || segment >= path.segmentCount())
        throw std::invalid_argument(SegmentIndexText);
    const BezierNode& from = path.nodes[segment];
    const BezierNode& to = path.nodes[(segment + 1) % path.nodes.size()];
    return {nodePoint(from), outHandle(from), inHandle(to), nodePoint(to)};
}

BezierNode& nodeAt(std::vector<BezierNode>& nodes, std::size_t index)
{
    if (index >= nodes.size())
        throw std::out_of_range("Bezier node index out of range.");
    return nodes[index];
}

// Lamps evenly spread by arc length; `cumulative` holds the arc length at each vertex.
std::vector<QPointF> placeByCount(const std::vector<QPointF>& points, const std::vector<double>& cumulative,
                                  bool closed, std::uint64_t count)
{
    // A closed path has as many gaps as lamps, an open one has one fewer because both ends carry a
    // lamp. Over length 90, three lamps sit at 0, 30, 60 when closed and at 0, 45, 90 when open. A
    // single lamp has step 0 or a whole turn and sits at the start.
    const std::size_t last = points.size() - 1;
    const double total = cumulative[last];
    double step = 0;
    if (closed)
        step = total / double(count);
    else if (count > 1)
        step = total / double(count - 1);

    std::vector<QPointF> lamps;
    lamps.reserve(count);
    std::size_t vertex = 1;
    for (std::uint64_t j = 0; j < count; ++j) {
        // Rounding in j * step could pass the end of the path, so the position is capped at the
        // total.
        const double at = std::min(double(j) * step, total);
        // Lamps move forward along the polyline, so the search continues where the last one stopped.
        while (vertex < last && cumulative[vertex] < at)
            ++vertex;
        const double span = cumulative[vertex] - cumulative[vertex - 1];
        // Repeated points give a span of zero; the lamp then takes the earlier point instead of
        // dividing by it.
        const double u = span <= 1e-12 ? 0.0 : std::clamp((at - cumulative[vertex - 1]) / span, 0.0, 1.0);
        lamps.push_back(points[vertex - 1] + u * (points[vertex] - points[vertex - 1]));
    }
    return lamps;
}

// Lamps one pitch apart in straight line: each next lamp is where the polyline leaves the circle of
// radius `pitch` around the previous lamp.
std::vector<QPointF> placeByPitch(const std::vector<QPointF>& points, double total, bool closed, double pitch)
{
    // Checked before the reserve below, so a tiny pitch cannot request a huge allocation.
    if (total / pitch >= double(MaxPitchLamps))
        throw std::invalid_argument(TooManyLampsText);

    std::vector<QPointF> lamps;
    lamps.reserve(std::size_t(std::floor(total / pitch)) + 1);
    lamps.push_back(points.front());
    // The walker is the current place on the polyline; it moves past vertices while the last lamp
    // stays the centre of the circle.
    QPointF walker = points.front();
    std::size_t vertex = 1;
    while (vertex < points.size()) {
        const QPointF target = points[vertex];
        const double distance = length(target - walker);
        const QPointF lastLamp = lamps.back();
        // If the vertex is still inside the circle, so is the whole stretch to it, because a
        // circle is convex, and no lamp can fall there. The factor just under 1 keeps rounding
        // from skipping a vertex exactly one pitch away.
        if (distance <= 0 || length(target - lastLamp) < pitch * 0.999999999999) {
            walker = target;
            ++vertex;
            continue;
        }

        const QPointF direction = (target - walker) / distance;
        const QPointF fromLamp = walker - lastLamp;
        // The cross product is the last lamp's distance from the line being walked, and Pythagoras
        // gives the way to the circle's far crossing. With pitch 5, the lamp at (0, 0), the walker
        // at (3, 0) and direction (0, 1), cross is 3 and along is 4, so the next lamp is (3, 4).
        const double cross = fromLamp.x() * direction.y() - fromLamp.y() * direction.x();
        double along = std::sqrt(std::max(pitch * pitch - cross * cross, 0.0)) - dot(fromLamp, direction);
        // The vertex may lie a rounding error inside the circle, so the step ends there at the
        // latest.
        along = std::min(along, distance);
        if (along < 0)
            along = 0;
        const QPointF next = walker + along * direction;
        // A step that rounds away to nothing, or lands short of the pitch, would loop or crowd lamps.
        if (along <= 0 || (next.x() == walker.x() && next.y() == walker.y()) ||
            length(next - lastLamp) < pitch * 0.999999999)
            throw std::invalid_argument(CoordinatePrecisionText);
        if (lamps.size() >= MaxPitchLamps)
            throw std::invalid_argument(TooManyLampsText);
        lamps.push_back(next);
        walker = next;
        // A lamp practically on the vertex moves on to the next stretch, which avoids a leftover
        // step too small to compute a direction from.
        if (distance - along <= pitch * 1e-12) {
            walker = target;
            ++vertex;
        }
    }

    if (closed) {
        // On a closed path the final lamps can crowd the first across the seam. They are dropped,
        // leaving a gap there of at least about one pitch, and the first lamp always stays.
        while (lamps.size() > 1 && length(lamps.back() - lamps.front()) < pitch * 0.999999999999)
            lamps.pop_back();
    }
    return lamps;
}

} // namespace

std::vector<QPointF> flattenCubicSegment(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double tolerance)
{
    std::vector<QPointF> output{p0};
    appendCubic(output, {p0, p1, p2, p3}, tolerance);
    return output;
}

std::vector<QPointF> placeLampsAlongPolyline(const std::vector<QPointF>& points, bool closed,
                                             std::uint64_t fixedLampCount, double pitch)
{
    // The pitch must be valid even when a fixed count is given and the pitch goes unused.
    if (points.size() < 2 || points.size() > MaxPolylinePoints || !std::isfinite(pitch) || pitch <= 0 ||
        pitch > CoordinateBound || fixedLampCount > MaxFixedLampCount)
        throw std::invalid_argument(PolylineRangeText);
    for (const QPointF& point : points) {
        if (!inRange(point))
            throw std::invalid_argument(CoordinateText);
    }

    std::vector<double> cumulative(points.size(), 0.0);
    for (std::size_t k = 1; k < points.size(); ++k)
        cumulative[k] = cumulative[k - 1] + length(points[k] - points[k - 1]);
    const double total = cumulative.back();
    // Stops paths whose points all coincide before any spacing is derived from the length.
    if (total <= 1e-9)
        throw std::invalid_argument(ZeroLengthText);

    if (fixedLampCount > 0)
        return placeByCount(points, cumulative, closed, fixedLampCount);
    return placeByPitch(points, total, closed, pitch);
}

std::size_t BezierPath::segmentCount() const
{
    if (nodes.size() < 2)
        return 0;
    return closed ? nodes.size() : nodes.size() - 1;
}

std::vector<QPointF> BezierPath::flatten(double tolerance) const
{
    validateBezierPath(*this, false);
    const std::size_t segments = segmentCount();
    // Sharing the tolerance keeps the summed length error of the segments within the requested
    // value: 0.05 over 10 segments gives 0.005 each. The floor is the smallest value appendCubic
    // accepts.
    const double segmentTolerance = std::max(tolerance / double(segments), 1e-9);

    // All segments go into one vector: a curve of many short segments would otherwise allocate
    // once per segment. A segment may pass the path's limit by at most its own before the check.
    std::vector<QPointF> polyline;
    polyline.reserve(std::min(MaxPolylinePoints, segments * 8 + 1));
    polyline.push_back(nodePoint(nodes.front()));
    for (std::size_t segment = 0; segment < segments; ++segment) {
        // Each segment starts where the previous one ended; that point is kept once.
        appendCubic(polyline, segmentCubic(*this, segment), segmentTolerance);
        if (polyline.size() > MaxPolylinePoints)
            throw std::invalid_argument(PathPrecisionText);
    }
    return polyline;
}

std::vector<QPointF> BezierPath::lampPositions() const
{
    validateBezierPath(*this, false);
    const double pitch = 2 * lampRadius + edgeGap;
    // The curve is followed to a thousandth of the pitch within fixed bounds: pitch 10 gives 0.01,
    // while pitch 100 is held at 0.05.
    const double tolerance = std::clamp(0.001 * pitch, 0.000001, 0.05);
    return placeLampsAlongPolyline(flatten(tolerance), closed, fixedLampCount, pitch);
}

void BezierPath::moveNodePoint(std::size_t index, int part, bool breakSmooth, double x, double y)
{
    requireInRange({x, y});
    // Edits a copy that is stored after the last check, so a throw leaves the path as it was.
    BezierNode node = nodeAt(nodes, index);
    const QPointF target(x, y);

    if (part == 0) {
        // Both handles shift by the same offset, which keeps the curve's shape around the node.
        const QPointF offset = target - nodePoint(node);
        node.x = x;
        node.y = y;
        node.inX += offset.x();
        node.inY += offset.y();
        node.outX += offset.x();
        node.outY += offset.y();
    } else {
        const bool movesIn = part == 1;
        if (breakSmooth)
            node.kind = 0;
        const QPointF centre = nodePoint(node);
        QPointF opposite = movesIn ? outHandle(node) : inHandle(node);
        const double movedLength = length(target - centre);
        // Turns the opposite handle to point straight away from the moved one while keeping its
        // own length. Around (0, 0), moving one to (3, 4) sends an opposite handle of length 10 to
        // (-6, -8). A handle dropped onto the node has no direction, so the opposite one stays
        // put.
        if (node.kind == 1 && movedLength > HandleEpsilon) {
            double oppositeLength = length(opposite - centre);
            // An opposite handle lying on the node has no length to keep and becomes a mirror
            // image of the moved one.
            if (oppositeLength < HandleEpsilon)
                oppositeLength = movedLength;
            opposite = centre - (target - centre) * (oppositeLength / movedLength);
        }
        const QPointF in = movesIn ? target : opposite;
        const QPointF out = movesIn ? opposite : target;
        node.inX = in.x();
        node.inY = in.y();
        node.outX = out.x();
        node.outY = out.y();
    }

    // Repeats the range check because shifted or turned handles can leave the range even when the
    // target is inside it.
    requireInRange({node.x, node.y, node.inX, node.inY, node.outX, node.outY});
    nodes[index] = node;
}

std::pair<QPointF, QPointF> BezierPath::setSmoothHandles(std::size_t index, double x, double y)
{
    BezierNode& node = nodeAt(nodes, index);
    const QPointF out(x, y);
    // Reflects the out handle through the node: node (10, 10) with out (13, 14) gives in (7, 6).
    const QPointF in = 2 * nodePoint(node) - out;
    // Comes before the writes through the reference, so a refused position changes nothing.
    requireInRange({out.x(), out.y(), in.x(), in.y()});
    node.outX = out.x();
    node.outY = out.y();
    node.inX = in.x();
    node.inY = in.y();
    node.kind = 1;
    return {out, in};
}

void BezierPath::setNodeKind(std::size_t index, std::uint32_t kind)
{
    // Checks the index and keeps the old node for the rollback below.
    const BezierNode before = nodeAt(nodes, index);
    // Any other kind would only be refused when the document is validated, after the edit was made.
    if (kind > 1)
        throw std::invalid_argument(NodeKindText);
    // Has to be set before moveNodePoint runs, since that lines up the opposite handle only for a
    // smooth node.
    nodes[index].kind = kind;
    if (kind == 0)
        return;

    try {
        const QPointF centre = nodePoint(before);
        if (length(outHandle(before) - centre) > HandleEpsilon) {
            // Moving the handle to where it already is changes nothing but the opposite handle,
            // which gets lined up. The out handle wins when both are set.
            moveNodePoint(index, 2, false, before.outX, before.outY);
        } else if (length(inHandle(before) - centre) > HandleEpsilon) {
            moveNodePoint(index, 1, false, before.inX, before.inY);
        } else {
            const std::size_t lastIndex = nodes.size() - 1;
            // At the ends of an open path the node stands in for its missing neighbour, so the
            // handles follow the one segment it has.
            std::size_t previousIndex = index == 0 ? (closed ? lastIndex : 0) : index - 1;
            std::size_t nextIndex = index == lastIndex ? (closed ? 0 : lastIndex) : index + 1;
            const QPointF previous = nodePoint(nodes[previousIndex]);
            const QPointF next = nodePoint(nodes[nextIndex]);
            const double span = length(next - previous);
            // Neighbours at the same place, as on a closed path of two nodes, give no direction;
            // the node stays smooth with its handles on it.
            if (span < HandleEpsilon)
                return;
            // Handles run parallel to the line between the neighbours. With these at (0, 0) and
            // (60, 0) and the node at (30, 0), reach is min(20, 10) = 10, so the handles land at
            // (40, 0) and (20, 0).
            const double reach = std::min(span / 3, std::max(length(previous - centre), length(centre - next)) / 3);
            const QPointF handle = centre + (next - previous) * (reach / span);
            setSmoothHandles(index, handle.x(), handle.y());
        }
    } catch (...) {
        // The kind was already changed, so a failed handle edit has to restore the whole node.
        nodes[index] = before;
        throw;
    }
}

void BezierPath::insertNode(std::size_t segment, double t)
{
    // Keeps the new node off the segment's ends, where it would nearly coincide with an existing
    // one. NaN is refused too.
    if (!std::isfinite(t) || t <= 0.000001 || t >= 0.999999 || nodes.size() >= MaxNodes)
        throw std::invalid_argument(InsertText);
    // A copy of the control points, so the handle writes below do not disturb the calculation.
    const Cubic c = segmentCubic(*this, segment);

    // De Casteljau's construction at t. For (0, 0), (0, 4), (4, 4), (4, 0) and t = 0.5, r0 is (1,
    // 3), s is (2, 3) and r1 is (3, 3).
    const QPointF q0 = c.p0 + t * (c.p1 - c.p0);
    const QPointF q1 = c.p1 + t * (c.p2 - c.p1);
    const QPointF q2 = c.p2 + t * (c.p3 - c.p2);
    const QPointF r0 = q0 + t * (q1 - q0);
    const QPointF r1 = q1 + t * (q2 - q1);
    const QPointF s = r0 + t * (r1 - r0);

    // Taken before the insertion shifts later nodes; it wraps to node 0 for the closing segment.
    const std::size_t endIndex = (segment + 1) % nodes.size();
    // The outer handles shorten to q0 and q2, because each half now spans just part of the old
    // segment.
    nodes[segment].outX = q0.x();
    nodes[segment].outY = q0.y();
    nodes[endIndex].inX = q2.x();
    nodes[endIndex].inY = q2.y();
    // Marked smooth because s lies on the line from r0 to r1.
    const BezierNode inserted{s.x(), s.y(), r0.x(), r0.y(), r1.x(), r1.y(), 1};
    // The closing segment's new node goes after the last one, which keeps node 0 first.
    nodes.insert(nodes.begin() + std::ptrdiff_t(segment + 1), inserted);
}

} // namespace orvane
