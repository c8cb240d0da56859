// A value measured of a shared block of a document (its background points, its controller list),
// remembered while the block lives. A block is known by itself, not by its address: a block freed
// and another made at its place never takes its value. The memo holds no block alive: it keeps
// weak references only, and lets go of those whose block has gone whenever it learns a new value.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

// Safe to ask from several threads at once (copies of one document on the worker and the GUI
// thread share it). A block written in place (only its sole holder can) must be forgotten first,
// as ProjectDocument's write access does; a value asked between that access and the write would
// be the old content's, so take write access afresh for each change.
template<typename T>
class BlockMeasureMemo {
public:
    // The value of `block`: the remembered one, else `measure(*block)`, which is then remembered.
    // `measure` runs outside the memo's lock.
    template<typename Block, typename Measure>
    T value(const std::shared_ptr<const Block>& block, Measure&& measure)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (const Entry* known = find(block))
                return known->value;
        }
        T measured = measure(*block);
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const Entry& entry) { return entry.owner.expired(); });
        if (Entry* known = find(block))
            known->value = measured;
        else
            m_entries.push_back(Entry{block, block.get(), measured});
        return measured;
    }

    // Forgets what was measured of `block`, whose content is about to change in place.
    template<typename Block>
    void forget(const std::shared_ptr<const Block>& block)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.owner.expired() || names(entry, block); });
    }

    // How many blocks the memo holds values of, their blocks gone or not.
    std::size_t size() const
    {
        const std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    struct Entry {
        std::weak_ptr<const void> owner;
        const void* address = nullptr;
        T value{};
    };

    // The entry names this very block: the same object of the same ownership. An expired entry
    // shares its control block with no living pointer, so it never names a block made later.
    template<typename Block>
    static bool names(const Entry& entry, const std::shared_ptr<const Block>& block)
    {
        return entry.address == block.get() && !entry.owner.owner_before(block) && !block.owner_before(entry.owner);
    }

    template<typename Block>
    Entry* find(const std::shared_ptr<const Block>& block)
    {
        const auto found =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return names(entry, block); });
        return found == m_entries.end() ? nullptr : &*found;
    }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace orvane
