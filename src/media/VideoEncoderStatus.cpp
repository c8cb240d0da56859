// The encoder probe as a background task with one answer.
#include "media/VideoEncoderStatus.h"

#include "media/VideoEncoderProbe.h"

namespace orvane {

VideoEncoderStatus::VideoEncoderStatus(QObject* parent, std::function<QString()> probe)
    : QObject(parent)
    , m_probe(probe ? std::move(probe) : [] { return checkVideoEncoders(false); })
{}

void VideoEncoderStatus::start()
{
    if (isStarted())
        return;
    // The probe runs on its own copies; a status that has gone hears nothing.
    m_task = startTask<QString>(
        this, [probe = m_probe](TaskContext&) { return probe(); },
        [this](TaskResult<QString> result) {
            m_error = result.error.isEmpty() ? result.value : result.error;
            Q_EMIT answered(*m_error);
        });
}

QString VideoEncoderStatus::error()
{
    if (!m_error) {
        start();
        m_task.finishNow();
    }
    return m_error.value_or(QString());
}

void VideoEncoderStatus::whenAnswered(QObject* context, const std::function<void(const QString&)>& apply)
{
    if (m_error)
        apply(*m_error);
    else
        connect(this, &VideoEncoderStatus::answered, context, apply);
}

} // namespace orvane
