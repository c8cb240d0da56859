// Measures how far the heap grows while a piece of work runs, so tests can bound the memory an
// open takes. Under AddressSanitizer (which reserves huge address ranges, so an address-space
// limit cannot be used) every allocation is counted through the sanitizer's hooks; otherwise the
// work runs in a child process under an address-space limit.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_TEST_COUNTS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_TEST_COUNTS_HEAP 1
#endif
#endif

#ifdef ORVANE_TEST_COUNTS_HEAP
// The sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_get_ownership(const volatile void* pointer);
}
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace orvane::test {

#ifdef ORVANE_TEST_COUNTS_HEAP

namespace heapcount {
inline std::atomic<std::int64_t> current{0};
inline std::atomic<std::int64_t> peak{0};

inline void onMalloc(const volatile void*, std::size_t size)
{
    const std::int64_t now = current.fetch_add(std::int64_t(size), std::memory_order_relaxed) + std::int64_t(size);
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

inline void onFree(const volatile void* pointer)
{
    if (pointer && __sanitizer_get_ownership(pointer))
        current.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
}
} // namespace heapcount

// Runs `work` and tells whether it returned true while the heap grew by at most `budget` bytes
// above what it held when the work started.
inline bool runsWithinHeap(qint64 budget, const std::function<bool()>& work, qint64* grownBy = nullptr)
{
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(heapcount::onMalloc, heapcount::onFree);
        return true;
    }();
    Q_UNUSED(installed);
    const std::int64_t start = heapcount::current.load();
    heapcount::peak.store(start);
    const bool ok = work();
    const std::int64_t grown = heapcount::peak.load() - start;
    if (grownBy)
        *grownBy = grown;
    return ok && grown <= budget;
}

#else

inline qint64 addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            qint64 kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// The work runs in a child process whose address space may grow by `budget` bytes at most: an
// allocation past it fails (std::bad_alloc), which the work sees as a failure.
inline bool runsWithinHeap(qint64 budget, const std::function<bool()>& work, qint64* grownBy = nullptr)
{
    if (grownBy)
        *grownBy = -1;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{rlim_t(addressSpaceInUse() + budget), rlim_t(addressSpaceInUse() + budget)};
        setrlimit(RLIMIT_AS, &limit);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {}
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

} // namespace orvane::test
