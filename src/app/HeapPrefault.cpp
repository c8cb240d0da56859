// Heap memory of the GUI thread touched ahead of need, on a worker.
#include "app/HeapPrefault.h"

#include "app/canvas/SoftwareDriverTuning.h"
#include "platform/LargePageHeap.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace orvane {

namespace {

// At most this large: below glibc's mapping threshold (32 MiB at most), so each comes from the heap
// and goes back to it.
constexpr std::size_t BlockBytes = std::size_t(30) << 20;
// Freed memory leaves holes in the heap, and giving freed memory back to the system (after a file
// was read) drops their pages. The heap fills the smallest hole that fits first, so the thread's
// next blocks (a picture's lists and copies) land there and fault it in again, however much memory
// was touched ahead elsewhere. Blocks this small take those holes first, smallest first, and keep
// them while the memory is given back. A block that follows the last one in memory is twice its
// size, so that a hole is taken in a few blocks.
constexpr std::size_t FirstBlockBytes = std::size_t(64) << 10;
// Each block writes the heap's bookkeeping where it ends, on this thread, and where the pages were
// given back that write faults one in. In the heap's reserve, marked for huge pages, that is a whole
// large page the kernel clears first, milliseconds each: doubling through the reserve cost the GUI
// thread tens of milliseconds at the start of an open. Past a megabyte of blocks in a row the free
// area may be a large one, and the rest is asked of it in one block.
constexpr std::size_t LargestDoubledBytes = std::size_t(512) << 10;

// Where the heap will write the bookkeeping of the free memory left past a block of `next` bytes taken
// right after `last` (glibc's layout: a size word before each block, sizes rounded to 16 bytes).
const char* bookkeepingAfter(const HeapPrefault::Block& last, std::size_t next)
{
    constexpr std::size_t Word = sizeof(std::size_t);
    const auto spanOf = [](std::size_t bytes) {
        return std::max(4 * Word, (bytes + Word + 2 * Word - 1) & ~(2 * Word - 1));
    };
    return last.bytes + spanOf(last.size) + spanOf(next) - Word;
}
// Made resident from there: the bookkeeping's page, and a margin for small blocks the thread takes
// from the same free area in the meantime, which move the next block on.
constexpr std::size_t BookkeepingSpan = std::size_t(64) << 10;

// Takes blocks of `bytes` in all from the calling thread's heap, the holes in it first, one at a time.
class BlockTaker {
public:
    explicit BlockTaker(std::size_t bytes)
        : m_bytes(bytes)
    {}

    bool done() const { return m_taken >= m_bytes || m_failed; }
    // The size the next block is asked for.
    std::size_t nextSize() const { return std::min(m_next, m_bytes - m_taken); }

    // Takes the next block into `blocks` (whose last is the last taken); false once done.
    bool takeNext(std::vector<HeapPrefault::Block>& blocks)
    {
        while (!done()) {
            const std::size_t size = std::min(m_next, m_bytes - m_taken);
            auto* block = static_cast<char*>(std::malloc(size));
            if (block == nullptr) {
                m_failed = true;
                return false;
            }
            // A block right after the last one (beyond the heap's bookkeeping) comes from the same free area.
            const auto at = reinterpret_cast<std::uintptr_t>(block);
            const bool follows = !blocks.empty() && at > reinterpret_cast<std::uintptr_t>(blocks.back().bytes) &&
                                 at - reinterpret_cast<std::uintptr_t>(blocks.back().bytes) <= blocks.back().size + 64;
            if (m_askRest && !follows) {
                // The area was smaller than the rest, which came from elsewhere: given back, and the
                // area is taken on, doubling, so that all of a hole is taken before the budget is spent.
                std::free(block);
                m_askRest = false;
                m_mayAskRest = false;
                m_next = std::min(2 * blocks.back().size, BlockBytes);
                continue;
            }
            m_askRest = follows && m_mayAskRest && size >= LargestDoubledBytes;
            if (!follows) {
                m_next = FirstBlockBytes;
                m_mayAskRest = true;
            } else {
                m_next = m_askRest ? BlockBytes : std::min(2 * size, BlockBytes);
            }
            blocks.push_back({block, size});
            m_taken += size;
            return true;
        }
        return false;
    }

private:
    std::size_t m_bytes;
    std::size_t m_taken = 0;
    std::size_t m_next = FirstBlockBytes;
    bool m_askRest = false;
    bool m_mayAskRest = true; // cleared where the rest did not fit, until the next free area
    bool m_failed = false;
};

// Blocks of `bytes` in all from the calling thread's heap: the holes in it first.
std::vector<HeapPrefault::Block> takeBlocks(std::size_t bytes)
{
    std::vector<HeapPrefault::Block> blocks;
    BlockTaker taker(bytes);
    while (taker.takeNext(blocks)) {}
    return blocks;
}

// Writes a byte of each page of `blocks`; false when `context` was canceled first.
bool touchBlocks(const std::vector<HeapPrefault::Block>& blocks, const TaskContext& context)
{
    for (const HeapPrefault::Block& block : blocks) {
        if (!writeEachPage(block.bytes, block.size, [&context] { return context.isCanceled(); }))
            return false;
    }
    return true;
}

} // namespace

