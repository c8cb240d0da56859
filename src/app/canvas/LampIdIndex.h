// Map from a 64-bit lamp identity to a 32-bit index, built once per scene rebuild.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// Identities are usually handed out consecutively, so a compact range is kept as a plain
// array; scattered identities fall back to an open-addressing table. Either way a lookup
// costs the same whatever the number of lamps.
class LampIdIndex {
public:
    static constexpr std::uint32_t None = 0xffffffffu;

    // Prepares for at most `count` identities, all within minId..maxId.
    void reset(std::uint64_t minId, std::uint64_t maxId, std::size_t count);
    void clear();

    // Stores `value` for `id` unless the id already has one; returns the value kept.
    // Inline: a rebuild calls both once or twice per lamp, almost always on the array.
    std::uint32_t insertIfAbsent(std::uint64_t id, std::uint32_t value)
    {
        if (m_dense) {
            if (id < m_minId || id - m_minId >= m_values.size())
                return None;
            std::uint32_t& slot = m_values[static_cast<std::size_t>(id - m_minId)];
            if (slot == None) {
                slot = value;
                ++m_size;
            }
            return slot;
        }
        return insertHashed(id, value);
    }
    std::uint32_t find(std::uint64_t id) const
    {
        if (m_dense) {
            if (id < m_minId || id - m_minId >= m_values.size())
                return None;
            return m_values[static_cast<std::size_t>(id - m_minId)];
        }
        return findHashed(id);
    }
    bool empty() const { return m_size == 0; }

private:
    std::size_t slotOf(std::uint64_t id) const;
    std::uint32_t insertHashed(std::uint64_t id, std::uint32_t value);
    std::uint32_t findHashed(std::uint64_t id) const;

    bool m_dense = true;
    std::uint64_t m_minId = 0;
    std::size_t m_size = 0;
    std::vector<std::uint32_t> m_values; // dense: by id - minId; hashed: by slot
    std::vector<std::uint64_t> m_keys;   // hashed only
    unsigned m_shift = 64;
};

} // namespace orvane
