// Effect grid search: halve the cell size until no cell holds lamps that stand apart.
#include "effects/LampGrid.h"

#include "effects/OutputLamps.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane {

namespace {

// Finds the largest cell size, in a series of halvings, at which no cell holds lamps that stand
// apart. buildLampGrid collects the lamp positions, sorts them, drops duplicates and then calls
// tryCellSize with ever smaller cells until one fits or is refused. Each attempt files the points
// by cell in a hash table with linked chains, and cellIsTight measures the occupied cells. The
// table and the next array are shared by all attempts, so the table is cleared before points go
// in. lampGridCells applies a finished grid to the lamps with the same formula.
constexpr double MaxGridSide = 8192;
constexpr std::uint64_t MaxGridCells = 8388608;
constexpr int MaxHalvings = 32;

struct Point {
    double x;
    double y;
    friend bool operator==(const Point&, const Point&) = default;
};

// Marks both a free slot and the end of a chain; buildLampGrid turns away lamp counts that reach
// it, so no point index can equal it.
constexpr std::uint32_t NoPoint = UINT32_MAX;

// Open addressing keyed by row * columns + column (keys stay below 2^23); each slot holds the
// first point of its cell, and the cell's other points hang on it through `next`. Its storage
// is kept from one cell size to the next.
class CellTable {
public:
    struct Slot {
        std::uint32_t key;
        std::uint32_t head;
    };

    // A power of two lets a mask replace the modulo. The half on top of the point count leaves
    // free slots, without which the probe loop in insert might not end: 100 points ask for 150
    // slots and get 256.
    explicit CellTable(std::size_t points)
        : m_slots(std::bit_ceil(std::max<std::size_t>(points + points / 2, 16)))
        , m_mask(m_slots.size() - 1)
    {}

    void clear() { std::fill(m_slots.begin(), m_slots.end(), Slot{NoPoint, NoPoint}); }

    void insert(std::uint32_t key, std::uint32_t point, std::vector<std::uint32_t>& next)
    {
        // The multiplication spreads the neighbouring keys of adjacent cells, and the shift takes
        // the well mixed upper half of the product.
        std::size_t slot = std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ULL) >> 32) & m_mask;
        while (m_slots[slot].key != NoPoint && m_slots[slot].key != key)
            slot = (slot + 1) & m_mask;
        // A free slot has NoPoint as its head, so the first point of a cell ends its chain without
        // a special case. If points 4 and 9 share a cell, the head becomes 9, next[9] is 4 and
        // next[4] is NoPoint.
        next[point] = m_slots[slot].head;
        m_slots[slot] = Slot{key, point};
    }

    const std::vector<Slot>& entries() const { return m_slots; }

private:
    std::vector<Slot> m_slots;
    std::size_t m_mask;
};

// Tests run from cheap to costly. A bounding box side above the tolerance proves that two points
// are apart, and a diagonal within it proves that all are close. Between the two the pairs decide:
// with tolerance 1, a box of 0.9 x 0.9 has a diagonal of about 1.27.
bool cellIsTight(std::uint32_t head, const std::vector<Point>& points, const std::vector<std::uint32_t>& next,
                 double tolerance)
{
    if (next[head] == NoPoint)
        return true;
    double minX = points[head].x, maxX = minX, minY = points[head].y, maxY = minY;
    for (std::uint32_t p = next[head]; p != NoPoint; p = next[p]) {
        minX = std::min(minX, points[p].x);
        maxX = std::max(maxX, points[p].x);
        minY = std::min(minY, points[p].y);
        maxY = std::max(maxY, points[p].y);
    }
    const double w = maxX - minX;
    const double h = maxY - minY;
    if (w > tolerance || h > tolerance)
        return false;
    if (w * w + h * h <= tolerance * tolerance)
        return true;
    // Only a cell whose diagonal exceeds the tolerance needs every pair measured.
    for (std::uint32_t a = head; a != NoPoint; a = next[a]) {
        for (std::uint32_t b = next[a]; b != NoPoint; b = next[b]) {
            if (std::hypot(points[a].x - points[b].x, points[a].y - points[b].y) > tolerance)
                return false;
        }
    }
    return true;
}

enum class Attempt { Fits, Split, Refused };

