// fdatasync where the system has it; only an I/O or space error counts as a failure.
#include "storage/FileDataSync.h"

#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace orvane {

int syncFileData(int descriptor)
{
#if defined(__linux__)
    if (::fdatasync(descriptor) == 0)
        return 0;
#elif defined(__unix__) || defined(__APPLE__)
    if (::fsync(descriptor) == 0)
        return 0;
#else
    (void)descriptor;
    return 0;
#endif
#if defined(__unix__) || defined(__APPLE__)
    const int error = errno;
    return error == EINVAL || error == ENOTSUP || error == ENOSYS ? 0 : error;
#endif
}

int syncFileData(int descriptor, const FileDataSync& sync)
{
    return sync ? sync(descriptor) : syncFileData(descriptor);
}

} // namespace orvane
