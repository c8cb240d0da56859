// Comparing the drawn vertex arrays with the current ones, record by record.
#include "app/canvas/CanvasDamage.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

double reachOf(const CanvasVertex& vertex)
{
    return vertex.radius;
}

double reachOf(const CanvasLineVertex&)
{
    return 0;
}

// Records are compared in groups of `group` (a segment is two vertices): a group differs when any
// of its records does, and then counts whole, before and after.
template<typename Vertex>
bool addChanged(std::span<const Vertex> before, std::span<const Vertex> after, const CanvasVertexChanges& changes,
                std::size_t group, std::size_t limit, CanvasWorldBox& box)
{
    const auto addGroup = [&](std::span<const Vertex> vertices, std::size_t g) {
        const std::size_t end = std::min((g + 1) * group, vertices.size());
        for (std::size_t k = g * group; k < end; ++k)
            box.add(vertices[k].x, vertices[k].y, reachOf(vertices[k]));
    };
    const auto same = [&](std::size_t gBefore, std::size_t gAfter) {
        return std::memcmp(before.data() + gBefore * group, after.data() + gAfter * group, group * sizeof(Vertex)) == 0;
    };
    const std::size_t groupsBefore = before.size() / group;
    const std::size_t groupsAfter = after.size() / group;
    std::size_t touched = 0;
    if (!changes.all && groupsBefore == groupsAfter) {
        for (const auto& [first, count] : changes.ranges) {
            const std::size_t end = std::min((std::size_t(first) + count + group - 1) / group, groupsAfter);
            for (std::size_t g = first / group; g < end; ++g) {
                if (++touched > limit)
                    return false;
                addGroup(before, g);
                addGroup(after, g);
            }
        }
        return true;
    }
    if (groupsBefore == groupsAfter) {
        for (std::size_t g = 0; g < groupsAfter; ++g) {
            if (same(g, g))
                continue;
            if (++touched > limit)
                return false;
            addGroup(before, g);
            addGroup(after, g);
        }
        return true;
    }
    // Records inserted or removed: what lies between the common start and the common end.
    const std::size_t shorter = std::min(groupsBefore, groupsAfter);
    std::size_t prefix = 0;
    while (prefix < shorter && same(prefix, prefix))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && same(groupsBefore - 1 - suffix, groupsAfter - 1 - suffix))
        ++suffix;
    if ((groupsBefore - suffix - prefix) + (groupsAfter - suffix - prefix) > limit)
        return false;
    for (std::size_t g = prefix; g < groupsBefore - suffix; ++g)
        addGroup(before, g);
    for (std::size_t g = prefix; g < groupsAfter - suffix; ++g)
        addGroup(after, g);
    return true;
}

} // namespace

bool addChangedLamps(std::span<const CanvasVertex> before, std::span<const CanvasVertex> after,
                     const CanvasVertexChanges& changes, std::size_t limit, CanvasWorldBox& box)
{
    return addChanged(before, after, changes, 1, limit, box);
}

bool addChangedSegments(std::span<const CanvasLineVertex> before, std::span<const CanvasLineVertex> after,
                        const CanvasVertexChanges& changes, std::size_t limit, CanvasWorldBox& box)
{
    return addChanged(before, after, changes, 2, limit, box);
}

bool addChangedSelection(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                         std::span<const CanvasVertex> lamps, const CanvasVertexChanges& changes, std::size_t limit,
                         CanvasWorldBox& box)
{
    if (after.size() != lamps.size())
        return false;
    if (before.size() != after.size()) {
        // Other lamps (a rebuild, which lets go of the selection): the lamps themselves say where
        // they changed, and where none is selected on either side no flag adds to that.
        const auto noneSet = [](std::span<const std::uint8_t> flags) {
            return std::find(flags.begin(), flags.end(), std::uint8_t(1)) == flags.end();
        };
        return noneSet(before) && noneSet(after);
    }
    std::size_t touched = 0;
    // Flags from `first` to `end`: blocks that are alike are passed over whole, as most are when a
    // few lamps of a large scene changed.
    const auto addRun = [&](std::size_t first, std::size_t end) {
        constexpr std::size_t Block = 4096;
        for (std::size_t block = first; block < end; block += Block) {
            const std::size_t blockEnd = std::min(block + Block, end);
            if (std::memcmp(before.data() + block, after.data() + block, blockEnd - block) == 0)
                continue;
            for (std::size_t i = block; i < blockEnd; ++i) {
                if (before[i] == after[i])
                    continue;
                if (++touched > limit)
                    return false;
                box.add(lamps[i].x, lamps[i].y, lamps[i].radius);
            }
        }
        return true;
    };
    if (changes.all)
        return addRun(0, after.size());
    for (const auto& [first, count] : changes.ranges) {
        if (!addRun(std::min<std::size_t>(first, after.size()), std::min<std::size_t>(first + count, after.size())))
            return false;
    }
    return true;
}

} // namespace orvane
