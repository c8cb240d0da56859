// One frame's payload as the container writer stores it.
#include "storage/FramePayload.h"

#include "storage/FrameFileStore.h"

#include <stdexcept>

namespace orvane {

FramePayload makeFramePayload(const FrameColorRef& ref, QByteArray memory)
{
    FramePayload p;
    const auto* store = ref.resident ? nullptr : dynamic_cast<const FrameFileStore*>(ref.source.get());
    if (store) {
        RawFramePayload raw = store->readRawBlock(ref.frameIndex);
        // A stored frame of another shape than its reference claims would make the file unreadable.
        if (raw.points != ref.lampCount)
            throw std::runtime_error("帧数据长度与灯点布局不一致。");
        p.bytes = std::move(raw.bytes);
        p.points = raw.points;
        p.channels = raw.channels;
        p.crc32 = raw.crc32;
        return p;
    }
    const ColorRead colors = ref.colors();
    p.bytes = std::move(memory);
    packFramePayloadChoosingChannels(*colors, p.channels, p.bytes);
    p.points = std::uint32_t(colors->size());
    p.crc32 = frameCrc32(p.bytes);
    return p;
}

} // namespace orvane
