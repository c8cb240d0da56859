// The work area's maker of new controller records from its catalog selectors, and what it tells of them.
#include "app/workbench/Workbench.h"

#include "controllers/PortWiringEdits.h"
#include "session/ui/StatusLine.h"
#include "session/ProjectSession.h"

#include <QComboBox>

namespace orvane {

ControllerRecord Workbench::controllerFromCatalogSelection() const
{
    const QString modelId = m_modelSelector ? m_modelSelector->currentData().toString() : QString();
    const QString profileId = m_profileSelector ? m_profileSelector->currentData().toString() : QString();
    return applySameModelPortPreset(m_session->document(), m_catalog.createController(modelId, profileId));
}

void Workbench::showControllerChoice()
{
    // The selectors change no controller of the project, only what the controller actions make
    // next: say so where the user looks, or a choice seems to do nothing.
    const QString model = m_modelSelector ? m_modelSelector->currentText() : QString();
    const QString chip = m_profileSelector ? m_profileSelector->currentText() : QString();
    if (model.isEmpty() || chip.isEmpty())
        return;
    m_status->showMessage(QStringLiteral("新增控制器将使用：%1 · %2。已有控制器请用“应用型号转换”。").arg(model, chip),
                          8000);
}

} // namespace orvane
