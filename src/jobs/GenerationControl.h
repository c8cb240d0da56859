// State one running frame job shares with its progress dialog.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane {

// Written by the GUI thread (canceled) and by the job (everything else); read by both
// without locks. A job polls `canceled` between steps and returns early once it is set.
struct GenerationControl {
    std::atomic_bool canceled{false};
    std::atomic<std::int32_t> completed{0}; // steps finished so far
    std::atomic<std::int32_t> scanned{0};   // source frames listed while scanning
    std::atomic<std::int32_t> total{0};     // number of steps once known (at least 1), else 0
    std::atomic_bool scanning{false};       // a preliminary phase of unknown length
};

} // namespace orvane
