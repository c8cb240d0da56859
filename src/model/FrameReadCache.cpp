// Least-recently-used cache of decoded frames and blocks; loads run outside the lock.
#include "model/FrameReadCache.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvane {

namespace {

constexpr std::uint64_t BytesPerLamp = sizeof(Color);

// An entry is in use while somebody outside the cache still holds its data.
bool inUse(const FrameReadCache::Entry& entry)
{
    return entry.frame ? entry.frame.use_count() > 1 : entry.block.use_count() > 1;
}

// Spare block buffers kept in preference to cached data: up to this share of the budget.
constexpr std::uint64_t kSpareShare = 8;

} // namespace

std::vector<std::uint8_t> FrameReadCache::dropOldestSpare(BufferShelf& shelf)
{
    std::vector<std::uint8_t> dropped = std::move(shelf.spare.front());
    shelf.spare.erase(shelf.spare.begin());
    shelf.spareBytes -= dropped.size();
    return dropped;
}

std::size_t FrameReadCache::LookupHash::operator()(const LookupKey& k) const noexcept
{
    std::size_t h = std::hash<const void*>{}(k.key);
    h ^= std::hash<std::uint64_t>{}(k.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.isBlock);
}

FrameReadCache::FrameReadCache(std::uint64_t budgetBytes)
    : m_budget(budgetBytes)
{}

void FrameReadCache::ShelfReturn::operator()(std::vector<std::uint8_t>* buffer) const
{
    const std::unique_ptr<std::vector<std::uint8_t>> owned(buffer);
    const std::shared_ptr<BufferShelf> kept = shelf.lock();
    if (!kept)
        return;
    std::lock_guard lock(kept->mutex);
    kept->liveBytes -= bytes;
    // A buffer whose length was changed is not the memory that was charged: it just goes.
    if (owned->size() != bytes || owned->capacity() != bytes)
        return;
    try {
        kept->spare.push_back(std::move(*owned));
        kept->spareBytes += bytes;
    } catch (const std::bad_alloc&) {
        // No room to note a spare buffer: it is freed with `owned` instead.
    }
}

std::uint64_t FrameReadCache::chargedLocked() const
{
    std::lock_guard shelfLock(m_shelf->mutex);
    return m_usedBytes + m_shelf->liveBytes + m_shelf->spareBytes;
}

std::uint64_t FrameReadCache::usedBytes() const
{
    std::lock_guard lock(m_mutex);
    return chargedLocked();
}

std::uint64_t FrameReadCache::spareBytes() const
{
    std::lock_guard shelfLock(m_shelf->mutex);
    return m_shelf->spareBytes;
}

bool FrameReadCache::isOwnBuffer(const BlockBytes& block) const
{
    const ShelfReturn* giver = std::get_deleter<ShelfReturn>(block);
    return giver && giver->shelf.lock() == m_shelf;
}

std::shared_ptr<std::vector<std::uint8_t>> FrameReadCache::blockBuffer(std::uint64_t rawLength)
{
    if (rawLength > m_budget)
        throw std::runtime_error("解压块超过缓存预算。");
    std::vector<std::uint8_t> reused;
    {
        std::lock_guard lock(m_mutex);
        makeRoom(rawLength, &reused); // charged from here on
    }
    std::vector<std::uint8_t>* holder = nullptr;
    try {
        holder = new std::vector<std::uint8_t>(std::move(reused));
    } catch (...) {
        std::lock_guard shelfLock(m_shelf->mutex);
        m_shelf->liveBytes -= rawLength;
        throw;
    }
    // From here on the deleter gives the charge back, also when something below throws.
    std::shared_ptr<std::vector<std::uint8_t>> buffer(holder, ShelfReturn{m_shelf, rawLength});
    if (buffer->size() != rawLength)
        buffer->resize(rawLength); // fresh memory, touched outside the lock
    return buffer;
}

std::size_t FrameReadCache::entryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

FrameReadCache::Node* FrameReadCache::findLocked(const LookupKey& lookup)
{
    const auto found = m_entries.find(lookup);
    if (found == m_entries.end())
        return nullptr;
    Node* node = &found->second;
    if (node != m_newest) {
        unlinkLocked(node);
        pushFrontLocked(node);
    }
    return node;
}

void FrameReadCache::unlinkLocked(Node* node)
{
    (node->newer ? node->newer->older : m_newest) = node->older;
    (node->older ? node->older->newer : m_oldest) = node->newer;
    node->newer = node->older = nullptr;
}

void FrameReadCache::pushFrontLocked(Node* node)
{
    node->older = m_newest;
    node->newer = nullptr;
    (m_newest ? m_newest->newer : m_oldest) = node;
    m_newest = node;
}

