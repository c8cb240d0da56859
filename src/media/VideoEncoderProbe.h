// Whether the bundled encoder tool can write H.264 (and AAC) video.
#pragma once

#include <QString>

namespace orvane {

// Returns an empty text when the encoders are available, else the reason in the source
// language. This build ships no encoder tool, so it always reports the tool missing.
QString checkVideoEncoders(bool needAac);

} // namespace orvane
