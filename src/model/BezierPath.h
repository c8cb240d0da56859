// A continuous Bezier curve along which a lamp line was laid.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

struct BezierNode {
    double x = 0;
    double y = 0;
    double inX = 0; // incoming handle
    double inY = 0;
    double outX = 0; // outgoing handle
    double outY = 0;
    std::uint32_t kind = 0; // 0 corner, 1 smooth

    friend bool operator==(const BezierNode&, const BezierNode&) = default;
};

struct BezierPath {
    std::vector<BezierNode> nodes;
    bool closed = false;
    double lampRadius = 0;
    double edgeGap = 0;
    std::uint64_t fixedLampCount = 0;

    friend bool operator==(const BezierPath&, const BezierPath&) = default;
};

} // namespace orvane
