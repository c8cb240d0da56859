// Creation of save progress emitters with a deferred deletion.
#include "cloud/client/ui/SaveProgressEmitter.h"

namespace orvane {

std::shared_ptr<SaveProgressEmitter> makeSaveProgressEmitter()
{
    qRegisterMetaType<ProjectSaveStage>("orvane::ProjectSaveStage");
    qRegisterMetaType<CloudUploadStage>("orvane::CloudUploadStage");
    return std::shared_ptr<SaveProgressEmitter>(new SaveProgressEmitter,
                                                [](SaveProgressEmitter* emitter) { emitter->deleteLater(); });
}

} // namespace orvane
