// The bytes of one controller's protocol files: the 512-byte header and the frame records.
#pragma once

#include "controllers/ControllerOutputOptions.h"
#include "controllers/ControllerOutputPlan.h"
#include "model/Color.h"

#include <array>
#include <cstdint>
#include <vector>

class QRandomGenerator;

namespace orvane {

struct ControllerRecord;

using ProtocolChannelTable = std::array<std::uint8_t, 256>;
using ProtocolHeader = std::array<std::uint8_t, 512>;

// Colour component v (0..255) after the gamma curve and scaled to `maximum`, rounded half to even.
ProtocolChannelTable protocolChannelTable(double gamma, std::int32_t maximum);

// Built once per controller: the gamma, polarity and bit order of every channel are folded into
// look-up tables, and the padding slots are written into the record once. encode() then only
// stores the lamps of the wiring, so a frame costs three table look-ups per lamp.
class ProtocolFrameEncoder {
public:
    // The options must have passed validateControllerOutputOptions and the plan must have lamps.
    ProtocolFrameEncoder(const ControllerOutputPlan& plan, const ControllerRecord& record,
                         const ControllerOutputOptions& options);

    std::size_t recordBytes() const { return m_record.size(); }
    // Colours a frame needs: one more than the highest lamp position of the wiring.
    std::uint64_t requiredColors() const { return m_requiredColors; }

    // The header of a file of `frames` frames with fresh filler and field offset from `random`.
    ProtocolHeader header(std::uint32_t frames, QRandomGenerator& random) const;
    // The record of one frame; `colors` must hold at least requiredColors() entries. The returned
    // buffer is reused by the next call.
    const std::vector<std::uint8_t>& encode(const std::vector<Color>& colors);

private:
    // Lamps on consecutive slots of one port with consecutive positions in project lamp order.
    struct LampRun {
        std::uint64_t position; // of the first lamp, in project lamp order
        std::uint32_t offset;   // of the first lamp's channel 0 in the record
        std::uint32_t count;
    };

    std::int32_t m_kind = 0;
    std::int32_t m_controllerCode = 0;
    std::int32_t m_chipCode = 0;
    bool m_firstController = false;
    std::uint32_t m_slotsPerFrame = 0;
    std::array<std::int32_t, 4> m_headerMaxima{};
    std::array<std::uint32_t, 3> m_componentOffset{}; // byte of a Color each channel reads
    std::array<ProtocolChannelTable, 3> m_lampBytes{};
    std::uint32_t m_channelStride = 1; // from one channel of a lamp to the next
    std::uint32_t m_slotStride = 3;    // from one slot of a port to the next
    std::uint64_t m_requiredColors = 0;
    std::vector<LampRun> m_runs;
    std::vector<std::uint8_t> m_record;
};

} // namespace orvane
