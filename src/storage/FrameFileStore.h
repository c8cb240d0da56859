// Frame source whose frames live in frame blocks in a file: a temporary file while frames are
// produced, or a project container after it was opened. Reads go through the project's cache.
#pragma once

#include "model/EffectRecord.h"
#include "model/FrameReadCache.h"
#include "model/FrameSource.h"
#include "storage/FrameBlock.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QFileDevice;

namespace orvane {

class FrameFileStore final : public FrameSource, public std::enable_shared_from_this<FrameFileStore> {
    struct Token {};

public:
    // A new, empty, writable store on a new temporary file under the cache location.
    static std::shared_ptr<FrameFileStore> create(std::shared_ptr<FrameReadCache> cache,
                                                  const FrameBlockSettings& settings);
    // A complete, read-only store over the blocks of a container file (records checked by the caller).
    static std::shared_ptr<FrameFileStore> openContainer(const QString& path, std::vector<FrameBlockRecord> blocks,
                                                         std::shared_ptr<FrameReadCache> cache);

    // Removes the temporary frame files that no running program holds any more (left behind by a
    // crash or a kill) from both frame work folders; returns how many were removed. A store holds
    // a lock on its file for as long as it lives, and the system drops it when the holder dies.
    static int removeAbandonedWorkFiles();

    FrameFileStore(Token, std::shared_ptr<FrameReadCache> cache);
    ~FrameFileStore() override;
    FrameFileStore(const FrameFileStore&) = delete;
    FrameFileStore& operator=(const FrameFileStore&) = delete;

    // Stores the frame's colours and returns the frame backed by this store.
    AnimationFrame appendFrame(AnimationFrame frame);
    // Encodes and writes the block being filled, if any.
    void writeBlock();
    // Writes the last block, flushes the file and makes the store readable; later calls do nothing.
    void finishWriting();

    // Stored bytes of one block (checked against the stored CRC-32 when known), read into
    // `memory` when it is large enough and not shared.
    QByteArray readStoredBlock(std::uint64_t block, QByteArray memory = {}) const;
    // `size` stored bytes of one block from `offset` on, into `into`, unchecked: for a caller
    // that checks a whole block read in pieces against its stored CRC-32 itself.
    void readStoredBytes(std::uint64_t block, std::uint64_t offset, char* into, std::uint64_t size) const;
    // One frame's payload exactly as stored, checked against its CRC-32.
    RawFramePayload readRawBlock(std::uint64_t frameIndex) const;

    ColorRead read(std::uint64_t frameIndex) const override;
    void visitStoredBytes(const ByteVisitor& visitor) const override;
    void visitResidentBytes(const ByteVisitor& visitor) const override;

    const std::vector<FrameBlockRecord>& blocks() const { return m_blocks; }
    const std::vector<FrameLocation>& frames() const { return m_frames; }
    const std::vector<std::uint64_t>& blockFirstFrames() const { return m_blockFirstFrames; }
    std::uint64_t storedBytes() const { return m_storedBytes; }
    bool complete() const { return m_complete.load(std::memory_order_acquire); }
    const FrameBlockSettings& settings() const { return m_settings; }
    const std::shared_ptr<FrameReadCache>& cache() const { return m_cache; }
    // Path of the backing file (the temporary file of a new store).
    QString fileName() const;

private:
    struct FrameBytes {
        std::shared_ptr<const std::vector<std::uint8_t>> block;
        const std::uint8_t* data = nullptr;
        const FrameBlockRecord* record = nullptr;
    };

    std::shared_ptr<const std::vector<std::uint8_t>> loadBlock(std::uint64_t block) const;
    // One frame's bytes inside its decoded block, checked against the frame's CRC-32.
    FrameBytes frameBytes(std::uint64_t frameIndex) const;

    QByteArray m_pendingBlock;
    FrameBlockSettings m_settings;
    mutable std::mutex m_mutex;
    // Blocks being read and decoded right now: a second reader of one waits for the first.
    mutable std::mutex m_loadingMutex;
    mutable std::condition_variable m_loadingDone;
    mutable std::vector<std::uint64_t> m_loading;
    std::unique_ptr<QFileDevice> m_file;
    std::shared_ptr<FrameReadCache> m_cache;
    std::shared_ptr<const void> m_cacheKey;
    std::vector<FrameBlockRecord> m_blocks;
    std::vector<FrameLocation> m_frames;
    std::vector<std::uint64_t> m_blockFirstFrames;
    std::uint64_t m_storedBytes = 0;
    bool m_writable = false;
    std::atomic<bool> m_complete{false};
};

} // namespace orvane
