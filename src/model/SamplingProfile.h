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

    // The template mapping compares by content.
    friend bool operator==(const SamplingProfile& a, const SamplingProfile& b)
    {
        const bool sameMapping = a.templateMapping == b.templateMapping ||
                                 (a.templateMapping && b.templateMapping && *a.templateMapping == *b.templateMapping);
        return sameMapping && a.enabled == b.enabled && a.gridCenter == b.gridCenter && a.left == b.left &&
               a.top == b.top && a.width == b.width && a.height == b.height && a.gridOriginX == b.gridOriginX &&
               a.gridOriginY == b.gridOriginY && a.gridStep == b.gridStep;
    }
};

} // namespace orvane
