// Per-project cache of decoded frames and decoded frame blocks under a byte budget.
#pragma once

#include "model/FrameSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orvane {

class FrameReadCache {
public:
    // The budget every project document gives its cache (128 MiB).
    static constexpr std::uint64_t DefaultBudgetBytes = 134217728;

    using BlockBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    using FrameLoader = std::function<ColorRead()>;
    using BlockLoader = std::function<BlockBytes()>;

    struct Entry {
        // Keeps the store's key object alive so its address stays unique while the entry exists.
        std::shared_ptr<const void> key;
        std::uint64_t index = 0;
        ColorRead frame;  // set for a frame entry
        BlockBytes block; // set for a block entry
        std::uint64_t cost = 0;
    };

    explicit FrameReadCache(std::uint64_t budgetBytes = DefaultBudgetBytes);
    FrameReadCache(const FrameReadCache&) = delete;
    FrameReadCache& operator=(const FrameReadCache&) = delete;

    // Returns a cached frame or loads it (outside the cache lock) and caches it.
    ColorRead getFrame(const std::shared_ptr<const void>& key, std::uint64_t frameIndex, std::uint64_t lampCount,
                       const FrameLoader& loader);
    // Returns a cached decoded block or loads it (outside the cache lock) and caches it.
    BlockBytes getBlock(const std::shared_ptr<const void>& key, std::uint64_t blockIndex, std::uint64_t rawLength,
                        const BlockLoader& loader);

    std::uint64_t budget() const { return m_budget; }
    std::uint64_t usedBytes() const;
    std::size_t entryCount() const;

    // Background playback loads currently reading through this cache; changed only atomically
    // (see ActiveReaderGuard). The container writer waits for it to drop to 0.
    std::atomic<std::int32_t> activeReaders{0};

private:
    struct LookupKey {
        const void* key;
        std::uint64_t index;
        bool isBlock;
        friend bool operator==(const LookupKey&, const LookupKey&) = default;
    };
    struct LookupHash {
        std::size_t operator()(const LookupKey& k) const noexcept;
    };
    // The recency list runs through the hash map's own nodes, so a hit touches no other allocation.
    struct Node {
        Entry entry;
        Node* newer = nullptr;
        Node* older = nullptr;
    };

    // Mutex held: finds an entry and makes it the most recently used, or returns null.
    Node* findLocked(const LookupKey& lookup);
    void unlinkLocked(Node* node);
    void pushFrontLocked(Node* node);
    // Mutex held: evicts least recently used entries nobody holds until `cost` fits.
    void makeRoom(std::uint64_t cost);
    // The shared path of getFrame and getBlock: load outside the lock, check, insert.
    template<typename Data, typename Loader, typename Check>
    Data loadAndInsert(const std::shared_ptr<const void>& key, const LookupKey& lookup, std::uint64_t cost,
                       Data Entry::*field, const Loader& loader, const Check& loadedIsValid, const char* invalidText);

    mutable std::mutex m_mutex;
    std::unordered_map<LookupKey, Node, LookupHash> m_entries;
    Node* m_newest = nullptr; // the entries, most recently used first
    Node* m_oldest = nullptr;
    const std::uint64_t m_budget;
    std::uint64_t m_usedBytes = 0;
};

} // namespace orvane
