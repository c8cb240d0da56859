// The work area's maker of new controller records from its catalog selectors.
#include "app/workbench/Workbench.h"

#include "controllers/PortWiringEdits.h"
#include "session/ProjectSession.h"

#include <QComboBox>

namespace orvane {

ControllerRecord Workbench::controllerFromCatalogSelection() const
{
    const QString modelId = m_modelSelector ? m_modelSelector->currentData().toString() : QString();
    const QString profileId = m_profileSelector ? m_profileSelector->currentData().toString() : QString();
    return applySameModelPortPreset(m_session->document(), m_catalog.createController(modelId, profileId));
}

} // namespace orvane
