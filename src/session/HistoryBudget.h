// Accounting of the frame data that only the undo history keeps alive. Each document's stored
// frame data is measured once (a history entry never changes), and the budget keeps a count of
// the entries holding each buffer, so an edit costs the size of the documents that change,
// not a walk over every frame of every entry.
#pragma once

#include "model/FlatIdSet.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orvane {

class ProjectDocument;

// The distinct owners of a document's stored frame data with the bytes each reported first.
struct FrameDataFootprint {
    struct Holding {
        const void* owner = nullptr;
        std::uint64_t bytes = 0;
    };
    std::vector<Holding> holdings;

    // Frame sources report through FrameSource::visitStoredBytes (which may throw); resident
    // colour lists count five bytes a colour.
    static std::shared_ptr<const FrameDataFootprint> measure(const ProjectDocument& document);

    FlatIdSet ownerSet() const;
};

class HistoryBudget {
public:
    // Frame data held only by undo entries may reach exactly this many bytes.
    static constexpr std::uint64_t LimitBytes = 10737418240ULL;

    // Takes an entry's data into the history. Leaves the budget as it was when it throws.
    void add(const FrameDataFootprint& entry);
    // Lets an entry go; returns the bytes this frees that `current` does not hold.
    std::uint64_t remove(const FrameDataFootprint& entry, const FlatIdSet& current) noexcept;
    void remove(const FrameDataFootprint& entry) noexcept;
    void clear() noexcept
    {
        m_held.clear();
        m_totalBytes = 0;
    }

    // Bytes held by the history that the current document (its footprint `current`) does not use.
    std::uint64_t exclusiveBytes(const FrameDataFootprint& current) const noexcept;

private:
    std::uint64_t release(const FrameDataFootprint::Holding* begin, const FrameDataFootprint::Holding* end,
                          const FlatIdSet* current) noexcept;

    struct Share {
        std::uint64_t bytes = 0;
        std::size_t entries = 0;
    };
    std::unordered_map<const void*, Share> m_held;
    std::uint64_t m_totalBytes = 0;
};

} // namespace orvane
