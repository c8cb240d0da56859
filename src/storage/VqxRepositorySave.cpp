// Container save: frames streamed into blocks (still-used blocks copied unchanged), frames
// stored once per origin, payloads packed, copied blocks read and new blocks encoded on worker
// threads while the calling thread writes everything in order, so the file never depends on
// the thread count.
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
constexpr int kMaxEncodesInFlight = 16;

// One block's frame payloads joined and encoded; the raw checksum is combined from theirs.
EncodedFrameBlock encodeJoinedBlock(std::vector<QByteArray> parts, const std::vector<std::uint32_t>& frameCrcs,
                                    const FrameBlockSettings& settings)
{
    std::uint32_t rawCrc = 0;
    qsizetype total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        rawCrc = combineFrameCrc32(rawCrc, frameCrcs[i], std::uint64_t(parts[i].size()));
        total += parts[i].size();
    }
    QByteArray raw;
    if (parts.size() == 1) {
        raw = std::move(parts.front());
    } else {
        raw = QByteArray(total, Qt::Uninitialized);
        char* at = raw.data();
        for (QByteArray& part : parts) {
            std::memcpy(at, part.constData(), std::size_t(part.size()));
            at += part.size();
            part = QByteArray();
        }
    }
    return encodeFrameBlockWithRawCrc(raw, rawCrc, settings);
}

struct StoreUsage {
    std::vector<std::uint8_t> referenced;      // per store frame number
    std::vector<std::uint64_t> distinctFrames; // per block
    std::vector<FrameLocation> written;        // per store frame number: where it went in the new file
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

    std::future<EncodedFrameBlock> submit(std::packaged_task<EncodedFrameBlock()> job)
    {
        std::future<EncodedFrameBlock> result = job.get_future();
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
            std::packaged_task<EncodedFrameBlock()> job;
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
    std::deque<std::packaged_task<EncodedFrameBlock()>> m_queue;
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
    {
        const int threads =
            repository.workerThreads > 0 ? repository.workerThreads : std::max(1, QThread::idealThreadCount());
        // Encoding costs far more than packing: most threads encode blocks, a quarter pack frames.
        // Every block in flight holds up to two blocks of memory, so their number stays bounded.
        m_payloadWorkers = threads > 1 ? std::clamp(threads / 4, 1, kMaxPayloadWorkers) : 0;
        m_copyReaders = threads > 1 ? 1 : 0;
        m_maxEncodesInFlight =
            threads > 1 ? std::size_t(std::clamp(threads - m_payloadWorkers, 1, kMaxEncodesInFlight)) : 0;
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
    void flushPending();
    void writeEncoded(std::size_t recordIndex, const EncodedFrameBlock& encoded);
    void writeFrontEncode();
    void drainEncodes();
    void writeBlockBytes(const QByteArray& bytes);
    QByteArray designText() const;
    QByteArray buildIndex(const QByteArray& effects, QByteArray start) const;
    void keepPreviousVersion();

    const VqxRepository& m_repo;
    const QString m_path;
    const ProjectDocument& m_document;
    const ProgressCallback& m_progress;
    const FrameReadCache& m_cache;
    int m_payloadWorkers = 0;
    int m_copyReaders = 0;
    std::size_t m_maxEncodesInFlight = 0;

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
    // Payloads of the block being filled, all of one length; joined by the block's encoder.
    std::vector<QByteArray> m_pendingParts;
    std::uint64_t m_pendingBytes = 0;

    struct EncodeJob {
        std::size_t recordIndex;
        std::future<EncodedFrameBlock> encoded;
    };
    std::deque<EncodeJob> m_encodes;
    std::unique_ptr<BlockEncoders> m_encoders; // started with the first block to encode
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
        std::async(m_payloadWorkers > 0 ? std::launch::async : std::launch::deferred, [this] { return designText(); });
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
        [this](std::size_t i) { return makeFramePayload(*m_jobs[i]); }, &m_cache);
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
    writeBlockBytes(stored);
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
    const bool joins = m_pendingBytes > 0 && m_records.back().points == payload.points &&
                       m_records.back().channels == payload.channels &&
                       m_pendingBytes + std::uint64_t(payload.bytes.size()) <= m_repo.settings.blockBytes;
    if (!joins) {
        flushPending();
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
    m_pendingBytes += std::uint64_t(payload.bytes.size());
    m_pendingParts.push_back(std::move(payload.bytes));
    last.frameCrcs.push_back(payload.crc32);
    return location;
}

void ContainerWriter::flushPending()
{
    if (m_pendingParts.empty())
        return;
    waitReaders();
    std::vector<QByteArray> parts = std::move(m_pendingParts);
    m_pendingParts = {};
    m_pendingBytes = 0;
    const std::size_t recordIndex = m_records.size() - 1;
    if (m_maxEncodesInFlight == 0) {
        writeEncoded(recordIndex,
                     encodeJoinedBlock(std::move(parts), m_records[recordIndex].frameCrcs, m_repo.settings));
        return;
    }
    while (m_encodes.size() >= m_maxEncodesInFlight)
        writeFrontEncode();
    if (!m_encoders)
        m_encoders = std::make_unique<BlockEncoders>(m_maxEncodesInFlight);
    m_encodes.push_back(EncodeJob{recordIndex, m_encoders->submit(std::packaged_task<EncodedFrameBlock()>(
                                                   [parts = std::move(parts), crcs = m_records[recordIndex].frameCrcs,
                                                    settings = m_repo.settings]() mutable {
                                                       return encodeJoinedBlock(std::move(parts), crcs, settings);
                                                   }))});
}

void ContainerWriter::writeFrontEncode()
{
    EncodeJob job = std::move(m_encodes.front());
    m_encodes.pop_front();
    writeEncoded(job.recordIndex, job.encoded.get());
}

void ContainerWriter::drainEncodes()
{
    while (!m_encodes.empty())
        writeFrontEncode();
}

void ContainerWriter::writeEncoded(std::size_t recordIndex, const EncodedFrameBlock& encoded)
{
    describeEncodedBlock(m_records[recordIndex], encoded, m_position);
    writeBlockBytes(encoded.bytes);
}

void ContainerWriter::writeBlockBytes(const QByteArray& bytes)
{
    writeProjectBytes(m_file, bytes);
    m_position += std::uint64_t(bytes.size());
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
