// Frame file store: appends frames into blocks on a temporary file and reads them back
// (or the blocks of an opened container) through the project's read cache.
#include "storage/FrameFileStore.h"

#include "storage/StorageErrors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The empty path is refused here so that it counts as an unusable choice; mkpath also succeeds
// when the folder already exists.
bool makeFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder);
}

// The preferred frame work folder (empty without a cache location), then the fallback.
QStringList frameWorkFolderChoices()
{
    QStringList folders;
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cacheRoot.isEmpty())
        folders.append(cacheRoot + QStringLiteral("/frame-work"));
    folders.append(QDir::tempPath() + QStringLiteral("/orvane-frame-work"));
    return folders;
}

// Takes the first choice that exists or can be created, so the temporary folder is used when the
// cache location is missing or cannot be made.
QString frameWorkFolder()
{
    for (const QString& folder : frameWorkFolderChoices()) {
        if (makeFolder(folder))
            return folder;
    }
    throw std::runtime_error("无法创建本机帧缓存目录。");
}

// Takes the holder's lock of a frame work file; false when another open file holds it.
bool lockWorkFile(int descriptor)
{
    // The lock belongs to the open file, not to the process, so a second open of the same file
    // conflicts even within this program. The system drops it when the last descriptor of that
    // open file is closed, also after a crash.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// Removes the file at `path` when it is a regular file whose lock nobody holds.
bool removeIfAbandoned(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a pipe before the file type is known.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat info {};
    bool removed = false;
    // The lock is tried last and is still held during the unlink, so a file that a running store
    // has locked stays in place.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && lockWorkFile(descriptor))
        removed = ::unlink(name.constData()) == 0;
    ::close(descriptor);
    return removed;
}

[[noreturn]] void throwFrameOutOfRange()
{
    throw std::out_of_range("帧数据尚未完成或索引无效。");
}

} // namespace

// The constructor leaves the store without a file; create and openContainer supply it. The key is
// a new allocation per store, so equal block or frame numbers from two stores sharing a cache are
// requested under different keys.
FrameFileStore::FrameFileStore(Token, std::shared_ptr<FrameReadCache> cache)
    : m_cache(std::move(cache))
    , m_cacheKey(std::make_shared<const std::uint8_t>(0))
{
    if (!m_cache)
        throw std::invalid_argument("Missing project frame cache");
}

FrameFileStore::~FrameFileStore() = default;

// Starts an empty store for writing. Settings are checked before any file is made, and the store
// can be read only after finishWriting.
std::shared_ptr<FrameFileStore> FrameFileStore::create(std::shared_ptr<FrameReadCache> cache,
                                                       const FrameBlockSettings& settings)
{
    checkFrameBlockSettings(settings);
    auto store = std::make_shared<FrameFileStore>(Token{}, std::move(cache));
    store->m_settings = settings;
    auto file = std::make_unique<QTemporaryFile>(frameWorkFolder() + QStringLiteral("/frames-XXXXXX.tmp"));
    file->setAutoRemove(true);
    if (!file->open())
        throwDeviceError("无法创建帧缓存：%1", *file);
    // Held until the file is closed (or the program ends in any way): the file is in use. Should a
    // clean-up of another program take the file between its creation and this lock, it only
    // unlinks the name; this store keeps working on its open file.
    lockWorkFile(int(file->handle()));
    store->m_file = std::move(file);
    store->m_writable = true;
    return store;
}

