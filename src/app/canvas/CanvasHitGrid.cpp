// Sorting the lamps of the hit grid into cells by counting, so each cell keeps its lamps in scene order.
#include "app/canvas/CanvasHitGrid.h"

#include <algorithm>
#include <numeric>

namespace orvane {

void CanvasHitGrid::clear()
{
    m_dense = true;
    m_originColumn = m_originRow = 0;
    m_columns = m_rows = 0;
    m_cellStart.clear();
    m_entryCount = 0;
    m_sparseCells.clear();
}

double CanvasHitGrid::cellCount(double left, double top, double right, double bottom) const
{
    const double columns = std::floor(right / CellSize) - std::floor(left / CellSize) + 1;
    const double rows = std::floor(bottom / CellSize) - std::floor(top / CellSize) + 1;
    if (!(columns > 0) || !(rows > 0))
        return 0;
    if (m_dense)
        return std::min(columns, double(m_columns)) * std::min(rows, double(m_rows));
    return columns * rows;
}

std::size_t CanvasHitGrid::sortIntoCells(std::span<const std::int32_t> columns, std::span<const std::int32_t> rows,
                                         const CellBounds& bounds, std::size_t threads)
{
    clear();
    const std::size_t count = columns.size();
    const std::size_t indexed = bounds.indexed;
    if (indexed == 0)
        return 0;
    const std::int64_t minColumn = bounds.minColumn, maxColumn = bounds.maxColumn;
    const std::int64_t minRow = bounds.minRow, maxRow = bounds.maxRow;
    if (m_entries.size() < indexed)
        m_entries.resize(indexed);
    m_entryCount = indexed;
    const double cells = (double(maxColumn) - double(minColumn) + 1) * (double(maxRow) - double(minRow) + 1);
    m_dense = cells <= 4.0 * double(indexed) + 4096.0;
    if (m_dense) {
        m_originColumn = minColumn;
        m_originRow = minRow;
        m_columns = maxColumn - minColumn + 1;
        m_rows = maxRow - minRow + 1;
        const auto cells = static_cast<std::size_t>(m_columns * m_rows);
        // Each range counts its lamps per cell on its own. Ranges cost a count per cell each, so
        // there are only as many as keep those counts within two per indexed lamp.
        std::size_t parts = 1;
        if (threads > 1 && count >= 2 * MinLampsPerPart) {
            parts = std::min({threads, count / MinLampsPerPart, std::max<std::size_t>(1, 2 * indexed / cells)});
        }
        if (m_fills.size() < parts)
            m_fills.resize(parts);
        const DenseCells numbering = denseCells();
        runParallelTasks(parts, parts, [&, numbering](std::size_t part, std::size_t) {
            const DenseCells at = numbering;
            const std::int32_t* const columnOf = columns.data();
            const std::int32_t* const rowOf = rows.data();
            m_fills[part].assign(cells, 0);
            std::uint32_t* const counts = m_fills[part].data();
            const auto [first, end] = partRange(part, parts, count);
            for (std::size_t i = first; i < end; ++i) {
                if (rowOf[i] != NotIndexed)
                    ++counts[at(columnOf[i], rowOf[i])];
            }
        });
        // A cell's lamps of one range follow those of the ranges before it, so every cell lists its
        // lamps in scene order.
        m_cellStart.resize(cells + 1);
        std::uint32_t* const starts = m_cellStart.data();
        std::vector<std::uint32_t*> fills(parts);
        for (std::size_t part = 0; part < parts; ++part)
            fills[part] = m_fills[part].data();
        std::uint32_t next = 0;
        for (std::size_t cell = 0; cell < cells; ++cell) {
            starts[cell] = next;
            for (std::size_t part = 0; part < parts; ++part) {
                const std::uint32_t lamps = fills[part][cell];
                fills[part][cell] = next;
                next += lamps;
            }
        }
        starts[cells] = next;
        return parts;
    }
    // Sparse: number the occupied cells, then the same counting sort over those numbers.
    m_sparseCells.reserve(indexed / 4 + 1);
    std::vector<std::uint32_t>& cellOfLamp = m_cellOfLamp;
    cellOfLamp.resize(count);
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i] == NotIndexed)
            continue;
        const auto [it, added] =
            m_sparseCells.try_emplace(keyOf(columns[i], rows[i]), static_cast<std::uint32_t>(sizes.size()));
        if (added)
            sizes.push_back(0);
        cellOfLamp[i] = it->second;
        ++sizes[it->second];
    }
    m_cellStart.assign(sizes.size() + 1, 0);
    std::partial_sum(sizes.begin(), sizes.end(), m_cellStart.begin() + 1);
    if (m_fills.empty())
        m_fills.resize(1);
    m_fills[0].assign(m_cellStart.begin(), m_cellStart.end() - 1);
    return 1;
}

} // namespace orvane
