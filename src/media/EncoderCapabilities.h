// What the bundled ffmpeg can encode, asked of it once per tool file and shared by everything that encodes.
#pragma once

#include "media/VideoEncoderProbe.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// Listing ffmpeg's encoders takes a run of the tool, which on a busy machine can take many seconds. It is
// run once for each tool file (its path, size and time of change), on a worker thread, as soon as anyone
// may need it: the program's start and the recording service ask ahead, and whoever needs it later finds
// it learnt. A listing that did not come (the tool did not start, failed or passed its limits) is not kept:
// the next ask runs it again. Every function may be called on any thread.
class EncoderCapabilities {
public:
    // Starts learning what `ffmpeg` can encode, unless it is learnt or being learnt.
    static void prepare(const QString& ffmpeg);
    // The listing when it is learnt; otherwise starts learning it and returns nothing.
    static std::optional<EncoderListing> known(const QString& ffmpeg);
    // The listing, waiting for it to be learnt (bounded by the listing's own limits). Not for the GUI thread.
    static EncoderListing wait(const QString& ffmpeg);
    // Calls `apply` with the listing on `context`'s thread once it is learnt or its run failed (queued, also
    // when it is known already), unless `context` is gone by then.
    static void whenKnown(const QString& ffmpeg, QObject* context, std::function<void(const EncoderListing&)> apply);

    // How long the one run may take to start and to finish, in milliseconds; tests shorten them.
    static void setListingLimits(int startMs, int finishMs);
};

} // namespace orvane
