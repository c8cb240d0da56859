// Accounting of the memory that only the undo history keeps alive: frame data, and the document
// blocks (line list, each lamp line, background points, controller list, each port route, layers,
// animation data, the entry's own effect list) that an entry does not share with the current document. Each
// document is measured once (a history entry never changes), blocks already measured are not
// walked again, and the budget keeps a count of the entries holding each block, so an edit costs
// the size of the blocks that change, not a walk over every entry. Label texts are shared by
// lamps across lines and versions rather than owned by a line: they are counted once each, by
// the document's set of them, which versions whose labels did not change share. What the
// accounting itself keeps is counted as well: the sets (an entry per text), each footprint's own
// lists and the budget's tables, all charged as document memory.
#pragma once

#include "model/FlatIdSet.h"
#include "session/LabelTextSet.h"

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
    // The accounting's own memory, within the document limit: the label text sets, each
    // footprint's lists and the budget's tables.
    std::uint64_t bookkeeping = 0;

    friend bool operator==(const HistoryBytes&, const HistoryBytes&) = default;
};

// The distinct blocks a document keeps alive with the bytes each was measured at.
struct DocumentFootprint {
    enum class Part { Document, Frames, Bookkeeping };
    struct Holding {
        const void* owner = nullptr;
        std::uint64_t bytes = 0;
        Part part = Part::Document;
    };
    std::vector<Holding> holdings;
    // Per list of lamps (background points, then each line): the label texts it carries, and
    // the digest they were known by.
    struct LampLabels {
        const void* owner = nullptr;
        std::uint64_t digest = 0;
        std::shared_ptr<const LabelTextSet> texts;
    };
    std::vector<LampLabels> lampLabels;
    // Every label text of the document, each once; shared with earlier versions whose labels
    // are the same.
    std::shared_ptr<const LabelTextSet> labelTexts;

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
        return held.frames <= limits.frames && held.document <= limits.document &&
               held.bookkeeping <= limits.document - held.document;
    }

    // Takes an entry's blocks into the history. Leaves the budget as it was when it throws.
    void add(const DocumentFootprint& entry);
    // Lets an entry go; returns the bytes this frees that the current document (its footprint
    // `current`, whose blocks are `currentOwners`) does not hold.
    HistoryBytes remove(const DocumentFootprint& entry, const FlatIdSet& currentOwners,
                        const DocumentFootprint& current) noexcept;
    void remove(const DocumentFootprint& entry) noexcept;
    void clear() noexcept
    {
        std::unordered_map<const void*, Share>().swap(m_held);
        m_labelSets.clear();
        std::vector<TextShare>().swap(m_texts);
        m_total = {};
    }

    // Bytes held by the history that the current document (its footprint `current`) does not use.
    HistoryBytes exclusiveBytes(const DocumentFootprint& current) const noexcept;

private:
    HistoryBytes release(const DocumentFootprint::Holding* begin, const DocumentFootprint::Holding* end,
                         const FlatIdSet* current) noexcept;
    void addLabels(const LabelTextSet& set);
    // Returns the text bytes freed that `current` does not hold (all of them without one).
    HistoryBytes releaseLabels(const LabelTextSet& set, const LabelTextSet* current) noexcept;

    struct Share {
        std::uint64_t bytes = 0;
        std::size_t entries = 0;
        DocumentFootprint::Part part = DocumentFootprint::Part::Document;
    };
    // The budget's own memory is part of what the history keeps: each held block's node and
    // (with the table at most full) its bucket and another, and each held text's share below.
    static constexpr std::uint64_t HeldBlockBytes =
        allocatedBytes(sizeof(void*) + sizeof(std::pair<const void* const, Share>)) + 2 * sizeof(void*);
    std::unordered_map<const void*, Share> m_held;
    // Label text sets held by entries, with the entries holding each; and every text of those
    // sets, sorted by address, with the number of them that hold it. Versions mostly share one
    // set, so the texts change only when an edit changes which texts the lamps carry: a merge
    // then, no look-up per text.
    std::unordered_map<const LabelTextSet*, std::size_t> m_labelSets;
    struct TextShare {
        const void* text = nullptr;
        std::size_t sets = 0;
    };
    std::vector<TextShare> m_texts;
    HistoryBytes m_total;
};

} // namespace orvane
