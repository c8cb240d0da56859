// Keeps the software OpenGL driver mapped until the test process ends.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace orvane::testing {

// Mesa unloads its driver when the last display connection closes. Leak reports about the
// driver's own allocations then point into an unmapped module, and the driver suppressions
// of the leak checker cannot match them. Opening the driver once more, never to be unloaded,
// keeps those reports attributed to it.
inline const bool glDriverPinned = [] {
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"}) {
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL))
            return true;
    }
    return false;
}();

} // namespace orvane::testing
