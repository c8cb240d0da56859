// Which event sequence numbers were handled already, exactly and in bounded memory.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <map>

namespace orvane {

// The numbers are kept as runs of consecutive numbers: a stream read in order costs one run however
// long it grows, so a long outage with thousands of live events followed by the catch-up that
// brings them again still knows every one of them. Holes only come from events that arrive ahead
// of the ones before them; a catch-up page closes the holes it walked over (`settle`), so what
// stays open is the part of the stream still owed. The owner keeps the number of runs at the bound:
// it leaves an event the set has no room for to the catch-up that still owes it (`wouldGrow`), and
// only where nothing owes the holes any more does it give up the lowest one (`giveUpLowestHole`).
class HandledSequences {
public:
    explicit HandledSequences(std::size_t maxRuns = 4096);

    // Records `seq`; false when it was handled already (or lies in a hole given up on). Records it
    // also past the bound, which the owner restores.
    bool insert(quint64 seq);
    bool contains(quint64 seq) const;
    // Whether recording `seq` would need one run more than the bound allows.
    bool wouldGrow(quint64 seq) const;
    // Whether recording `seq` would start a run of its own.
    bool wouldAddRun(quint64 seq) const;
    // The highest number of the lowest hole; 0 without a hole.
    quint64 lowestHoleEnd() const;
    bool isOverBound() const { return m_runs.size() > m_maxRuns; }
    // Every number from `first` to `last` counts as handled: the stream was read through there, so
    // a number of it not handled is one the stream does not hold.
    void settle(quint64 first, quint64 last);
    // The lowest hole counts as handled; returns how many numbers it held (0 without a hole). An
    // event with one of them that still arrives is dropped.
    quint64 giveUpLowestHole();
    void clear();

    std::size_t runCount() const { return m_runs.size(); }
    std::size_t maxRuns() const { return m_maxRuns; }
    // How many numbers count as handled, settled ranges and holes given up on included; saturates.
    quint64 count() const { return m_count; }

private:
    void addToCount(quint64 numbers);

    std::map<quint64, quint64> m_runs; // first -> last, disjoint and never adjacent
    std::size_t m_maxRuns;
    quint64 m_count = 0;
};

} // namespace orvane
