// The record a frame job that failed returns instead of frames.
#pragma once

#include "jobs/GeneratedFrames.h"

#include <QString>

namespace orvane {

// The record a job's exception turns into (also used for exceptions of unknown type).
GeneratedFrames frameJobFailure(const QString& error);

// Text of an exception of unknown type escaping a frame job.
QString unknownFrameJobErrorText();

} // namespace orvane
