// Building, editing and comparing a list of shared lamp lines.
#include "model/LightGraphList.h"

#include <atomic>

namespace orvane {

// Each line sits in its own shared entry, so inserting or erasing shifts only pointers and leaves
// the other lines and their stamps alone. Every new entry draws a stamp from one counter, while
// comparison goes by content and ignores stamps.
std::uint64_t LightGraphList::newStamp()
{
    // A counter, not a holder: it names line contents and keeps nothing of them.
    static std::atomic<std::uint64_t> last{0};
    // Relaxed order is enough, since the atomic add alone keeps numbers distinct across threads;
    // the first stamp is 0 + 1 = 1.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

LightGraphList::LightGraphList(std::initializer_list<LightGraph> lines)
{
    m_lines.reserve(lines.size());
    for (const LightGraph& line : lines)
        m_lines.push_back(std::make_shared<Entry>(line));
}

LightGraphList::LightGraphList(std::vector<LightGraph> lines)
{
    m_lines.reserve(lines.size());
    for (LightGraph& line : lines)
        m_lines.push_back(std::make_shared<Entry>(std::move(line)));
}

LightGraphList& LightGraphList::operator=(std::vector<LightGraph> lines)
{
    // Built in full before the swap, so a failed allocation leaves this list unchanged.
    LightGraphList replacement(std::move(lines));
    swap(replacement);
    return *this;
}

LightGraphList& LightGraphList::operator=(std::initializer_list<LightGraph> lines)
{
    LightGraphList replacement(lines);
    swap(replacement);
    return *this;
}

LightGraphList::iterator LightGraphList::insert(const_iterator position, LightGraph line)
{
    // The position must belong to this list, as only its offset from data() is used; insertion may
    // reallocate, so earlier iterators can dangle.
    const auto at = m_lines.begin() + (position.node() - m_lines.data());
    const auto inserted = m_lines.insert(at, std::make_shared<Entry>(std::move(line)));
    return iterator(m_lines.data() + (inserted - m_lines.begin()));
}

LightGraphList::iterator LightGraphList::erase(const_iterator position)
{
    // Must not be end(), which has no line to remove.
    return erase(position, position + 1);
}

LightGraphList::iterator LightGraphList::erase(const_iterator first, const_iterator last)
{
    const auto from = m_lines.begin() + (first.node() - m_lines.data());
    const auto to = m_lines.begin() + (last.node() - m_lines.data());
    const auto next = m_lines.erase(from, to);
    return iterator(m_lines.data() + (next - m_lines.begin()));
}

bool operator==(const LightGraphList& a, const LightGraphList& b)
{
    if (a.m_lines.size() != b.m_lines.size())
        return false;
    for (std::size_t i = 0; i < a.m_lines.size(); ++i) {
        // Lines shared by both lists match by pointer, which spares comparing their lamps.
        if (a.m_lines[i] != b.m_lines[i] && !(a.m_lines[i]->graph == b.m_lines[i]->graph))
            return false;
    }
    return true;
}

} // namespace orvane
