// Drawing video frames one ahead of the encoder.
#include "media/FramesAhead.h"

#include <memory>
#include <utility>

namespace orvane {

FramesAhead::FramesAhead(std::uint64_t frameCount, VideoFrameSource draw)
    : m_frameCount(frameCount)
    , m_draw(std::move(draw))
{
    m_pool.setMaxThreadCount(1);
}

FramesAhead::~FramesAhead()
{
    settle();
    m_pool.waitForDone();
}

void FramesAhead::settle()
{
    if (m_ahead.valid()) {
        m_ahead.wait();
        m_ahead = {};
    }
}

QImage FramesAhead::take(std::uint64_t index)
{
    QImage image;
    if (m_ahead.valid() && m_aheadIndex == index) {
        std::future<QImage> ahead = std::move(m_ahead);
        image = ahead.get();
    } else {
        // Not the frame drawn ahead (the writer only ever asks in order): drop that one and draw this here.
        settle();
        image = m_draw(index);
    }
    if (index + 1 < m_frameCount) {
        auto task = std::make_shared<std::packaged_task<QImage()>>([this, next = index + 1] { return m_draw(next); });
        m_ahead = task->get_future();
        m_aheadIndex = index + 1;
        m_pool.start([task] { (*task)(); });
    }
    return image;
}

VideoFrameSource FramesAhead::source()
{
    return [this](std::uint64_t index) { return take(index); };
}

} // namespace orvane
