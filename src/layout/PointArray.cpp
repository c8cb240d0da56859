// Placements of rectangular, polar and path arrays.
#include "layout/PointArray.h"

#include "layout/LayoutRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvane {

namespace {

constexpr const char* InvalidKind = "阵列类型无效。";
constexpr const char* BadGrid = "行列数须大于零，多行或多列的间距不能为零。";
constexpr const char* CountOutOfRange = "阵列份数超出范围。";
constexpr const char* RectangularTooSmall = "矩形阵列至少需要两份（含原件）。";
constexpr const char* BadPolar = "环形阵列至少两份，填充角度须在-360到360度之间且不能为零。";
constexpr const char* PathTooShort = "请选择至少有两个节点的路径。";
constexpr const char* PathLengthZero = "路径长度为零。";
constexpr const char* PathSpacingNotPositive = "路径定距须大于零。";
constexpr const char* PathDivisionTooSmall = "路径等分至少需要两份（含原件）。";

constexpr double Epsilon = 1e-9;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

void checkArrayNumber(double value)
{
    if (!isLayoutNumber(value))
        throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
}

// A count computed in double precision must be a whole number of placements the list may hold.
void checkPlacementCount(double count)
{
    if (!std::isfinite(count) || count < 1 || count > double(PointArrayParameters::MaxPlacements))
        throw std::invalid_argument(CountOutOfRange);
}

std::vector<ArrayPlacement> rectangularPlacements(const PointArrayParameters& p)
{
    checkArrayNumber(p.columnSpacing);
    checkArrayNumber(p.rowSpacing);
    checkArrayNumber(p.axisAngle);
    if (p.rows < 1 || p.columns < 1 || (p.rows > 1 && p.rowSpacing == 0) || (p.columns > 1 && p.columnSpacing == 0))
        throw std::invalid_argument(BadGrid);
    const double count = double(p.rows) * double(p.columns);
    checkPlacementCount(count);
    if (count == 1)
        throw std::invalid_argument(RectangularTooSmall);

    const double phi = radians(p.axisAngle);
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    std::vector<ArrayPlacement> placements;
    placements.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < p.rows; ++i) {
        for (std::int32_t j = 0; j < p.columns; ++j) {
            const double x = p.baseX + c * p.columnSpacing * j - s * p.rowSpacing * i;
            const double y = p.baseY + s * p.columnSpacing * j + c * p.rowSpacing * i;
            checkArrayCoordinates(x, y);
            placements.push_back(ArrayPlacement{x, y, 0});
        }
    }
    return placements;
}

std::vector<ArrayPlacement> polarPlacements(const PointArrayParameters& p)
{
    checkArrayCoordinates(p.centerX, p.centerY);
    checkArrayNumber(p.fillAngle);
    if (std::abs(p.fillAngle) > 360 || p.itemCount < 2 || p.fillAngle == 0)
        throw std::invalid_argument(BadPolar);
    if (p.itemCount > PointArrayParameters::MaxPlacements)
        throw std::invalid_argument(CountOutOfRange);

    // A full turn spreads the copies over the whole circle so that the last does not land on the first.
    const bool fullTurn = std::abs(std::abs(p.fillAngle) - 360) < Epsilon;
    const double step = fullTurn ? p.fillAngle / p.itemCount : p.fillAngle / (p.itemCount - 1);
    const double u = p.baseX - p.centerX;
    const double v = p.baseY - p.centerY;
    std::vector<ArrayPlacement> placements;
    placements.reserve(static_cast<std::size_t>(p.itemCount));
    for (std::int32_t i = 0; i < p.itemCount; ++i) {
        const double angle = step * i;
        const double phi = radians(angle);
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        const double x = p.centerX + c * u - s * v;
        const double y = p.centerY + s * u + c * v;
        checkArrayCoordinates(x, y);
        placements.push_back(ArrayPlacement{x, y, p.rotateItems ? angle : 0});
    }
    return placements;
}

// The kept segments of a path in order: those of zero length are skipped. Segments are computed as
// the walk reaches them rather than stored (a path may have 300 000 nodes), and the state stays in
// locals so that the walk runs from registers.
class PathSegments {
public:
    PathSegments(const std::vector<QPointF>& nodes, bool closed)
        : m_nodes(nodes.data())
        , m_nodeCount(nodes.size())
        , m_segments(closed ? nodes.size() : nodes.size() - 1)
    {}

    std::size_t segmentCount() const { return m_segments; }

    // Segment k (1-based) runs from node k - 1 to node k; the closing segment of a closed path ends on
    // the first node.
    QPointF start(std::size_t k) const { return m_nodes[k - 1]; }
    QPointF end(std::size_t k) const { return m_nodes[k == m_nodeCount ? 0 : k]; }

    // The length of segment k, or 0 when it is skipped.
    double keptLength(std::size_t k) const
    {
        const QPointF a = start(k);
        const QPointF b = end(k);
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        // Nodes lie within 1e9, so the squares cannot overflow.
        const double length = std::sqrt(dx * dx + dy * dy);
        return length > Epsilon ? length : 0;
    }

    // Direction of segment k in degrees.
    double angle(std::size_t k) const
    {
        const QPointF a = start(k);
        const QPointF b = end(k);
        return std::atan2(b.y() - a.y(), b.x() - a.x()) * 180.0 / std::numbers::pi;
    }

private:
    const QPointF* m_nodes;
    std::size_t m_nodeCount;
    std::size_t m_segments;
};

