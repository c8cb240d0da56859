// Container save: frames streamed into blocks (still-used blocks copied unchanged), frames
// stored once per origin, new blocks packed and encoded and copied blocks read on worker threads
// while the calling thread writes everything in order, so the file never depends on the thread
// count.
#include "storage/VqxRepository.h"

#include "model/OrderedPipeline.h"
#include "storage/AnimationAuthoringJson.h"
#include "storage/BackgroundDataSync.h"
#include "storage/FileDataSync.h"
#include "storage/FrameFileStore.h"
#include "storage/FramePayload.h"
#include "storage/PreviousProjectVersion.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectJsonValues.h"
#include "storage/StorageErrors.h"
#include "storage/VqxFormat.h"
#include "storage/VqxRepositorySaveBlocks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <atomic>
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
using namespace containersave;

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
    constexpr std::size_t kDigits = 20; // the longest 64-bit number
    char text[4 * kDigits + 8];
    char* p = text;
    const auto number = [&p](std::uint64_t value) { p = std::to_chars(p, p + kDigits, value).ptr; };
    if (!first)
        *p++ = ',';
    *p++ = '[';
    *p++ = '"';
    number(frame.id);
    *p++ = '"';
    *p++ = ',';
    number(std::uint64_t(frame.durationMs));
    *p++ = ',';
    number(location.block);
    *p++ = ',';
    number(location.indexInBlock);
    *p++ = ']';
    out.append(text, p - text);
}

struct StoreBlock {
    const FrameFileStore* store = nullptr;
    std::uint64_t block = 0;
};

// Blocks copied whole are read ahead in pieces of at most this size: a few small buffers, used
// again and again, keep a re-save from touching fresh memory for every block it copies.
constexpr std::uint64_t kCopyPieceBytes = std::uint64_t(2) << 20;
constexpr std::uint64_t kCopyWindowBytes = 4 * kCopyPieceBytes;
constexpr int kMaxCopyReaders = 4;

// Written data is synced on a thread of its own whenever this much more has been handed to the
// disk, so that the disk works through it while the rest is written.
constexpr std::uint64_t kEarlySyncBytes = 2 * kCopyChunkBytes;

struct CopyPiece {
    std::size_t copy = 0; // in m_copies
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};

// A piece as read, with the CRC-32 of its bytes.
struct ReadPiece {
    QByteArray bytes;
    std::uint32_t crc = 0;
};

constexpr FrameLocation kNotWritten{~std::uint64_t(0), 0};
constexpr int kMaxEncoderThreads = 16;

struct StoreUsage {
    std::vector<std::uint8_t> referenced;      // per store frame number
    std::vector<std::uint64_t> distinctFrames; // per block
    std::vector<FrameLocation> written;        // per store frame number: where it went in the new file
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
        , m_spareCopies(kCopyWindowBytes + 2 * kCopyPieceBytes)
    {
        const int threads =
            repository.workerThreads > 0 ? repository.workerThreads : std::max(1, QThread::idealThreadCount());
        if (threads > 1) {
            // Every thread given packs and encodes blocks; the writer mostly waits on them.
            m_encoderThreads = std::min(threads, kMaxEncoderThreads);
            m_copyReaders = std::min(threads, kMaxCopyReaders);
        }
        // One block per encoder and one more ready for the first encoder to finish.
        m_maxBuffers = m_encoderThreads > 0 ? std::size_t(m_encoderThreads) + 1 : 1;
    }
    ~ContainerWriter()
    {
        m_abandoned.store(true, std::memory_order_relaxed);
        m_encoders.reset(); // before the buffers and jobs they use go
    }
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;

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
    void planCopyPieces();
    ReadPiece readPiece(std::size_t piece);
    FrameLocation placeCopiedBlock(std::size_t copy, OrderedPipeline<ReadPiece>& pieces, const FrameColorRef& ref);
    FrameLocation placePackedFrame(std::size_t job, const FrameColorRef& ref, const OriginKey& key);
    FrameLocation* storeSlot(const FrameColorRef& ref);
    const FrameLocation* findWritten(const FrameColorRef& ref, const OriginKey& key);
    std::size_t blockLimit(std::size_t start) const;
    std::uint32_t expectedChannels(std::size_t job);
    std::size_t expectedBlockEnd(std::size_t start);
    void packBlock(BlockBuffer& buffer, std::size_t start, std::size_t limit, bool onWriter) const;
    BlockBuffer* takeFreeBuffer();
    void packAhead();
    void awaitPack(const std::future<void>& done) const;
    void dropPacksAhead();
    void writeNextPackedBlock();
    void writePackedBlock(BlockBuffer& buffer);
    void writeBlockBytes(const char* data, std::uint64_t size);
    QByteArray designText();
    std::uint64_t indexLimit() const { return std::min(m_repo.maxIndexBytes, kMaxIndexBytes); }
    [[noreturn]] static void throwIndexTooLarge() { throw std::runtime_error("工程设计与索引超过 512 MiB 上限。"); }
    QByteArray buildIndex(const QByteArray& effects, QByteArray start) const;
    void syncWrittenData();
    void keepPreviousVersion();

