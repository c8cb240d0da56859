// Importing a DXF drawing without freezing the window: the drawing is read on a worker thread
// behind a progress dialog with Cancel, then the session builds the new project from it.
#pragma once

#include "session/DxfImport.h"

#include <QList>
#include <QString>

class QWidget;

namespace orvane {

class ProjectSession;

enum class DxfImportOutcome { Imported, Failed, Canceled };

struct DxfImportJobRequest {
    QString path;
    double spacing = 0;
    double pointRadius = 0;
    DxfImportMode mode = DxfImportMode::Lamps;
    bool english = false;                             // language of the dialog and the messages
    const ControllerRecord* wiringTemplate = nullptr; // lamp drawings: the model to wire to
};

// Reads the drawing in the background while a modal dialog shows the bytes read and offers
// Cancel, then replaces the project as ProjectSession::importDxf would. Cancel stops the reading
// within a few thousand groups and leaves the project as it was. On failure `error` receives
// the reason; `report` receives the import's report.
DxfImportOutcome importDxfWithProgress(ProjectSession& session, const DxfImportJobRequest& request, QWidget* parent,
                                       QString* error, QList<QString>* report);

} // namespace orvane
