// The one door to project files: opens any supported kind (container by suffix,
// native or legacy JSON by content) and saves in the kind the target suffix names.
#pragma once

#include "model/ProjectDocument.h"
#include "storage/FileDataSync.h"
#include "storage/ProjectLoadResult.h"
#include "storage/ProjectSaveTypes.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace orvane {

// Calls the progress callback; callers skip it when the callback is empty.
void reportSaveStage(const ProgressCallback& progress, ProjectSaveStage stage, std::int64_t done, std::int64_t total);

class ProjectFileFrontEnd {
public:
    // How a saved file's data is made durable; empty: the system's sync. A failed sync fails the save.
    FileDataSync syncData;
    // The most a JSON project file may hold, written or opened.
    qint64 maxJsonFileBytes = 536870912;
    // Asked between the steps of a JSON save (and between its written chunks): true stops the save,
    // which then comes back canceled with the target as it was. Empty: never.
    std::function<bool()> canceled;

    // Never throws: every failure is a result without a document and with the reason.
    ProjectLoadResult loadProjectFile(const QString& path) const;

    // ".vqx": the container; ".vq": the legacy file with the native document
    // embedded; anything else: indented native JSON with every frame's colours. A JSON text that
    // cannot fit maxJsonFileBytes is refused before it is made, from its least size.
    // The document is taken by value because missing lamp ids are given to it.
    // Never throws; the target is left as it was unless the result is ok.
    ProjectSaveResult saveProjectFile(const QString& path, ProjectDocument document, const QJsonObject& metadata,
                                      const ProgressCallback& progress) const;
};

} // namespace orvane
