// Exporting a project as a legacy ".vq" file behind the job progress dialog: the text is made and
// written on a worker, so the window keeps painting, and Cancel stops it with nothing written.
#pragma once

#include "model/ProjectDocument.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QString>

class QWidget;

namespace orvane {

enum class LegacyExportOutcome { Exported, Canceled, Failed };

// Writes `document` to `path` with empty metadata through `files` (its limit and sync; a stop
// question of its own is asked besides the dialog's Cancel) and returns when the worker is done.
// `error` (may be null) receives the writer's reason of a failure.
LegacyExportOutcome exportLegacyProjectWithProgress(ProjectDocument document, const QString& path, QWidget* parent,
                                                    QString* error, ProjectFileFrontEnd files = {});

} // namespace orvane
