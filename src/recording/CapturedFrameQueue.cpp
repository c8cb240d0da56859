// The frames of a screen capture that the recording has not taken yet, in capture order and numbered.
#include "recording/CapturedFrameQueue.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr qint64 QueueBytes = 67108864; // 64 MiB
constexpr qint64 MinFrames = 2;
constexpr qint64 MaxFrames = 8;

} // namespace

std::size_t CapturedFrameQueue::capacityFor(qint64 frameBytes)
{
    return std::size_t(std::clamp(QueueBytes / std::max<qint64>(1, frameBytes), MinFrames, MaxFrames));
}

void CapturedFrameQueue::push(QImage image)
{
    push(std::move(image), m_next);
}

void CapturedFrameQueue::push(QImage image, qint64 index)
{
    const std::size_t capacity = capacityFor(image.sizeInBytes());
    while (m_frames.size() >= capacity)
        m_frames.pop_front();
    m_frames.push_back(CapturedFrame{std::move(image), index});
    m_next = index + 1;
}

std::vector<CapturedFrame> CapturedFrameQueue::take()
{
    std::vector<CapturedFrame> frames(std::make_move_iterator(m_frames.begin()),
                                      std::make_move_iterator(m_frames.end()));
    m_frames.clear();
    return frames;
}

void CapturedFrameQueue::clear()
{
    m_frames.clear();
}

} // namespace orvane
