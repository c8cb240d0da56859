// The work and the response of a background cloud request task.
#include "cloud/account/ui/CloudTaskResponse.h"

#include "cloud/client/CloudRequestCancelScope.h"

namespace orvane {

CloudResponse taskResponse(const TaskResult<CloudResponse>& result)
{
    if (!result.error.isEmpty())
        return cloudFailure(0, result.error);
    return result.value;
}

std::function<CloudResponse(TaskContext&)> cloudRequestWork(std::function<CloudResponse()> request)
{
    return [request = std::move(request)](TaskContext& context) {
        const CloudRequestCancelScope scope(context.control().canceled);
        return request();
    };
}

} // namespace orvane
