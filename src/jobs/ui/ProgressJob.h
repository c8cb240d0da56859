// Running a long computation in the background behind the modal job progress dialog, with a
// result of the caller's type.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace orvane {

class JobProgressDialog;

struct ProgressJobOptions {
    int maximum = 0;    // expected number of steps (0 when unknown) until the job reports its total
    QString statusText; // when set, shown instead of the frame counts (the bar still moves)
    // Cancel ends the wait at once with a canceled result and drops what the job returns later,
    // for work that cannot stop early; otherwise Cancel only asks the job to stop.
    bool abandonOnCancel = false;
};

// Makes the dialog of the next job started on `parent` ahead, hidden, as that job shows it (`title`,
// `options`): its widgets, their layout and its window on the display. A new top-level window is
// made and described to the display server when first shown, request after request; where that
// server shares a busy processor with the program, the GUI thread waited over a hundred
// milliseconds on them as the dialog came up. Made ahead, showing it is little more than mapping
// it. One waits on a parent at most (made again for another title or text); it goes with `parent`, or
// with the job that takes it. Nothing happens without a parent, or while a job's dialog shows there.
void prepareJobDialog(QWidget* parent, const QString& title, const ProgressJobOptions& options);

// The application-modal dialog of one running job: shown on construction (the one made ahead on
// `parent` when there is one), polled every 80 ms, gone on destruction (or with its parent, whichever
// comes first).
class JobDialogScope {
public:
    JobDialogScope(QWidget* parent, const QString& title, const ProgressJobOptions& options, const TaskHandle& task);
    ~JobDialogScope();
    JobDialogScope(const JobDialogScope&) = delete;
    JobDialogScope& operator=(const JobDialogScope&) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Runs `job` on the global thread pool and keeps the dialog open until its result is back;
// Cancel, Escape and closing act as `options` says. An escaping exception becomes the error.
template<typename T>
TaskResult<T> runProgressJob(QWidget* parent, const QString& title, const ProgressJobOptions& options,
                             std::function<T(GenerationControl&)> job)
{
    std::unique_ptr<JobDialogScope> dialog;
    TaskResult<T> result = runTaskInLoop<T>(
        [job = std::move(job)](TaskContext& context) { return job(context.control()); },
        [&](const TaskHandle& task) { dialog = std::make_unique<JobDialogScope>(parent, title, options, task); });
    return result;
}

} // namespace orvane
