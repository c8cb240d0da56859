// What a saved recording holds, as read back from its file, and what its recording wrote and left out.
#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace orvane {

struct RecordingSummary {
    qint64 durationMs = 0;      // the file's duration, read back
    qint64 frames = 0;          // the file's whole frames, read back
    qint64 writtenMs = 0;       // the frames the recording handed to the encoder, at the frame rate
    quint64 repeatedFrames = 0; // frames written that repeat the picture of the frame before
    quint64 droppedFrames = 0;  // capture moments left out because the encoder was too far behind
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::RecordingSummary)