    const VqxRepository& m_repo;
    const QString m_path;
    const ProjectDocument& m_document;
    const ProgressCallback& m_progress;
    const FrameReadCache& m_cache;
    int m_encoderThreads = 0; // 0: blocks are packed and encoded by the writer itself
    int m_copyReaders = 0;
    std::size_t m_maxBuffers = 1;
    SpareBytes m_spareCopies; // at most the window of pieces read ahead

    QSaveFile m_file;
    FileDataSync m_syncData;
    std::unique_ptr<BackgroundDataSync> m_dataSync; // stopped before the file closes
    std::uint64_t m_position = 0;
    std::uint64_t m_writebackStarted = 0;
    std::int64_t m_count = 0;
    std::int64_t m_handled = 0;

    std::unordered_map<const FrameFileStore*, StoreUsage> m_usage;
    std::vector<const FrameColorRef*> m_jobs; // frames needing a payload, in first-use order
    std::vector<StoreBlock> m_copies;         // blocks copied whole, in first-use order
    std::vector<CopyPiece> m_copyPieces;      // their pieces, in the same order
    std::size_t m_nextPiece = 0;
    std::vector<std::size_t> m_copyBreaks; // per copied block: the job it is written before
    std::unordered_map<OriginKey, FrameLocation, OriginKeyHash> m_written; // origins outside stores
    const FrameFileStore* m_lastStore = nullptr;
    StoreUsage* m_lastUsage = nullptr;
    std::vector<FrameBlockRecord> m_records;

    // Jobs [m_placedFirst, m_placedEnd) are in the block written last, record m_placedRecord.
    std::size_t m_placedFirst = 0;
    std::size_t m_placedEnd = 0;
    std::uint64_t m_placedRecord = 0;
    std::uint32_t m_lastChannels = 4;
    int m_wrongGuesses = 0;
    std::vector<std::uint8_t> m_lookedUpChannels; // per job once guesses went wrong: 0 not looked at
    std::size_t m_nextStart = 0;                  // where the next block packed ahead starts

    std::vector<std::unique_ptr<BlockBuffer>> m_buffers; // at most m_maxBuffers
    std::vector<BlockBuffer*> m_freeBuffers;
    struct PackJob {
        BlockBuffer* buffer;
        std::size_t start;
        std::future<void> done;
    };
    std::deque<PackJob> m_packs; // packed ahead, in file order
    ReplacedFile m_replacedBackup;
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_designRefused{false};  // the design text passed the index limit
    std::unique_ptr<BlockEncoders> m_encoders; // started with the first block; stopped before the buffers go
};

