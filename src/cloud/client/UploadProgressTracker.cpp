// Upload progress by the body's own size, in forward steps only.
#include "cloud/client/UploadProgressTracker.h"

#include <algorithm>
#include <utility>

namespace orvane {

// Compares each sent-byte count with the last one reported, then drops it, reports it or, at the
// full size, ends the sequence for good.
UploadProgressTracker::UploadProgressTracker(qint64 bodySize, Report report)
    : m_report(std::move(report))
    , m_size(std::max<qint64>(0, bodySize))
    , m_step(std::max<qint64>(1, m_size / 256))
{}

void UploadProgressTracker::sent(qint64 bytes)
{
    if (m_awaiting || bytes <= m_reported)
        return;
    if (bytes >= m_size) {
        m_awaiting = true;
        m_reported = m_size;
        if (m_report)
            m_report(CloudUploadStage::AwaitingConfirmation, 0, 0);
        return;
    }
    // A 25600-byte body has a step of 100: after 100, 150 is held back and 200 reported.
    if (bytes - m_reported < m_step)
        return;
    m_reported = bytes;
    if (m_report)
        m_report(CloudUploadStage::Uploading, bytes, m_size);
}

} // namespace orvane
