// The result record of a frame job.
#pragma once

#include "model/EffectRecord.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace orvane {

// Read in this order: canceled means nothing is applied; a non-empty error (or no frames,
// for jobs that produce frames) is a failure; otherwise frames, summary and preview apply.
struct GeneratedFrames {
    std::vector<AnimationFrame> frames;
    QImage preview;                    // optional picture of the result
    std::int32_t sourceFrameCount = 0; // source frames covered (video sampling)
    QString summary;                   // informational text for the caller to show
    QString error;                     // source-language failure text; empty on success
    bool canceled = false;             // the job stopped because cancellation was requested
};

} // namespace orvane
