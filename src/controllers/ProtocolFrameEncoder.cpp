// Channel tables, headers and frame records of the controller protocol files.
#include "controllers/ProtocolFrameEncoder.h"

#include "model/ControllerRecord.h"

#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Turns lamp colours into the byte records of a controller file and builds the header that goes
// with them. The constructor settles everything that depends on the plan and options: a byte table
// per channel, a record prefilled with padding, and runs of lamps that lie side by side in the
// colours. encode then only looks bytes up and stores them, rewriting the same record for each
// frame. The header takes its sizes from the same slot count, so the two agree.
std::uint8_t reversedBits(std::uint8_t value)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Bit 0 lands in bit 7 and so on: 6 (00000110) becomes 96 (01100000).
        if (value & (1u << bit))
            result |= std::uint8_t(0x80u >> bit);
    }
    return result;
}

void putBigEndian16(ProtocolHeader& header, std::size_t at, std::uint32_t value)
{
    // Keeps the low 16 bits only: 70000 (0x11170) is stored as 0x11, 0x70. Callers write the bits
    // above separately where they need them.
    header[at] = std::uint8_t(value >> 8);
    header[at + 1] = std::uint8_t(value);
}

} // namespace

ProtocolChannelTable protocolChannelTable(double gamma, std::int32_t maximum)
{
    ProtocolChannelTable table{};
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        // Standard sRGB decoding to linear light; gamma is applied there and the result is encoded
        // back below. A gamma of 1 therefore leaves the curve nearly unchanged, and 255 maps to
        // `maximum`.
        const double linear = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        const double g = std::pow(linear, gamma);
        double encoded = g <= 0.0031308 ? 12.92 * g : 1.055 * std::pow(g, 0.4166666666666667) - 0.055;
        encoded = std::clamp(encoded, 0.0, 1.0);
        // Clamped before the cast, because converting a double outside the byte range is
        // undefined.
        table[std::size_t(v)] = std::uint8_t(std::clamp(std::nearbyint(encoded * maximum), 0.0, 255.0));
    }
    return table;
}

ProtocolFrameEncoder::ProtocolFrameEncoder(const ControllerOutputPlan& plan, const ControllerRecord& record,
                                           const ControllerOutputOptions& options)
    : m_kind(plan.outputKind)
    , m_controllerCode(record.controllerCode)
    , m_chipCode(record.chipCode)
    , m_firstController(plan.controllerPosition == 0)
    , m_headerMaxima(adjustChannelMaxima(record.controllerCode, options.channelMaximum))
{
    const auto ports = std::uint32_t(plan.portLampIndexes.size());
    // A negative slot count is treated as none, which gives an empty record.
    const auto slotCount = std::uint32_t(std::max(plan.slotsPerPort, 0));
    m_slotsPerFrame = ports * slotCount;
    // Widened before multiplying by 3, so the product is not computed in 32 bits.
    m_record.assign(std::size_t(m_slotsPerFrame) * 3, 0);

    const bool reverse =
        m_kind == 0 || m_kind == 1 ||
        (m_kind == 3 && QString::fromStdString(record.modelName).toUpper() == QLatin1String("VQ-PX-8W"));
    // Kinds 0 and 4 send the channels of a lamp side by side; the others in planes of all ports.
    m_channelStride = (m_kind == 0 || m_kind == 4) ? 1 : ports;

    std::array<ProtocolChannelTable, 3> tables{};
    std::array<std::uint8_t, 3> padding{};
    for (std::size_t k = 0; k < 3; ++k) {
        // A channel carrying W (the constant 0) reads the red byte through a table that maps every
        // value to what 0 gives, so encoding never branches on the channel order.
        const bool constantZero = options.channelOrder[k] == 3;
        m_componentOffset[k] = constantZero ? 0 : std::uint32_t(options.channelOrder[k]);
        tables[k] = protocolChannelTable(options.gamma, m_headerMaxima[k]);
        // These lamps bypass the gamma and maximum table; their padding below still goes through
        // it.
        const bool rawLamps = m_kind == 2 && m_controllerCode == 156;
        const bool invertLamps = options.invert && m_kind != 1;
        for (int v = 0; v < 256; ++v) {
            const int source = constantZero ? 0 : v;
            std::uint8_t t = rawLamps ? std::uint8_t(source) : tables[k][std::size_t(source)];
            if (invertLamps)
                t = std::uint8_t(255 - t);
            // Bit reversal comes last, after inversion: a table value of 1 inverts to 254 and is
            // stored as 127.
            m_lampBytes[k][std::size_t(v)] = reverse ? reversedBits(t) : t;
        }
        // Padding fills slots without a lamp and starts from the entry for 0. Inverted, kind 1
        // uses the first channel's full value for all three channels, kinds 2 and 3 use 255 minus
        // the channel's full value (55 for a maximum of 200), and the rest use 255 minus the entry
        // for 0.
        std::uint8_t pad = tables[k][0];
        if (options.invert) {
            if (m_kind == 1)
                pad = tables[0][255];
            else if (m_kind == 2 || m_kind == 3)
                pad = std::uint8_t(255 - tables[k][255]);
            else
                pad = std::uint8_t(255 - pad);
        }
        padding[k] = reverse ? reversedBits(pad) : pad;
    }

    // Position of a lamp's first channel byte; the other two follow at m_channelStride. For 4
    // ports, slot 1 and port 2, kinds 0 and 4 give 18, 19, 20, kind 1 gives 14, 18, 22, and the
    // others, with ports in descending order, give 13, 17, 21.
    const auto offsetOf = [&](std::uint32_t slot, std::uint32_t port) -> std::uint32_t {
        if (m_kind == 0 || m_kind == 4)
            return 3 * (slot * ports + port);
        if (m_kind == 1)
            return 3 * slot * ports + port;
        return 3 * slot * ports + (ports - 1 - port);
    };
    for (std::uint32_t slot = 0; slot < slotCount; ++slot) {
        for (std::uint32_t port = 0; port < ports; ++port) {
            const std::uint32_t offset = offsetOf(slot, port);
            // Written once: encode touches only the bytes of lamps, so padding survives from frame
            // to frame.
            for (std::uint32_t k = 0; k < 3; ++k)
                m_record[offset + k * m_channelStride] = padding[k];
        }
    }
    // A port's lamps usually follow one another in project lamp order: such a stretch becomes one
    // run, encoded by walking the colours and the record side by side without a look-up per lamp.
    m_slotStride = 3 * ports;
    for (std::uint32_t port = 0; port < ports; ++port) {
        const std::vector<std::uint64_t>& positions = plan.portLampIndexes[port];
        // Lamps beyond the slot count are left out and get no bytes.
        const auto lamps = std::uint32_t(std::min<std::size_t>(positions.size(), slotCount));
        for (std::uint32_t slot = 0; slot < lamps; ++slot) {
            const std::uint64_t position = positions[slot];
            // Ends as the highest encoded position plus one, the number of colours encode reads up
            // to.
            m_requiredColors = std::max(m_requiredColors, position + 1);
            // The slot test keeps a run from crossing into the next port, where the offset jumps.
            // Positions 10, 11, 12, 40, 41 on one port become a run of 3 from 10 and a run of 2
            // from 40.
            if (slot > 0 && !m_runs.empty() && position == positions[slot - 1] + 1) {
                ++m_runs.back().count;
                continue;
            }
            m_runs.push_back({position, offsetOf(slot, port), 1});
        }
    }
}

