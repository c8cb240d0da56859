// Importing a DXF drawing without freezing the window: the drawing is read, the new project built
// from it and the view's scene of that project built on a worker thread behind a progress dialog
// with Cancel; the GUI thread only swaps them in.
#pragma once

#include "session/DxfImport.h"
#include "session/SceneOffer.h"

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
    SceneOffer scene{};                               // the view that shows the session's project
};

// Reads the drawing in the background while a modal dialog shows the bytes read and offers
// Cancel, builds the new project and, with a scene offer, its scene in the same job, then replaces
// the project as ProjectSession::importDxf would. Cancel stops the reading within a few thousand
// groups and leaves the project as it was. The swap is refused when the project changed while the
// job ran. On failure `error` receives the reason; `report` receives the import's report.
DxfImportOutcome importDxfWithProgress(ProjectSession& session, const DxfImportJobRequest& request, QWidget* parent,
                                       QString* error, QList<QString>* report);

} // namespace orvane
