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

bool CanvasHitGrid::sortIntoCells(const std::vector<std::int32_t>& columns, const std::vector<std::int32_t>& rows,
                                  const CellBounds& bounds)
{
    clear();
    const std::size_t count = columns.size();
    const std::size_t indexed = bounds.indexed;
    if (indexed == 0)
        return false;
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
        m_cellStart.assign(static_cast<std::size_t>(m_columns * m_rows) + 1, 0);
        std::uint32_t* const counts = m_cellStart.data() + 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (rows[i] != NotIndexed)
                ++counts[denseCell(columns[i], rows[i])];
        }
        std::partial_sum(m_cellStart.begin(), m_cellStart.end(), m_cellStart.begin());
        m_fill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
        return true;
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
    m_fill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
    return true;
}

} // namespace orvane
