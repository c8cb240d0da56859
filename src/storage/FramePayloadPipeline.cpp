// Frame payloads for the container writer, produced ahead of it on worker threads.
#include "storage/FramePayloadPipeline.h"

#include "storage/FrameFileStore.h"

#include <chrono>
#include <stdexcept>

namespace orvane {

namespace {

// Builds frame payloads on worker threads and hands them to a single consumer in job order.
// Workers claim rising job numbers under m_mutex, build unlocked, then store the payload or its
// exception in the ring slot at the job number modulo the ring size. Each take empties one slot
// and returns its cost to the byte window, which lets workers claim further. Without workers, take
// builds the payload itself.
constexpr std::size_t kRingSlots = 8192;
constexpr auto kPoll = std::chrono::milliseconds(2);

} // namespace

FramePayload makeFramePayload(const FrameColorRef& ref)
{
    FramePayload p;
    const auto* store = ref.resident ? nullptr : dynamic_cast<const FrameFileStore*>(ref.source.get());
    if (store) {
        RawFramePayload raw = store->readRawBlock(ref.frameIndex);
        // A stored frame of another shape than its reference claims would make the file unreadable.
        if (raw.points != ref.lampCount)
            throw std::runtime_error("帧数据长度与灯点布局不一致。");
        p.bytes = std::move(raw.bytes);
        p.points = raw.points;
        p.channels = raw.channels;
        p.crc32 = raw.crc32;
        return p;
    }
    const ColorRead colors = ref.colors();
    p.bytes = packFramePayloadChoosingChannels(*colors, p.channels);
    p.points = std::uint32_t(colors->size());
    p.crc32 = frameCrc32(p.bytes);
    return p;
}

FramePayloadPipeline::FramePayloadPipeline(const std::vector<const FrameColorRef*>& jobs, int workers,
                                           std::uint64_t windowBytes, const FrameReadCache& cache)
    : m_jobs(jobs)
    , m_windowBytes(windowBytes)
    , m_cache(cache)
{
    if (workers <= 0)
        return;
    m_ring.resize(std::min(kRingSlots, std::max<std::size_t>(jobs.size(), 1)));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

FramePayloadPipeline::~FramePayloadPipeline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

std::uint64_t FramePayloadPipeline::cost(std::size_t job) const
{
    // Added at the claim and subtracted in take, so a job must give the same value both times or
    // m_bytesOut drifts; 1000 colours count as 5064.
    return m_jobs[job]->colorCount() * 5 + 64;
}

bool FramePayloadPipeline::readersActive() const
{
    return m_cache.activeReaders.load(std::memory_order_acquire) > 0;
}

void FramePayloadPipeline::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto claimable = [this] {
            // The ring bound keeps a slot from being overwritten before it is taken: with 8192
            // slots, job 8192 shares slot 0 and waits until job 0 is consumed. A frame larger than
            // the whole window is still let in once nothing is out; otherwise take would wait for
            // it forever.
            return m_nextClaim < m_jobs.size() && m_nextClaim < m_consumed + m_ring.size()
                && (m_bytesOut == 0 || m_bytesOut + cost(m_nextClaim) <= m_windowBytes);
        };
        while (!m_stop && m_nextClaim < m_jobs.size() && (!claimable() || readersActive()))
            m_workAvailable.wait_for(lock, kPoll);
        if (m_stop || m_nextClaim >= m_jobs.size())
            return;
        const std::size_t job = m_nextClaim++;
        m_bytesOut += cost(job);
        lock.unlock();
        Slot done;
        try {
            done.payload = makeFramePayload(*m_jobs[job]);
        } catch (...) {
            done.error = std::current_exception();
        }
        done.ready = true;
        lock.lock();
        m_ring[job % m_ring.size()] = std::move(done);
        m_slotReady.notify_all();
    }
}

FramePayload FramePayloadPipeline::take(std::size_t index, const std::function<void()>& whileReadersActive)
{
    if (index >= m_jobs.size())
        throw std::logic_error("Frame payload order mismatch");
    if (m_workers.empty()) {
        while (readersActive())
            whileReadersActive(), std::this_thread::sleep_for(kPoll);
        return makeFramePayload(*m_jobs[index]);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    Slot& slot = m_ring[index % m_ring.size()];
    while (!slot.ready) {
        if (m_slotReady.wait_for(lock, kPoll) == std::cv_status::timeout && readersActive()) {
            lock.unlock();
            whileReadersActive();
            lock.lock();
        }
    }
    Slot taken = std::move(slot);
    // Moving from the slot leaves its ready flag set, so without this reset the next job sharing
    // the slot would look finished too early.
    slot = Slot{};
    m_consumed = index + 1;
    m_bytesOut -= cost(index);
    lock.unlock();
    m_workAvailable.notify_all();
    // Rethrown after the window and the consumed count are updated, so a failed job does not keep
    // its share.
    if (taken.error)
        std::rethrow_exception(taken.error);
    return std::move(taken.payload);
}

} // namespace orvane
