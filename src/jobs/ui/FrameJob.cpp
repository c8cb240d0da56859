// runFrameJob: a frame job through the progress dialog's runner.
#include "jobs/ui/FrameJob.h"

#include "jobs/ui/ProgressJob.h"

namespace orvane {

std::shared_ptr<GeneratedFrames> runFrameJob(QWidget* parent, const QString& title, int maximum,
                                             const FrameJobFunction& job)
{
    ProgressJobOptions options;
    options.maximum = maximum;
    TaskResult<GeneratedFrames> result = runProgressJob<GeneratedFrames>(parent, title, options, job);
    // An exception that escaped the job leaves `value` default, so its message needs a record of
    // its own; an error the job wrote itself sits in `value.error` and passes through below.
    if (!result.error.isEmpty())
        return std::make_shared<GeneratedFrames>(frameJobFailure(result.error));
    return std::make_shared<GeneratedFrames>(std::move(result.value));
}

} // namespace orvane
