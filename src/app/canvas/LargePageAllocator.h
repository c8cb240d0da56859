// Allocator for large lookup arrays read at random: asks Linux for 2 MiB pages where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace orvane {

// A hit test reads a few entries far apart in an array of tens of megabytes; with 4 KiB pages
// nearly every read also misses the address translation cache. Blocks of 4 MiB and more are
// mapped afresh (reused heap memory already has small pages), aligned to 2 MiB and marked for
// transparent huge pages (a hint; the kernel may decline).
template<typename T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t LargePage = std::size_t(2) << 20;
    static constexpr std::size_t Threshold = std::size_t(4) << 20;

    LargePageAllocator() = default;
    template<typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < Threshold)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = roundedSize(bytes);
#ifdef __linux__
        void* mapped = mmap(nullptr, rounded + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (const std::size_t tail = start + rounded + LargePage - (aligned + rounded))
            munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<T*>(aligned);
#else
        return static_cast<T*>(::operator new(rounded, std::align_val_t(LargePage)));
#endif
    }

    void deallocate(T* block, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < Threshold) {
            ::operator delete(block);
            return;
        }
#ifdef __linux__
        munmap(block, roundedSize(bytes));
#else
        ::operator delete(block, std::align_val_t(LargePage));
#endif
    }

    static std::size_t roundedSize(std::size_t bytes)
    {
        return (bytes + LargePage - 1) / LargePage * LargePage;
    }

    template<typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// A vector whose storage comes from LargePageAllocator.
template<typename T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

} // namespace orvane
