// Which event sequence numbers were handled already, exactly and in bounded memory.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <map>

namespace orvane {

// The numbers are kept as runs of consecutive numbers: a stream read in order costs one run however
// long it grows, so a long outage with thousands of live events followed by the catch-up that
// brings them again still knows every one of them. Only a stream full of holes needs many runs;
// past `maxRuns` of them the lowest hole counts as handled, so an event that late is dropped
// rather than handed on twice.
class HandledSequences {
public:
    explicit HandledSequences(std::size_t maxRuns = 4096);

    // Records `seq`; false when it was handled already (or lies in a hole given up on).
    bool insert(quint64 seq);
    bool contains(quint64 seq) const;
    void clear();

    std::size_t runCount() const { return m_runs.size(); }
    // How many numbers count as handled, holes given up on included; saturates.
    quint64 count() const { return m_count; }

private:
    void addToCount(quint64 numbers);

    std::map<quint64, quint64> m_runs; // first -> last, disjoint and never adjacent
    std::size_t m_maxRuns;
    quint64 m_count = 0;
};

} // namespace orvane