void FrameReadCache::makeRoom(std::uint64_t cost, std::vector<std::uint8_t>* reuse)
{
    if (cost > m_budget)
        throw std::runtime_error("单块数据超过帧缓存预算。");
    for (;;) {
        std::vector<std::uint8_t> dropped; // freed after the shelf lock
        {
            std::lock_guard shelfLock(m_shelf->mutex);
            BufferShelf& shelf = *m_shelf;
            if (reuse) {
                const auto same = std::find_if(shelf.spare.begin(), shelf.spare.end(),
                                               [cost](const auto& buffer) { return buffer.size() == cost; });
                if (same != shelf.spare.end()) {
                    *reuse = std::move(*same);
                    shelf.spare.erase(same);
                    shelf.spareBytes -= cost;
                    shelf.liveBytes += cost;
                    return;
                }
            }
            if (m_usedBytes + shelf.liveBytes + shelf.spareBytes <= m_budget - cost) {
                if (reuse)
                    shelf.liveBytes += cost;
                return;
            }
            // Spare memory beyond a few blocks goes before data somebody may read again; up to
            // that it waits for the next block, since the pass that evicted blocks reads more.
            if (shelf.spareBytes > m_budget / kSpareShare) {
                dropped = dropOldestSpare(shelf);
                continue;
            }
        }
        Node* victim = m_oldest;
        while (victim && inUse(victim->entry))
            victim = victim->newer;
        if (victim) {
            unlinkLocked(victim);
            if (!victim->entry.charged)
                m_usedBytes -= victim->entry.cost;
            // A buffer of blockBuffer() goes back to the shelf as this entry goes.
            m_entries.erase(LookupKey{victim->entry.key.get(), victim->entry.index, victim->entry.block != nullptr});
            continue;
        }
        std::lock_guard shelfLock(m_shelf->mutex);
        if (m_shelf->spare.empty())
            throw std::runtime_error("帧缓存正在被其他任务使用，请稍后重试。");
        dropped = dropOldestSpare(*m_shelf);
    }
}

template<typename Data, typename Loader, typename Check>
Data FrameReadCache::loadAndInsert(const std::shared_ptr<const void>& key, const LookupKey& lookup, std::uint64_t cost,
                                   Data Entry::*field, const Loader& loader, const Check& loadedIsValid,
                                   const char* invalidText)
{
    Data loaded = loader();
    if (!loaded || !loadedIsValid(*loaded))
        throw std::runtime_error(invalidText);

    std::lock_guard lock(m_mutex);
    // Another thread may have loaded the same data meanwhile: keep its entry, drop ours.
    if (Node* raced = findLocked(lookup))
        return raced->entry.*field;
    bool charged = false;
    if constexpr (std::is_same_v<Data, BlockBytes>)
        charged = isOwnBuffer(loaded);
    if (!charged)
        makeRoom(cost);
    Node& node = m_entries.try_emplace(lookup).first->second; // may throw before anything changes
    node.entry = Entry{key, lookup.index, nullptr, nullptr, cost, charged};
    node.entry.*field = loaded;
    pushFrontLocked(&node);
    if (!charged)
        m_usedBytes += cost;
    return loaded;
}

ColorRead FrameReadCache::getFrame(const std::shared_ptr<const void>& key, std::uint64_t frameIndex,
                                   std::uint64_t lampCount, const FrameLoader& loader)
{
    const LookupKey lookup{key.get(), frameIndex, false};
    {
        std::lock_guard lock(m_mutex);
        if (const Node* hit = findLocked(lookup))
            return hit->entry.frame;
    }
    if (lampCount > m_budget / BytesPerLamp)
        throw std::runtime_error("单帧超过缓存预算。");
    const auto exactLength = [lampCount](const std::vector<Color>& colors) {
        return colors.size() == lampCount && colors.capacity() == colors.size();
    };
    return loadAndInsert(key, lookup, BytesPerLamp * lampCount, &Entry::frame, loader, exactLength,
                         "无效的帧缓存载荷。");
}

FrameReadCache::BlockBytes FrameReadCache::getBlock(const std::shared_ptr<const void>& key, std::uint64_t blockIndex,
                                                    std::uint64_t rawLength, const BlockLoader& loader)
{
    const LookupKey lookup{key.get(), blockIndex, true};
    {
        std::lock_guard lock(m_mutex);
        if (const Node* hit = findLocked(lookup))
            return hit->entry.block;
    }
    if (rawLength > m_budget)
        throw std::runtime_error("解压块超过缓存预算。");
    const auto exactLength = [rawLength](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() == rawLength && bytes.capacity() == bytes.size();
    };
    return loadAndInsert(key, lookup, rawLength, &Entry::block, loader, exactLength, "无效的解压块载荷。");
}

} // namespace orvane
