// The reader threads of the capture sources: started detached, counted so a caller can wait them out.
#pragma once

#include <functional>

namespace orvane {

// Capture readers end on their own once their capture is stopped, so nothing on the GUI thread joins them.
// The count lets a test or the program's exit wait until none is left.
class CaptureThreads {
public:
    // Runs `work` on a new detached thread.
    static void launch(std::function<void()> work);
    // Readers still running.
    static int running();
    // Waits up to `timeoutMs` for every reader to end; true when none is left.
    static bool waitIdle(int timeoutMs);
};

} // namespace orvane