std::vector<ArrayPlacement> pathPlacements(const PointArrayParameters& p)
{
    const std::size_t nodes = p.path.size();
    if (nodes < 2 || nodes > PointArrayParameters::MaxPathNodes)
        throw std::invalid_argument(PathTooShort);
    const PathSegments segments(p.path, p.closedPath);
    const std::size_t segmentCount = segments.segmentCount();
    // One pass checks the nodes and measures the path; a bad node and a path longer than 1e9 are refused
    // with the same text, so which is found first does not matter.
    if (!isLayoutNumber(p.path[0].x()) || !isLayoutNumber(p.path[0].y()))
        throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
    double total = 0;
    std::size_t firstKept = 0;
    std::size_t lastKept = 0;
    for (std::size_t k = 1; k <= segmentCount; ++k) {
        const QPointF node = segments.end(k);
        if (!isLayoutNumber(node.x()) || !isLayoutNumber(node.y()))
            throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
        const double length = segments.keptLength(k);
        if (length == 0)
            continue;
        total += length;
        if (firstKept == 0)
            firstKept = k;
        lastKept = k;
        if (!(total <= LayoutLimits::MaxCoordinate)) // also refuses a sum that is not finite
            throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
    }
    if (lastKept == 0)
        throw std::invalid_argument(PathLengthZero);

    std::int64_t count = 0;
    double step = 0;
    if (p.pathMethod != 0) {
        const double spacing = p.pathSpacing;
        checkArrayNumber(spacing);
        if (spacing <= 0)
            throw std::invalid_argument(PathSpacingNotPositive);
        // A closed path never repeats its start at the end; an open one may end exactly on its last node.
        const double wanted = p.closedPath ? std::max(std::ceil(total / spacing - Epsilon), 1.0)
                                           : std::floor(total / spacing + Epsilon) + 1;
        checkPlacementCount(wanted);
        count = static_cast<std::int64_t>(wanted);
        step = spacing;
    } else {
        if (p.itemCount < 2)
            throw std::invalid_argument(PathDivisionTooSmall);
        if (p.itemCount > PointArrayParameters::MaxPlacements)
            throw std::invalid_argument(CountOutOfRange);
        count = p.itemCount;
        step = p.closedPath ? total / double(count) : total / double(count - 1);
    }

    const double firstAngle = p.rotateItems ? segments.angle(firstKept) : 0;
    std::vector<ArrayPlacement> placements(static_cast<std::size_t>(count));
    ArrayPlacement* out = placements.data();
    std::int64_t j = 0;
    double startDistance = 0;
    // Distances only grow, so the walk visits each kept segment once and places on it every placement
    // that falls before its end; a placement exactly on a node takes the following segment, and the
    // last kept segment takes all that remain.
    for (std::size_t k = firstKept; j < count; ++k) {
        const double length = segments.keptLength(k);
        if (length == 0)
            continue;
        const double distanceOfEnd = startDistance + length - Epsilon;
        const bool last = k == lastKept;
        double distance = std::min(step * double(j), total);
        if (last || distanceOfEnd > distance) {
            const QPointF a = segments.start(k);
            const QPointF b = segments.end(k);
            const double dx = b.x() - a.x();
            const double dy = b.y() - a.y();
            // Only segments that receive a placement need their direction.
            const double rotation = p.rotateItems ? segments.angle(k) - firstAngle : 0;
            do {
                const double t = std::clamp((distance - startDistance) / length, 0.0, 1.0);
                out[j] = ArrayPlacement{a.x() + t * dx, a.y() + t * dy, rotation};
                if (++j == count)
                    break;
                distance = std::min(step * double(j), total);
            } while (last || distanceOfEnd > distance);
        }
        startDistance += length;
    }
    return placements;
}

} // namespace

std::vector<ArrayPlacement> computeArrayPlacements(const PointArrayParameters& parameters)
{
    checkArrayCoordinates(parameters.baseX, parameters.baseY);
    switch (parameters.kind) {
    case PointArrayKind::Rectangular:
        return rectangularPlacements(parameters);
    case PointArrayKind::Path:
        return pathPlacements(parameters);
    case PointArrayKind::Polar:
        return polarPlacements(parameters);
    }
    throw std::invalid_argument(InvalidKind);
}

PlacementTransform::PlacementTransform(const ArrayPlacement& placement, QPointF base)
    : m_placement(placement)
    , m_base(base)
    , m_cos(std::cos(radians(placement.rotation)))
    , m_sin(std::sin(radians(placement.rotation)))
{}

QPointF PlacementTransform::apply(double x, double y) const
{
    const double u = x - m_base.x();
    const double v = y - m_base.y();
    const double placedX = m_placement.x + m_cos * u - m_sin * v;
    const double placedY = m_placement.y + m_sin * u + m_cos * v;
    checkArrayCoordinates(placedX, placedY);
    return QPointF(placedX, placedY);
}

QPointF placeArrayPoint(const ArrayPlacement& placement, QPointF point, QPointF base)
{
    return PlacementTransform(placement, base).apply(point.x(), point.y());
}

} // namespace orvane
