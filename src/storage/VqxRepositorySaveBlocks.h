// Memory and threads a container save works with: block memory on huge pages, the buffers a
// block is packed and encoded in, spare memory for copied blocks, the encoder threads, and a
// replaced file held open until it can be let go of off the saving thread.
#pragma once

#include "storage/FrameBlock.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <new>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvane::containersave {

// Memory for a block: on Linux anonymous pages asked to be huge, since first touching a
// block's worth of fresh 4 KiB pages costs far more than touching a few huge ones (each small
// page is a fault and a page-table update). Contents start undefined.
class BlockMemory {
public:
    BlockMemory() = default;
    explicit BlockMemory(std::uint64_t bytes)
    {
#ifdef __linux__
        constexpr std::uint64_t kHuge = 2 * 1024 * 1024;
        const std::uint64_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        m_mapped = std::size_t(rounded + kHuge); // room to start on a huge-page boundary
        void* mapped = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        m_base = mapped;
        const auto at = (reinterpret_cast<std::uintptr_t>(mapped) + kHuge - 1) / kHuge * kHuge;
        m_data = reinterpret_cast<char*>(at);
        ::madvise(m_data, std::size_t(rounded), MADV_HUGEPAGE); // only advice: small pages work too
#else
        m_owned.reset(new char[bytes]);
        m_data = m_owned.get();
#endif
        m_size = bytes;
    }
    ~BlockMemory()
    {
        release();
    }
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;
    BlockMemory& operator=(BlockMemory&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
#ifdef __linux__
            m_base = std::exchange(other.m_base, nullptr);
            m_mapped = std::exchange(other.m_mapped, 0);
#else
            m_owned = std::move(other.m_owned);
#endif
        }
        return *this;
    }

    char* data() const
    {
        return m_data;
    }
    std::uint64_t size() const
    {
        return m_size;
    }

private:
    void release()
    {
#ifdef __linux__
        if (m_base)
            ::munmap(m_base, m_mapped);
        m_base = nullptr;
#else
        m_owned.reset();
#endif
        m_data = nullptr;
        m_size = 0;
    }

    char* m_data = nullptr;
    std::uint64_t m_size = 0;
#ifdef __linux__
    void* m_base = nullptr;
    std::size_t m_mapped = 0;
#else
    std::unique_ptr<char[]> m_owned;
#endif
};

// One block on its way to the file: the frames packed into it (jobs [firstJob, endJob), all of
// one shape) and their encoded bytes. A save keeps a few and reuses them from block to block, so
// a long save touches fresh pages only for its first blocks.
struct BlockBuffer {
    BlockMemory raw;
    std::uint64_t rawSize = 0;
    BlockMemory encoded;
    FrameBlockEncoding encoding;
    std::size_t firstJob = 0;
    std::size_t endJob = 0;
    std::uint32_t points = 0;
    std::uint32_t channels = 0;
    std::vector<std::uint32_t> frameCrcs;
    // A frame packed after the block's bytes that did not join it (another channel count): the
    // next block packed here starts with it without reading it again.
    std::size_t carriedJob = SIZE_MAX;
    std::uint64_t carriedAt = 0;
    std::uint32_t carriedChannels = 0;

    void reserveRaw(std::uint64_t bytes)
    {
        if (raw.size() < bytes) {
            raw = BlockMemory(); // before the new one: never both at once
            raw = BlockMemory(bytes);
        }
    }

    const char* storedBytes() const { return encoding.codec == FrameBlockCodec::Zstd ? encoded.data() : raw.data(); }
};

// Encodes a block's packed frames in place; the raw checksum is combined from the frames' own.
inline void encodeBlockBuffer(BlockBuffer& buffer, const FrameBlockSettings& settings)
{
    const std::uint64_t frameBytes = buffer.rawSize / buffer.frameCrcs.size();
    std::uint32_t rawCrc = 0;
    for (const std::uint32_t crc : buffer.frameCrcs)
        rawCrc = combineFrameCrc32(rawCrc, crc, frameBytes);
    const std::uint64_t needed = frameBlockOutputCapacity(buffer.rawSize);
    if (buffer.encoded.size() < needed) {
        buffer.encoded = BlockMemory();
        buffer.encoded = BlockMemory(needed);
    }
    buffer.encoding = encodeFrameBlockInto(buffer.raw.data(), buffer.rawSize, rawCrc, settings, buffer.encoded.data(),
                                           buffer.encoded.size());
}

// Memory of copied blocks the writer has written, handed back for the next blocks to be read
// into: a long re-save then reads into warm memory instead of the allocator returning written
// blocks to the system and faulting fresh pages in for the next ones.
class SpareBytes {
public:
    explicit SpareBytes(std::uint64_t limitBytes)
        : m_limitBytes(limitBytes)
    {}

    QByteArray take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.empty())
            return {};
        QByteArray memory = std::move(m_kept.back());
        m_kept.pop_back();
        m_bytes -= std::uint64_t(memory.capacity());
        return memory;
    }

    void give(QByteArray memory)
    {
        if (!memory.isDetached())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bytes + std::uint64_t(memory.capacity()) > m_limitBytes)
            return;
        m_bytes += std::uint64_t(memory.capacity());
        m_kept.push_back(std::move(memory));
    }

private:
    const std::uint64_t m_limitBytes;
    std::mutex m_mutex;
    std::vector<QByteArray> m_kept;
    std::uint64_t m_bytes = 0;
};

// Threads that encode blocks for one save, started once: each keeps its memory and compression
// context from block to block instead of a new thread touching fresh memory for every block.
class BlockEncoders {
public:
    explicit BlockEncoders(std::size_t threads)
    {
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~BlockEncoders()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_queue.clear(); // their results are no longer awaited
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    BlockEncoders(const BlockEncoders&) = delete;
    BlockEncoders& operator=(const BlockEncoders&) = delete;

    std::future<void> submit(std::packaged_task<void()> job)
    {
        std::future<void> result = job.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
        return result;
    }

private:
    void work()
    {
        for (;;) {
            std::packaged_task<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads; // last: joined before the rest goes
};

// A file about to lose its last name, kept open so that freeing its blocks waits for the close.
class ReplacedFile {
public:
    ReplacedFile() = default;
    ~ReplacedFile() { reset(-1); }
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    void reset(int descriptor)
    {
#ifdef __linux__
        if (m_descriptor >= 0)
            ::close(m_descriptor);
#endif
        m_descriptor = descriptor;
    }
    // Nothing waits for the close: the file is only read, and by no one. The save has already
    // succeeded when this runs, so a thread that cannot start closes the file here instead.
    void closeInBackground() noexcept
    {
#ifdef __linux__
        if (m_descriptor < 0)
            return;
        const int descriptor = std::exchange(m_descriptor, -1);
        try {
            std::thread([descriptor] { ::close(descriptor); }).detach();
        } catch (...) {
            ::close(descriptor);
        }
#endif
    }

private:
    int m_descriptor = -1;
};


} // namespace orvane::containersave
