// The lamps of one controller port in wiring order, as a value whose ids are shared between
// copies. Copying a route copies one pointer; writing (mutableIds, eraseIf) first duplicates the
// ids when another route still refers to them, so an edit of one port costs that port alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace orvane {

class PortRoute {
public:
    using value_type = std::uint64_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const std::uint64_t&;
    using reference = const_reference;
    using const_pointer = const std::uint64_t*;
    using const_iterator = const std::uint64_t*;
    using iterator = const_iterator;

    PortRoute() = default;
    // Implicit on purpose: a route is its list of lamp ids.
    PortRoute(std::vector<std::uint64_t> ids);
    PortRoute(std::initializer_list<std::uint64_t> ids);

    std::size_t size() const noexcept { return m_ids ? m_ids->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const std::uint64_t* data() const noexcept { return m_ids ? m_ids->data() : nullptr; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return m_ids ? m_ids->data() + m_ids->size() : nullptr; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    const std::uint64_t& operator[](std::size_t index) const { return (*m_ids)[index]; }
    const std::uint64_t& at(std::size_t index) const; // throws std::out_of_range
    const std::uint64_t& front() const { return m_ids->front(); }
    const std::uint64_t& back() const { return m_ids->back(); }
    // The ids as a list, for code that takes one.
    const std::vector<std::uint64_t>& ids() const noexcept;

    // Write access: the ids are this route's own from then on.
    std::vector<std::uint64_t>& mutableIds();
    // Removes the ids `remove` picks; a route without such an id stays shared.
    template<typename Predicate>
    std::size_t eraseIf(Predicate remove)
    {
        const auto picked = [&remove](std::uint64_t id) { return bool(remove(id)); };
        const const_iterator first = std::find_if(begin(), end(), picked);
        if (first == end())
            return 0;
        const std::size_t before = size();
        if (m_ids.use_count() == 1) {
            std::erase_if(*m_ids, picked);
        } else {
            // Shared: build the kept ids directly instead of duplicating all of them first.
            auto kept = std::make_shared<std::vector<std::uint64_t>>();
            kept->reserve(before - 1);
            kept->assign(begin(), first);
            std::copy_if(first + 1, end(), std::back_inserter(*kept), [&](std::uint64_t id) { return !picked(id); });
            m_ids = std::move(kept);
        }
        return before - size();
    }
    void clear() noexcept { m_ids.reset(); }

    // Identity of the block holding the ids, shared by every copy; null for a route never written.
    const void* identity() const noexcept { return m_ids.get(); }
    // True when both routes hold the very same ids block (shared, not copied).
    bool sharesIds(const PortRoute& other) const noexcept { return m_ids && m_ids == other.m_ids; }

    friend bool operator==(const PortRoute& a, const PortRoute& b) noexcept;
    friend bool operator==(const PortRoute& a, const std::vector<std::uint64_t>& b) noexcept;

private:
    std::shared_ptr<std::vector<std::uint64_t>> m_ids; // null for a route without a block
};

} // namespace orvane
