// The cloud response a background request task delivers.
#include "cloud/account/ui/CloudTaskResponse.h"

namespace orvane {

CloudResponse taskResponse(const TaskResult<CloudResponse>& result)
{
    if (!result.error.isEmpty())
        return cloudFailure(0, result.error);
    return result.value;
}

} // namespace orvane
