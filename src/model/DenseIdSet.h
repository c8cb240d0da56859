// Set of 64-bit ids that are mostly dense within a known range, such as a project's lamp identities.
// Ids inside the range live in a bitmap, so a set of millions of ids costs a few bits each and is
// read in order as lamps are; ids outside it (and every id when the range is far wider than the
// count) fall back to a FlatIdSet.
#pragma once

#include "model/FlatIdSet.h"

#include <cstdint>
#include <vector>

namespace orvane {

class DenseIdSet {
public:
    // Bitmap bits allowed per expected id: a range up to this many times wider than the count still
    // costs at most a few bytes an id, less than the hash table it replaces.
    static constexpr std::uint64_t MaxBitsPerId = 32;

    DenseIdSet() = default;

    // Prepares for about `count` ids, most of them within [first, last].
    DenseIdSet(std::uint64_t first, std::uint64_t last, std::size_t count)
    {
        if (count == 0 || last < first)
            return;
        const std::uint64_t span = last - first; // one less than the number of ids in range
        if (span / MaxBitsPerId >= count)
            return;
        m_first = first;
        m_bits = span + 1;
        m_words.assign(static_cast<std::size_t>((m_bits + 63) / 64), 0);
    }

    DenseIdSet(const DenseIdSet&) = delete;
    DenseIdSet& operator=(const DenseIdSet&) = delete;
    DenseIdSet(DenseIdSet&&) noexcept = default;
    DenseIdSet& operator=(DenseIdSet&&) noexcept = default;

    // Adds `id`; true when it was not in the set before.
    bool insert(std::uint64_t id)
    {
        const std::uint64_t offset = id - m_first;
        if (offset >= m_bits)
            return m_others.insert(id);
        std::uint64_t& word = m_words[static_cast<std::size_t>(offset / 64)];
        const std::uint64_t bit = std::uint64_t(1) << (offset % 64);
        if (word & bit)
            return false;
        word |= bit;
        ++m_inRange;
        return true;
    }

    bool contains(std::uint64_t id) const
    {
        const std::uint64_t offset = id - m_first;
        if (offset >= m_bits)
            return m_others.contains(id);
        return (m_words[static_cast<std::size_t>(offset / 64)] >> (offset % 64)) & 1;
    }

    std::size_t size() const { return m_inRange + m_others.size(); }

private:
    std::uint64_t m_first = 0;
    std::uint64_t m_bits = 0; // ids first .. first + bits - 1 are in the bitmap
    std::vector<std::uint64_t> m_words;
    std::size_t m_inRange = 0;
    FlatIdSet m_others;
};

} // namespace orvane
