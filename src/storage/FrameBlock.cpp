// Frame block codec: zstd one-shot compression kept only when it pays, CRC-32 via zlib.
#include "storage/FrameBlock.h"

#include "model/Color.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <new>
#include <stdexcept>
#include <string>

namespace orvane {

namespace {

// From this size on, the raw checksum runs on a second thread beside the compressor.
constexpr std::uint64_t kParallelCrcBytes = 2 * 1024 * 1024;

// One compression context per thread, kept for the thread's life: a fresh one per block would
// allocate and clear its tables for every block. Reuse does not change the compressed bytes.
ZSTD_CCtx* threadCompressionContext()
{
    struct Context {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        ~Context() { ZSTD_freeCCtx(context); }
    };
    // Being thread_local, the context is used by one thread at a time and needs no lock. It is
    // created at the thread's first compression and freed when the thread ends.
    thread_local Context kept;
    if (!kept.context)
        throw std::bad_alloc();
    return kept.context;
}

[[noreturn]] void throwBadRawLength()
{
    throw std::invalid_argument("帧块原始长度无效。");
}

// Runs before the length is narrowed to 32 bits for the result. Refusing zero also leaves
// compressWhenItPays free to use 0 as its mark for a raw block.
void checkRawLength(std::uint64_t rawSize)
{
    if (rawSize < 1 || rawSize > kMaxFrameBlockBytes)
        throwBadRawLength();
}

// Compresses into `out` and returns the compressed length, or 0 when compression does not save
// enough and the block stays raw.
std::uint64_t compressWhenItPays(const char* raw, std::uint64_t rawSize, const FrameBlockSettings& settings, char* out,
                                 std::uint64_t outCapacity)
{
    // compressBound is the worst case for incompressible data, so with this much room compression
    // cannot fail for lack of space. A smaller buffer is a caller's mistake, hence logic_error.
    if (outCapacity < ZSTD_compressBound(std::size_t(rawSize)))
        throw std::logic_error("Frame block output buffer too small");
    const std::size_t written = ZSTD_compressCCtx(threadCompressionContext(), out, std::size_t(outCapacity), raw,
                                                  std::size_t(rawSize), settings.zstdLevel);
    if (ZSTD_isError(written))
        throw std::runtime_error(std::string("Zstd 压缩失败：") + ZSTD_getErrorName(written));
    // The comparison is strict. With a minimum saving of 0.25 and 1,000,000 raw bytes the limit is
    // 750,000: 749,999 bytes are kept, 750,000 leave the block raw. Even at a saving of 0 the
    // result must be smaller than the input.
    return (1.0 - settings.minimumSaving) * double(rawSize) > double(written) ? std::uint64_t(written) : 0;
}

// A null `knownRawCrc` means the checksum is computed here; a given one is taken over without
// comparing it to the data.
EncodedFrameBlock encodeChecked(const QByteArray& raw, const std::uint32_t* knownRawCrc,
                                const FrameBlockSettings& settings)
{
    checkFrameBlockSettings(settings);
    const auto rawSize = std::uint64_t(raw.size());
    checkRawLength(rawSize);

    EncodedFrameBlock out;
    // Starts out as a raw block that shares the caller's bytes without a copy; only a compression
    // that pays replaces them.
    out.bytes = raw;
    out.codec = FrameBlockCodec::Raw;
    out.rawBytes = std::uint32_t(rawSize);

    if (settings.codec != FrameBlockCodec::Zstd) {
        out.rawCrc32 = knownRawCrc ? *knownRawCrc : frameCrc32(raw.constData(), rawSize);
        out.storedCrc32 = out.rawCrc32;
        return out;
    }

    // The raw checksum runs beside the compressor when it is not known yet.
    std::future<std::uint32_t> rawCrc;
    if (!knownRawCrc) {
        const char* data = raw.constData();
        // A small block's checksum is deferred and runs on this thread at get(). A large one runs
        // at once on another thread. Should the compressor throw, the future's destructor waits
        // for that thread, so `data` is not read after this function has ended.
        rawCrc = std::async(rawSize >= kParallelCrcBytes ? std::launch::async : std::launch::deferred,
                            [data, rawSize] { return frameCrc32(data, rawSize); });
    }

    QByteArray compressed(qsizetype(ZSTD_compressBound(std::size_t(rawSize))), Qt::Uninitialized);
    const std::uint64_t written =
        compressWhenItPays(raw.constData(), rawSize, settings, compressed.data(), std::uint64_t(compressed.size()));
    // Fetched whether or not compression paid, as the result carries the raw checksum in both
    // cases.
    out.rawCrc32 = knownRawCrc ? *knownRawCrc : rawCrc.get();

    if (written > 0) {
        compressed.truncate(qsizetype(written));
        out.bytes = std::move(compressed);
        out.codec = FrameBlockCodec::Zstd;
        // Covers the compressed bytes, so the stored form can be checked without decompressing it.
        // For a raw block the two checksums are equal and no second pass is needed.
        out.storedCrc32 = frameCrc32(out.bytes.constData(), written);
    } else {
        out.storedCrc32 = out.rawCrc32;
    }
    return out;
}

} // namespace

// Fills the record from a finished block. The offset comes from the caller, because encoding does
// not know where the block will be written.
void describeEncodedBlock(FrameBlockRecord& record, const EncodedFrameBlock& encoded, std::uint64_t offset)
{
    record.offset = offset;
    record.bytes = std::uint64_t(encoded.bytes.size());
    record.rawBytes = encoded.rawBytes;
    record.codec = encoded.codec;
    record.rawCrc32 = encoded.rawCrc32;
    record.storedCrc32 = encoded.storedCrc32;
    record.blockCrcsKnown = true;
}

// The same for a block whose bytes lie in the caller's own buffer, so the length comes from
// `storedBytes`.
void describeEncodedBlock(FrameBlockRecord& record, const FrameBlockEncoding& encoded, std::uint64_t offset)
{
    record.offset = offset;
    record.bytes = encoded.storedBytes;
    record.rawBytes = encoded.rawBytes;
    record.codec = encoded.codec;
    record.rawCrc32 = encoded.rawCrc32;
    record.storedCrc32 = encoded.storedCrc32;
    record.blockCrcsKnown = true;
}

void checkFrameBlockSettings(const FrameBlockSettings& settings)
{
    // A saving of 1.0 is excluded because it would set the size limit to zero, which no compressed
    // block could get under. The codec test catches numbers cast to the enum that name neither
    // codec.
    const bool ok = settings.blockBytes >= 1048576 && settings.blockBytes <= kMaxFrameBlockBytes &&
                    (settings.codec == FrameBlockCodec::Raw || settings.codec == FrameBlockCodec::Zstd) &&
                    settings.zstdLevel >= 1 && settings.zstdLevel <= 19 && std::isfinite(settings.minimumSaving) &&
                    settings.minimumSaving >= 0.0 && settings.minimumSaving < 1.0;
    if (!ok)
        throw std::invalid_argument("无效的帧块大小或压缩设置。");
}

EncodedFrameBlock encodeFrameBlock(const QByteArray& raw, const FrameBlockSettings& settings)
{
    return encodeChecked(raw, nullptr, settings);
}

// The room encodeFrameBlockInto needs in `out` when the codec is Zstd.
std::uint64_t frameBlockOutputCapacity(std::uint64_t rawBytes)
{
    return std::uint64_t(ZSTD_compressBound(std::size_t(rawBytes)));
}

// Encodes into the caller's buffer without allocating a result. Unless the returned codec is Zstd,
// the bytes to store are `raw` itself: `out` is then untouched or holds a rejected compression
// attempt.
FrameBlockEncoding encodeFrameBlockInto(const char* raw, std::uint64_t rawBytes, std::uint32_t rawCrc32,
                                        const FrameBlockSettings& settings, char* out, std::uint64_t outCapacity)
{
    checkFrameBlockSettings(settings);
    checkRawLength(rawBytes);
    FrameBlockEncoding encoding;
    encoding.rawBytes = std::uint32_t(rawBytes);
    encoding.rawCrc32 = rawCrc32;
    encoding.storedCrc32 = rawCrc32;
    encoding.storedBytes = rawBytes;
    if (settings.codec != FrameBlockCodec::Zstd)
        return encoding;
    // Zero means that compression did not pay, and the raw description filled in above stands.
    if (const std::uint64_t written = compressWhenItPays(raw, rawBytes, settings, out, outCapacity)) {
        encoding.codec = FrameBlockCodec::Zstd;
        encoding.storedBytes = written;
        encoding.storedCrc32 = frameCrc32(out, written);
    }
    return encoding;
}

// Spares a second pass over the data when the caller already has its checksum.
EncodedFrameBlock encodeFrameBlockWithRawCrc(const QByteArray& raw, std::uint32_t rawCrc32,
                                             const FrameBlockSettings& settings)
{
    return encodeChecked(raw, &rawCrc32, settings);
}

namespace {

// Checks everything decoding checks; a Raw block needs no further work afterwards.
void checkDecodable(const QByteArray& stored, FrameBlockCodec codec, std::uint64_t rawBytes)
{
    const auto storedSize = std::uint64_t(stored.size());
    // Checked before the sizes are used, so a damaged record cannot ask for an allocation beyond
    // the block limit.
    if (storedSize < 1 || storedSize > kMaxFrameBlockBytes || rawBytes < 1 || rawBytes > kMaxFrameBlockBytes)
        throw std::invalid_argument("压缩帧块长度超出范围。");
    switch (codec) {
    case FrameBlockCodec::Zstd: {
        const unsigned long long content = ZSTD_getFrameContentSize(stored.constData(), std::size_t(storedSize));
        const std::size_t frameSize = ZSTD_findFrameCompressedSize(stored.constData(), std::size_t(storedSize));
        // The size in the frame header must equal the expected one; an unknown size or a broken
        // header comes back as one of the two largest 64-bit values and so differs. The frame must
        // also fill the stored bytes exactly, which rules out trailing data or a second frame, as
        // ZSTD_decompress would decode several in a row.
        if (content != rawBytes || ZSTD_isError(frameSize) || frameSize != storedSize)
            throw std::runtime_error("Zstd 帧块必须是长度匹配的独立帧。");
        return;
    }
    case FrameBlockCodec::Raw:
        if (storedSize != rawBytes)
            throw std::runtime_error("Raw 帧块长度不一致。");
        return;
    }
    // Reached by codec numbers that match no case above.
    throw std::runtime_error("不支持的帧块压缩编码。");
}

void decompressChecked(const QByteArray& stored, std::uint64_t rawBytes, void* out)
{
    const std::size_t got = ZSTD_decompress(out, std::size_t(rawBytes), stored.constData(), std::size_t(stored.size()));
    // The header only announces a length; this compares the count really produced.
    if (ZSTD_isError(got) || got != rawBytes)
        throw std::runtime_error("Zstd 帧块解压失败或长度不一致。");
}

} // namespace

QByteArray decodeFrameBlock(const QByteArray& stored, FrameBlockCodec codec, std::uint64_t rawBytes)
{
    checkDecodable(stored, codec, rawBytes);
    // The returned array shares its data with `stored`, so no bytes are copied.
    if (codec == FrameBlockCodec::Raw)
        return stored;
    QByteArray raw(qsizetype(rawBytes), Qt::Uninitialized);
    decompressChecked(stored, rawBytes, raw.data());
    return raw;
}

// `out` must have room for `rawBytes` bytes. The checks run before anything is written, but a
// decompression that fails later may leave part of the block there.
void decodeFrameBlockInto(const QByteArray& stored, FrameBlockCodec codec, std::uint64_t rawBytes, std::uint8_t* out)
{
    checkDecodable(stored, codec, rawBytes);
    if (codec == FrameBlockCodec::Raw) {
        std::copy(stored.constBegin(), stored.constEnd(), out);
        return;
    }
    decompressChecked(stored, rawBytes, out);
}

// A single lamp with white makes the whole frame five channels wide; an empty list gives 4.
std::uint32_t frameChannelsFor(const std::vector<Color>& colors)
{
    for (const Color& c : colors) {
        if (c.w != 0)
            return 5;
    }
    return 4;
}

namespace {

// `p` needs five bytes per color.
void packFiveChannels(const std::vector<Color>& colors, unsigned char* p)
{
    for (const Color& c : colors) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        p[4] = c.w;
        p += 5;
    }
}

} // namespace

