// Container save: frames streamed into blocks (still-used blocks copied unchanged), frames
// stored once per origin, payloads packed, copied blocks read and new blocks encoded on worker
// threads while the calling thread joins payloads into blocks and writes everything in order,
// so the file never depends on the thread count.
#include "storage/VqxRepository.h"

#include "model/OrderedPipeline.h"
#include "storage/AnimationAuthoringJson.h"
#include "storage/FrameFileStore.h"
#include "storage/FramePayload.h"
#include "storage/PreviousProjectVersion.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectJsonValues.h"
#include "storage/StorageErrors.h"
#include "storage/VqxFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#endif

namespace orvane {

void writeProjectBytes(QIODevice& device, const QByteArray& bytes)
{
    writeAllBytes(device, bytes, "工程写入失败：%1");
}

namespace {

using namespace vqx;

// Identity of a frame's colour origin: (source, frame index) or (resident list, 0).
struct OriginKey {
    const void* origin = nullptr;
    std::uint64_t index = 0;
    friend bool operator==(const OriginKey&, const OriginKey&) = default;
};
struct OriginKeyHash {
    std::size_t operator()(const OriginKey& k) const noexcept
    {
        return std::hash<const void*>()(k.origin) ^ (std::hash<std::uint64_t>()(k.index) * 0x9E3779B97F4A7C15ULL);
    }
};

OriginKey originOf(const FrameColorRef& ref)
{
    if (ref.resident)
        return {ref.resident.get(), 0};
    return {ref.source.get(), ref.source ? ref.frameIndex : 0};
}

// The store behind a frame whose colours come from a frame file store (resident colours win).
const FrameFileStore* storeOf(const FrameColorRef& ref)
{
    return ref.resident ? nullptr : dynamic_cast<const FrameFileStore*>(ref.source.get());
}

[[noreturn]] void throwLampMismatch()
{
    throw std::runtime_error("帧数据长度与灯点布局不一致。");
}

// The compact text of `object` without its closing brace, ready for more members.
QByteArray openObjectText(const QJsonObject& object)
{
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    text.chop(1);
    return text;
}

// [frame id, durationMs, block, index in block], after a comma unless it is the first.
void appendFrameReference(QByteArray& out, bool first, const AnimationFrame& frame, const FrameLocation& location)
{
    char text[96];
    char* p = text;
    if (!first)
        *p++ = ',';
    *p++ = '[';
    *p++ = '"';
    p = std::to_chars(p, text + sizeof text, frame.id).ptr;
    *p++ = '"';
    *p++ = ',';
    p = std::to_chars(p, text + sizeof text, frame.durationMs).ptr;
    *p++ = ',';
    p = std::to_chars(p, text + sizeof text, location.block).ptr;
    *p++ = ',';
    p = std::to_chars(p, text + sizeof text, location.indexInBlock).ptr;
    *p++ = ']';
    out.append(text, p - text);
}

struct StoreBlock {
    const FrameFileStore* store = nullptr;
    std::uint64_t block = 0;
};

constexpr FrameLocation kNotWritten{~std::uint64_t(0), 0};
constexpr int kMaxPayloadWorkers = 4;
constexpr int kMaxEncoderThreads = 16;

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

// Memory of one block on its way to the file: the raw bytes the writer joins and the encoded
// bytes. A save keeps a few and reuses them from block to block: a long save then touches
// fresh pages only for its first blocks, and freeing joined payloads never hands memory back
// to the system only to fault it in again for the next block.
struct BlockBuffer {
    BlockMemory raw;
    std::uint64_t rawSize = 0;
    BlockMemory encoded;
    FrameBlockEncoding encoding;
    std::future<void> touched; // while an encoder touches its fresh pages

    // Faults every page of the raw memory in once.
    void touchRaw() const
    {
        volatile char* const data = raw.data();
        for (std::uint64_t at = 0; at < raw.size(); at += 4096)
            data[at] = 0;
    }

