// Runs of handled event sequence numbers.
#include "interconnect/HandledSequences.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace orvane {

// Keeps handled sequence numbers as runs in an ordered map from first to last number. Lookups take
// the last run starting at or before a number, found with upper_bound and one step back. Insert,
// settle and giveUpLowestHole merge runs that touch, and the hole arithmetic relies on a gap
// between neighbours. A bound of 0 is raised to 1.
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

bool HandledSequences::wouldGrow(quint64 seq) const
{
    return m_runs.size() >= m_maxRuns && wouldAddRun(seq);
}

bool HandledSequences::wouldAddRun(quint64 seq) const
{
    if (contains(seq))
        return false;
    const bool joinsBefore = seq > 0 && contains(seq - 1);
    // With runs 1-3 and 7-9, 4 and 6 join a run while 5 would start its own. The two guards keep
    // seq - 1 and seq + 1 from wrapping at the ends of the range.
    const bool joinsAfter = seq != std::numeric_limits<quint64>::max() && m_runs.count(seq + 1) > 0;
    return !joinsBefore && !joinsAfter;
}

quint64 HandledSequences::lowestHoleEnd() const
{
    if (m_runs.size() < 2)
        return 0;
    // Runs 1-3 and 7-9 give 6.
    return std::next(m_runs.begin())->first - 1;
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
        // A map key cannot change in place, so the run is entered again under its lower first
        // number.
        const quint64 last = after->second;
        m_runs.erase(after);
        m_runs.emplace(seq, last);
    } else {
        m_runs.emplace(seq, seq);
    }
    addToCount(1);
    return true;
}

void HandledSequences::settle(quint64 first, quint64 last)
{
    if (first > last)
        return;
    // The runs that touch or lie inside [first - 1, last + 1] merge into one.
    quint64 low = first;
    // With runs 1-3, 6-8 and 12-12, settle(4, 10) starts at 1-3 because it ends at 3, absorbs 6-8
    // and stops before 12, leaving 1-10 and 12-12. Only 6-8 was covered, so 4 numbers are added to
    // the count.
    quint64 high = last;
    auto it = m_runs.upper_bound(first);
    if (it != m_runs.begin()) {
        auto before = std::prev(it);
        if (before->second >= first || (first > 0 && before->second == first - 1))
            it = before;
    }
    quint64 covered = 0; // numbers of [first, last] already counted
    while (it != m_runs.end() &&
           (it->first <= last || (last != std::numeric_limits<quint64>::max() && it->first == last + 1))) {
        const quint64 overlapFirst = std::max(it->first, first);
        const quint64 overlapLast = std::min(it->second, last);
        if (overlapFirst <= overlapLast)
            covered += overlapLast - overlapFirst + 1;
        low = std::min(low, it->first);
        high = std::max(high, it->second);
        it = m_runs.erase(it);
    }
    m_runs.emplace(low, high);
    // The range holds span + 1 numbers, of which `covered` were counted before.
    const quint64 span = last - first;
    // If everything was covered, covered is span + 1 and nothing is added. Adding in two steps
    // avoids computing span + 1, which would wrap for the full range.
    if (covered <= span) {
        addToCount(span - covered);
        addToCount(1);
    }
}

quint64 HandledSequences::giveUpLowestHole()
{
    if (m_runs.size() < 2)
        return 0;
    auto first = m_runs.begin();
    auto second = std::next(first);
    const quint64 hole = second->first - first->second - 1;
    addToCount(hole);
    first->second = second->second;
    m_runs.erase(second);
    return hole;
}

void HandledSequences::clear()
{
    m_runs.clear();
    m_count = 0;
}

} // namespace orvane
