// CRC-32 by folding 64-byte stripes with carry-less multiplication (reflected polynomial
// 0xEDB88320), finished by Barrett reduction; short inputs and tails go through zlib.
#include "storage/FrameChecksum.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set on x86-64 with GCC or Clang, because the folding code needs their target attribute and
// __builtin_cpu_supports. Without it frameCrc32 goes straight to zlib.
#define ORVANE_CRC_CLMUL 1
#endif

namespace orvane {

namespace {

#ifdef ORVANE_CRC_CLMUL

// `crc` is the running register (already inverted); `len` is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldClmul(const unsigned char* buf, std::uint64_t len,
                                                                 std::uint32_t crc)
{
    // In each pair the low half multiplies a lane's low 64 bits and the high half its high 64
    // bits. This pair carries a lane forward 64 bytes, k3k4 carries it 16. The alignment is
    // required by _mm_load_si128.
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The register is mixed into the first four message bytes, so a first stripe must exist before
    // any folding starts; hence the minimum of 64 bytes.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    // Each lane folds onto the bytes 64 further on, independently of the other three. For 320
    // bytes the first stripe leaves 256, which is four rounds and no rest.
    while (len >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        const __m128i y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
        const __m128i y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        const __m128i y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    // The order matters: x1 holds the earliest bytes, and each step moves it 16 bytes on, onto the
    // next lane.
    for (__m128i next : {x2, x3, x4}) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    // At most three rounds. For 304 bytes, 240 remain after the first stripe, three 64-byte rounds
    // leave 48, and those are folded here 16 at a time.
    while (len >= 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y), x5);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64, then Barrett reduction to 32.
    __m128i t = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Keeps the low 32 bits of each 64-bit half.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), t);

    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    t = _mm_and_si128(x1, mask32);
    t = _mm_clmulepi64_si128(t, x0, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, x0, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // The remainder ends up in the second 32-bit element. It is still the inverted register; the
    // caller does the final inversion.
    return std::uint32_t(_mm_extract_epi32(x1, 1));
}

bool hasClmul()
{
    // The processor is asked once, on first use. Both features are needed because foldClmul is
    // compiled for both, and running it without them would be an illegal instruction.
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}

#endif

// `crc` is a finished CRC, not the inverted register: zlib inverts on entry and exit, so results
// can be chained from piece to piece.
std::uint32_t zlibUpdate(std::uint32_t crc, const char* data, std::uint64_t size)
{
    return std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), z_size_t(size)));
}

} // namespace

std::uint32_t zlibCrc32(const char* data, std::uint64_t size)
{
    return size == 0 ? 0 : zlibUpdate(0, data, size);
}

std::uint32_t frameCrc32(const char* data, std::uint64_t size)
{
    if (size == 0)
        return 0;
#ifdef ORVANE_CRC_CLMUL
    // The size limit also satisfies foldClmul's minimum of 64 bytes.
    if (size >= 256 && hasClmul()) {
        // Rounds down to a multiple of 16: 1000 bytes give 992 folded and a tail of 8 for zlib.
        const std::uint64_t folded = size & ~std::uint64_t(15);
        // Starts from all ones and inverts the result, giving the finished form that zlibUpdate
        // can continue from.
        const std::uint32_t crc = ~foldClmul(reinterpret_cast<const unsigned char*>(data), folded, ~0u);
        return folded == size ? crc : zlibUpdate(crc, data + folded, size - folded);
    }
#endif
    return zlibUpdate(0, data, size);
}

// The order of the arguments counts, and `sizeB` must be the exact byte length behind `crcB`,
// since it decides how far `crcA` is advanced. Longer runs are combined from left to right.
std::uint32_t combineFrameCrc32(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB)
{
    return std::uint32_t(crc32_combine64(crcA, crcB, z_off64_t(sizeB)));
}

} // namespace orvane