ProjectSaveResult ContainerWriter::run()
{
    checkFrameBlockSettings(m_repo.settings);
    const std::vector<std::string> errors = m_document.validate();
    if (!errors.empty())
        throw std::runtime_error(errors.front());
    // A design whose index cannot fit whatever its numbers is refused before any of it is made:
    // writing hundreds of megabytes of text only to drop it takes seconds and as much memory.
    if (savedIndexTextBytesAtLeast(m_document) > indexLimit())
        throwIndexTooLarge();
    report(ProjectSaveStage::Preparing, 0, 0);

    checkFileNameLength(m_path);
    m_file.setFileName(m_path);
    m_file.setDirectWriteFallback(false);
    if (!m_file.open(QIODevice::WriteOnly))
        throwDeviceError("无法创建工程：%1", m_file);
    m_syncData =
        m_repo.syncData ? m_repo.syncData : FileDataSync([](int descriptor) { return syncFileData(descriptor); });
#ifdef __linux__
    m_dataSync = std::make_unique<BackgroundDataSync>(m_file.handle(), kEarlySyncBytes, m_syncData);
#endif

    QByteArray header(kHeaderV2, 8);
    header.append(QByteArray(8, '\0'));
    writeProjectBytes(m_file, header);
    m_position = kHeaderBytes;

    planFrames();
    if (std::uint64_t(m_count) > kMaxFrames)
        throw std::runtime_error("工程总帧数超过 1,000,000。");

    // The design text is made beside the frames; when it passes the index limit the frames stop
    // too, so that a design too large to save is refused without its frames being written.
    std::future<QByteArray> design;
    if (m_encoderThreads > 0)
        design = std::async(std::launch::async, [this] { return designText(); });
    else
        design = std::async(std::launch::deferred, [text = designText()]() mutable { return std::move(text); });
    QByteArray effects;
    writeFrames(effects);

    const QByteArray index = buildIndex(effects, design.get());
    if (std::uint64_t(index.size()) > indexLimit())
        throwIndexTooLarge();
    if (m_position + std::uint64_t(index.size()) + kTrailerBytes > kMaxFileBytes)
        throw std::runtime_error("工程超过当前 80 GiB 文件上限。");
    QByteArray trailer(kTrailerMagic, 8);
    appendLittleEndian(trailer, m_position, 8);
    appendLittleEndian(trailer, std::uint64_t(index.size()), 4);
    appendLittleEndian(trailer, frameCrc32(index), 4);
    writeProjectBytes(m_file, index);
    writeProjectBytes(m_file, trailer);
    report(ProjectSaveStage::Finalizing, 0, 0);

    syncWrittenData();
    keepPreviousVersion();
    if (!m_file.commit())
        throwDeviceError("工程保存提交失败：%1", m_file);
    m_replacedBackup.closeInBackground();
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
                if (copied.insert(OriginKey{store, block}).second) {
                    m_copies.push_back(StoreBlock{store, block});
                    m_copyBreaks.push_back(m_jobs.size());
                }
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
    planCopyPieces();
    OrderedPipeline<ReadPiece> pieces(
        m_copyPieces.size(), m_copyReaders, kCopyWindowBytes, [this](std::size_t i) { return m_copyPieces[i].bytes; },
        [this](std::size_t i) { return readPiece(i); }, &m_cache);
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
            if (m_designRefused.load(std::memory_order_relaxed))
                throwIndexTooLarge();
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
                    location = placeCopiedBlock(nextCopy++, pieces, frame.colors);
                } else {
                    if (nextJob >= m_jobs.size() || m_jobs[nextJob] != &frame.colors)
                        throw std::logic_error("Frame payload order mismatch");
                    location = placePackedFrame(nextJob++, frame.colors, key);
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
    dropPacksAhead(); // packed after a wrong guess of where the last blocks end
}

void ContainerWriter::planCopyPieces()
{
    for (std::size_t c = 0; c < m_copies.size(); ++c) {
        const std::uint64_t bytes = m_copies[c].store->blocks()[m_copies[c].block].bytes;
        std::uint64_t offset = 0;
        do {
            const std::uint64_t piece = std::min(kCopyPieceBytes, bytes - offset);
            m_copyPieces.push_back(CopyPiece{c, offset, piece});
            offset += piece;
        } while (offset < bytes);
    }
}

ReadPiece ContainerWriter::readPiece(std::size_t piece)
{
    const CopyPiece& p = m_copyPieces[piece];
    ReadPiece read{m_spareCopies.take(), 0};
    read.bytes.resize(qsizetype(p.bytes));
    m_copies[p.copy].store->readStoredBytes(m_copies[p.copy].block, p.offset, read.bytes.data(), p.bytes);
    read.crc = frameCrc32(read.bytes);
    return read;
}

