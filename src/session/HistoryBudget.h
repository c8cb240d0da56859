// Accounting of the memory that only the undo history keeps alive: frame data, and the document
// blocks (line list, each lamp line, background points, controller list, each port route, layers,
// animation data, the entry's own effect list) that an entry does not share with the current document. Each
// document is measured once (a history entry never changes), blocks already measured are not
// walked again, and the budget keeps a count of the entries holding each block, so an edit costs
// the size of the blocks that change, not a walk over every entry.
#pragma once

#include "model/FlatIdSet.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orvane {

class ProjectDocument;

// Bytes held, split by what holds them.
struct HistoryBytes {
    std::uint64_t frames = 0;   // stored frame data
    std::uint64_t document = 0; // document blocks

    friend bool operator==(const HistoryBytes&, const HistoryBytes&) = default;
};

// The distinct blocks a document keeps alive with the bytes each was measured at.
struct DocumentFootprint {
    struct Holding {
        const void* owner = nullptr;
        std::uint64_t bytes = 0;
        bool frameData = false; // else a document block
    };
    std::vector<Holding> holdings;

    // Frame sources report through FrameSource::visitStoredBytes (which may throw); resident
    // colour lists count five bytes a colour. Blocks that `previous` (a footprint of an earlier
    // version of the document) already measured are taken from it instead of being walked.
    static std::shared_ptr<const DocumentFootprint> measure(const ProjectDocument& document,
                                                            const DocumentFootprint* previous = nullptr);

    FlatIdSet ownerSet() const;
    HistoryBytes total() const noexcept;
};

class HistoryBudget {
public:
    // Frame data held only by undo entries may reach exactly this many bytes.
    static constexpr std::uint64_t LimitBytes = 10737418240ULL;
    // Document blocks held only by undo entries may reach exactly this many bytes.
    static constexpr std::uint64_t DocumentLimitBytes = 2147483648ULL;

    struct Limits {
        std::uint64_t frames = LimitBytes;
        std::uint64_t document = DocumentLimitBytes;
    };

    bool fits(const HistoryBytes& held, const Limits& limits) const noexcept
    {
        return held.frames <= limits.frames && held.document <= limits.document;
    }

    // Takes an entry's blocks into the history. Leaves the budget as it was when it throws.
    void add(const DocumentFootprint& entry);
    // Lets an entry go; returns the bytes this frees that `current` does not hold.
    HistoryBytes remove(const DocumentFootprint& entry, const FlatIdSet& current) noexcept;
    void remove(const DocumentFootprint& entry) noexcept;
    void clear() noexcept
    {
        m_held.clear();
        m_total = {};
    }

    // Bytes held by the history that the current document (its footprint `current`) does not use.
    HistoryBytes exclusiveBytes(const DocumentFootprint& current) const noexcept;

private:
    HistoryBytes release(const DocumentFootprint::Holding* begin, const DocumentFootprint::Holding* end,
                         const FlatIdSet* current) noexcept;

    struct Share {
        std::uint64_t bytes = 0;
        std::size_t entries = 0;
        bool frameData = false;
    };
    std::unordered_map<const void*, Share> m_held;
    HistoryBytes m_total;
};

} // namespace orvane
