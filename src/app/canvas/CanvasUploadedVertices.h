// OpenGL buffers that hold a scene's vertices, made where the scene was built (see
// CanvasVertexUploader), until the canvas that shows the scene takes them.
#pragma once

#include <cstddef>
#include <memory>

namespace orvane {

class CanvasVertexUploader;

// Names of the canvas's share group. Buffers nobody took go back to their uploader, which hands
// them to the canvas to delete in its context.
class CanvasUploadedVertices {
public:
    struct Buffers {
        unsigned lamps = 0;
        unsigned lines = 0;
        unsigned selection = 0; // a byte per lamp
    };
    CanvasUploadedVertices(std::weak_ptr<CanvasVertexUploader> uploader, Buffers buffers, std::size_t lampCount,
                           std::size_t lineCount);
    ~CanvasUploadedVertices();
    CanvasUploadedVertices(const CanvasUploadedVertices&) = delete;
    CanvasUploadedVertices& operator=(const CanvasUploadedVertices&) = delete;

    // Whether `uploader` made them.
    bool madeBy(const std::shared_ptr<CanvasVertexUploader>& uploader) const;
    // Vertex counts of the lamp and line buffers; the selection holds as many bytes as there are lamps.
    std::size_t lampCount() const { return m_lampCount; }
    std::size_t lineCount() const { return m_lineCount; }
    // The buffers, which the caller owns from then on.
    unsigned takeLampBuffer();
    unsigned takeLineBuffer();
    unsigned takeSelectionBuffer();

private:
    std::weak_ptr<CanvasVertexUploader> m_uploader;
    Buffers m_buffers;
    std::size_t m_lampCount = 0;
    std::size_t m_lineCount = 0;
};

} // namespace orvane