Attempt tryCellSize(const std::vector<Point>& points, double originX, double originY, double halfCell, double cellSize,
                    double tolerance, LampGrid& grid, CellTable& table, std::vector<std::uint32_t>& next)
{
    double maxColumn = 0, maxRow = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double column = (points[i].x - originX + halfCell) / cellSize;
        const double row = (points[i].y - originY + halfCell) / cellSize;
        // Must come before the conversions to int, which are undefined for values out of range.
        // The negated comparisons refuse NaN as well.
        if (!std::isfinite(column) || !std::isfinite(row) || !(column < MaxGridSide) || !(row < MaxGridSide))
            return Attempt::Refused;
        maxColumn = std::max(maxColumn, std::floor(column));
        maxRow = std::max(maxRow, std::floor(row));
    }
    const int columns = int(maxColumn) + 1;
    const int rows = int(maxRow) + 1;
    // Two allowed sides can still make too many cells: 8000 x 2000 is 16000000. The limit also
    // keeps every key away from NoPoint.
    if (std::uint64_t(rows) * std::uint64_t(columns) > MaxGridCells)
        return Attempt::Refused;
    table.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The origin is the smallest coordinate, so the quotient is not negative and truncation
        // equals the floor taken in the first pass.
        const auto column = std::uint32_t((points[i].x - originX + halfCell) / cellSize);
        const auto row = std::uint32_t((points[i].y - originY + halfCell) / cellSize);
        table.insert(row * std::uint32_t(columns) + column, std::uint32_t(i), next);
    }
    for (const CellTable::Slot& slot : table.entries()) {
        if (slot.key != NoPoint && !cellIsTight(slot.head, points, next, tolerance))
            return Attempt::Split;
    }
    // Written only on success, so a split or refused attempt leaves the grid's size untouched.
    grid.rows = rows;
    grid.columns = columns;
    grid.cellSize = cellSize;
    return Attempt::Fits;
}

double cellPosition(double value, double origin, double halfCell, double cellSize)
{
    return (value - origin + halfCell) / cellSize;
}

} // namespace

LampGrid buildLampGrid(const ProjectDocument& document)
{
    const double spacing = document.canvas.spacing;
    const std::uint64_t lampCount = outputLampCount(document);
    if (lampCount == 0 || lampCount >= NoPoint || !std::isfinite(spacing))
        return {};
    try {
        // A zero or negative spacing starts at 1, which keeps the divisor positive.
        const double startCell = std::max(spacing, 1.0);
        std::vector<Point> points;
        points.reserve(lampCount);
        double originX = INFINITY, originY = INFINITY;
        const bool finite = forEachOutputLamp(document, [&](const LightPoint& lamp) {
            if (!std::isfinite(lamp.x) || !std::isfinite(lamp.y))
                return false;
            points.push_back(Point{lamp.x, lamp.y});
            originX = std::min(originX, lamp.x);
            originY = std::min(originY, lamp.y);
            return true;
        });
        if (!finite)
            return {};
        // std::unique drops only adjacent equals, so the order has to cover both coordinates.
        // Lamps on the same spot then count as one point, which shortens the chains.
        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        points.erase(std::unique(points.begin(), points.end()), points.end());

        LampGrid grid;
        grid.originX = originX;
        grid.originY = originY;
        grid.halfCell = startCell / 2;
        // Tolerance and half cell come from the starting size and stay fixed while the cell
        // shrinks. With spacing 20 they are 1 and 10, and a lamp 20 right of the origin lies in
        // column 30 / 20 = 1 at first and in column 30 / 10 = 3 after one halving.
        const double tolerance = 0.05 * startCell;
        CellTable table(points.size());
        std::vector<std::uint32_t> next(points.size());
        double cellSize = startCell;
        for (int halvings = 0; halvings <= MaxHalvings; ++halvings, cellSize /= 2) {
            const Attempt attempt =
                tryCellSize(points, originX, originY, grid.halfCell, cellSize, tolerance, grid, table, next);
            if (attempt == Attempt::Refused)
                return {};
            if (attempt == Attempt::Fits) {
                grid.halvings = halvings;
                return grid;
            }
        }
    } catch (const std::bad_alloc&) {}
    // Reached when memory runs out or when the last allowed halving still splits a cell.
    return {};
}

std::vector<LampGridCell> lampGridCells(const ProjectDocument& document, const LampGrid& grid)
{
    std::vector<LampGridCell> cells;
    cells.reserve(outputLampCount(document));
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        const double column = cellPosition(lamp.x, grid.originX, grid.halfCell, grid.cellSize);
        const double row = cellPosition(lamp.y, grid.originY, grid.halfCell, grid.cellSize);
        // An empty grid has cell size 0, so the division gives infinity or NaN and the lamp takes
        // cell (0, 0). An entry is added either way, which keeps the list in step with the lamps.
        if (!std::isfinite(column) || !std::isfinite(row) || column < 0 || row < 0 || column > MaxGridSide ||
            row > MaxGridSide)
            cells.push_back(LampGridCell{});
        else
            cells.push_back(LampGridCell{int(std::floor(row)), int(std::floor(column))});
        return true;
    });
    return cells;
}

} // namespace orvane