ProtocolHeader ProtocolFrameEncoder::header(std::uint32_t frames, QRandomGenerator& random) const
{
    ProtocolHeader header{};
    // Bytes not set below keep these random values from 0 to 254, so two headers for the same plan
    // differ.
    for (std::uint8_t& byte : header)
        byte = std::uint8_t(random.bounded(255));
    const std::uint32_t recordBytes = m_slotsPerFrame * 3;
    if (m_kind == 4) {
        header[0] = 0;
        // The frame count takes 24 bits across bytes 1 to 3: 70000 gives 1, 0x11, 0x70.
        header[1] = std::uint8_t(frames >> 16);
        putBigEndian16(header, 2, frames);
        putBigEndian16(header, 4, recordBytes);
        return header;
    }
    // The block starts at a random place from 1 to 63, and byte 0 records where. Starting at 1 or
    // later keeps the block from overwriting that byte.
    const auto o = std::size_t(1 + random.bounded(63));
    header[0] = std::uint8_t(o);
    header[o] = 'Z';
    header[o + 1] = 'B';
    header[o + 2] = std::uint8_t(m_controllerCode);
    header[o + 3] = 1;
    header[o + 4] = m_firstController ? 2 : 3;
    header[o + 5] = 1;
    putBigEndian16(header, o + 6, frames);
    header[o + 8] = 0;
    putBigEndian16(header, o + 9, recordBytes);
    putBigEndian16(header, o + 11, recordBytes);
    header[o + 13] = 0;
    header[o + 14] = 0;
    header[o + 16] = 0;
    header[o + 19] = 1;
    putBigEndian16(header, o + 21, m_slotsPerFrame);
    // Upper part of the frame count, whose low 16 bits stand at o + 6.
    header[o + 23] = std::uint8_t(frames >> 16);
    header[o + 24] = 0;
    header[o + 31] = std::uint8_t(m_chipCode);
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t value = 255;
        if (m_kind == 1 || m_kind == 2)
            value = std::array<std::uint8_t, 4>{5, 3, 2, 6}[k];
        else if (m_kind == 3)
            value = std::uint8_t(m_headerMaxima[k]);
        header[o + 32 + k] = value;
    }
    header[o + 48] = 0;
    // Computed last from two bytes that kept their random fill; the block ends well before them.
    header[511] = header[509] ^ header[510];
    return header;
}

// `colors` must reach m_requiredColors entries, as nothing here checks its size. The returned
// reference is to the encoder's own buffer, which the next call overwrites.
const std::vector<std::uint8_t>& ProtocolFrameEncoder::encode(const std::vector<Color>& colors)
{
    std::uint8_t* record = m_record.data();
    const std::uint32_t stride = m_channelStride;
    const std::uint32_t c0 = m_componentOffset[0];
    const std::uint32_t c1 = m_componentOffset[1];
    const std::uint32_t c2 = m_componentOffset[2];
    const ProtocolChannelTable& t0 = m_lampBytes[0];
    const ProtocolChannelTable& t1 = m_lampBytes[1];
    const ProtocolChannelTable& t2 = m_lampBytes[2];
    // Colour is five packed bytes: red, green, blue, alpha, white.
    const auto* source = reinterpret_cast<const std::uint8_t*>(colors.data());
    const std::uint32_t slotStride = m_slotStride;
    for (const LampRun& run : m_runs) {
        const std::uint8_t* color = source + std::size_t(run.position) * sizeof(Color);
        std::uint8_t* out = record + run.offset;
        // Held apart from the run: the byte stores below could otherwise alias it.
        const std::uint32_t count = run.count;
        for (std::uint32_t i = 0; i < count; ++i) {
            out[0] = t0[color[c0]];
            out[stride] = t1[color[c1]];
            out[2 * stride] = t2[color[c2]];
            color += sizeof(Color);
            // In every layout the next slot of the same port lies three bytes per port further on,
            // so one step serves all kinds.
            out += slotStride;
        }
    }
    return m_record;
}

} // namespace orvane
