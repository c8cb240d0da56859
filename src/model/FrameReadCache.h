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
        // The block is a buffer of blockBuffer(): its memory is charged there, not by the entry.
        bool charged = false;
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
    // Room for a block loader to decode `rawLength` bytes into (contents unspecified), charged to
    // the budget from now on. The memory of an evicted or dropped buffer stays with the cache for
    // the next buffer of its size, so a pass over many blocks does not touch fresh pages for each.
    // Throws when the budget has no room, as getBlock does.
    std::shared_ptr<std::vector<std::uint8_t>> blockBuffer(std::uint64_t rawLength);

    std::uint64_t budget() const { return m_budget; }
    // Everything the cache holds: its entries, block buffers handed out, spare block buffers.
    std::uint64_t usedBytes() const;
    // Of usedBytes, the spare block buffers kept for reuse.
    std::uint64_t spareBytes() const;
    std::size_t entryCount() const;

    // Background playback loads currently reading through this cache; changed only atomically
    // (see ActiveReaderGuard). The container writer waits for it to drop to 0.
    std::atomic<std::int32_t> activeReaders{0};

private:
    // Block buffers handed out and spare ones. Shared with the buffers' deleters, which may run
    // after the cache is gone; locked after m_mutex, never before it.
    struct BufferShelf {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> spare; // oldest first
        std::uint64_t spareBytes = 0;
        std::uint64_t liveBytes = 0; // handed out and not yet back
    };
    struct ShelfReturn {
        std::weak_ptr<BufferShelf> shelf;
        std::uint64_t bytes = 0; // charged while the buffer is out
        void operator()(std::vector<std::uint8_t>* buffer) const;
    };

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
    // Mutex held: drops spare buffers beyond a share of the budget, evicts least recently used
    // entries nobody holds, then drops the other spare buffers, until `cost` more fits. With
    // `reuse`, a spare buffer of exactly `cost` bytes is taken out instead as soon as there is one
    // (its memory is charged already).
    void makeRoom(std::uint64_t cost, std::vector<std::uint8_t>* reuse = nullptr);
    // Shelf locked: takes out its oldest spare buffer, for the caller to free unlocked.
    static std::vector<std::uint8_t> dropOldestSpare(BufferShelf& shelf);
    // Mutex held: the bytes charged to the budget.
    std::uint64_t chargedLocked() const;
    // Whether `block` is a buffer this cache handed out.
    bool isOwnBuffer(const BlockBytes& block) const;
    // The shared path of getFrame and getBlock: load outside the lock, check, insert.
    template<typename Data, typename Loader, typename Check>
    Data loadAndInsert(const std::shared_ptr<const void>& key, const LookupKey& lookup, std::uint64_t cost,
                       Data Entry::*field, const Loader& loader, const Check& loadedIsValid, const char* invalidText);

    const std::shared_ptr<BufferShelf> m_shelf = std::make_shared<BufferShelf>();
    mutable std::mutex m_mutex;
    std::unordered_map<LookupKey, Node, LookupHash> m_entries;
    Node* m_newest = nullptr; // the entries, most recently used first
    Node* m_oldest = nullptr;
    const std::uint64_t m_budget;
    std::uint64_t m_usedBytes = 0;
};

} // namespace orvane
