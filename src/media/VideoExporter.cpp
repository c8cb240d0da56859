// Effect MP4 export.
#include "media/VideoExporter.h"

#include "media/EffectVideo.h"
#include "media/FramesAhead.h"
#include "model/ProjectDocument.h"

#include <exception>

namespace orvane {

bool VideoExporter::exportMp4(const ProjectDocument& document, unsigned long effectIndex,
                              const VideoExportOptions& options, std::atomic<bool>* cancel,
                              const std::function<void(int, int)>& progress, QString* error)
{
    if (const QString message = checkVideoExportOptions(document, effectIndex, options); !message.isEmpty()) {
        if (error)
            *error = message;
        return false;
    }
    try {
        const EffectVideoScene scene = buildEffectVideoScene(document, effectIndex, options);
        // Drawing 2,000 antialiased discs costs about as much as encoding the frame, so the next frame is
        // drawn while the encoder takes the current one. The drawing only reads the scene and the frame
        // store, which serialises its own reads.
        FramesAhead frames(scene.frames->size(),
                           [&scene](std::uint64_t index) { return renderEffectVideoFrame(scene, index); });
        return encodeMp4Video(scene.frames->size(), options, frames.source(), cancel, progress, error);
    } catch (const std::exception& exception) {
        if (error)
            *error = QString::fromUtf8(exception.what());
    }
    return false;
}

} // namespace orvane
