// Polynomial stream fingerprints modulo the Mersenne prime 2^61 - 1.
#include "model/StreamFingerprint.h"

#include <random>

namespace orvane {

namespace {

// Each word takes two multiply-and-add steps per base, high half first, and a tail is appended by
// multiplying the hash by the base raised to the tail's step count. Adding words singly and
// joining parts therefore end in the same state. Stored hashes stay below Prime, since equality
// compares the raw numbers.
constexpr std::uint64_t Prime = (std::uint64_t(1) << 61) - 1;

// 2^61 is 1 modulo Prime, so the high bits are added to the low ones. One subtraction is enough:
// 2^64 - 1 becomes Prime + 7, then 7.
std::uint64_t reduce(std::uint64_t value)
{
    value = (value & Prime) + (value >> 61);
    return value >= Prime ? value - Prime : value;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    // Factors below 2^61 keep both parts below 2^61, so the sum fits in 64 bits.
    return reduce((std::uint64_t(product) & Prime) + std::uint64_t(product >> 61));
}

std::uint64_t power(std::uint64_t base, std::uint64_t exponent)
{
    std::uint64_t result = 1;
    while (exponent) {
        if (exponent & 1)
            result = multiply(result, base);
        base = multiply(base, base);
        exponent >>= 1;
    }
    return result;
}

// Drawn once per run, so no stream can be chosen to collide with another; fingerprints are never
// kept beyond the run.
const std::array<std::uint64_t, 2>& bases()
{
    static const std::array<std::uint64_t, 2> drawn = [] {
        std::random_device device;
        std::array<std::uint64_t, 2> values{};
        for (std::uint64_t& value : values) {
            // Base 0 would forget all but the last half-word, and base 1 would ignore order.
            do {
                value = reduce((std::uint64_t(device()) << 32) ^ device());
            } while (value < 2);
        }
        return values;
    }();
    return drawn;
}

} // namespace

void StreamFingerprint::add(std::uint64_t word)
{
    const std::array<std::uint64_t, 2>& base = bases();
    for (std::size_t i = 0; i < m_hashes.size(); ++i) {
        std::uint64_t hash = reduce(multiply(m_hashes[i], base[i]) + (word >> 32));
        m_hashes[i] = reduce(multiply(hash, base[i]) + (word & 0xffffffffU));
    }
    // Leading zero words leave the hashes at 0, so only this count tells them apart.
    ++m_words;
}

std::array<std::uint64_t, 2> StreamFingerprint::shiftFor(std::uint64_t words)
{
    const std::array<std::uint64_t, 2>& base = bases();
    // Two steps per word: 3 words shift by base^6.
    return {power(base[0], 2 * words), power(base[1], 2 * words)};
}

void StreamFingerprint::append(const StreamFingerprint& tail, const std::array<std::uint64_t, 2>& shift)
{
    for (std::size_t i = 0; i < m_hashes.size(); ++i)
        m_hashes[i] = reduce(multiply(m_hashes[i], shift[i]) + tail.m_hashes[i]);
    m_words += tail.m_words;
}

void StreamFingerprint::append(const StreamFingerprint& tail)
{
    append(tail, shiftFor(tail.m_words));
}

StreamFingerprint StreamFingerprint::joined(const std::vector<StreamFingerprint>& parts)
{
    StreamFingerprint whole;
    std::uint64_t shiftWords = 0;
    std::array<std::uint64_t, 2> shift{1, 1};
    for (const StreamFingerprint& part : parts) {
        // Parts of 4, 4 and 7 words compute the powers only twice.
        if (part.m_words != shiftWords) {
            shiftWords = part.m_words;
            shift = shiftFor(shiftWords);
        }
        whole.append(part, shift);
    }
    return whole;
}

} // namespace orvane
