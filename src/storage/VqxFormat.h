// Fixed parts of the project container layout, shared by its writer and reader.
#pragma once

#include "model/FrameReadCache.h"
#include "storage/ProjectSaveTypes.h"

#include <QByteArray>
#include <QJsonValue>

#include <cstdint>

namespace orvane::vqx {

inline constexpr char kHeaderV1[] = "OVFVQX1\n";
inline constexpr char kHeaderV2[] = "OVFVQX2\n";
inline constexpr char kTrailerMagic[] = "OVIDX01\n";
inline constexpr std::uint64_t kHeaderBytes = 16;
inline constexpr std::uint64_t kTrailerBytes = 24;
inline constexpr std::uint64_t kMinFileBytes = 40;
inline constexpr std::uint64_t kMaxFileBytes = 85899345920; // 80 GiB
// The index of a design with the most lamps a project allows, each wired and routed, and a
// million frame references needs about 300 MiB; files of the earlier 128 MiB limit read as before.
inline constexpr std::uint64_t kMaxIndexBytes = 536870912; // 512 MiB
// Where the last block may end so that an index of 128 MiB and the trailer still fit; a bigger
// index is checked against the file limit when it is written.
inline constexpr std::uint64_t kMaxBlockRegionEnd = 85765128168;
inline constexpr std::uint64_t kMaxFrames = 1000000;
inline constexpr std::uint64_t kMaxFramesPerEffect = 100000;
inline constexpr std::uint64_t kMaxEffects = 128;
inline constexpr std::uint64_t kMaxEffectNameBytes = 1024;
inline constexpr std::uint64_t kCopyChunkBytes = 8388608;
inline constexpr char kFormatName[] = "Orvane.VQX";

// A JSON number holding an unsigned 32-bit value; anything else throws
// std::runtime_error "工程索引中的数值无效。".
std::uint32_t readIndexNumber(const QJsonValue& value);

// Little-endian fixed-width integers of the trailer.
void appendLittleEndian(QByteArray& out, std::uint64_t value, int bytes);
std::uint64_t readLittleEndian(const char* data, int bytes);

// Polls the cache's count of running playback loads and, while it is above 0, reports
// progress and sleeps 2 ms: the save never competes with playback for the disk.
void waitForPlaybackReaders(const FrameReadCache& cache, const ProgressCallback& progress, std::int64_t done,
                            std::int64_t total);

} // namespace orvane::vqx
