// The upload stages of one request body as its bytes leave: uploading, then awaiting the reply.
#pragma once

#include "cloud/client/CloudResponse.h"

#include <QtGlobal>
#include <functional>

namespace orvane {

// Qt's upload progress of a body it cannot rewind gives no usable total (it reports the bytes read
// so far as the total too), so the total here is the body's own size. Reports only go forward:
// Uploading with the bytes sent and that size while bytes remain, at most one per 1/256 of the
// body, then AwaitingConfirmation (0, 0) once, when the last byte has left. Later or smaller
// counts change nothing.
class UploadProgressTracker {
public:
    using Report = std::function<void(CloudUploadStage, qint64 sent, qint64 total)>;

    UploadProgressTracker(qint64 bodySize, Report report);

    // The bytes of the body sent so far.
    void sent(qint64 bytes);

private:
    Report m_report;
    qint64 m_size = 0;
    qint64 m_step = 1;
    qint64 m_reported = 0;
    bool m_awaiting = false;
};

} // namespace orvane
