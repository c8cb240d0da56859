// The cloud response a background request task delivers.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "jobs/BackgroundTask.h"

namespace orvane {

// The request's own response, or a failure without a reply carrying the text of an exception that
// escaped the request.
CloudResponse taskResponse(const TaskResult<CloudResponse>& result);

} // namespace orvane
