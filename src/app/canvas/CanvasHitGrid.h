// Spatial index of the canvas lamps: 16 x 16 world-unit cells holding each lamp's position and index.
#pragma once

#include "app/canvas/LargePageAllocator.h"
#include "model/ParallelTasks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {

// Cell (floor(x / 16), floor(y / 16)) lists the lamps whose centre lies in it, in ascending
// index order. Each entry carries the lamp's centre and whether clicks pick it, and the cells of a
// row lie next to each other, so a hit test reads a few runs of entries and never the lamps
// themselves. A layout whose bounding box is not much larger than its lamp count keeps every cell
// in one array; sparse layouts keep only the occupied cells in a hash map.
class CanvasHitGrid {
public:
    static constexpr double CellSize = 16.0;

    struct Entry {
        double x = 0;
        double y = 0;
        std::uint32_t index = 0;
        bool pickable = false;
    };

    void clear();
    // Cell of a point; false when it lies too far out to be indexed (such lamps are not pickable).
    static bool cellOf(double x, double y, std::int32_t& column, std::int32_t& row);
    static constexpr std::int32_t NotIndexed = INT32_MIN;

    // The range of cells in use, gathered by the caller while it computes the cells.
    struct CellBounds {
        std::int64_t minColumn = INT64_MAX;
        std::int64_t maxColumn = INT64_MIN;
        std::int64_t minRow = INT64_MAX;
        std::int64_t maxRow = INT64_MIN;
        std::size_t indexed = 0;
        void include(std::int32_t column, std::int32_t row)
        {
            minColumn = std::min<std::int64_t>(minColumn, column);
            maxColumn = std::max<std::int64_t>(maxColumn, column);
            minRow = std::min<std::int64_t>(minRow, row);
            maxRow = std::max<std::int64_t>(maxRow, row);
            ++indexed;
        }
        void include(const CellBounds& other)
        {
            minColumn = std::min(minColumn, other.minColumn);
            maxColumn = std::max(maxColumn, other.maxColumn);
            minRow = std::min(minRow, other.minRow);
            maxRow = std::max(maxRow, other.maxRow);
            indexed += other.indexed;
        }
    };
    // Indexes lamp i in cell (columns[i], rows[i]) with the entry entryOf(i); a row of NotIndexed
    // leaves the lamp out. `bounds` covers exactly the cells of the indexed lamps. entryOf is called
    // once for every lamp, indexed or not, in ascending order, so a caller can gather more from the
    // lamps in the same pass. With `threads` above 1 a large dense grid is sorted in parts side by
    // side: entryOf is then called from several threads at once, each on its own ascending range.
    template<typename EntryOf>
    void build(std::span<const std::int32_t> columns, std::span<const std::int32_t> rows, const CellBounds& bounds,
               EntryOf entryOf, std::size_t threads = 1);

    // Calls visit(entry) for the lamps of every cell whose row lies in floor(top / 16)..floor(bottom / 16)
    // and column in floor(left / 16)..floor(right / 16), rows top to bottom, columns left to right.
    template<typename Visit>
    void visitEntries(double left, double top, double right, double bottom, Visit visitEntry) const;
    // The same, calling visit(index) with the lamp index of each entry.
    template<typename Visit>
    void visit(double left, double top, double right, double bottom, Visit visitLamp) const
    {
        visitEntries(left, top, right, bottom, [&](const Entry& entry) { visitLamp(entry.index); });
    }

    // Number of cells a query over the rectangle would look at (a measure of its cost).
    double cellCount(double left, double top, double right, double bottom) const;

private:
    static std::uint64_t keyOf(std::int64_t column, std::int64_t row);
    // Sorts the lamps into cells by counting, in `parts` consecutive ranges of lamps (returned; 0 when
    // no lamp is indexed): afterwards lamp i of range p goes to m_entries[m_fills[p][cell]++], its cell
    // being denseCell(i) or, in a sparse grid (always one range), m_cellOfLamp[i].
    std::size_t sortIntoCells(std::span<const std::int32_t> columns, std::span<const std::int32_t> rows,
                              const CellBounds& bounds, std::size_t threads);
    static constexpr std::size_t MinLampsPerPart = 65536;
    static std::pair<std::size_t, std::size_t> partRange(std::size_t part, std::size_t parts, std::size_t count)
    {
        return {count * part / parts, count * (part + 1) / parts};
    }
    std::size_t denseCell(std::int32_t column, std::int32_t row) const { return denseCells()(column, row); }
    // The dense cell numbering as a value, for loops that keep it in registers.
    struct DenseCells {
        std::int64_t originColumn;
        std::int64_t originRow;
        std::int64_t columns;
        std::size_t operator()(std::int32_t column, std::int32_t row) const
        {
            return static_cast<std::size_t>((std::int64_t(row) - originRow) * columns +
                                            (std::int64_t(column) - originColumn));
        }
    };
    DenseCells denseCells() const { return DenseCells{m_originColumn, m_originRow, m_columns}; }

    bool m_dense = true;
    std::int64_t m_originColumn = 0;
    std::int64_t m_originRow = 0;
    std::int64_t m_columns = 0;
    std::int64_t m_rows = 0;
    std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>>
        m_cellStart;                                         // dense: per cell (plus one); sparse: per occupied cell
    std::vector<Entry, LargePageAllocator<Entry>> m_entries; // lamps grouped by cell; only grows, so rebuilds reuse it
    std::size_t m_entryCount = 0;                            // entries in use
    std::unordered_map<std::uint64_t, std::uint32_t> m_sparseCells; // key -> occupied cell number
    std::vector<std::uint32_t> m_cellOfLamp;                        // sparse build's working storage, kept
    std::vector<std::vector<std::uint32_t>> m_fills;                // per range of lamps: next entry of each cell
};

