// The cancel flags of the tasks running on each thread.
#include "cloud/client/CloudRequestCancelScope.h"

namespace orvane {

namespace {

thread_local const CloudRequestCancelScope* t_innermost = nullptr;

} // namespace

CloudRequestCancelScope::CloudRequestCancelScope(const std::atomic_bool& canceled)
    : m_canceled(&canceled)
    , m_outer(t_innermost)
{
    t_innermost = this;
}

CloudRequestCancelScope::~CloudRequestCancelScope()
{
    t_innermost = m_outer;
}

bool CloudRequestCancelScope::isCanceled()
{
    for (const CloudRequestCancelScope* scope = t_innermost; scope; scope = scope->m_outer) {
        if (scope->m_canceled->load())
            return true;
    }
    return false;
}

} // namespace orvane
