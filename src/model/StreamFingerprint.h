// A fingerprint of a stream of 64-bit words that can be joined from the fingerprints of its parts,
// so a stream made of many lines is fingerprinted again by refingerprinting only the lines that
// changed: two polynomial hashes modulo 2^61 - 1 over the words' 32-bit halves, at bases drawn once
// per run. Unequal fingerprints prove unequal streams; two unequal streams of up to 2^28 words get
// equal fingerprints with a chance below 2^-60, whatever they hold.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

class StreamFingerprint {
public:
    // Appends one word.
    void add(std::uint64_t word);
    // Appends the stream `tail` fingerprints.
    void append(const StreamFingerprint& tail);
    // The fingerprint of the parts one after the other; quick when many parts are of equal length.
    static StreamFingerprint joined(const std::vector<StreamFingerprint>& parts);

    std::uint64_t words() const { return m_words; }

    friend bool operator==(const StreamFingerprint&, const StreamFingerprint&) = default;

private:
    void append(const StreamFingerprint& tail, const std::array<std::uint64_t, 2>& shift);
    static std::array<std::uint64_t, 2> shiftFor(std::uint64_t words);

    std::uint64_t m_words = 0;
    std::array<std::uint64_t, 2> m_hashes{};
};

} // namespace orvane
