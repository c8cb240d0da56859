// One lamp colour: five 8-bit channels (red, green, blue, alpha, white).
#pragma once

#include <cstdint>

namespace orvane {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    std::uint8_t w = 0;

    friend bool operator==(const Color&, const Color&) = default;
};

// Frame budgets charge five bytes a lamp; the record must stay exactly that size.
static_assert(sizeof(Color) == 5, "Color must be five packed bytes");

} // namespace orvane
