// Backing the heap with transparent huge pages: glibc's own tunable for this is read from the
// environment before main() only, so the same is done here by hand.
#include "platform/LargePageHeap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvane {

bool reserveLargePageHeap(std::size_t reserve, std::size_t largestHeapBlock)
{
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
    // Blocks below the mapping threshold come from the heap; above it each gets a mapping of its
    // own, with small pages. A fixed threshold also stops glibc raising it on its own.
    if (mallopt(M_MMAP_THRESHOLD, int(largestHeapBlock)) == 0)
        return false;
    // Free memory at the top of the heap is given back only past this: giving back the reserve
    // would also drop its mark, and the heap would grow again with small pages.
    mallopt(M_TRIM_THRESHOLD, int(reserve + largestHeapBlock));
    // Grow the heap by the reserve now: one block larger than what is free at its top makes
    // glibc extend it by that block plus the pad.
    mallopt(M_TOP_PAD, int(reserve));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* probe = std::malloc(mallinfo2().keepcost + 4096);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, 0);
    std::free(probe);
    // Only the part the heap just grew by is ours to mark; an allocator that did not grow it (a
    // replaced malloc, a heap that could not grow) leaves the rest of the address space alone.
    if (probe == nullptr || before == std::uintptr_t(-1) || after <= before)
        return false;
    const std::uintptr_t start = (before + LargePage - 1) / LargePage * LargePage;
    const std::uintptr_t end = after / LargePage * LargePage;
    if (end <= start)
        return false;
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
#else
    (void)reserve;
    (void)largestHeapBlock;
    return false;
#endif
}

} // namespace orvane
