// Backing the heap with transparent huge pages: glibc's own tunable for this is read from the
// environment before main() only, so the same is done here by hand.
#include "platform/LargePageHeap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvane {

namespace {

// The blocks below are taken only for where they lie and never used: without this the compiler
// may leave out a malloc() and its free() altogether.
[[maybe_unused]] void* placed(void* block)
{
    asm volatile("" : : "g"(block) : "memory");
    return block;
}

} // namespace

bool reserveLargePageHeap(std::size_t reserve, std::size_t largestHeapBlock)
{
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
    constexpr std::size_t Margin = std::size_t(64) << 10;
    // Blocks below the mapping threshold come from the heap; above it each gets a mapping of its
    // own, with small pages. A fixed threshold also stops glibc raising it on its own, so the top
    // of a heap is given back as glibc itself would once its threshold had grown this far.
    if (mallopt(M_MMAP_THRESHOLD, int(largestHeapBlock)) == 0)
        return false;
    mallopt(M_TRIM_THRESHOLD, int(2 * largestHeapBlock));
    // Grow the heap by the reserve now: one block larger than what is free at its top makes
    // glibc extend it by that block plus the pad.
    mallopt(M_TOP_PAD, int(reserve));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* probe = placed(std::malloc(mallinfo2().keepcost + 4096));
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, 0);
    // Only the part the heap just grew by is ours to mark; an allocator that did not grow it (a
    // replaced malloc, a heap that could not grow) leaves the rest of the address space alone.
    const std::uintptr_t start = (before + LargePage - 1) / LargePage * LargePage;
    const std::uintptr_t end = after / LargePage * LargePage;
    if (probe == nullptr || before == std::uintptr_t(-1) || after <= before || end <= start) {
        std::free(probe);
        return false;
    }
    const bool marked = madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;

    // Heap memory freed at its top is given back by shrinking the heap (a free past the trim
    // threshold, any malloc_trim()), and what grows again in its place is not marked. So the
    // reserve is made a free block in the middle: blocks take what is free at the top, a small
    // last one stays allocated at its very end for good, and the others are freed. malloc_trim()
    // then only drops the reserve's pages, which come back as large ones when touched again.
    std::array<void*, 64> taken{};
    std::size_t count = 0;
    taken[count++] = probe;
    while (count < taken.size()) {
        const std::size_t top = mallinfo2().keepcost;
        if (top <= 2 * Margin)
            break;
        void* block = placed(std::malloc(std::min(top - Margin, largestHeapBlock - Margin)));
        if (block == nullptr)
            break;
        taken[count++] = block;
    }
    placed(std::malloc(Margin / 2));
    for (std::size_t i = 0; i < count; ++i)
        std::free(taken[i]);
    // Taking the blocks wrote a header at the start of each, and in memory marked for huge pages
    // each such write makes a whole large page resident: 14 MB for the default reserve before
    // anything was used. The free reserve's pages are dropped again here.
    malloc_trim(0);
    return marked;
#else
    (void)reserve;
    (void)largestHeapBlock;
    return false;
#endif
}

void returnFreedHeapMemory()
{
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool makePagesResident(const void* from, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes == 0)
        return true;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(from) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(from) + bytes + page - 1) / page * page;
    // One huge page's span a call: the kernel holds the process's memory map while it fills a
    // range, and a thread of ours that maps or protects memory meanwhile (the GUI thread, making a
    // picture) waits for the whole range, longer still while this worker waits for a processor.
    constexpr std::uintptr_t Span = std::uintptr_t(2) << 20;
    for (std::uintptr_t at = begin; at < end;) {
        const std::uintptr_t next = std::min(end, (at / Span + 1) * Span);
        if (madvise(reinterpret_cast<void*>(at), next - at, MADV_POPULATE_WRITE) != 0)
            return false;
        at = next;
    }
    return true;
#else
    (void)from;
    (void)bytes;
    return false;
#endif
}

bool writeEachPage(void* from, std::size_t bytes, const std::function<bool()>& stop)
{
    if (bytes == 0)
        return true;
    const long size = sysconf(_SC_PAGESIZE);
    const auto page = std::uintptr_t(size > 0 ? size : 4096);
    constexpr std::uintptr_t PagesAStep = 64;
    const auto begin = reinterpret_cast<std::uintptr_t>(from);
    const std::uintptr_t end = begin + bytes;
    std::uintptr_t written = 0;
    // The first byte, then the start of every later page the range reaches.
    for (std::uintptr_t at = begin; at < end; at = (at / page + 1) * page) {
        if (written++ % PagesAStep == 0 && stop && stop())
            return false;
        *reinterpret_cast<volatile unsigned char*>(at) = 0;
    }
    return true;
}

} // namespace orvane