    const char* storedBytes() const { return encoding.codec == FrameBlockCodec::Zstd ? encoded.data() : raw.data(); }
};

// Encodes a block's joined payloads (all of one length) in place; the raw checksum is combined
// from the frames' own.
void encodeBlockBuffer(BlockBuffer& buffer, const std::vector<std::uint32_t>& frameCrcs,
                       const FrameBlockSettings& settings)
{
    const std::uint64_t frameBytes = buffer.rawSize / frameCrcs.size();
    std::uint32_t rawCrc = 0;
    for (const std::uint32_t crc : frameCrcs)
        rawCrc = combineFrameCrc32(rawCrc, crc, frameBytes);
    const std::uint64_t needed = frameBlockOutputCapacity(buffer.rawSize);
    if (buffer.encoded.size() < needed) {
        buffer.encoded = BlockMemory(); // before the new one: never both at once
        buffer.encoded = BlockMemory(needed);
    }
    buffer.encoding = encodeFrameBlockInto(buffer.raw.data(), buffer.rawSize, rawCrc, settings, buffer.encoded.data(),
                                           buffer.encoded.size());
}

struct StoreUsage {
    std::vector<std::uint8_t> referenced;      // per store frame number
    std::vector<std::uint64_t> distinctFrames; // per block
    std::vector<FrameLocation> written;        // per store frame number: where it went in the new file
};

// Payload memory the writer hands back once it has joined a payload into its block, for the
// next frames to be packed into: packing then reuses warm memory instead of the allocator
// returning joined payloads to the system and faulting fresh pages in for the next ones.
class PayloadMemory {
public:
    explicit PayloadMemory(std::uint64_t limitBytes)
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
            return; // still shared with its origin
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

class ContainerWriter {
public:
    ContainerWriter(const VqxRepository& repository, const QString& path, const ProjectDocument& document,
                    const ProgressCallback& progress)
        : m_repo(repository)
        , m_path(path)
        , m_document(document)
        , m_progress(progress)
        , m_cache(*document.frameReadCache)
        , m_payloadMemory(2 * repository.settings.blockBytes)
    {
        const int threads =
            repository.workerThreads > 0 ? repository.workerThreads : std::max(1, QThread::idealThreadCount());
        if (threads > 1) {
            // Encoding costs several times what packing and joining cost: every thread given
            // encodes, except that from five threads on a fifth of them pack frames; with fewer,
            // the writer packs between its writes.
            m_payloadWorkers = threads >= 5 ? std::clamp(threads / 5, 1, kMaxPayloadWorkers) : 0;
            m_encoderThreads = std::min(threads - m_payloadWorkers, kMaxEncoderThreads);
            m_copyReaders = 1;
        }
        // Each block buffer holds up to two blocks of memory: one per encoder and the one being joined.
        m_maxBuffers = m_encoderThreads > 0 ? std::size_t(m_encoderThreads) + 1 : 1;
    }

    ProjectSaveResult run();

private:
    void report(ProjectSaveStage stage, std::int64_t done, std::int64_t total) const
    {
        if (m_progress)
            m_progress(stage, done, total);
    }
    void waitReaders() const { waitForPlaybackReaders(m_cache, m_progress, m_handled, m_count); }

    void planFrames();
    bool copiesBlock(const FrameFileStore* store, std::uint64_t block) const;
    void writeFrames(QByteArray& effects);
    FrameLocation placeCopiedBlock(const StoreBlock& copy, QByteArray stored, const FrameColorRef& ref);
    FrameLocation placePayload(const FrameColorRef& ref, const OriginKey& key, FramePayload payload);
    FrameLocation* storeSlot(const FrameColorRef& ref);
    const FrameLocation* findWritten(const FrameColorRef& ref, const OriginKey& key);
    BlockBuffer* takeBlockBuffer(std::uint64_t firstPayloadBytes);
    void flushPending();
    void writeEncoded(std::size_t recordIndex, const BlockBuffer& buffer);
    void writeFrontEncode();
    void drainEncodes();
    void writeBlockBytes(const char* data, std::uint64_t size);
    QByteArray designText() const;
    QByteArray buildIndex(const QByteArray& effects, QByteArray start) const;
    void keepPreviousVersion();