inline bool CanvasHitGrid::cellOf(double x, double y, std::int32_t& column, std::int32_t& row)
{
    const double cx = std::floor(x / CellSize);
    const double cy = std::floor(y / CellSize);
    // Cells beyond 2^31 cannot be keyed; documents keep coordinates near 1e9 (cells near 6e7).
    if (!(std::abs(cx) < 2147483647.0) || !(std::abs(cy) < 2147483647.0))
        return false;
    column = static_cast<std::int32_t>(cx);
    row = static_cast<std::int32_t>(cy);
    return true;
}

inline std::uint64_t CanvasHitGrid::keyOf(std::int64_t column, std::int64_t row)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) | static_cast<std::uint32_t>(column);
}

template<typename EntryOf>
void CanvasHitGrid::build(std::span<const std::int32_t> columns, std::span<const std::int32_t> rows,
                          const CellBounds& bounds, EntryOf entryOf, std::size_t threads)
{
    const std::size_t count = columns.size();
    const std::size_t parts = sortIntoCells(columns, rows, bounds, threads);
    if (parts == 0) {
        for (std::size_t i = 0; i < count; ++i)
            entryOf(i);
        return;
    }
    Entry* const entries = m_entries.data();
    if (m_dense) {
        const DenseCells cells = denseCells();
        runParallelTasks(parts, parts, [&, cells](std::size_t part, std::size_t) {
            // Locals only: the entries written hold a byte, which could alias anything in memory.
            const DenseCells at = cells;
            const std::int32_t* const columnOf = columns.data();
            const std::int32_t* const rowOf = rows.data();
            Entry* const out = entries;
            std::uint32_t* const fill = m_fills[part].data();
            const auto [first, end] = partRange(part, parts, count);
            for (std::size_t i = first; i < end; ++i) {
                const Entry entry = entryOf(i);
                if (rowOf[i] != NotIndexed)
                    out[fill[at(columnOf[i], rowOf[i])]++] = entry;
            }
        });
        return;
    }
    std::uint32_t* const fill = m_fills[0].data();
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = entryOf(i);
        if (rows[i] != NotIndexed)
            entries[fill[m_cellOfLamp[i]]++] = entry;
    }
}

template<typename Visit>
void CanvasHitGrid::visitEntries(double left, double top, double right, double bottom, Visit visitEntry) const
{
    if (m_entryCount == 0)
        return;
    const double c0 = std::floor(left / CellSize);
    const double c1 = std::floor(right / CellSize);
    const double r0 = std::floor(top / CellSize);
    const double r1 = std::floor(bottom / CellSize);
    if (!(c0 <= c1) || !(r0 <= r1))
        return;
    if (m_dense) {
        const double firstRow = std::max(r0, double(m_originRow));
        const double lastRow = std::min(r1, double(m_originRow + m_rows - 1));
        const double firstColumn = std::max(c0, double(m_originColumn));
        const double lastColumn = std::min(c1, double(m_originColumn + m_columns - 1));
        if (firstRow > lastRow || firstColumn > lastColumn)
            return;
        // The cells of one row lie next to each other, so a row's cells are one run of entries. A small
        // query first finds its runs and starts loading them, so their memory reads overlap.
        constexpr std::int64_t Batch = 8;
        const auto runOf = [&](std::int64_t row) {
            const std::int64_t base = (row - m_originRow) * m_columns - m_originColumn;
            return std::pair<std::uint32_t, std::uint32_t>(
                m_cellStart[static_cast<std::size_t>(base + std::int64_t(firstColumn))],
                m_cellStart[static_cast<std::size_t>(base + std::int64_t(lastColumn)) + 1]);
        };
        for (auto row = std::int64_t(firstRow); row <= std::int64_t(lastRow); row += Batch) {
            const std::int64_t rows = std::min<std::int64_t>(Batch, std::int64_t(lastRow) - row + 1);
            std::pair<std::uint32_t, std::uint32_t> runs[Batch];
            for (std::int64_t i = 0; i < rows; ++i) {
                runs[i] = runOf(row + i);
                if (runs[i].first < runs[i].second)
                    __builtin_prefetch(&m_entries[runs[i].first]);
            }
            for (std::int64_t i = 0; i < rows; ++i) {
                for (std::uint32_t e = runs[i].first; e < runs[i].second; ++e)
                    visitEntry(m_entries[e]);
            }
        }
        return;
    }
    const double clampLow = -2147483648.0;
    const double clampHigh = 2147483647.0;
    for (auto row = std::int64_t(std::max(r0, clampLow)); row <= std::int64_t(std::min(r1, clampHigh)); ++row) {
        for (auto column = std::int64_t(std::max(c0, clampLow)); column <= std::int64_t(std::min(c1, clampHigh));
             ++column) {
            const auto found = m_sparseCells.find(keyOf(column, row));
            if (found == m_sparseCells.end())
                continue;
            for (std::uint32_t e = m_cellStart[found->second]; e < m_cellStart[found->second + 1]; ++e)
                visitEntry(m_entries[e]);
        }
    }
}

} // namespace orvane
