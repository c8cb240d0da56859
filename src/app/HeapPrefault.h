// Heap memory of the GUI thread touched ahead of need, on a worker.
#pragma once

#include "jobs/BackgroundTask.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QTimer;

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
    // take first); `receiver` is the object whose thread took them. With `worthTouching`, the worker
    // asks it first and touches nothing when it answers false: the blocks then cost no memory.
    using Condition = std::function<bool(const TaskContext&)>;
    HeapPrefault(std::size_t bytes, QObject* receiver, Condition worthTouching = {});
    // The same, but the blocks are taken in turns of the calling thread's event loop, beginning with
    // the next, one a turn: where freed memory was given back, taking a block faults pages in on
    // that thread (in the heap's reserve a whole huge page each), and taking tens of megabytes at
    // once was a wait of tens of milliseconds, while an open's progress shows.
    // `whenTouched` (when given) runs on that thread once every block is taken and touched, or taking
    // stopped because `receiver` went.
    struct TakenInTurns {};
    HeapPrefault(std::size_t bytes, QObject* receiver, TakenInTurns, std::function<void()> whenTouched = {});
    // Stops taking blocks and the workers, and gives the memory back: at once where no worker is
    // still touching it, otherwise as the last of them stops (this thread never waits for one: a
    // worker may be kept from the processor for as long as this thread's own work fills it).
    ~HeapPrefault();
    HeapPrefault(const HeapPrefault&) = delete;
    HeapPrefault& operator=(const HeapPrefault&) = delete;

    // The blocks taken, for tests: each touched once the worker is done.
    struct Block {
        char* bytes = nullptr;
        std::size_t size = 0;
    };
    const std::vector<Block>& blocks() const { return m_blocks->blocks; }
    // Whether every block is taken (taken in turns, later than made).
    bool allTaken() const;
    // Blocks until the workers are done with the blocks taken so far.
    void waitUntilTouched() const;

    // The same for memory that something on the calling thread takes soon: the blocks are taken in
    // turns, beginning with the next, go back to the heap once all are touched, and then `touched`
    // runs on `receiver`'s thread in a turn of its own (unless `receiver` is gone), where that thing
    // is best made at once, before the thread's other blocks take the memory. Nothing happens for 0
    // bytes.
    static void touchAhead(std::size_t bytes, QObject* receiver, std::function<void()> touched);

private:
    // The blocks, freed by whoever lets go of them last: this object or a worker touching them.
    struct HeldBlocks {
        HeldBlocks() = default;
        HeldBlocks(const HeldBlocks&) = delete;
        HeldBlocks& operator=(const HeldBlocks&) = delete;
        ~HeldBlocks();
        std::vector<Block> blocks;
    };
    std::shared_ptr<HeldBlocks> m_blocks;
    std::vector<TaskHandle> m_tasks;
    void tellWhenTouched();

    std::unique_ptr<QTimer> m_turns; // takes the blocks when they are taken in turns
    bool m_taking = false;           // blocks are still to be taken in turns
    int m_touching = 0;              // blocks taken in turns whose worker is not done
    std::function<void()> m_whenTouched;
};

} // namespace orvane
