// The work area's one way of reporting a failure: the status label and a modal warning box.
#include "app/workbench/Workbench.h"

#include "i18n/UiText.h"
#include "i18n/UiTextBindings.h"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

namespace orvane {

void Workbench::showWarning(const QString &text)
{
    // Bound to the source text, so the status follows a later language switch.
    bindUiText(m_status, text, "text");
    QMessageBox::warning(m_mainWindow, QStringLiteral("Orvane"), translateUiText(text, m_uiLanguage),
                         QMessageBox::Ok);
}

} // namespace orvane
