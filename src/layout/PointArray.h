// Point arrays: the parameters of a rectangular, path or polar array and the placements it yields.
#pragma once

#include <QPointF>

#include <cstdint>
#include <vector>

namespace orvane {

enum class PointArrayKind : std::int32_t {
    Rectangular = 0,
    Path = 1,
    Polar = 2,
};

struct PointArrayParameters {
    // Largest number of placements an array yields, the selected lamps' own placement included.
    static constexpr std::int64_t MaxPlacements = 300001;
    // Largest number of nodes of the path of a path array.
    static constexpr std::size_t MaxPathNodes = 300000;

    PointArrayKind kind = PointArrayKind::Rectangular;
    double baseX = 0; // base point: where the selected lamps are taken from
    double baseY = 0;
    double centerX = 0; // centre of a polar array
    double centerY = 0;
    std::int32_t rows = 2;
    std::int32_t columns = 2;
    std::int32_t itemCount = 6;  // copies of a polar array or an equally divided path, originals included
    double columnSpacing = 10;   // along the axis
    double rowSpacing = 10;      // across the axis
    double axisAngle = 0;        // degrees; direction of the columns
    double fillAngle = 360;      // degrees, signed; span of a polar array
    bool rotateItems = true;     // polar and path copies turn with the array
    std::vector<QPointF> path;   // path nodes of a path array
    bool closedPath = false;     // the path returns from its last node to its first
    std::int32_t pathMethod = 0; // 0 equal division by itemCount, otherwise fixed distance pathSpacing
    double pathSpacing = 10;
};

// Where one copy goes: a position and a rotation in degrees about it.
struct ArrayPlacement {
    double x = 0;
    double y = 0;
    double rotation = 0;

    friend bool operator==(const ArrayPlacement&, const ArrayPlacement&) = default;
};

// Takes points from the base point of an array to one placement: turned by the placement's rotation
// about the base point, then moved to the placement.
class PlacementTransform {
public:
    PlacementTransform(const ArrayPlacement& placement, QPointF base);

    // The placed point; throws std::invalid_argument when it leaves the coordinate range.
    QPointF apply(double x, double y) const;

private:
    ArrayPlacement m_placement;
    QPointF m_base;
    double m_cos = 1;
    double m_sin = 0;
};

// The placements of an array, the first being that of the selected lamps themselves (the base point,
// or the first node of a path). Throws std::invalid_argument with the refusal text.
std::vector<ArrayPlacement> computeArrayPlacements(const PointArrayParameters& parameters);

// `point` taken from the base point to the placement (see PlacementTransform). Throws
// std::invalid_argument when the result leaves the coordinate range.
QPointF placeArrayPoint(const ArrayPlacement& placement, QPointF point, QPointF base);

} // namespace orvane
