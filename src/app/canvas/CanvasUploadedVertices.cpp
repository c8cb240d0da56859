// Uploaded scene vertices: who made them, and where they go when nobody takes them.
#include "app/canvas/CanvasUploadedVertices.h"

#include "app/canvas/CanvasVertexUploader.h"

#include <utility>

namespace orvane {

CanvasUploadedVertices::CanvasUploadedVertices(std::weak_ptr<CanvasVertexUploader> uploader, Buffers buffers,
                                               std::size_t lampCount, std::size_t lineCount)
    : m_uploader(std::move(uploader))
    , m_buffers(buffers)
    , m_lampCount(lampCount)
    , m_lineCount(lineCount)
{}

CanvasUploadedVertices::~CanvasUploadedVertices()
{
    const std::shared_ptr<CanvasVertexUploader> uploader = m_uploader.lock();
    if (!uploader)
        return; // the canvas's context, and the buffers with it, went away
    for (const unsigned buffer : {m_buffers.lamps, m_buffers.lines, m_buffers.selection}) {
        if (buffer != 0)
            uploader->orphan(buffer);
    }
}

bool CanvasUploadedVertices::madeBy(const std::shared_ptr<CanvasVertexUploader>& uploader) const
{
    return uploader && !m_uploader.owner_before(uploader) && !uploader.owner_before(m_uploader);
}

unsigned CanvasUploadedVertices::takeLampBuffer()
{
    return std::exchange(m_buffers.lamps, 0u);
}

unsigned CanvasUploadedVertices::takeLineBuffer()
{
    return std::exchange(m_buffers.lines, 0u);
}

unsigned CanvasUploadedVertices::takeSelectionBuffer()
{
    return std::exchange(m_buffers.selection, 0u);
}

} // namespace orvane
