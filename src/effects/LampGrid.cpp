// Effect grid search: halve the cell size until no cell holds lamps that stand apart.
#include "effects/LampGrid.h"

#include "effects/OutputLamps.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane {

namespace {

constexpr double MaxGridSide = 8192;
constexpr std::uint64_t MaxGridCells = 8388608;
constexpr int MaxHalvings = 32;

struct Point {
    double x;
    double y;
    friend bool operator==(const Point&, const Point&) = default;
};

// Points of one cell: their extent and the first of a list linked through `next`.
struct Cell {
    double minX;
    double maxX;
    double minY;
    double maxY;
    std::uint32_t head;
};

constexpr std::uint32_t NoCell = UINT32_MAX;

// Open addressing keyed by row * columns + column; keys stay below 2^23.
class CellTable {
public:
    explicit CellTable(std::size_t points)
        : m_slots(std::bit_ceil(std::max<std::size_t>(points * 2, 16)), Slot{NoCell, 0})
        , m_mask(m_slots.size() - 1)
    {
        m_cells.reserve(points);
    }

    Cell& find(std::uint32_t key, const Point& p, std::uint32_t index, std::vector<std::uint32_t>& next)
    {
        std::size_t slot = (std::uint64_t(key) * 0x9E3779B97F4A7C15ULL) >> 20 & m_mask;
        while (m_slots[slot].key != NoCell && m_slots[slot].key != key)
            slot = (slot + 1) & m_mask;
        if (m_slots[slot].key == NoCell) {
            m_slots[slot] = Slot{key, std::uint32_t(m_cells.size())};
            m_cells.push_back(Cell{p.x, p.x, p.y, p.y, index});
            next[index] = NoCell;
            return m_cells.back();
        }
        Cell& cell = m_cells[m_slots[slot].cell];
        cell.minX = std::min(cell.minX, p.x);
        cell.maxX = std::max(cell.maxX, p.x);
        cell.minY = std::min(cell.minY, p.y);
        cell.maxY = std::max(cell.maxY, p.y);
        next[index] = cell.head;
        cell.head = index;
        return cell;
    }

    const std::vector<Cell>& cells() const { return m_cells; }

private:
    struct Slot {
        std::uint32_t key;
        std::uint32_t cell;
    };
    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::vector<Cell> m_cells;
};

bool cellIsTight(const Cell& cell, const std::vector<Point>& points, const std::vector<std::uint32_t>& next,
                 double tolerance)
{
    const double w = cell.maxX - cell.minX;
    const double h = cell.maxY - cell.minY;
    if (w > tolerance || h > tolerance)
        return false;
    if (w * w + h * h <= tolerance * tolerance)
        return true;
    // Only a cell whose diagonal exceeds the tolerance needs every pair measured.
    for (std::uint32_t a = cell.head; a != NoCell; a = next[a]) {
        for (std::uint32_t b = next[a]; b != NoCell; b = next[b]) {
            if (std::hypot(points[a].x - points[b].x, points[a].y - points[b].y) > tolerance)
                return false;
        }
    }
    return true;
}

enum class Attempt { Fits, Split, Refused };

Attempt tryCellSize(const std::vector<Point>& points, double originX, double originY, double halfCell, double cellSize,
                    double tolerance, LampGrid& grid, std::vector<std::uint32_t>& keys,
                    std::vector<std::uint32_t>& next)
{
    double maxColumn = 0, maxRow = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double column = (points[i].x - originX + halfCell) / cellSize;
        const double row = (points[i].y - originY + halfCell) / cellSize;
        if (!std::isfinite(column) || !std::isfinite(row) || !(column < MaxGridSide) || !(row < MaxGridSide))
            return Attempt::Refused;
        maxColumn = std::max(maxColumn, std::floor(column));
        maxRow = std::max(maxRow, std::floor(row));
    }
    const int columns = int(maxColumn) + 1;
    const int rows = int(maxRow) + 1;
    if (std::uint64_t(rows) * std::uint64_t(columns) > MaxGridCells)
        return Attempt::Refused;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto column = std::uint32_t(std::floor((points[i].x - originX + halfCell) / cellSize));
        const auto row = std::uint32_t(std::floor((points[i].y - originY + halfCell) / cellSize));
        keys[i] = row * std::uint32_t(columns) + column;
    }

    CellTable table(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        table.find(keys[i], points[i], std::uint32_t(i), next);
    for (const Cell& cell : table.cells()) {
        if (!cellIsTight(cell, points, next, tolerance))
            return Attempt::Split;
    }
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
    if (lampCount == 0 || lampCount >= NoCell || !std::isfinite(spacing))
        return {};
    try {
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
        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        points.erase(std::unique(points.begin(), points.end()), points.end());

        LampGrid grid;
        grid.originX = originX;
        grid.originY = originY;
        grid.halfCell = startCell / 2;
        const double tolerance = 0.05 * startCell;
        std::vector<std::uint32_t> keys(points.size());
        std::vector<std::uint32_t> next(points.size());
        double cellSize = startCell;
        for (int halvings = 0; halvings <= MaxHalvings; ++halvings, cellSize /= 2) {
            const Attempt attempt =
                tryCellSize(points, originX, originY, grid.halfCell, cellSize, tolerance, grid, keys, next);
            if (attempt == Attempt::Refused)
                return {};
            if (attempt == Attempt::Fits) {
                grid.halvings = halvings;
                return grid;
            }
        }
    } catch (const std::bad_alloc&) {}
    return {};
}

std::vector<LampGridCell> lampGridCells(const ProjectDocument& document, const LampGrid& grid)
{
    std::vector<LampGridCell> cells;
    cells.reserve(outputLampCount(document));
    forEachOutputLamp(document, [&](const LightPoint& lamp) {
        const double column = cellPosition(lamp.x, grid.originX, grid.halfCell, grid.cellSize);
        const double row = cellPosition(lamp.y, grid.originY, grid.halfCell, grid.cellSize);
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
