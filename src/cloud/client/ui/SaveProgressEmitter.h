// Carries the progress of a save from the worker that writes it to the dialogs on the GUI thread.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "storage/ProjectSaveTypes.h"

#include <QObject>

#include <memory>

namespace orvane {

// One emitter serves one save. Receivers connect with Qt::QueuedConnection; the worker only
// emits and never waits for the GUI.
class SaveProgressEmitter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void projectProgress(orvane::ProjectSaveStage stage, qint64 done, qint64 total);
    void uploadProgress(orvane::CloudUploadStage stage, qint64 done, qint64 total);
};

// A parentless emitter owned by shared pointers; the last owner, on whatever thread it lets go,
// hands it to the GUI thread's event loop for deletion.
std::shared_ptr<SaveProgressEmitter> makeSaveProgressEmitter();

} // namespace orvane

Q_DECLARE_METATYPE(orvane::ProjectSaveStage)
Q_DECLARE_METATYPE(orvane::CloudUploadStage)
