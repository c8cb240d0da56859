// Runs of handled event sequence numbers.
#include "interconnect/HandledSequences.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace orvane {

HandledSequences::HandledSequences(std::size_t maxRuns)
    : m_maxRuns(std::max<std::size_t>(maxRuns, 1))
{}

bool HandledSequences::contains(quint64 seq) const
{
    auto after = m_runs.upper_bound(seq);
    if (after == m_runs.begin())
        return false;
    return std::prev(after)->second >= seq;
}

void HandledSequences::addToCount(quint64 numbers)
{
    const quint64 room = std::numeric_limits<quint64>::max() - m_count;
    m_count += std::min(numbers, room);
}

bool HandledSequences::insert(quint64 seq)
{
    auto after = m_runs.upper_bound(seq);
    auto before = after == m_runs.begin() ? m_runs.end() : std::prev(after);
    if (before != m_runs.end() && before->second >= seq)
        return false;
    const bool joinsBefore = before != m_runs.end() && before->second + 1 == seq;
    const bool joinsAfter =
        after != m_runs.end() && seq != std::numeric_limits<quint64>::max() && after->first == seq + 1;
    if (joinsBefore && joinsAfter) {
        before->second = after->second;
        m_runs.erase(after);
    } else if (joinsBefore) {
        before->second = seq;
    } else if (joinsAfter) {
        const quint64 last = after->second;
        m_runs.erase(after);
        m_runs.emplace(seq, last);
    } else {
        m_runs.emplace(seq, seq);
    }
    addToCount(1);
    if (m_runs.size() > m_maxRuns) {
        // The oldest hole is given up on: its numbers now count as handled.
        auto first = m_runs.begin();
        auto second = std::next(first);
        addToCount(second->first - first->second - 1);
        first->second = second->second;
        m_runs.erase(second);
    }
    return true;
}

void HandledSequences::clear()
{
    m_runs.clear();
    m_count = 0;
}

} // namespace orvane
