// Heap memory of the GUI thread touched ahead of need, on a worker.
#include "app/HeapPrefault.h"

#include <algorithm>
#include <cstdlib>

namespace orvane {

namespace {

// Below glibc's mapping threshold (32 MiB at most), so each comes from the heap and goes back to it;
// and few, as taking each writes the heap's bookkeeping on a page of its own on this thread.
constexpr std::size_t BlockBytes = std::size_t(30) << 20;
constexpr std::size_t PageBytes = 4096;
// How often the worker looks whether it should stop: a large page's worth.
constexpr std::size_t CancelCheckBytes = std::size_t(2) << 20;

// Blocks of `bytes` in all from the calling thread's heap.
std::vector<HeapPrefault::Block> takeBlocks(std::size_t bytes)
{
    std::vector<HeapPrefault::Block> blocks;
    for (std::size_t taken = 0; taken < bytes;) {
        const std::size_t size = std::min(BlockBytes, bytes - taken);
        auto* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr)
            break;
        blocks.push_back({block, size});
        taken += size;
    }
    return blocks;
}

// Writes a byte of each page of `blocks`; false when `context` was canceled first.
bool touchBlocks(const std::vector<HeapPrefault::Block>& blocks, const TaskContext& context)
{
    for (const HeapPrefault::Block& block : blocks) {
        for (std::size_t at = 0; at < block.size; at += PageBytes) {
            if (at % CancelCheckBytes == 0 && context.isCanceled())
                return false;
            static_cast<volatile char*>(block.bytes)[at] = 0;
        }
        // A block seldom starts on a page: its last bytes may lie on one page more.
        static_cast<volatile char*>(block.bytes)[block.size - 1] = 0;
    }
    return true;
}

} // namespace

HeapPrefault::HeapPrefault(std::size_t bytes, QObject* receiver)
    : m_blocks(std::make_shared<std::vector<Block>>(takeBlocks(bytes)))
{
    if (m_blocks->empty())
        return;
    // The blocks stay with this object; the worker only writes a byte of each page.
    m_task = startTask<bool>(receiver,
                             [blocks = m_blocks](TaskContext& context) { return touchBlocks(*blocks, context); }, {});
}

void HeapPrefault::touchAhead(std::size_t bytes, QObject* receiver, std::function<void()> touched)
{
    std::vector<Block> blocks = takeBlocks(bytes);
    if (blocks.empty())
        return;
    // Freed on the worker: a block goes back to the heap it came from, whichever thread frees it.
    startTask<bool>(
        receiver,
        [blocks = std::move(blocks)](TaskContext& context) {
            touchBlocks(blocks, context);
            for (const Block& block : blocks)
                std::free(block.bytes);
            return true;
        },
        [touched = std::move(touched)](TaskResult<bool>) {
            if (touched)
                touched();
        });
}

HeapPrefault::~HeapPrefault()
{
    m_task.cancel();
    m_task.waitForFinished();
    for (const Block& block : *m_blocks)
        std::free(block.bytes);
}

void HeapPrefault::waitUntilTouched() const
{
    m_task.waitForFinished();
}

} // namespace orvane