QByteArray packFramePayload(const std::vector<Color>& colors, std::uint32_t channels)
{
    if (colors.empty() || colors.size() > kMaxFrameLamps || (channels != 4 && channels != 5))
        throw std::invalid_argument("无效的帧颜色布局。");
    QByteArray out(qsizetype(colors.size() * channels), Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    if (channels == 5) {
        packFiveChannels(colors, p);
        return out;
    }
    for (const Color& c : colors) {
        // Four channels have no place for white, so a lit one is an error instead of being dropped
        // silently.
        if (c.w != 0)
            throw std::invalid_argument("白光通道不能省略。");
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        p += 4;
    }
    return out;
}

// Returns the channel count written, or 0 when `room` is too small. For 100 lamps, 400 bytes
// suffice without white and 500 are needed with it. After a 0, `out` may already hold four-channel
// data that must not be used.
std::uint32_t packFramePayloadInto(const std::vector<Color>& colors, char* out, std::uint64_t room)
{
    if (colors.empty() || colors.size() > kMaxFrameLamps)
        throw std::invalid_argument("无效的帧颜色布局。");
    if (room < colors.size() * 4)
        return 0;
    // One pass for the common frame without white.
    auto* p = reinterpret_cast<unsigned char*>(out);
    // Collects the white values by OR: it ends as zero exactly when every lamp's white is zero,
    // without a branch per lamp.
    std::uint8_t white = 0;
    for (const Color& c : colors) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        white |= c.w;
        p += 4;
    }
    if (white == 0)
        return 4;
    if (room < colors.size() * 5)
        return 0;
    // Packed again from the start, because with five bytes per lamp every color after the first
    // moves.
    packFiveChannels(colors, reinterpret_cast<unsigned char*>(out));
    return 5;
}

void packFramePayloadChoosingChannels(const std::vector<Color>& colors, std::uint32_t& channels, QByteArray& out)
{
    if (colors.empty() || colors.size() > kMaxFrameLamps)
        throw std::invalid_argument("无效的帧颜色布局。");
    // Room for four channels: a frame with white is packed again with five.
    out.resize(qsizetype(colors.size() * 4));
    channels = packFramePayloadInto(colors, out.data(), colors.size() * 4);
    // The room was exactly four bytes per lamp, so 0 can only mean that some lamp has white.
    if (channels == 0) {
        channels = 5;
        out.resize(qsizetype(colors.size() * 5));
        packFiveChannels(colors, reinterpret_cast<unsigned char*>(out.data()));
    }
}

QByteArray packFramePayloadChoosingChannels(const std::vector<Color>& colors, std::uint32_t& channels)
{
    QByteArray out;
    packFramePayloadChoosingChannels(colors, channels, out);
    return out;
}

} // namespace orvane
