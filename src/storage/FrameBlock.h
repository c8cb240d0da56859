// Frame block codec: frames packed into raw or zstd blocks, with the records and
// checksums that describe a block inside a frame store or a project container.
#pragma once

#include "storage/FrameChecksum.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace orvane {

struct Color;

enum class FrameBlockCodec : std::uint8_t {
    Raw = 0,
    Zstd = 1,
};

struct FrameBlockSettings {
    std::uint64_t blockBytes = 8388608;
    FrameBlockCodec codec = FrameBlockCodec::Zstd;
    std::int32_t zstdLevel = 3;
    double minimumSaving = 0.05;
};

struct EncodedFrameBlock {
    QByteArray bytes;
    FrameBlockCodec codec = FrameBlockCodec::Raw;
    std::uint32_t rawBytes = 0;
    std::uint32_t rawCrc32 = 0;
    std::uint32_t storedCrc32 = 0;
};

struct FrameBlockRecord {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint32_t points = 0;
    std::uint32_t channels = 0;
    std::vector<std::uint32_t> frameCrcs;
    std::uint64_t rawBytes = 0;
    FrameBlockCodec codec = FrameBlockCodec::Raw;
    std::uint32_t rawCrc32 = 0;
    std::uint32_t storedCrc32 = 0;
    bool blockCrcsKnown = false;

    friend bool operator==(const FrameBlockRecord&, const FrameBlockRecord&) = default;
};


struct FrameLocation {
    std::uint64_t block = 0;
    std::uint64_t indexInBlock = 0;
};

struct RawFramePayload {
    QByteArray bytes;
    std::uint32_t points = 0;
    std::uint32_t channels = 0;
    std::uint32_t crc32 = 0;
};

// Largest raw or stored block, and the largest frame payload, any reader accepts.
inline constexpr std::uint64_t kMaxFrameBlockBytes = 67108864;
inline constexpr std::uint64_t kMaxFramePayloadBytes = 10000000;
inline constexpr std::uint64_t kMaxFrameLamps = 2000000;

// Throws std::invalid_argument "无效的帧块大小或压缩设置。" when a setting is out of range.
void checkFrameBlockSettings(const FrameBlockSettings& settings);

EncodedFrameBlock encodeFrameBlock(const QByteArray& raw, const FrameBlockSettings& settings);

// A block encoded into memory the caller keeps: the stored bytes are the first `storedBytes` of
// the caller's output buffer for Zstd, the raw bytes themselves for Raw.
struct FrameBlockEncoding {
    FrameBlockCodec codec = FrameBlockCodec::Raw;
    std::uint32_t rawBytes = 0;
    std::uint32_t rawCrc32 = 0;
    std::uint32_t storedCrc32 = 0;
    std::uint64_t storedBytes = 0;
};
// Room encodeFrameBlockInto needs for `rawBytes` raw bytes.
std::uint64_t frameBlockOutputCapacity(std::uint64_t rawBytes);
// Same bytes and checks as encodeFrameBlockWithRawCrc, without allocating: `out` holds at least
// frameBlockOutputCapacity(rawBytes) bytes. Reusing `out` from block to block keeps a long save
// off fresh pages.
FrameBlockEncoding encodeFrameBlockInto(const char* raw, std::uint64_t rawBytes, std::uint32_t rawCrc32,
                                        const FrameBlockSettings& settings, char* out, std::uint64_t outCapacity);

// Takes the stored form of `encoded`, placed at `offset`, into `record` (frame checksums untouched).
void describeEncodedBlock(FrameBlockRecord& record, const EncodedFrameBlock& encoded, std::uint64_t offset);
void describeEncodedBlock(FrameBlockRecord& record, const FrameBlockEncoding& encoded, std::uint64_t offset);
// Same as encodeFrameBlock for callers that already know the CRC-32 of the raw bytes
// (the container writer combines it from the frame checksums); no thread is started.
EncodedFrameBlock encodeFrameBlockWithRawCrc(const QByteArray& raw, std::uint32_t rawCrc32,
                                             const FrameBlockSettings& settings);
QByteArray decodeFrameBlock(const QByteArray& stored, FrameBlockCodec codec, std::uint64_t rawBytes);
// Same checks and result as decodeFrameBlock, written to `out` (room for `rawBytes` bytes), so a
// reader can decode into a buffer it reuses.
void decodeFrameBlockInto(const QByteArray& stored, FrameBlockCodec codec, std::uint64_t rawBytes, std::uint8_t* out);

// One frame's colours as n x channels bytes (red, green, blue, alpha[, white] per lamp).
QByteArray packFramePayload(const std::vector<Color>& colors, std::uint32_t channels);
// 5 when any lamp has a white value, else 4.
std::uint32_t frameChannelsFor(const std::vector<Color>& colors);
// packFramePayload with the channel count of frameChannelsFor, found while packing; sets `channels`.
QByteArray packFramePayloadChoosingChannels(const std::vector<Color>& colors, std::uint32_t& channels);
// The same into `out`, reusing its memory when it is large enough and not shared.
void packFramePayloadChoosingChannels(const std::vector<Color>& colors, std::uint32_t& channels, QByteArray& out);
// The same bytes written to `out`, which has room for `room` bytes; returns the channel count, or
// 0 when the frame needs more room than that (what was written then means nothing).
std::uint32_t packFramePayloadInto(const std::vector<Color>& colors, char* out, std::uint64_t room);

} // namespace orvane
