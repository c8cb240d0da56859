// One frame's payload as the container writer stores it, taken from wherever its colours live.
#pragma once

#include "model/FrameColorRef.h"

#include <QByteArray>

#include <cstdint>

namespace orvane {

struct FramePayload {
    QByteArray bytes;
    std::uint32_t points = 0;
    std::uint32_t channels = 0;
    std::uint32_t crc32 = 0;
};

// A frame of a frame file store exactly as stored (its shape checked against the reference);
// any other frame packed from its colours, into `memory` when it is large enough and not shared.
FramePayload makeFramePayload(const FrameColorRef& ref, QByteArray memory = {});

} // namespace orvane
