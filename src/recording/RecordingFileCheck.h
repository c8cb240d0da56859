// Reading a recording back with ffprobe: whether it opens, how many frames it holds and how long it lasts.
#pragma once

#include "jobs/GenerationControl.h"
#include "media/MediaTools.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <stdexcept>

namespace orvane {

// What a recording file holds, as read back from it.
struct RecordingFileFacts {
    qint64 frames = 0;     // whole video packets
    qint64 durationMs = 0; // from the first frame's time to the end of the last whole one
};

// The check ran to its end and the file holds nothing that plays (or is gone): a verdict about the file.
// what() is the user's message.
class RecordingUnplayable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long one ffprobe run of the check may take to start, stay silent and last.
MediaToolLimits recordingCheckLimits();

// Reads the video packets of `path` without decoding them, then decodes its first frame. Throws
// RecordingUnplayable when the file or its folder is gone, ffprobe names the file as one it cannot open, or
// it holds no whole frame or its first frame does not decode; also for a file cut short anywhere, the
// packets it lost are simply not there. Any other std::runtime_error means that the check itself did not
// come to a verdict (ffprobe missing, not starting, crashing, exiting with an error of its own, past a limit
// of `limits`, or a listing too long to hold): it says nothing about the file.
RecordingFileFacts readRecordingFile(const QString& ffprobe, const QString& path, GenerationControl& control,
                                     const MediaToolLimits& limits = recordingCheckLimits());

// Cuts `path` back to the end of its last whole top-level box, and returns the bytes cut. A recording cut
// short (a disk that filled up, a writer killed) can end inside the header of a fragment, and a reader that
// meets one gives up on the whole file, the fragments before it included. A box of samples cut short is
// left as it is: its whole samples still play. A file that cannot be read or cut, or whose bytes are not boxes,
// is left as it is (0).
qint64 cutToWholeBoxes(const QString& path);

// Where the whole top-level boxes of `device` end (a random-access device): the point cutToWholeBoxes cuts
// back to, or the device's size where nothing is to be cut.
qint64 lengthOfWholeBoxes(QIODevice& device);

// The facts from ffprobe's packet listing ("pts,duration,size,pos" a line) of a file of `fileSize` bytes; a
// packet cut short has no duration, or its bytes run past the end of the file, and does not count.
RecordingFileFacts recordingFactsFromPackets(const QByteArray& listing, qint64 fileSize);

} // namespace orvane
