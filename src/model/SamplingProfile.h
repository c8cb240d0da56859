// The region of the design that is mapped onto video pixels.
#pragma once

#include "model/TemplateMapping.h"

#include <memory>

namespace orvane {

struct SamplingProfile {
    bool enabled = false;
    bool gridCenter = false;
    double left = 0;
    double top = 0;
    double width = 640;
    double height = 480;
    double gridOriginX = 0;
    double gridOriginY = 0;
    double gridStep = 20;
    // Never changed in place once attached, only replaced, so every copy may share it.
    std::shared_ptr<const TemplateMapping> templateMapping;
};

} // namespace orvane
