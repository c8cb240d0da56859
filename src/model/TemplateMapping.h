// Lamp-to-pixel mapping of an exported sampling template bitmap.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

struct TemplateMapping {
    static constexpr std::int32_t MaxPixelSide = 8192;
    static constexpr std::size_t MaxPositions = 2000000;

    // One lamp of the template, in project lamp order.
    struct Position {
        std::uint64_t lampId = 0; // persistent lamp id, non-zero and unique within the mapping
        double designX = 0;       // design position when the template was made
        double designY = 0;
        double pixelX = 0; // 0 <= pixelX < pixelWidth
        double pixelY = 0; // 0 <= pixelY < pixelHeight

        friend bool operator==(const Position&, const Position&) = default;
    };

    // 2 is what the template exporter writes; 1 requires whole-number pixel positions.
    std::int32_t version = 2;
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    std::vector<Position> positions;

    friend bool operator==(const TemplateMapping&, const TemplateMapping&) = default;
};

} // namespace orvane
