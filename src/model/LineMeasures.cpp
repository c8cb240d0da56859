// The switch that turns remembering line measures off, for measurements of what it costs.
#include "model/LineMeasures.h"

namespace orvane {

namespace {

// A setting, not a holder of anything measured.
std::atomic<bool> remembering{true};

} // namespace

void rememberLineMeasures(bool on)
{
    remembering.store(on, std::memory_order_relaxed);
}

bool lineMeasuresRemembered()
{
    return remembering.load(std::memory_order_relaxed);
}

} // namespace orvane
