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

FrameReadCache::FrameReadCache(std::uint64_t budgetBytes) : m_budget(budgetBytes) {}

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

FrameReadCache::EntryList::iterator FrameReadCache::findLocked(const LookupKey& lookup)
{
    const auto found = m_index.find(lookup);
    if (found == m_index.end())
        return m_entries.end();
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second;
}

void FrameReadCache::makeRoom(std::uint64_t cost)
{
    if (cost > m_budget)
        throw std::runtime_error("单块数据超过帧缓存预算。");
    while (m_usedBytes > m_budget - cost) {
        auto victim = m_entries.end();
        for (auto it = m_entries.end(); it != m_entries.begin();) {
            --it;
            if (!inUse(*it)) {
                victim = it;
                break;
            }
        }
        if (victim == m_entries.end())
            throw std::runtime_error("帧缓存正在被其他任务使用，请稍后重试。");
        m_index.erase(LookupKey{victim->key.get(), victim->index, victim->block != nullptr});
        m_usedBytes -= victim->cost;
        m_entries.erase(victim);
    }
}

template <typename Data, typename Loader, typename Check>
Data FrameReadCache::lookupOrLoad(const std::shared_ptr<const void>& key, const LookupKey& lookup,
                                  std::uint64_t cost, Data Entry::*field, const Loader& loader,
                                  const Check& loadedIsValid, const char* invalidText)
{
    Data loaded = loader();
    if (!loaded || !loadedIsValid(*loaded))
        throw std::runtime_error(invalidText);

    std::lock_guard lock(m_mutex);
    // Another thread may have loaded the same data meanwhile: keep its entry, drop ours.
    const auto raced = findLocked(lookup);
    if (raced != m_entries.end())
        return (*raced).*field;
    makeRoom(cost);
    m_index.reserve(m_index.size() + 1); // may throw before anything changes
    Entry entry{key, lookup.index, nullptr, nullptr, cost};
    entry.*field = loaded;
    m_entries.push_front(std::move(entry));
    m_index.emplace(lookup, m_entries.begin());
    m_usedBytes += cost;
    return loaded;
}

ColorRead FrameReadCache::getFrame(const std::shared_ptr<const void>& key, std::uint64_t frameIndex,
                                   std::uint64_t lampCount, const FrameLoader& loader)
{
    const LookupKey lookup{key.get(), frameIndex, false};
    {
        std::lock_guard lock(m_mutex);
        const auto hit = findLocked(lookup);
        if (hit != m_entries.end())
            return hit->frame;
    }
    if (lampCount > m_budget / BytesPerLamp)
        throw std::runtime_error("单帧超过缓存预算。");
    const auto exactLength = [lampCount](const std::vector<Color>& colors) {
        return colors.size() == lampCount && colors.capacity() == colors.size();
    };
    return lookupOrLoad(key, lookup, BytesPerLamp * lampCount, &Entry::frame, loader, exactLength,
                        "无效的帧缓存载荷。");
}

FrameReadCache::BlockBytes FrameReadCache::getBlock(const std::shared_ptr<const void>& key,
                                                    std::uint64_t blockIndex, std::uint64_t rawLength,
                                                    const BlockLoader& loader)
{
    const LookupKey lookup{key.get(), blockIndex, true};
    {
        std::lock_guard lock(m_mutex);
        const auto hit = findLocked(lookup);
        if (hit != m_entries.end())
            return hit->block;
    }
    if (rawLength > m_budget)
        throw std::runtime_error("解压块超过缓存预算。");
    const auto exactLength = [rawLength](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() == rawLength && bytes.capacity() == bytes.size();
    };
    return lookupOrLoad(key, lookup, rawLength, &Entry::block, loader, exactLength, "无效的解压块载荷。");
}

} // namespace orvane
