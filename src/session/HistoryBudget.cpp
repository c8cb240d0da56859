// Frame-data footprints of documents and the undo history's share of them.
#include "session/HistoryBudget.h"

#include "model/ProjectDocument.h"

#include <algorithm>

namespace orvane {

std::shared_ptr<const FrameDataFootprint> FrameDataFootprint::measure(const ProjectDocument& document)
{
    auto footprint = std::make_shared<FrameDataFootprint>();
    FlatIdSet owners;
    FlatIdSet askedSources;
    const FrameSource* lastSource = nullptr;
    const ByteVisitor visitor = [&](const void* owner, std::uint64_t bytes) {
        if (owners.insert(owner))
            footprint->holdings.push_back({owner, bytes});
    };
    for (const EffectRecord& effect : document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const FrameColorRef& colors = frame.colors;
            if (colors.source) {
                // Every frame of a store names the same store: ask each source once.
                const FrameSource* source = colors.source.get();
                if (source == lastSource || !askedSources.insert(static_cast<const void*>(source)))
                    continue;
                lastSource = source;
                source->visitStoredBytes(visitor);
            } else if (colors.resident) {
                visitor(colors.resident.get(), std::uint64_t(colors.resident->size()) * sizeof(Color));
            }
        }
    }
    return footprint;
}

FlatIdSet FrameDataFootprint::ownerSet() const
{
    FlatIdSet owners(holdings.size());
    for (const Holding& holding : holdings)
        owners.insert(holding.owner);
    return owners;
}

void HistoryBudget::add(const FrameDataFootprint& entry)
{
    std::size_t added = 0;
    try {
        for (const FrameDataFootprint::Holding& holding : entry.holdings) {
            Share& share = m_held[holding.owner];
            if (share.entries++ == 0) {
                share.bytes = holding.bytes;
                m_totalBytes += std::min(holding.bytes, UINT64_MAX - m_totalBytes); // saturates
            }
            ++added;
        }
    } catch (...) {
        // Give back the shares taken so far; erasing never allocates.
        release(entry.holdings.data(), entry.holdings.data() + added, nullptr);
        throw;
    }
}

std::uint64_t HistoryBudget::remove(const FrameDataFootprint& entry, const FlatIdSet& current) noexcept
{
    return release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), &current);
}

void HistoryBudget::remove(const FrameDataFootprint& entry) noexcept
{
    release(entry.holdings.data(), entry.holdings.data() + entry.holdings.size(), nullptr);
}

std::uint64_t HistoryBudget::release(const FrameDataFootprint::Holding* begin, const FrameDataFootprint::Holding* end,
                                     const FlatIdSet* current) noexcept
{
    std::uint64_t freed = 0;
    for (const FrameDataFootprint::Holding* holding = begin; holding != end; ++holding) {
        const auto it = m_held.find(holding->owner);
        if (it == m_held.end())
            continue;
        if (--it->second.entries == 0) {
            m_totalBytes -= std::min(m_totalBytes, it->second.bytes);
            if (!current || !current->contains(holding->owner))
                freed += it->second.bytes;
            m_held.erase(it);
        }
    }
    return freed;
}

std::uint64_t HistoryBudget::exclusiveBytes(const FrameDataFootprint& current) const noexcept
{
    std::uint64_t shared = 0;
    for (const FrameDataFootprint::Holding& holding : current.holdings) {
        const auto it = m_held.find(holding.owner);
        if (it != m_held.end())
            shared += it->second.bytes;
    }
    return m_totalBytes - std::min(m_totalBytes, shared);
}

} // namespace orvane