HeapPrefault::HeldBlocks::~HeldBlocks()
{
    for (const Block& block : blocks)
        std::free(block.bytes);
}

HeapPrefault::HeapPrefault(std::size_t bytes, QObject* receiver, Condition worthTouching)
    : m_blocks(std::make_shared<HeldBlocks>())
{
    m_blocks->blocks = takeBlocks(bytes);
    if (m_blocks->blocks.empty())
        return;
    // The worker only writes a byte of each page; it holds the blocks until it has stopped.
    m_tasks.push_back(
        startTask<bool>(receiver,
                        [blocks = m_blocks, worthTouching = std::move(worthTouching)](TaskContext& context) {
                            if (worthTouching && !worthTouching(context))
                                return false;
                            return touchBlocks(blocks->blocks, context);
                        },
                        {}));
}

HeapPrefault::HeapPrefault(std::size_t bytes, QObject* receiver, TakenInTurns, std::function<void()> whenTouched)
    : m_blocks(std::make_shared<HeldBlocks>())
    , m_turns(std::make_unique<QTimer>())
    , m_taking(bytes > 0)
    , m_whenTouched(std::move(whenTouched))
{
    if (bytes == 0)
        return;
    m_turns->setSingleShot(true);
    auto taker = std::make_shared<BlockTaker>(bytes);
    QObject::connect(m_turns.get(), &QTimer::timeout, m_turns.get(), [this, taker, receiver = QPointer(receiver)] {
        if (receiver.isNull() || !taker->takeNext(m_blocks->blocks)) {
            m_taking = false;
            tellWhenTouched();
            return;
        }
        const Block block = m_blocks->blocks.back();
        // Told through the timer, which goes with this object.
        ++m_touching;
        m_tasks.push_back(startTask<bool>(
            m_turns.get(), [block, held = m_blocks](TaskContext& context) { return touchBlocks({block}, context); },
            [this](TaskResult<bool>) {
                --m_touching;
                tellWhenTouched();
            }));
        if (taker->done()) {
            m_taking = false;
            return;
        }
        // One block a turn: the heap writes its bookkeeping just past each block it hands out, and
        // where that is memory not yet touched (in the heap's reserve, a whole huge page the kernel
        // clears first) the write cost this thread milliseconds, tens of them under load. A worker
        // makes that page resident first, where the next block will end if it follows this one,
        // and the next turn comes once it has.
        QTimer* turns = m_turns.get();
        m_tasks.push_back(startTask<bool>(
            turns,
            [at = bookkeepingAfter(block, taker->nextSize())](TaskContext&) {
                return makePagesResident(at, BookkeepingSpan);
            },
            [turns](TaskResult<bool>) { turns->start(0); }));
    });
    m_turns->start(0);
}

void HeapPrefault::tellWhenTouched()
{
    if (m_taking || m_touching > 0 || !m_whenTouched)
        return;
    const std::function<void()> tell = std::move(m_whenTouched);
    m_whenTouched = nullptr;
    tell();
}

namespace {

// Memory touched ahead for something the receiver makes next: goes with the receiver, or gives the
// memory back and tells once it is touched.
class TouchedAhead : public QObject {
public:
    TouchedAhead(std::size_t bytes, QObject* receiver, std::function<void()> touched)
        : QObject(receiver)
        , m_touched(std::move(touched))
    {
        m_prefault.emplace(bytes, this, HeapPrefault::TakenInTurns{},
                           [this] { QTimer::singleShot(0, this, [this] { giveBack(); }); });
    }

private:
    void giveBack()
    {
        m_prefault.reset();
        const std::function<void()> touched = std::move(m_touched);
        deleteLater();
        if (touched)
            touched();
    }

    std::function<void()> m_touched;
    std::optional<HeapPrefault> m_prefault;
};

} // namespace

void HeapPrefault::touchAhead(std::size_t bytes, QObject* receiver, std::function<void()> touched)
{
    if (bytes == 0 || receiver == nullptr)
        return;
    // Pictures live in this process's memory only with a software driver; elsewhere nothing is taken,
    // and `touched` runs in a turn of its own all the same.
    if (!SoftwareDriverTuning::neededWithoutWaiting()) {
        QTimer::singleShot(0, receiver, std::move(touched));
        return;
    }
    // Taking tens of megabytes at once cost the GUI thread a huge page cleared for every large block
    // (the heap writes its bookkeeping where each ends) while a file dialog showed; in turns, a worker
    // makes each such page resident first.
    new TouchedAhead(bytes, receiver, std::move(touched));
}

HeapPrefault::~HeapPrefault()
{
    if (m_turns)
        m_turns->stop();
    for (TaskHandle& task : m_tasks)
        task.cancel();
    // The blocks go with the last of this object and the workers still touching them (each looks
    // whether to stop every few megabytes).
}

bool HeapPrefault::allTaken() const
{
    return !m_taking;
}

void HeapPrefault::waitUntilTouched() const
{
    for (const TaskHandle& task : m_tasks)
        task.waitForFinished();
}

} // namespace orvane
