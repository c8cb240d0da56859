// CRC-32 of IEEE 802.3 (zlib's crc32) for frame payloads, blocks and the container index.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace orvane {

// CRC-32 of any number of bytes; 0 for none. Uses carry-less multiplication when the
// processor has it and zlib otherwise; both give zlib's value.
std::uint32_t frameCrc32(const char* data, std::uint64_t size);
inline std::uint32_t frameCrc32(const QByteArray& bytes)
{
    return frameCrc32(bytes.constData(), std::uint64_t(bytes.size()));
}
// CRC-32 of A followed by B, from the CRC-32 of each and the length of B.
std::uint32_t combineFrameCrc32(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB);

// zlib's own byte-wise implementation, kept for checking the fast path.
std::uint32_t zlibCrc32(const char* data, std::uint64_t size);

} // namespace orvane
