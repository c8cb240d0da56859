// Running a long frame computation in the background behind a modal progress dialog.
#pragma once

#include "jobs/FrameJobFailure.h"
#include "jobs/GeneratedFrames.h"
#include "jobs/GenerationControl.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace orvane {

using FrameJobFunction = std::function<GeneratedFrames(GenerationControl&)>;

// Runs `job` on the global thread pool and keeps an application-modal progress dialog open
// until it has returned; Cancel, Escape and closing only ask the job to stop. `maximum` is
// the expected number of steps (0 when unknown) until the job reports its own total.
// Returns the job's record (never empty); an escaping exception becomes a record whose `error`
// is its message.
std::shared_ptr<GeneratedFrames> runFrameJob(QWidget* parent, const QString& title, int maximum,
                                             const FrameJobFunction& job);

} // namespace orvane
