// The work allowance of the lamp-drawing wiring: every node entered, item examined and candidate
// tried costs one unit, so overlapping or repeated wiring ends with a clear refusal.
#pragma once

#include <cstdint>

namespace orvane {

class TraversalBudget {
public:
    // max(8000 units per segment or circle, 100 000 000).
    explicit TraversalBudget(std::uint64_t objectCount);

    // Takes one unit; throws the importer's refusal when none is left.
    void spend()
    {
        if (m_remaining == 0)
            exhausted();
        --m_remaining;
    }
    // Takes `units` at once; throws, as `spend` would on the way, when fewer remain.
    void spend(std::uint64_t units);

    std::uint64_t total() const { return m_total; }
    std::uint64_t remaining() const { return m_remaining; }
    // Throws the refusal text that names the allowance.
    [[noreturn]] void exhausted() const;

private:
    std::uint64_t m_total;
    std::uint64_t m_remaining;
    std::uint64_t m_objectCount;
};

} // namespace orvane
