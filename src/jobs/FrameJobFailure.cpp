// Failure records of frame jobs.
#include "jobs/FrameJobFailure.h"

namespace orvane {

QString unknownFrameJobErrorText()
{
    return QStringLiteral("后台任务发生未知异常。");
}

GeneratedFrames frameJobFailure(const QString& error)
{
    GeneratedFrames failure;
    failure.error = error;
    return failure;
}

} // namespace orvane