// Writes a block copied whole, piece by piece, and checks it against its stored CRC-32 (a
// damaged block fails the save before anything is committed).
FrameLocation ContainerWriter::placeCopiedBlock(std::size_t copyIndex, OrderedPipeline<ReadPiece>& pieces,
                                                const FrameColorRef& ref)
{
    const StoreBlock& copy = m_copies[copyIndex];
    const FrameFileStore& store = *copy.store;
    FrameBlockRecord record = store.blocks()[copy.block];
    if (record.points != ref.lampCount)
        throwLampMismatch();
    // Every frame before this block is written already: the writer reached them first.
    record.offset = m_position;
    const std::function<void()> reportWaiting = [this] { report(ProjectSaveStage::Writing, m_handled, m_count); };
    std::uint32_t crc = 0;
    bool firstPiece = true;
    while (m_nextPiece < m_copyPieces.size() && m_copyPieces[m_nextPiece].copy == copyIndex) {
        ReadPiece piece = pieces.take(m_nextPiece++, reportWaiting);
        writeBlockBytes(piece.bytes.constData(), std::uint64_t(piece.bytes.size()));
        crc = firstPiece ? piece.crc : combineFrameCrc32(crc, piece.crc, std::uint64_t(piece.bytes.size()));
        firstPiece = false;
        m_spareCopies.give(std::move(piece.bytes));
    }
    if (crc != record.storedCrc32)
        throw std::runtime_error("工程帧块损坏或读取不完整。");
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

// Where job `job` went: the writer reaches jobs in order and writes blocks until the one holding it.
FrameLocation ContainerWriter::placePackedFrame(std::size_t job, const FrameColorRef& ref, const OriginKey& key)
{
    while (job >= m_placedEnd)
        writeNextPackedBlock();
    if (job < m_placedFirst)
        throw std::logic_error("Frame payload order mismatch");
    const FrameLocation location{m_placedRecord, job - m_placedFirst};
    if (FrameLocation* slot = storeSlot(ref))
        *slot = location;
    else
        m_written.emplace(key, location);
    return location;
}

// The job before which the next copied block after `start` goes (a block ends there), or the end.
std::size_t ContainerWriter::blockLimit(std::size_t start) const
{
    const auto next = std::upper_bound(m_copyBreaks.begin(), m_copyBreaks.end(), start);
    return next == m_copyBreaks.end() ? m_jobs.size() : *next;
}

// A frame's channel count: a stored frame's from its store. Any other's is guessed from the
// block written last (frames with white are rare) until guesses went wrong twice; from then on
// its colours are looked at, since frames that change often (white every other frame) would
// otherwise leave every block packed ahead to be dropped.
std::uint32_t ContainerWriter::expectedChannels(std::size_t job)
{
    const FrameColorRef& ref = *m_jobs[job];
    const FrameFileStore* store = storeOf(ref);
    if (store && store->complete() && ref.frameIndex < store->frames().size())
        return store->blocks()[store->frames()[ref.frameIndex].block].channels;
    if (m_wrongGuesses < 2)
        return m_lastChannels;
    if (m_lookedUpChannels.empty())
        m_lookedUpChannels.assign(m_jobs.size(), 0);
    std::uint8_t& channels = m_lookedUpChannels[job];
    if (channels == 0) {
        try {
            channels = std::uint8_t(frameChannelsFor(*ref.colors()));
        } catch (const std::exception&) {
            return m_lastChannels; // packing the frame reports the failure in its turn
        }
    }
    return channels;
}

// Where the block starting at `start` ends if every frame has its expected channel count; the
// lamp count of every frame is known exactly.
std::size_t ContainerWriter::expectedBlockEnd(std::size_t start)
{
    const std::size_t limit = blockLimit(start);
    const std::uint64_t points = m_jobs[start]->colorCount();
    const std::uint32_t channels = expectedChannels(start);
    const std::uint64_t frameBytes = points * channels;
    std::uint64_t size = frameBytes;
    std::size_t end = start + 1;
    while (end < limit && m_jobs[end]->colorCount() == points && expectedChannels(end) == channels &&
           size + frameBytes <= m_repo.settings.blockBytes) {
        size += frameBytes;
        ++end;
    }
    return end;
}

// Packs the jobs from `start` that join one block (same lamp and channel count, within the block
// size, before `limit`) straight into `buffer`, then encodes it. The first frame that does not
// join ends the block; a frame longer than a block gets one of its own.
void ContainerWriter::packBlock(BlockBuffer& buffer, std::size_t start, std::size_t limit, bool onWriter) const
{
    const std::uint64_t blockBytes = m_repo.settings.blockBytes;
    buffer.firstJob = start;
    buffer.rawSize = 0;
    buffer.frameCrcs.clear();
    const std::size_t carried = std::exchange(buffer.carriedJob, SIZE_MAX);
    std::size_t job = start;
    for (; job < limit; ++job) {
        const FrameColorRef& ref = *m_jobs[job];
        const bool first = job == start;
        const std::uint64_t points = ref.colorCount();
        if (!first && (points != buffer.points || buffer.rawSize + points * 4 > blockBytes))
            break;
        if (onWriter) {
            waitReaders();
        } else {
            // Work ahead never competes with playback for the disk.
            while (m_cache.activeReaders.load(std::memory_order_acquire) > 0 &&
                   !m_abandoned.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (m_abandoned.load(std::memory_order_relaxed))
            throw std::runtime_error("Save abandoned");
        std::uint32_t channels = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (storeOf(ref)) {
            // A stored frame is taken exactly as stored.
            const FramePayload payload = makeFramePayload(ref);
            channels = payload.channels;
            size = std::uint64_t(payload.bytes.size());
            if (first)
                buffer.reserveRaw(std::max(blockBytes, size));
            else if (channels != buffer.channels || buffer.rawSize + size > blockBytes)
                break;
            std::memcpy(buffer.raw.data() + buffer.rawSize, payload.bytes.constData(), std::size_t(size));
            crc = payload.crc32;
        } else if (first && job == carried) {
            channels = buffer.carriedChannels;
            size = points * channels;
            std::memmove(buffer.raw.data(), buffer.raw.data() + buffer.carriedAt, std::size_t(size));
            crc = frameCrc32(buffer.raw.data(), size);
        } else {
            const ColorRead colors = ref.colors();
            if (first)
                buffer.reserveRaw(std::max(blockBytes, std::min<std::uint64_t>(colors->size(), kMaxFrameLamps) * 5));
            const std::uint64_t room = first ? buffer.raw.size() : blockBytes - buffer.rawSize;
            channels = packFramePayloadInto(*colors, buffer.raw.data() + buffer.rawSize, room);
            if (channels == 0)
                break;
            if (!first && channels != buffer.channels) {
                buffer.carriedJob = job;
                buffer.carriedAt = buffer.rawSize;
                buffer.carriedChannels = channels;
                break;
            }
            size = colors->size() * channels;
            crc = frameCrc32(buffer.raw.data() + buffer.rawSize, size);
        }
        if (first) {
            buffer.points = std::uint32_t(points);
            buffer.channels = channels;
        }
        buffer.rawSize += size;
        buffer.frameCrcs.push_back(crc);
    }
    buffer.endJob = job;
    encodeBlockBuffer(buffer, m_repo.settings);
}

BlockBuffer* ContainerWriter::takeFreeBuffer()
{
    if (!m_freeBuffers.empty()) {
        BlockBuffer* buffer = m_freeBuffers.back();
        m_freeBuffers.pop_back();
        return buffer;
    }
    m_buffers.push_back(std::make_unique<BlockBuffer>());
    return m_buffers.back().get();
}

// Hands the encoders blocks to pack while buffers are free, each starting where the one before
// it is expected to end.
void ContainerWriter::packAhead()
{
    if (!m_encoders)
        m_encoders = std::make_unique<BlockEncoders>(std::size_t(m_encoderThreads));
    while (m_nextStart < m_jobs.size() && (!m_freeBuffers.empty() || m_buffers.size() < m_maxBuffers)) {
        BlockBuffer* buffer = takeFreeBuffer();
        const std::size_t start = m_nextStart;
        const std::size_t limit = blockLimit(start);
        m_nextStart = expectedBlockEnd(start);
        m_packs.push_back(
            PackJob{buffer, start, m_encoders->submit(std::packaged_task<void()>([this, buffer, start, limit] {
                        packBlock(*buffer, start, limit, false);
                    }))});
    }
}

void ContainerWriter::awaitPack(const std::future<void>& done) const
{
    while (done.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout) {
        if (m_cache.activeReaders.load(std::memory_order_acquire) > 0)
            report(ProjectSaveStage::Writing, m_handled, m_count);
    }
}

// Lets every block packed ahead finish and forgets it.
void ContainerWriter::dropPacksAhead()
{
    for (PackJob& pack : m_packs) {
        pack.done.wait();
        m_freeBuffers.push_back(pack.buffer);
    }
    m_packs.clear();
}

// Writes the block holding the next job. A block packed ahead is written when it starts where
// the last one ended; when it does not (a frame had another channel count than guessed), what was
// packed ahead is dropped and packing starts again from the right frame.
void ContainerWriter::writeNextPackedBlock()
{
    if (m_encoderThreads == 0) {
        if (m_buffers.empty())
            m_buffers.push_back(std::make_unique<BlockBuffer>());
        packBlock(*m_buffers.front(), m_placedEnd, blockLimit(m_placedEnd), true);
        writePackedBlock(*m_buffers.front());
        return;
    }
    if (m_packs.empty() ? m_nextStart != m_placedEnd : m_packs.front().start != m_placedEnd) {
        ++m_wrongGuesses;
        dropPacksAhead();
        m_nextStart = m_placedEnd;
    }
    packAhead();
    PackJob pack = std::move(m_packs.front());
    m_packs.pop_front();
    awaitPack(pack.done);
    m_freeBuffers.push_back(pack.buffer); // written below, before any other pack can take it
    pack.done.get();                      // its failure is the save's
    writePackedBlock(*pack.buffer);
}

void ContainerWriter::writePackedBlock(BlockBuffer& buffer)
{
    FrameBlockRecord record;
    record.points = buffer.points;
    record.channels = buffer.channels;
    record.frameCrcs = std::move(buffer.frameCrcs);
    describeEncodedBlock(record, buffer.encoding, m_position);
    writeBlockBytes(buffer.storedBytes(), buffer.encoding.storedBytes);
    m_records.push_back(std::move(record));
    m_placedFirst = buffer.firstJob;
    m_placedEnd = buffer.endJob;
    m_placedRecord = m_records.size() - 1;
    m_lastChannels = buffer.channels;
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
        m_dataSync->handedOver(m_position);
    }
#endif
}

// The start of the index text, up to the open lamp id array: the design and the lamp ids do
// not depend on the frames, so they are prepared while the frames are written.
QByteArray ContainerWriter::designText()
{
    const std::uint64_t limit = indexLimit();
    try {
        QByteArray text = openObjectText(QJsonObject{{QStringLiteral("format"), QString::fromLatin1(kFormatName)},
                                                     {QStringLiteral("version"), 2},
                                                     {QStringLiteral("codec"), QStringLiteral("per-block")}});
        text.append(",\"design\":");
        appendProjectDesignText(text, m_document,
                                animationAuthoringToPortableJson(*m_document.animationAuthoring, m_path), limit);
        text.append(",\"lampIds\":[");
        bool first = true;
        for (const LightGraph& graph : *m_document.graphs) {
            for (const LightPoint& point : graph.points) {
                if (!first)
                    text.append(',');
                first = false;
                appendJsonIdText(text, point.lampId);
            }
            if (std::uint64_t(text.size()) > limit)
                throw DesignTextTooLong();
        }
        return text;
    } catch (const DesignTextTooLong&) {
        m_designRefused.store(true, std::memory_order_relaxed);
        throwIndexTooLarge();
    }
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

// Every byte is durable before the file gets its name. The save file's own sync on commit
// ignores failures, and a failure reported by an earlier sync is not reported again, so each
// result is checked here.
void ContainerWriter::syncWrittenData()
{
    if (!m_file.flush())
        throwDeviceError("工程写入失败：%1", m_file);
    int error = m_dataSync ? m_dataSync->stop() : 0;
    if (error == 0)
        error = m_syncData(m_file.handle());
    if (error != 0)
        throwRuntimeError(
            QString::fromUtf8("工程保存提交失败：%1").replace(QStringLiteral("%1"), qt_error_string(error)));
}

void ContainerWriter::keepPreviousVersion()
{
#ifdef __linux__
    // The backup this save replaces loses its last name, and the file system frees its blocks
    // then, which for a large project takes longer than the rest of a re-save. Held open, it is
    // freed when the descriptor is closed after the commit, on a thread of its own.
    m_replacedBackup.reset(
        ::open(QFile::encodeName(previousProjectVersionPath(m_path)).constData(), O_RDONLY | O_CLOEXEC));
#endif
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
