// Least-recently-used cache of decoded frames and blocks; loads run outside the lock.
#include "model/FrameReadCache.h"

#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

constexpr std::uint64_t BytesPerLamp = sizeof(Color);

// An entry is in use while somebody outside the cache still holds its data.
bool inUse(const FrameReadCache::Entry& entry)
{
    return entry.frame ? entry.frame.use_count() > 1 : entry.block.use_count() > 1;
}

} // namespace

std::size_t FrameReadCache::LookupHash::operator()(const LookupKey& k) const noexcept
{
    std::size_t h = std::hash<const void*>{}(k.key);
    h ^= std::hash<std::uint64_t>{}(k.index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.isBlock);
}

FrameReadCache::FrameReadCache(std::uint64_t budgetBytes)
    : m_budget(budgetBytes)
{}

std::uint64_t FrameReadCache::usedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_usedBytes;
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

void FrameReadCache::makeRoom(std::uint64_t cost)
{
    if (cost > m_budget)
        throw std::runtime_error("单块数据超过帧缓存预算。");
    while (m_usedBytes > m_budget - cost) {
        Node* victim = m_oldest;
        while (victim && inUse(victim->entry))
            victim = victim->newer;
        if (!victim)
            throw std::runtime_error("帧缓存正在被其他任务使用，请稍后重试。");
        unlinkLocked(victim);
        m_usedBytes -= victim->entry.cost;
        m_entries.erase(LookupKey{victim->entry.key.get(), victim->entry.index, victim->entry.block != nullptr});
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
    makeRoom(cost);
    Node& node = m_entries.try_emplace(lookup).first->second; // may throw before anything changes
    node.entry = Entry{key, lookup.index, nullptr, nullptr, cost};
    node.entry.*field = loaded;
    pushFrontLocked(&node);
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
