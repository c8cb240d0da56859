// How large a pipe that carries raw frames between the program and ffmpeg is asked to be.
#pragma once

#include <QtGlobal>

#include <algorithm>

namespace orvane {

// About two frames of `frameBytes`, at least a default pipe's 64 KiB and at most 1 MiB, what an unprivileged
// process may ask for by default. A default pipe takes a frame of a few hundred kilobytes in many small
// writes, each waiting for the other side to be scheduled, which a busy machine makes slow; a refused size
// leaves the pipe as it was, which still works.
inline int framePipeCapacity(qint64 frameBytes)
{
    constexpr qint64 MinimumCapacity = 64 * 1024;
    constexpr qint64 MaximumCapacity = 1024 * 1024;
    return int(std::clamp(2 * frameBytes, MinimumCapacity, MaximumCapacity));
}

} // namespace orvane
