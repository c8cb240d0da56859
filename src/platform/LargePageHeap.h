// Backing the program's heap with 2 MiB pages where Linux offers them.
#pragma once

#include <cstddef>
#include <functional>

namespace orvane {

// Every page of memory a process touches for the first time costs a fault; on virtual machines
// a fault of a 4 KiB page can cost as much as clearing a whole 2 MiB one. Starting the window
// touches tens of megabytes at once (the OpenGL framebuffers, the window's backing picture), and
// so does every first gesture over a large design.
//
// This makes the allocator take blocks up to `largestHeapBlock` bytes from the heap (not from a
// mapping of their own each), grows the heap by `reserve` bytes ahead of use and marks that part
// for transparent huge pages; the reserve stays in the heap when freed memory is given back.
// Nothing is touched: the reserve costs address space only, until used. Call it first thing in
// main(), before threads start. Returns whether the heap was marked; false where the allocator
// is not glibc's, the kernel declines, or the heap cannot grow (the program then runs with small
// pages as before).
constexpr std::size_t DefaultHeapReserve = std::size_t(256) << 20;
constexpr std::size_t DefaultLargestHeapBlock = std::size_t(32) << 20;
bool reserveLargePageHeap(std::size_t reserve = DefaultHeapReserve,
                          std::size_t largestHeapBlock = DefaultLargestHeapBlock);

// Gives the pages of freed heap memory back to the system (glibc keeps them otherwise, a few hundred
// megabytes after a large project went). Walks every arena's free blocks: call it on a worker, after
// something large was freed.
void returnFreedHeapMemory();

// Makes the pages of `bytes` bytes from `from` resident as a write to each would, without writing
// anything: safe on memory the allocator or another thread is using. False where the system cannot
// or where part of the range is not writable memory of the process (the rest may then be resident).
bool makePagesResident(const void* from, std::size_t bytes);

// Writes a zero byte into each page of `bytes` bytes from `from` (every page the range touches), so
// that the page faults are taken by the calling thread and not by whoever writes there next. Asks
// `stop` every 64 pages and returns false when it said yes; true once every page was written.
bool writeEachPage(void* from, std::size_t bytes, const std::function<bool()>& stop);

} // namespace orvane
