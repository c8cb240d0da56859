// The canvas scene's selection: which lamps are selected, set by clicks, identities and bands.
#include "app/canvas/CanvasScene.h"

#include "model/ParallelTasks.h"

#include <algorithm>

namespace orvane {

// Keeps the selection as one flag per lamp plus an unordered list of indices, and changes both
// together so that a set flag always has exactly one list entry. Clicks, identity lists and bands
// all end in these two, and each change is also noted for the next take, lamp by lamp or as
// everything once many lamps are involved. The list of lamps that show less than opaque is worked
// out here on demand and kept until it is reset.
bool CanvasScene::clearSelection()
{
    if (m_selectedList.empty())
        return false;
    if (manyLamps(m_selectedList.size())) {
        // Most of a large scene: one sweep, and all the flags sent again.
        std::fill(m_selected.begin(), m_selected.end(), std::uint8_t(0));
        m_dirtySelection.markAll();
    } else {
        for (const std::uint32_t index : m_selectedList) {
            m_selected[index] = 0;
            markSelectionChanged(index);
        }
    }
    m_selectedList.clear();
    return true;
}

bool CanvasScene::manyLamps(std::size_t count) const
{
    // With 1000 lamps the limit is 266, so 267 is the first count that passes. The 16 keeps tiny
    // scenes on the lamp by lamp path.
    return count > m_lamps.size() / 4 + 16;
}

void CanvasScene::select(std::size_t index)
{
    if (m_selected[index])
        return;
    m_selected[index] = 1;
    m_selectedList.push_back(std::uint32_t(index));
    markSelectionChanged(std::uint32_t(index));
}

void CanvasScene::toggle(std::size_t index)
{
    if (!m_selected[index]) {
        select(index);
        return;
    }
    m_selected[index] = 0;
    // The flag was set, so the index is in the list and the search cannot miss. The last entry
    // fills the gap: taking 4 out of 4, 7, 9 leaves 9, 7.
    const auto it = std::find(m_selectedList.begin(), m_selectedList.end(), std::uint32_t(index));
    *it = m_selectedList.back();
    m_selectedList.pop_back();
    markSelectionChanged(std::uint32_t(index));
}

std::vector<std::uint32_t> CanvasScene::selectedIndices() const
{
    std::vector<std::uint32_t> indices = m_selectedList;
    std::sort(indices.begin(), indices.end());
    return indices;
}

std::vector<PointId> CanvasScene::selectedIds() const
{
    std::vector<PointId> ids;
    ids.reserve(m_selectedList.size());
    for (const std::uint32_t index : selectedIndices()) {
        if (m_lamps[index].hasFrameColor)
            ids.push_back(m_lamps[index].id);
    }
    return ids;
}

std::optional<std::size_t> CanvasScene::setSelectionByIds(const std::vector<PointId>& ids)
{
    clearSelection();
    if (manyLamps(ids.size())) {
        // Most of a large scene: all the flags go again, without listing each one first.
        m_dirtySelection.markAll();
        // The ids may repeat or name no lamp, so the lamp count caps the reservation.
        m_selectedList.reserve(std::min(ids.size(), m_lamps.size()));
    }
    if (m_duplicateIds) {
        // Rare: an identity shared by several lamps selects them all.
        std::vector<PointId> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < m_lamps.size(); ++i) {
            if (m_lamps[i].hasFrameColor && std::binary_search(sorted.begin(), sorted.end(), m_lamps[i].id))
                select(i);
        }
    } else {
        // An id listed twice is harmless, as select() ignores a lamp already flagged.
        for (const PointId id : ids) {
            const std::uint32_t index = m_indexById.find(id);
            if (index != LampIdIndex::None)
                select(index);
        }
    }
    if (m_selectedList.empty())
        return std::nullopt;
    // The list may follow the order of the ids, so its first entry need not be the lowest index.
    return *std::min_element(m_selectedList.begin(), m_selectedList.end());
}

std::size_t CanvasScene::selectInRect(double left, double top, double right, double bottom)
{
    // Written as negations so that a NaN edge is turned away too.
    if (!(right > left) || !(bottom > top))
        return 0;
    // A band over a large scene may take a million lamps: parts side by side flag the lamps they add
    // (as Added) and count them, then each writes its lamps at its place in the list, in scene order.
    constexpr std::uint8_t Added = 2;
    const std::size_t total = m_lamps.size();
    // 200000 lamps give 3 parts; fewer than 131072 stay in one, and an empty scene gets one part
    // with nothing to do.
    const std::size_t parts = std::clamp<std::size_t>(total / 65536, 1, PassParts);
    std::vector<std::size_t> added(parts + 1, 0);
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::size_t count = 0;
        const std::size_t end = total * (part + 1) / parts;
        for (std::size_t i = total * part / parts; i < end; ++i) {
            const CanvasLamp& lamp = m_lamps[i];
            if (!m_selected[i] && isPickable(lamp) && lamp.x >= left && lamp.x <= right && lamp.y >= top &&
                lamp.y <= bottom) {
                // A value apart from 1 lets the second pass tell these lamps from those selected
                // before.
                m_selected[i] = Added;
                ++count;
            }
        }
        added[part + 1] = count;
    });
    // Running sums turn the counts into offsets: 3, 0 and 5 lamps become 0, 3, 3, 8, so part 2
    // writes slots 3 to 7.
    for (std::size_t part = 0; part < parts; ++part)
        added[part + 1] += added[part];
    if (added[parts] == 0)
        return 0;
    const std::size_t before = m_selectedList.size();
    // Must be sized before the second pass, whose parts write through pointers into disjoint
    // stretches of the list.
    m_selectedList.resize(before + added[parts]);
    runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
        std::uint32_t* next = m_selectedList.data() + before + added[part];
        const std::size_t end = total * (part + 1) / parts;
        // Stops once the part's share is written, by which point all its flags are back to 1.
        for (std::size_t i = total * part / parts; i < end && next != m_selectedList.data() + before + added[part + 1];
             ++i) {
            if (m_selected[i] == Added) {
                m_selected[i] = 1;
                *next++ = std::uint32_t(i);
            }
        }
    });
    if (manyLamps(added[parts])) {
        m_dirtySelection.markAll();
        return added[parts];
    }
    for (std::size_t k = before; k < m_selectedList.size(); ++k)
        markSelectionChanged(m_selectedList[k]);
    return added[parts];
}

bool CanvasScene::translucent(const CanvasLamp& lamp) const
{
    // A frame colour wins over the design colour; without one for this position the design colour
    // decides.
    const Color c = lamp.hasFrameColor && lamp.frameColorIndex < m_frameColors.size()
                        ? m_frameColors[lamp.frameColorIndex]
                        : lamp.color;
    return c.a < 255;
}

const std::vector<std::uint32_t>& CanvasScene::translucentLamps()
{
    if (!m_translucent) {
        const std::size_t parts = std::clamp<std::size_t>(m_lamps.size() / 65536, 1, PassParts);
        std::vector<std::vector<std::uint32_t>> found(parts);
        runParallelTasks(parts, parts, [&](std::size_t part, std::size_t) {
            const std::size_t end = m_lamps.size() * (part + 1) / parts;
            for (std::size_t i = m_lamps.size() * part / parts; i < end; ++i) {
                if (translucent(m_lamps[i]))
                    found[part].push_back(std::uint32_t(i));
            }
        });
        m_translucent.emplace();
        // Joined in part order, so the indices come out ascending.
        for (const std::vector<std::uint32_t>& part : found)
            m_translucent->insert(m_translucent->end(), part.begin(), part.end());
    }
    return *m_translucent;
}

} // namespace orvane