// Looks in every possible work folder, as an earlier run may have used either one. Files that
// cannot be opened, locked or removed are skipped and not counted.
int FrameFileStore::removeAbandonedWorkFiles()
{
    int removed = 0;
    for (const QString& folder : frameWorkFolderChoices()) {
        const QDir dir(folder);
        // The pattern has to match the file name template used in create.
        const QStringList names =
            dir.entryList({QStringLiteral("frames-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            removed += removeIfAbandoned(dir.filePath(name)) ? 1 : 0;
    }
    return removed;
}

// Builds a store that is complete from the start: the records give the block positions, and no
// block is read or checked until a frame is asked for.
std::shared_ptr<FrameFileStore> FrameFileStore::openContainer(const QString& path, std::vector<FrameBlockRecord> blocks,
                                                              std::shared_ptr<FrameReadCache> cache)
{
    auto store = std::make_shared<FrameFileStore>(Token{}, std::move(cache));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throwDeviceError("无法读取工程：%1", *file);
    store->m_file = std::move(file);
    store->m_blocks = std::move(blocks);
    // Counted first so that the frame table is allocated once.
    std::uint64_t frameCount = 0;
    for (const FrameBlockRecord& record : store->m_blocks)
        frameCount += record.frameCrcs.size();
    store->m_frames.reserve(frameCount);
    store->m_blockFirstFrames.reserve(store->m_blocks.size());
    // Numbers the frames through all blocks in order. Blocks of 3 and 2 frames give locations
    // (0,0), (0,1), (0,2), (1,0), (1,1) and first frames 0 and 3.
    for (std::uint64_t b = 0; b < store->m_blocks.size(); ++b) {
        const FrameBlockRecord& record = store->m_blocks[b];
        store->m_blockFirstFrames.push_back(store->m_frames.size());
        for (std::uint64_t j = 0; j < record.frameCrcs.size(); ++j)
            store->m_frames.push_back(FrameLocation{b, j});
        store->m_storedBytes += record.bytes;
    }
    // Set last, with release order, so a thread that sees the flag through an acquire load also
    // sees the filled tables.
    store->m_complete.store(true, std::memory_order_release);
    return store;
}

QString FrameFileStore::fileName() const
{
    return m_file ? m_file->fileName() : QString();
}

// Packs the colours into the pending block and returns the frame with a reference into this store
// in their place. The bytes reach the file when the block is closed, and reads are refused until
// finishWriting. Throws once writing has finished or a block write has failed.
AnimationFrame FrameFileStore::appendFrame(AnimationFrame frame)
{
    if (!m_writable || complete())
        throw std::logic_error("Frame writer is closed");
    const ColorRead colors = frame.colors.colors();
    std::uint32_t channels = 4;
    const QByteArray payload = packFramePayloadChoosingChannels(*colors, channels);
    const auto lamps = std::uint32_t(colors->size());

    // All frames of a block share lamp count and channel count, so a frame's place is index times
    // frame size. At the default block size, 2097 frames of 4000 bytes make 8388000; one more
    // would pass 8388608 and opens a new block. A frame larger than the limit gets a block to
    // itself.
    const bool newBlock = m_blocks.empty() || m_blocks.back().points != lamps || m_blocks.back().channels != channels ||
                          std::uint64_t(m_pendingBlock.size()) + std::uint64_t(payload.size()) > m_settings.blockBytes;
    if (newBlock) {
        // Must come before the new record is added, because writeBlock describes the last record
        // in m_blocks.
        writeBlock();
        m_blockFirstFrames.push_back(m_frames.size());
        FrameBlockRecord record;
        // Provisional: writeBlock sets the offset again when the block is really written.
        record.offset = std::uint64_t(m_file->pos());
        record.points = lamps;
        record.channels = channels;
        m_blocks.push_back(std::move(record));
    }
    // Reserves a whole block at once to avoid repeated growth while frames are appended.
    if (m_pendingBlock.isEmpty())
        m_pendingBlock.reserve(qsizetype(std::min<std::uint64_t>(m_settings.blockBytes, kMaxFrameBlockBytes)));
    m_pendingBlock.append(payload);
    FrameBlockRecord& last = m_blocks.back();
    // The location is taken before the checksum is added, so the current number of checksums is
    // this frame's index in the block.
    m_frames.push_back(FrameLocation{m_blocks.size() - 1, last.frameCrcs.size()});
    last.frameCrcs.push_back(frameCrc32(payload));

    // shared_from_this needs the store to be owned by a shared_ptr, as both factory functions
    // arrange.
    frame.colors = FrameColorRef(shared_from_this(), m_frames.size() - 1, lamps);
    return frame;
}

// Encodes the pending frames and writes them as one block, completing the last record. With
// nothing pending, as before the first frame, it does nothing.
void FrameFileStore::writeBlock()
{
    if (m_pendingBlock.isEmpty())
        return;
    // A failed write leaves the store unusable: no further frame can be appended.
    m_writable = false;
    const EncodedFrameBlock encoded = encodeFrameBlock(m_pendingBlock, m_settings);
    FrameBlockRecord& record = m_blocks.back();
    // The position is read before the write, so it is where the block begins.
    describeEncodedBlock(record, encoded, std::uint64_t(m_file->pos()));
    writeAllBytes(*m_file, encoded.bytes, "帧块写入失败：%1");
    m_storedBytes += record.bytes;
    m_pendingBlock.clear();
    // Reached only when encoding and writing both succeeded; an exception leaves the flag false.
    m_writable = true;
}

// Writes the last, possibly part-filled block and opens the store for reading. Calling it again
// does nothing.
void FrameFileStore::finishWriting()
{
    if (complete())
        return;
    writeBlock();
    // The flush must come before the flag: positioned reads use the descriptor directly and would
    // miss bytes still in the file object's buffer.
    if (!m_file->flush())
        throwDeviceError("帧数据刷新失败：%1", *m_file);
    m_complete.store(true, std::memory_order_release);
}

// Returns the block as stored, still encoded. The stored checksum is compared only if the record
// has one; frameBytes checks each frame's own checksum in any case.
QByteArray FrameFileStore::readStoredBlock(std::uint64_t block, QByteArray memory) const
{
    if (!complete() || block >= m_blocks.size())
        throw std::out_of_range("无效的帧块引用。");
    const FrameBlockRecord& record = m_blocks[block];
    if (record.bytes < 1 || record.bytes > kMaxFrameBlockBytes)
        throw std::runtime_error("帧块存储长度无效。");
    // The caller's buffer is reused only if nobody else shares it; otherwise resizing and writing
    // would first copy old contents for nothing.
    QByteArray stored = memory.isDetached() ? std::move(memory) : QByteArray();
    stored.resize(qsizetype(record.bytes));
    readStoredBytes(block, 0, stored.data(), record.bytes);
    if (record.blockCrcsKnown && frameCrc32(stored) != record.storedCrc32)
        throw std::runtime_error("工程帧块损坏或读取不完整。");
    return stored;
}

void FrameFileStore::readStoredBytes(std::uint64_t block, std::uint64_t offset, char* into, std::uint64_t size) const
{
    if (!complete() || block >= m_blocks.size())
        throw std::out_of_range("无效的帧块引用。");
    const FrameBlockRecord& record = m_blocks[block];
    if (record.bytes < 1 || record.bytes > kMaxFrameBlockBytes)
        throw std::runtime_error("帧块存储长度无效。");
    // Compared by subtraction so that a huge offset plus size cannot wrap around. With 100 stored
    // bytes, offset 90 and size 20, 20 exceeds the remaining 10 and is refused.
    if (offset > record.bytes || size > record.bytes - offset)
        throw std::out_of_range("无效的帧块引用。");
    const std::uint64_t at = record.offset + offset;
    std::uint64_t got = 0;
#ifdef __linux__
    // A complete store is only read: positioned reads let several threads read at once.
    if (const int fd = m_file->handle(); fd >= 0) {
        while (got < size) {
            const ssize_t n = ::pread(fd, into + got, std::size_t(size - got), off_t(at + got));
            // A read interrupted by a signal is repeated; end of file or another error ends the
            // loop and shows up as a short count below.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::uint64_t(n);
        }
    } else
#endif
    {
        // Seek and read share one file position, so both must happen under the same lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file->seek(qint64(at)))
            throw std::runtime_error("无法定位帧块。");
        while (got < size) {
            const qint64 n = m_file->read(into + got, qint64(size - got));
            if (n <= 0)
                break;
            got += std::uint64_t(n);
        }
    }
    if (got != size)
        throw std::runtime_error("工程帧块损坏或读取不完整。");
}

// The caller must pass a valid block index, as frameBytes does after its own check; the record is
// looked up here before any range check.
std::shared_ptr<const std::vector<std::uint8_t>> FrameFileStore::loadBlock(std::uint64_t block) const
{
    // Readers of neighbouring frames on several threads (playback, read-ahead) would otherwise all
    // read and decode the same block at once; the later ones find it in the cache instead.
    {
        // Waits per block: while one thread loads block 7, another wanting 7 waits but one wanting
        // 8 goes on. Check and claim happen under the same lock, so two threads cannot claim one
        // block.
        std::unique_lock<std::mutex> lock(m_loadingMutex);
        m_loadingDone.wait(lock,
                           [&] { return std::find(m_loading.begin(), m_loading.end(), block) == m_loading.end(); });
        m_loading.push_back(block);
    }
    // Releases the claim on every way out, exceptions included; otherwise later readers of this
    // block would wait forever. All waiters are woken because they may be waiting for different
    // blocks.
    struct Done {
        const FrameFileStore& store;
        std::uint64_t block;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> lock(store.m_loadingMutex);
                store.m_loading.erase(std::find(store.m_loading.begin(), store.m_loading.end(), block));
            }
            store.m_loadingDone.notify_all();
        }
    } done{*this, block};
    const FrameBlockRecord& record = m_blocks[block];
    // A record without a raw length falls back to the stored length, which is the same for an
    // unencoded block.
    const std::uint64_t rawLength = record.rawBytes ? record.rawBytes : record.bytes;
    return m_cache->getBlock(m_cacheKey, block, rawLength, [this, block, &record, rawLength] {
        const QByteArray stored = readStoredBlock(block);
        std::shared_ptr<std::vector<std::uint8_t>> raw = m_cache->blockBuffer(rawLength);
        decodeFrameBlockInto(stored, record.codec, rawLength, raw->data());
        // Checked after decoding, so damage that the stored checksum did not reveal is not handed
        // on as a loaded block.
        if (record.blockCrcsKnown &&
            frameCrc32(reinterpret_cast<const char*>(raw->data()), raw->size()) != record.rawCrc32)
            throw std::runtime_error("工程帧块解压后 CRC32 不一致。");
        return FrameReadCache::BlockBytes(std::move(raw));
    });
}

// Finds one frame inside its decoded block and verifies it. The result carries the shared block
// because `data` points into it, while `record` points into this store and must not outlive it.
FrameFileStore::FrameBytes FrameFileStore::frameBytes(std::uint64_t frameIndex) const
{
    if (!complete() || frameIndex >= m_frames.size())
        throwFrameOutOfRange();
    const FrameLocation& location = m_frames[frameIndex];
    const FrameBlockRecord& record = m_blocks[location.block];
    FrameBytes out{loadBlock(location.block), nullptr, &record};

    // Widened before multiplying, as both factors are 32-bit. The size limit is tested first, so
    // the product with the index is computed only for a plausible frame size. Index 2 with
    // 4000-byte frames needs a block of at least 12000 bytes.
    const std::uint64_t frameSize = std::uint64_t(record.points) * record.channels;
    if (frameSize > kMaxFramePayloadBytes || (location.indexInBlock + 1) * frameSize > out.block->size())
        throw std::runtime_error("帧长度与块索引不一致。");
    out.data = out.block->data() + location.indexInBlock * frameSize;
    if (frameCrc32(reinterpret_cast<const char*>(out.data), frameSize) != record.frameCrcs[location.indexInBlock])
        throw std::runtime_error("工程帧数据 CRC32 不一致。");
    return out;
}

// Returns a single frame's packed bytes, not the whole block, as a copy independent of the cache.
// The recorded checksum can be passed on because frameBytes has just compared it with the data.
RawFramePayload FrameFileStore::readRawBlock(std::uint64_t frameIndex) const
{
    const FrameBytes frame = frameBytes(frameIndex);
    const FrameBlockRecord& record = *frame.record;
    RawFramePayload out;
    out.bytes = QByteArray(reinterpret_cast<const char*>(frame.data),
                           qsizetype(std::uint64_t(record.points) * record.channels));
    out.points = record.points;
    out.channels = record.channels;
    out.crc32 = record.frameCrcs[m_frames[frameIndex].indexInBlock];
    return out;
}

// Gets a frame's colours through the cache; the function given to it unpacks them from the block.
// The index is checked first because the record is needed for the lamp count before frameBytes
// runs.
ColorRead FrameFileStore::read(std::uint64_t frameIndex) const
{
    if (!complete() || frameIndex >= m_frames.size())
        throwFrameOutOfRange();
    const FrameBlockRecord& record = m_blocks[m_frames[frameIndex].block];
    return m_cache->getFrame(m_cacheKey, frameIndex, record.points, [this, frameIndex] {
        const FrameBytes frame = frameBytes(frameIndex);
        const std::uint32_t points = frame.record->points;
        const std::uint32_t channels = frame.record->channels;
        // The stored channels are a Color's bytes in its order (white left out when there is none),
        // so lamps are copied as bytes rather than built one by one.
        auto colors = std::make_shared<std::vector<Color>>(points);
        const std::uint8_t* p = frame.data;
        if (channels == 5) {
            // Relies on a Color being exactly five bytes: 1000 lamps copy 5000 bytes, the whole
            // frame.
            std::memcpy(static_cast<void*>(colors->data()), p, std::size_t(points) * sizeof(Color));
        } else {
            // Source and target advance by different steps, four packed bytes against one Color,
            // so a single copy would not do.
            Color* out = colors->data();
            for (std::uint32_t i = 0; i < points; ++i, p += channels)
                std::memcpy(static_cast<void*>(&out[i]), p, 4); // white stays 0
        }
        return ColorRead(std::move(colors));
    });
}

// Reports the encoded size of all blocks under this store's address; frames still pending are not
// included until their block is written.
void FrameFileStore::visitStoredBytes(const ByteVisitor& visitor) const
{
    visitor(this, m_storedBytes);
}

// Reports nothing; loaded blocks and colours are obtained through m_cache.
void FrameFileStore::visitResidentBytes(const ByteVisitor&) const {}

} // namespace orvane
