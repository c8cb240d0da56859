// An MP4 export run in the background behind a progress dialog, shared by the export dialogs.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QProgressDialog;

namespace orvane {

// The work of one export on a worker thread: it polls `cancel`, reports (done, total) through `progress`
// and on failure returns false with the reason in `error`.
using ExportTaskFunction =
    std::function<bool(std::atomic<bool>& cancel, const std::function<void(int, int)>& progress, QString* error)>;

struct ExportTaskResult {
    bool succeeded = false;
    bool canceled = false; // the user cancelled; the failure is then not worth a message
    QString error;
};

// Runs `task` on the global thread pool while `progress` (its texts and range set by the caller) is shown
// window-modal and never closes or resets itself; its cancel only asks the task to stop. The GUI thread waits
// in a local event loop, and progress arrives as queued calls, so the dialog keeps repainting. An exception
// escaping the task becomes the error. Returns when the task has ended, with the dialog hidden.
ExportTaskResult runExportTask(QProgressDialog& progress, const ExportTaskFunction& task);

} // namespace orvane
