// Ties the cloud requests a worker makes to the cancel flag of the task it runs.
#pragma once

#include <atomic>

namespace orvane {

// While one lives on a thread, every cloud request that thread waits for ends at once (as a
// failure) when `canceled` is set; nested scopes stack. The flag must outlive the scope.
class CloudRequestCancelScope {
public:
    explicit CloudRequestCancelScope(const std::atomic_bool& canceled);
    ~CloudRequestCancelScope();
    CloudRequestCancelScope(const CloudRequestCancelScope&) = delete;
    CloudRequestCancelScope& operator=(const CloudRequestCancelScope&) = delete;

    // Whether a scope on this thread has been canceled.
    static bool isCanceled();

private:
    const std::atomic_bool* m_canceled;
    const CloudRequestCancelScope* m_outer;
};

} // namespace orvane
