// A frame re-mapped onto another lamp layout; chains of remaps collapse into one read.
#include "model/MappedSource.h"

#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

// The inner mapped source a read continues with, or null when the upstream is the innermost frame.
const MappedSource* innerMapped(const FrameColorRef& upstream)
{
    if (upstream.resident)
        return nullptr; // resident colours win over any source
    return dynamic_cast<const MappedSource*>(upstream.source.get());
}

} // namespace

MappedSource::MappedSource(FrameColorRef upstreamRef, std::shared_ptr<const std::vector<std::int64_t>> slotList)
    : upstream(std::move(upstreamRef))
    , lampSlots(std::move(slotList))
{
    if (!lampSlots)
        throw std::invalid_argument("Missing lamp slot mapping");
}

ColorRead MappedSource::read(std::uint64_t) const
{
    std::vector<std::int64_t> map(*lampSlots);
    const MappedSource* current = this;
    while (const MappedSource* inner = innerMapped(current->upstream)) {
        const std::vector<std::int64_t>& innerSlots = *inner->lampSlots;
        for (std::int64_t& entry : map) {
            if (entry == -1)
                continue;
            entry = innerSlots.at(static_cast<std::size_t>(entry));
        }
        current = inner;
    }

    const ColorRead colors = current->upstream.colors();
    auto result = std::make_shared<std::vector<Color>>(map.size(), Color{0, 0, 0, 255, 0});
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] != -1)
            (*result)[i] = colors->at(static_cast<std::size_t>(map[i]));
    }
    return result;
}

void MappedSource::visitStoredBytes(const ByteVisitor& visitor) const
{
    if (upstream.source)
        upstream.source->visitStoredBytes(visitor);
    else if (upstream.resident)
        visitor(upstream.resident.get(), upstream.resident->size() * sizeof(Color));
}

void MappedSource::visitResidentBytes(const ByteVisitor& visitor) const
{
    if (upstream.source)
        upstream.source->visitResidentBytes(visitor);
    else if (upstream.resident)
        visitor(upstream.resident.get(), upstream.resident->capacity() * sizeof(Color));
}

} // namespace orvane
