// Whether the bundled ffmpeg can write H.264 (and AAC) video, and which H.264 encoder it offers.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace orvane {

// "" when the bundled ffmpeg lists an H.264 encoder (and an AAC encoder when `requireAac`), else the
// reason for the user. Blocks until the listing is learnt (see EncoderCapabilities), at once when it is.
QString checkVideoEncoders(bool requireAac);
// checkVideoEncoders for the ffmpeg at `ffmpeg` ("" means none was found).
QString checkVideoEncodersWith(const QString& ffmpeg, bool requireAac);
// checkVideoEncodersWith without waiting: the answer when it is known now (no ffmpeg found, or its listing
// learnt), else nothing, and the listing is being learnt.
std::optional<QString> knownVideoEncoderProblem(const QString& ffmpeg, bool requireAac);
// Calls `apply` with the answer of checkVideoEncodersWith on `context`'s thread once it is known (queued,
// also when it is known already), unless `context` is gone by then. Never waits.
void whenVideoEncodersChecked(const QString& ffmpeg, bool requireAac, QObject* context,
                              std::function<void(const QString&)> apply);

// The H.264 encoder to use from ffmpeg's encoder listing: libx264, else libopenh264, else
// h264_videotoolbox; "" when none is listed.
QString pickH264Encoder(const QString& listing);

// One run of "ffmpeg -hide_banner -encoders".
struct EncoderListing {
    enum class Outcome { Listed, NotStarted, TimedOut, Failed };
    Outcome outcome = Outcome::Failed;
    QString listing;    // standard output when listed
    QString startError; // the process error when it did not start
};
// Waits up to `startMs` for the start and `finishMs` for the end; a late tool is killed and reaped (up to 3 s).
EncoderListing listVideoEncoders(const QString& ffmpeg, int startMs, int finishMs);
// "" when `listing` offers an H.264 encoder (and an AAC encoder when `requireAac`), else the reason for the user.
QString encoderListingProblem(const EncoderListing& listing, bool requireAac);
// Whether ffmpeg's listing has `name` on a line whose flag column starts with `kind` (V or A).
bool listsEncoder(const QString& listing, QChar kind, const QString& name);

} // namespace orvane
