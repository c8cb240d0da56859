// Open-addressing hash set of 64-bit identities (ids, or addresses used as identities).
// The duplicate tests of validation and the history accounting run over millions of ids per
// edit; a flat table with linear probing keeps that to about one cache miss per id.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace orvane {

class FlatIdSet {
public:
    FlatIdSet() = default;
    explicit FlatIdSet(std::size_t expected) { reset(expected); }

    FlatIdSet(const FlatIdSet&) = delete;
    FlatIdSet& operator=(const FlatIdSet&) = delete;
    FlatIdSet(FlatIdSet&&) noexcept = default;
    FlatIdSet& operator=(FlatIdSet&&) noexcept = default;

    // Empties the set and sizes it for `expected` ids; a table far larger than needed is
    // replaced, so reusing one set for many small lists after a large one stays linear.
    void reset(std::size_t expected)
    {
        const std::size_t wanted = capacityFor(expected);
        if (wanted > m_capacity || wanted * 8 < m_capacity)
            allocate(wanted);
        else
            std::memset(m_slots.get(), 0, m_capacity * sizeof(std::uint64_t));
        m_size = 0;
        m_hasZero = false;
    }

    // Adds `id`; true when it was not in the set before.
    bool insert(std::uint64_t id)
    {
        if (id == 0) {
            const bool added = !m_hasZero;
            m_hasZero = true;
            return added;
        }
        if ((m_size + 1) * 2 > m_capacity)
            grow();
        return insertSlot(id);
    }

    bool contains(std::uint64_t id) const
    {
        if (id == 0)
            return m_hasZero;
        if (m_capacity == 0)
            return false;
        const std::size_t mask = m_capacity - 1;
        for (std::size_t i = slotOf(id);; i = (i + 1) & mask) {
            const std::uint64_t slot = m_slots[i];
            if (slot == id)
                return true;
            if (slot == 0)
                return false;
        }
    }

    bool insert(const void* owner) { return insert(toId(owner)); }
    bool contains(const void* owner) const { return contains(toId(owner)); }

    std::size_t size() const { return m_size + (m_hasZero ? 1 : 0); }

private:
    static std::uint64_t toId(const void* owner)
    {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(owner));
    }

    // Load factor at most one half keeps probe runs short even for runs of sequential ids.
    static std::size_t capacityFor(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        return capacity;
    }

    void allocate(std::size_t capacity)
    {
        m_slots = std::make_unique<std::uint64_t[]>(capacity); // zero-filled: 0 marks a free slot
        m_capacity = capacity;
        m_shift = 64 - std::countr_zero(capacity);
    }

    // Fibonacci hashing: the top bits of the product spread sequential ids and aligned
    // addresses over the whole table.
    std::size_t slotOf(std::uint64_t id) const
    {
        return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }

    bool insertSlot(std::uint64_t id)
    {
        const std::size_t mask = m_capacity - 1;
        for (std::size_t i = slotOf(id);; i = (i + 1) & mask) {
            if (m_slots[i] == id)
                return false;
            if (m_slots[i] == 0) {
                m_slots[i] = id;
                ++m_size;
                return true;
            }
        }
    }

    void grow()
    {
        const std::size_t oldCapacity = m_capacity;
        auto table = std::make_unique<std::uint64_t[]>(oldCapacity == 0 ? 16 : oldCapacity * 2);
        std::unique_ptr<std::uint64_t[]> old = std::exchange(m_slots, std::move(table));
        m_capacity = oldCapacity == 0 ? 16 : oldCapacity * 2;
        m_shift = 64 - std::countr_zero(m_capacity);
        m_size = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i] != 0)
                insertSlot(old[i]);
        }
    }

    std::unique_ptr<std::uint64_t[]> m_slots;
    std::size_t m_capacity = 0;
    int m_shift = 64;
    std::size_t m_size = 0;
    bool m_hasZero = false;
};

} // namespace orvane
