// Lamp identity map: plain array for compact ranges, linear probing otherwise.
#include "app/canvas/LampIdIndex.h"

#include <bit>

namespace orvane {

// Picks the storage for one rebuild's identities and serves the hashed lookups; the dense ones are
// inline in the header. reset() fixes the layout and its size, so it has to come before the
// insertions. In both layouts a value of None marks a free entry, so None itself cannot be stored.
void LampIdIndex::clear()
{
    m_dense = true;
    m_minId = 0;
    m_size = 0;
    m_values.clear();
    m_keys.clear();
}

void LampIdIndex::reset(std::uint64_t minId, std::uint64_t maxId, std::size_t count)
{
    m_size = 0;
    m_minId = minId;
    const std::uint64_t range = maxId >= minId ? maxId - minId : 0;
    // Ten ids spanning 1043 stay dense (1043 < 1044); spanning 1044, they are hashed.
    m_dense = count == 0 || range < 2 * static_cast<std::uint64_t>(count) + 1024;
    if (m_dense) {
        m_keys.clear();
        m_values.assign(count == 0 ? 0 : static_cast<std::size_t>(range) + 1, None);
        return;
    }
    // At most half full, so a probe meets a free slot and ends: 100 ids get 256 slots and a shift
    // of 56.
    const std::size_t capacity = std::bit_ceil(count * 2 + 16);
    m_shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    m_keys.assign(capacity, 0);
    m_values.assign(capacity, None);
}

std::size_t LampIdIndex::slotOf(std::uint64_t id) const
{
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> m_shift);
}

std::uint32_t LampIdIndex::insertHashed(std::uint64_t id, std::uint32_t value)
{
    const std::size_t mask = m_values.size() - 1;
    for (std::size_t slot = slotOf(id);; slot = (slot + 1) & mask) {
        // The value tells a free slot, since id 0 equals an unused key.
        if (m_values[slot] == None) {
            m_keys[slot] = id;
            m_values[slot] = value;
            ++m_size;
            return value;
        }
        if (m_keys[slot] == id)
            return m_values[slot];
    }
}

std::uint32_t LampIdIndex::findHashed(std::uint64_t id) const
{
    if (m_values.empty())
        return None;
    const std::size_t mask = m_values.size() - 1;
    for (std::size_t slot = slotOf(id);; slot = (slot + 1) & mask) {
        if (m_values[slot] == None)
            return None;
        if (m_keys[slot] == id)
            return m_values[slot];
    }
}

} // namespace orvane
