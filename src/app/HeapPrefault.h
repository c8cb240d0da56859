// Heap memory of the GUI thread touched ahead of need, on a worker.
#pragma once

#include "jobs/BackgroundTask.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace orvane {

// The first time a page of memory is touched costs a fault, and the GUI thread touches tens of
// megabytes at once for a window's first picture or the first picture of a large design just
// read (framebuffers, the window's picture, the lists of what to draw). This takes memory from
// the calling thread's heap while that thread still has other work (building the window, waiting
// for a file to be read), has a worker touch every page of it, and gives it back to the heap
// touched when destroyed, where the thread's next blocks find it.
class HeapPrefault {
public:
    // Takes `bytes` (none for 0) in blocks small enough to come from the heap, the holes freed
    // memory left in it first (whose pages giving memory back drops, and the thread's next blocks
    // take first); `receiver` is the object whose thread took them.
    HeapPrefault(std::size_t bytes, QObject* receiver);
    // Stops the worker (waiting for it) and gives the memory back.
    ~HeapPrefault();
    HeapPrefault(const HeapPrefault&) = delete;
    HeapPrefault& operator=(const HeapPrefault&) = delete;

    // The blocks taken, for tests: each touched once the worker is done.
    struct Block {
        char* bytes = nullptr;
        std::size_t size = 0;
    };
    const std::vector<Block>& blocks() const { return *m_blocks; }
    // Blocks until the worker is done.
    void waitUntilTouched() const;

    // The same for memory that something on the calling thread takes soon: the worker gives the
    // blocks back to the heap as soon as it touched them, and then `touched` runs on `receiver`'s
    // thread (unless `receiver` is gone), where that thing is best made at once, before the thread's
    // other blocks take the memory. Nothing happens for 0 bytes.
    static void touchAhead(std::size_t bytes, QObject* receiver, std::function<void()> touched);

private:
    std::shared_ptr<std::vector<Block>> m_blocks;
    TaskHandle m_task;
};

} // namespace orvane
