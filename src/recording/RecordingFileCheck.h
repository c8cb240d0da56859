// Reading a recording back with ffprobe: whether it opens, how many frames it holds and how long it lasts.
#pragma once

#include "jobs/GenerationControl.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace orvane {

// What a recording file holds, as read back from it.
struct RecordingFileFacts {
    qint64 frames = 0;     // whole video packets
    qint64 durationMs = 0; // from the first frame's time to the end of the last whole one
};

// Reads the video packets of `path` without decoding them, then decodes its first frame. Throws
// std::runtime_error with the user's message when the file cannot be opened, holds no whole frame or its first
// frame does not decode. Also for a file cut short anywhere: the packets it lost are simply not there.
RecordingFileFacts readRecordingFile(const QString& ffprobe, const QString& path, GenerationControl& control);

// Cuts `path` back to the end of its last whole top-level box, and returns the bytes cut. A recording cut
// short (a disk that filled up, a writer killed) can end inside the header of a fragment, and a reader that
// meets one gives up on the whole file, the fragments before it included. A box of samples cut short is
// left as it is: its whole samples still play. A file that cannot be read or cut, or whose bytes are not boxes,
// is left as it is (0).
qint64 cutToWholeBoxes(const QString& path);

// Where the whole top-level boxes of `device` end (a random-access device): the point cutToWholeBoxes cuts
// back to, or the device's size where nothing is to be cut.
qint64 lengthOfWholeBoxes(QIODevice& device);

// The facts from ffprobe's packet listing ("pts,duration,flags" a line); a packet cut short has no duration and
// does not count.
RecordingFileFacts recordingFactsFromPackets(const QByteArray& listing);

} // namespace orvane
