// Building, writing and comparing shared port routes.
#include "model/PortRoute.h"

#include <stdexcept>

namespace orvane {

// Keeps a route's ids in a block that copies share: a route built from no ids has no block, reads
// treat that as an empty list, and mutableIds gives the route a block of its own before handing
// out write access.
PortRoute::PortRoute(std::vector<std::uint64_t> ids)
{
    // An empty route needs no block, so a record with many unwired ports costs nothing more.
    if (!ids.empty())
        m_ids = std::make_shared<std::vector<std::uint64_t>>(std::move(ids));
}

PortRoute::PortRoute(std::initializer_list<std::uint64_t> ids)
{
    if (ids.size() != 0)
        m_ids = std::make_shared<std::vector<std::uint64_t>>(ids);
}

const std::uint64_t& PortRoute::at(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("port route index out of range");
    return (*m_ids)[index];
}

const std::vector<std::uint64_t>& PortRoute::ids() const noexcept
{
    // The static list gives a route without a block something to refer to after the call returns.
    static const std::vector<std::uint64_t> none;
    return m_ids ? *m_ids : none;
}

std::vector<std::uint64_t>& PortRoute::mutableIds()
{
    if (!m_ids)
        m_ids = std::make_shared<std::vector<std::uint64_t>>();
    else if (m_ids.use_count() != 1)
        m_ids = std::make_shared<std::vector<std::uint64_t>>(*m_ids);
    return *m_ids;
}

bool operator==(const PortRoute& a, const PortRoute& b) noexcept
{
    // Copies sharing a block match without a scan; otherwise length and order both count, and a
    // missing block equals an empty one.
    return a.m_ids == b.m_ids || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const PortRoute& a, const std::vector<std::uint64_t>& b) noexcept
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace orvane
