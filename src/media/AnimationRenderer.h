// The compositor: one composition of the project's animation data drawn at a given time.
#pragma once

#include "jobs/GenerationControl.h"
#include "media/VideoFrameStream.h"
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvane {

// Draws the layers of one composition bottom to top with their animated position, size, rotation and
// opacity. Decoded still images (up to 128 MiB, least recently used first out) and the open video
// streams of video layers are kept from one frame to the next. Used by one thread at a time.
class AnimationRenderer {
public:
    // maxPreviewSide >= 1 fits the output into a square of that side; below 1 the output has the canvas
    // size. Throws std::runtime_error "Animation no longer exists.", the validator's text or the canvas
    // mapping's message.
    AnimationRenderer(ProjectDocument document, std::string compositionId, int maxPreviewSide);
    AnimationRenderer(const AnimationRenderer&) = delete;
    AnimationRenderer& operator=(const AnimationRenderer&) = delete;
    ~AnimationRenderer();

    // Replaces the document with a newer one of the same project, keeping the cached media that is still
    // valid. Throws std::runtime_error like the constructor.
    void setDocument(ProjectDocument document);

    // The composition at `timeUs` as an ARGB32-premultiplied picture over opaque black. Reads only the
    // control's cancel flag (before every layer) and hands the control to the video streams. Throws
    // std::runtime_error with the user's message.
    QImage renderFrame(std::int64_t timeUs, GenerationControl& control);

    const AnimationCanvasMapping& mapping() const { return m_mapping; }
    // Size of the pictures renderFrame returns.
    QSize outputSize() const;
    // Inspection for tests and benchmarks.
    std::int64_t cachedImageBytes() const { return m_imageCacheBytes; }
    std::size_t cachedImageCount() const { return m_imageCache.size(); }
    // The open stream of a video layer, or null.
    const VideoFrameStream* videoStream(const std::string& layerId) const;

private:
    struct CachedImage {
        QImage image;
        std::uint64_t lastUse = 0;
    };

    QImage stillImage(const AnimationAsset& asset);
    void cacheImage(const std::string& assetId, const QImage& image);
    void dropImageCache();

    ProjectDocument m_document;
    std::string m_compositionId;
    AnimationCanvasMapping m_mapping;
    int m_maxPreviewSide = 0;
    std::map<std::string, CachedImage> m_imageCache;
    std::int64_t m_imageCacheBytes = 0;
    std::uint64_t m_useCounter = 0;
    std::map<std::string, std::unique_ptr<VideoFrameStream>> m_videoStreams;
};

} // namespace orvane
