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

// Walks the segments of a path in order, skipping those of zero length. Segments are computed as the
// walk reaches them rather than stored: a path may have 300 000 nodes.
class PathWalker {
public:
    PathWalker(const std::vector<QPointF>& nodes, bool closed)
        : m_nodes(nodes)
        , m_segments(closed ? nodes.size() : nodes.size() - 1)
    {}

    // Moves to the next kept segment; false when none is left.
    bool next()
    {
        if (m_index > 0)
            m_startDistance += m_length;
        while (++m_index <= m_segments) {
            m_start = m_nodes[m_index - 1];
            m_end = m_nodes[m_index % m_nodes.size()];
            const double dx = m_end.x() - m_start.x();
            const double dy = m_end.y() - m_start.y();
            // Nodes lie within 1e9, so the squares cannot overflow.
            m_length = std::sqrt(dx * dx + dy * dy);
            if (m_length > Epsilon)
                return true;
        }
        m_length = 0;
        return false;
    }

    std::size_t index() const { return m_index; }
    double startDistance() const { return m_startDistance; }
    double length() const { return m_length; }
    QPointF pointAt(double t) const { return m_start + t * (m_end - m_start); }
    // Direction in degrees.
    double angle() const
    {
        return std::atan2(m_end.y() - m_start.y(), m_end.x() - m_start.x()) * 180.0 / std::numbers::pi;
    }

private:
    const std::vector<QPointF>& m_nodes;
    std::size_t m_segments;
    std::size_t m_index = 0; // segment k runs from node k - 1 to node k (mod the node count)
    QPointF m_start;
    QPointF m_end;
    double m_startDistance = 0;
    double m_length = 0;
};

std::vector<ArrayPlacement> pathPlacements(const PointArrayParameters& p)
{
    const std::size_t nodes = p.path.size();
    if (nodes < 2 || nodes > PointArrayParameters::MaxPathNodes)
        throw std::invalid_argument(PathTooShort);
    for (const QPointF& node : p.path) {
        if (!isLayoutNumber(node.x()) || !isLayoutNumber(node.y()))
            throw std::invalid_argument(LayoutTexts::ArrayCoordinates);
    }

    double total = 0;
    std::size_t lastKept = 0;
    for (PathWalker walker(p.path, p.closedPath); walker.next();) {
        total += walker.length();
        lastKept = walker.index();
        if (!std::isfinite(total) || total > LayoutLimits::MaxCoordinate)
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

    PathWalker walker(p.path, p.closedPath);
    walker.next();
    const double firstAngle = p.rotateItems ? walker.angle() : 0;
    std::vector<ArrayPlacement> placements;
    placements.reserve(static_cast<std::size_t>(count));
    // Distances only grow, so the segment search resumes where the previous placement stopped; a
    // placement exactly on a node takes the following segment.
    std::size_t rotationOf = 0;
    double rotation = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        const double distance = std::min(step * double(j), total);
        while (walker.index() != lastKept && walker.startDistance() + walker.length() - Epsilon <= distance)
            walker.next();
        const double t = std::clamp((distance - walker.startDistance()) / walker.length(), 0.0, 1.0);
        const QPointF at = walker.pointAt(t);
        if (p.rotateItems && rotationOf != walker.index()) {
            rotationOf = walker.index();
            rotation = walker.angle() - firstAngle;
        }
        placements.push_back(ArrayPlacement{at.x(), at.y(), rotation});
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