    const VqxRepository& m_repo;
    const QString m_path;
    const ProjectDocument& m_document;
    const ProgressCallback& m_progress;
    const FrameReadCache& m_cache;
    int m_payloadWorkers = 0;
    int m_encoderThreads = 0; // 0: blocks are encoded by the writer itself
    int m_copyReaders = 0;
    std::size_t m_maxBuffers = 1;
    PayloadMemory m_payloadMemory;

    QSaveFile m_file;
    std::uint64_t m_position = 0;
    std::uint64_t m_writebackStarted = 0;
    std::int64_t m_count = 0;
    std::int64_t m_handled = 0;

    std::unordered_map<const FrameFileStore*, StoreUsage> m_usage;
    std::vector<const FrameColorRef*> m_jobs; // frames needing a payload, in first-use order
    std::vector<StoreBlock> m_copies;         // blocks copied whole, in first-use order
    std::unordered_map<OriginKey, FrameLocation, OriginKeyHash> m_written; // origins outside stores
    const FrameFileStore* m_lastStore = nullptr;
    StoreUsage* m_lastUsage = nullptr;
    std::vector<FrameBlockRecord> m_records;

    std::vector<std::unique_ptr<BlockBuffer>> m_buffers; // at most m_maxBuffers
    std::vector<BlockBuffer*> m_freeBuffers;
    BlockBuffer* m_filling = nullptr; // payloads of the last record, all of one length, joined here
    struct EncodeJob {
        std::size_t recordIndex;
        BlockBuffer* buffer;
        std::future<void> encoded;
    };
    std::deque<EncodeJob> m_encodes;
    std::unique_ptr<BlockEncoders> m_encoders; // started with the first block to encode; stopped before the buffers go
};

ProjectSaveResult ContainerWriter::run()
{
    checkFrameBlockSettings(m_repo.settings);
    const std::vector<std::string> errors = m_document.validate();
    if (!errors.empty())
        throw std::runtime_error(errors.front());
    report(ProjectSaveStage::Preparing, 0, 0);

    checkFileNameLength(m_path);
    m_file.setFileName(m_path);
    m_file.setDirectWriteFallback(false);
    if (!m_file.open(QIODevice::WriteOnly))
        throwDeviceError("无法创建工程：%1", m_file);

    QByteArray header(kHeaderV2, 8);
    header.append(QByteArray(8, '\0'));
    writeProjectBytes(m_file, header);
    m_position = kHeaderBytes;

    planFrames();
    if (std::uint64_t(m_count) > kMaxFrames)
        throw std::runtime_error("工程总帧数超过 1,000,000。");

    std::future<QByteArray> design =
        std::async(m_encoderThreads > 0 ? std::launch::async : std::launch::deferred, [this] { return designText(); });
    QByteArray effects;
    writeFrames(effects);
    flushPending();
    drainEncodes();

    const QByteArray index = buildIndex(effects, design.get());
    if (std::uint64_t(index.size()) > kMaxIndexBytes)
        throw std::runtime_error("工程设计与索引超过 512 MiB 上限。");
    if (m_position + std::uint64_t(index.size()) + kTrailerBytes > kMaxFileBytes)
        throw std::runtime_error("工程超过当前 80 GiB 文件上限。");
    QByteArray trailer(kTrailerMagic, 8);
    appendLittleEndian(trailer, m_position, 8);
    appendLittleEndian(trailer, std::uint64_t(index.size()), 4);
    appendLittleEndian(trailer, frameCrc32(index), 4);
    writeProjectBytes(m_file, index);
    writeProjectBytes(m_file, trailer);
    report(ProjectSaveStage::Finalizing, 0, 0);

    keepPreviousVersion();
    if (!m_file.commit())
        throwDeviceError("工程保存提交失败：%1", m_file);
    report(ProjectSaveStage::Committed, m_count, m_count);
    return ProjectSaveResult{true, QString(), QJsonObject()};
}

void ContainerWriter::planFrames()
{
    for (const EffectRecord& effect : m_document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            ++m_count;
            const FrameFileStore* store = storeOf(frame.colors);
            if (!store || !store->complete() || frame.colors.frameIndex >= store->frames().size())
                continue;
            StoreUsage& usage = m_usage[store];
            if (usage.referenced.empty()) {
                usage.referenced.assign(store->frames().size(), 0);
                usage.distinctFrames.assign(store->blocks().size(), 0);
                usage.written.assign(store->frames().size(), kNotWritten);
            }
            if (!usage.referenced[frame.colors.frameIndex]) {
                usage.referenced[frame.colors.frameIndex] = 1;
                ++usage.distinctFrames[store->frames()[frame.colors.frameIndex].block];
            }
        }
    }
    if (std::uint64_t(m_count) > kMaxFrames)
        return;
    // The frames that will need their payload and the blocks copied whole, each in the order
    // the writer reaches them, so that both can be prepared ahead of it.
    std::unordered_set<OriginKey, OriginKeyHash> planned;
    std::unordered_set<OriginKey, OriginKeyHash> copied;
    for (const EffectRecord& effect : m_document.effects) {
        for (const AnimationFrame& frame : effect.frames) {
            const FrameFileStore* store = storeOf(frame.colors);
            if (store && copiesBlock(store, frame.colors.frameIndex)) {
                const std::uint64_t block = store->frames()[frame.colors.frameIndex].block;
                if (copied.insert(OriginKey{store, block}).second)
                    m_copies.push_back(StoreBlock{store, block});
            } else if (planned.insert(originOf(frame.colors)).second) {
                m_jobs.push_back(&frame.colors);
            }
        }
    }
}

// True when the frame's block is copied whole: reuse allowed, checksums known, every frame used.
bool ContainerWriter::copiesBlock(const FrameFileStore* store, std::uint64_t frameIndex) const
{
    if (!m_repo.reuseStoredBlocks)
        return false;
    const auto it = m_usage.find(store);
    if (it == m_usage.end() || frameIndex >= store->frames().size())
        return false;
    const std::uint64_t block = store->frames()[frameIndex].block;
    const FrameBlockRecord& record = store->blocks()[block];
    return record.blockCrcsKnown && it->second.distinctFrames[block] == record.frameCrcs.size();
}

void ContainerWriter::writeFrames(QByteArray& effects)
{
    const std::uint64_t window = 2 * m_repo.settings.blockBytes;
    OrderedPipeline<FramePayload> payloads(
        m_jobs.size(), m_payloadWorkers, window, [this](std::size_t i) { return m_jobs[i]->colorCount() * 5 + 64; },
        [this](std::size_t i) { return makeFramePayload(*m_jobs[i], m_payloadMemory.take()); }, &m_cache);
    OrderedPipeline<QByteArray> copies(
        m_copies.size(), m_copyReaders, window,
        [this](std::size_t i) { return m_copies[i].store->blocks()[m_copies[i].block].bytes; },
        [this](std::size_t i) { return m_copies[i].store->readStoredBlock(m_copies[i].block); }, &m_cache);
    const std::function<void()> reportWaiting = [this] { report(ProjectSaveStage::Writing, m_handled, m_count); };
    std::size_t nextJob = 0;
    std::size_t nextCopy = 0;
    effects.append('[');
    for (const EffectRecord& effect : m_document.effects) {
        if (effects.size() > 1)
            effects.append(',');
        effects.append(openObjectText(
            QJsonObject{{QStringLiteral("id"), QString::number(effect.id)},
                        {QStringLiteral("name"), QString::fromStdString(effect.name)},
                        {QStringLiteral("animationSource"), animationCaptureSourceToJson(effect.animationSource)}}));
        effects.append(",\"frames\":[");
        bool first = true;
        for (const AnimationFrame& frame : effect.frames) {
            const OriginKey key = originOf(frame.colors);
            FrameLocation location;
            if (const FrameLocation* done = findWritten(frame.colors, key)) {
                location = *done;
            } else {
                waitReaders();
                const FrameFileStore* store = storeOf(frame.colors);
                if (store && copiesBlock(store, frame.colors.frameIndex)) {
                    const StoreBlock copy = m_copies.at(nextCopy);
                    if (copy.store != store || copy.block != store->frames()[frame.colors.frameIndex].block)
                        throw std::logic_error("Block copy order mismatch");
                    location = placeCopiedBlock(copy, copies.take(nextCopy++, reportWaiting), frame.colors);
                } else {
                    if (nextJob >= m_jobs.size() || m_jobs[nextJob] != &frame.colors)
                        throw std::logic_error("Frame payload order mismatch");
                    location = placePayload(frame.colors, key, payloads.take(nextJob++, reportWaiting));
                }
            }
            appendFrameReference(effects, first, frame, location);
            first = false;
            ++m_handled;
            report(ProjectSaveStage::Writing, m_handled, m_count);
        }
        effects.append("]}");
    }
    effects.append(']');
}

FrameLocation ContainerWriter::placeCopiedBlock(const StoreBlock& copy, QByteArray stored, const FrameColorRef& ref)
{
    const FrameFileStore& store = *copy.store;
    FrameBlockRecord record = store.blocks()[copy.block];
    if (record.points != ref.lampCount)
        throwLampMismatch();
    flushPending();
    drainEncodes();
    record.offset = m_position;
    writeBlockBytes(stored.constData(), std::uint64_t(stored.size()));
    m_records.push_back(std::move(record));
    const std::uint64_t newBlock = m_records.size() - 1;
    const std::uint64_t first = store.blockFirstFrames()[copy.block];
    StoreUsage& usage = m_usage.at(&store);
    for (std::uint64_t j = 0; j < m_records.back().frameCrcs.size(); ++j)
        usage.written[first + j] = FrameLocation{newBlock, j};
    return FrameLocation{newBlock, store.frames()[ref.frameIndex].indexInBlock};
}

// Where a frame of a used store goes in the new file (a table per store: no hashing on the
// common path); null for every other origin.
FrameLocation* ContainerWriter::storeSlot(const FrameColorRef& ref)
{
    const FrameFileStore* store = storeOf(ref);
    if (!store)
        return nullptr;
    if (store != m_lastStore) {
        const auto it = m_usage.find(store);
        m_lastStore = store;
        m_lastUsage = it == m_usage.end() ? nullptr : &it->second;
    }
    if (!m_lastUsage || ref.frameIndex >= m_lastUsage->written.size())
        return nullptr;
    return &m_lastUsage->written[ref.frameIndex];
}

const FrameLocation* ContainerWriter::findWritten(const FrameColorRef& ref, const OriginKey& key)
{
    if (const FrameLocation* slot = storeSlot(ref))
        return slot->block == kNotWritten.block ? nullptr : slot;
    const auto it = m_written.find(key);
    return it == m_written.end() ? nullptr : &it->second;
}

FrameLocation ContainerWriter::placePayload(const FrameColorRef& ref, const OriginKey& key, FramePayload payload)
{
    const auto size = std::uint64_t(payload.bytes.size());
    const bool joins = m_filling && m_filling->rawSize > 0 && m_records.back().points == payload.points &&
                       m_records.back().channels == payload.channels &&
                       m_filling->rawSize + size <= m_repo.settings.blockBytes;
    if (!joins) {
        flushPending();
        m_filling = takeBlockBuffer(size);
        FrameBlockRecord record;
        record.offset = m_position;
        record.points = payload.points;
        record.channels = payload.channels;
        m_records.push_back(std::move(record));
    }
    FrameBlockRecord& last = m_records.back();
    const FrameLocation location{m_records.size() - 1, last.frameCrcs.size()};
    if (FrameLocation* slot = storeSlot(ref))
        *slot = location;
    else
        m_written.emplace(key, location);
    // Joined at once, so the payload's memory is free again before the next one is made.
    std::memcpy(m_filling->raw.data() + m_filling->rawSize, payload.bytes.constData(), std::size_t(size));
    m_filling->rawSize += size;
    m_payloadMemory.give(std::move(payload.bytes));
    last.frameCrcs.push_back(payload.crc32);
    return location;
}

// A free block buffer with room for a block starting with a payload of the given length, after
// writing finished blocks until one is free when all are in use.
BlockBuffer* ContainerWriter::takeBlockBuffer(std::uint64_t firstPayloadBytes)
{
    if (m_encoderThreads > 0 && !m_encoders) {
        // Fresh memory is slow to touch the first time. The encoders have nothing to do until
        // the writer has joined their first blocks: they touch the other buffers meanwhile.
        m_encoders = std::make_unique<BlockEncoders>(std::size_t(m_encoderThreads));
        while (m_buffers.size() + 1 < m_maxBuffers) {
            auto buffer = std::make_unique<BlockBuffer>();
            buffer->raw = BlockMemory(m_repo.settings.blockBytes);
            buffer->touched = m_encoders->submit(std::packaged_task<void()>([b = buffer.get()] { b->touchRaw(); }));
            m_freeBuffers.push_back(buffer.get());
            m_buffers.push_back(std::move(buffer));
        }
        std::reverse(m_freeBuffers.begin(), m_freeBuffers.end()); // taken in the order they are touched
        m_buffers.push_back(std::make_unique<BlockBuffer>());     // the writer's first, touched as it is joined
        m_freeBuffers.push_back(m_buffers.back().get());
    }
    while (m_freeBuffers.empty() && m_buffers.size() >= m_maxBuffers)
        writeFrontEncode();
    BlockBuffer* buffer = nullptr;
    if (m_freeBuffers.empty()) {
        m_buffers.push_back(std::make_unique<BlockBuffer>());
        buffer = m_buffers.back().get();
    } else {
        buffer = m_freeBuffers.back();
        m_freeBuffers.pop_back();
    }
    if (buffer->touched.valid())
        buffer->touched.get();
    // A single payload may be longer than a block; such a block holds only that payload.
    const std::uint64_t needed = std::max(m_repo.settings.blockBytes, firstPayloadBytes);
    if (buffer->raw.size() < needed) {
        buffer->raw = BlockMemory(); // before the new one: never both at once
        buffer->raw = BlockMemory(needed);
    }
    buffer->rawSize = 0;
    return buffer;
}

void ContainerWriter::flushPending()
{
    if (!m_filling)
        return;
    waitReaders();
    BlockBuffer* buffer = std::exchange(m_filling, nullptr);
    const std::size_t recordIndex = m_records.size() - 1;
    if (m_encoderThreads == 0) {
        encodeBlockBuffer(*buffer, m_records[recordIndex].frameCrcs, m_repo.settings);
        writeEncoded(recordIndex, *buffer);
        m_freeBuffers.push_back(buffer);
        return;
    }
    m_encodes.push_back(EncodeJob{recordIndex, buffer,
                                  m_encoders->submit(std::packaged_task<void()>(
                                      [buffer, crcs = m_records[recordIndex].frameCrcs, settings = m_repo.settings] {
                                          encodeBlockBuffer(*buffer, crcs, settings);
                                      }))});
}

void ContainerWriter::writeFrontEncode()
{
    EncodeJob job = std::move(m_encodes.front());
    m_encodes.pop_front();
    job.encoded.get();
    writeEncoded(job.recordIndex, *job.buffer);
    m_freeBuffers.push_back(job.buffer);
}

void ContainerWriter::drainEncodes()
{
    while (!m_encodes.empty())
        writeFrontEncode();
}

void ContainerWriter::writeEncoded(std::size_t recordIndex, const BlockBuffer& buffer)
{
    describeEncodedBlock(m_records[recordIndex], buffer.encoding, m_position);
    writeBlockBytes(buffer.storedBytes(), buffer.encoding.storedBytes);
}

void ContainerWriter::writeBlockBytes(const char* data, std::uint64_t size)
{
    writeProjectBytes(m_file, QByteArray::fromRawData(data, qsizetype(size)));
    m_position += size;
    if (m_position > kMaxBlockRegionEnd)
        throw std::runtime_error("工程超过当前 80 GiB 文件上限。");
#ifdef __linux__
    // Start writing finished blocks to disk now, so the commit's sync has little left to wait for.
    if (m_position - m_writebackStarted >= kCopyChunkBytes && m_file.flush()) {
        ::sync_file_range(m_file.handle(), off64_t(m_writebackStarted), off64_t(m_position - m_writebackStarted),
                          SYNC_FILE_RANGE_WRITE);
        m_writebackStarted = m_position;
    }
#endif
}

// The start of the index text, up to the open lamp id array: the design and the lamp ids do
// not depend on the frames, so they are prepared while the frames are written.
QByteArray ContainerWriter::designText() const
{
    QByteArray text = openObjectText(QJsonObject{{QStringLiteral("format"), QString::fromLatin1(kFormatName)},
                                                 {QStringLiteral("version"), 2},
                                                 {QStringLiteral("codec"), QStringLiteral("per-block")}});
    text.append(",\"design\":");
    appendProjectDesignText(text, m_document, animationAuthoringToPortableJson(*m_document.animationAuthoring, m_path));
    text.append(",\"lampIds\":[");
    bool first = true;
    for (const LightGraph& graph : *m_document.graphs) {
        for (const LightPoint& point : graph.points) {
            if (!first)
                text.append(',');
            first = false;
            appendJsonIdText(text, point.lampId);
        }
    }
    return text;
}

// The index as compact JSON text. The bulky arrays (lamp ids, blocks, frame references) are
// written as text directly; the design goes through the project JSON writer.
QByteArray ContainerWriter::buildIndex(const QByteArray& effects, QByteArray text) const
{
    text.append("],\"blocks\":[");
    std::uint64_t firstFrame = 0;
    for (std::size_t b = 0; b < m_records.size(); ++b) {
        const FrameBlockRecord& r = m_records[b];
        text.append(b ? ",{\"offset\":" : "{\"offset\":");
        appendJsonIdText(text, r.offset);
        text.append(",\"bytes\":");
        appendJsonIdText(text, r.bytes);
        text.append(",\"rawBytes\":");
        appendJsonIdText(text, r.rawBytes);
        text.append(",\"codec\":");
        appendJsonDigits(text, std::uint64_t(r.codec));
        text.append(",\"rawCrc32\":");
        appendJsonDigits(text, r.rawCrc32);
        text.append(",\"storedCrc32\":");
        appendJsonDigits(text, r.storedCrc32);
        text.append(",\"firstFrame\":");
        appendJsonDigits(text, firstFrame);
        text.append(",\"frameCount\":");
        appendJsonDigits(text, r.frameCrcs.size());
        text.append(",\"points\":");
        appendJsonDigits(text, r.points);
        text.append(",\"channels\":");
        appendJsonDigits(text, r.channels);
        text.append(",\"crc32\":[");
        for (std::size_t i = 0; i < r.frameCrcs.size(); ++i) {
            if (i)
                text.append(',');
            appendJsonDigits(text, r.frameCrcs[i]);
        }
        text.append("]}");
        firstFrame += r.frameCrcs.size();
    }
    text.append("],\"effects\":");
    text.append(effects);
    text.append('}');
    return text;
}

void ContainerWriter::keepPreviousVersion()
{
    keepPreviousProjectVersion(m_path, [this] {
        waitReaders();
        report(ProjectSaveStage::Writing, m_handled, m_count);
    });
}

} // namespace

ProjectSaveResult VqxRepository::save(const QString& path, const ProjectDocument& document,
                                      const ProgressCallback& progress) const
{
    try {
        ContainerWriter writer(*this, path, document, progress);
        return writer.run();
    } catch (const std::exception& e) {
        return ProjectSaveResult{false, QString::fromUtf8(e.what()), QJsonObject()};
    }
}

} // namespace orvane
