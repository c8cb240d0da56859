// The work and the response of a background cloud request task.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "jobs/BackgroundTask.h"

#include <functional>

namespace orvane {

// The request's own response, or a failure without a reply carrying the text of an exception that
// escaped the request.
CloudResponse taskResponse(const TaskResult<CloudResponse>& result);

// `request` as the work of a task, under a CloudRequestCancelScope of the task's cancel flag: the
// cloud requests it makes end at once when the task is canceled.
std::function<CloudResponse(TaskContext&)> cloudRequestWork(std::function<CloudResponse()> request);

} // namespace orvane
